/*
 * Checks short names at two levels. Parameterised tables feed ShortNameCandidate and
 * IsValidShortName directly, while the ShortNameTable tests boot a machine and go through the
 * Win32 file calls. Those tests create entries straight in the host folder of C:, so the names
 * appear only when a call first asks for one. What is assigned must then survive reboots, another
 * writer of the table, renames and deletes.
 */
#include "image/short_names.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

// One row of input and expected result, shared by the single-byte and the double-byte candidate
// tests.
struct CandidateCase {
  const char* longName;
  unsigned n;
  const char* expected;
};

// A replaced character still counts toward the six of the base, a dropped one does not:
// "[brackets]" gives "_BRACK", while "My Documents" loses its blank and gives "MYDOCU". "~10"
// takes three of the eight places, so five letters remain.
const CandidateCase kCandidates[] = {
    {"Program Files", 1, "PROGRA~1"},
    {"Program Files", 2, "PROGRA~2"},
    {"a+b long.text", 1, "A_BLON~1.TEX"},
    {"longfilename.html", 3, "LONGFI~3.HTM"},
    {"x.y.z.txt", 1, "XYZ~1.TXT"},          // embedded dots go, the last one leads the extension
    {".profile", 1, "PROFIL~1"},            // a leading dot leads no extension
    {"verylongname", 10, "VERYL~10"},       // more digits leave fewer characters of the base
    {"My Documents", 1, "MYDOCU~1"},
    {"[brackets];=.t,t", 1, "_BRACK~1.T_T"},
    {"ab.cdef", 1, "AB~1.CDE"},
};

class Candidate : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(Candidate, FormsTheNtShortName) {
  EXPECT_EQ(ShortNameCandidate(GetParam().longName, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(ShortNames, Candidate, ::testing::ValuesIn(kCandidates));

struct ValidCase {
  const char* name;
  bool valid;
};

// The limits are tested from both sides: "ABCDEFGH.XYZ" fills all 8 + 3 places, "ABCDEFGHI" is one
// over in the base and "A.TOOL" one over in the extension. Lower case is valid too.
const ValidCase kValid[] = {
    {"README.TXT", true}, {"readme.txt", true}, {"A", true},          {"PROGRA~1", true},
    {"ABCDEFGH.XYZ", true}, {"ABCDEFGHI", false}, {"A.TOOL", false},  {"A B.TXT", false},
    {"A.B.C", false},     {"A+B.TXT", false},     {".", false},       {"..", false},
    {"", false},          {".TXT", false},        {"FILE.", false},   {"$%'-_@~.!()", true},
};

class Valid : public ::testing::TestWithParam<ValidCase> {};

TEST_P(Valid, TellsAValidShortName) { EXPECT_EQ(IsValidShortName(GetParam().name), GetParam().valid) << GetParam().name; }

INSTANTIATE_TEST_SUITE_P(ShortNames, Valid, ::testing::ValuesIn(kValid));

// On a double-byte machine a character is a lead byte and the byte after it: never cut in
// two, its second byte never folded to upper case nor replaced.
class DoubleByteCandidate : public qx7::testing::BareMachineTest,
                            public ::testing::WithParamInterface<CandidateCase> {};

// Lengths count bytes. In the third row "A" and two characters take five bytes; a third character
// would need bytes six and seven, so the base stops at five. 0x61 as a second byte is the code of
// "a" and must stay as it is.
const CandidateCase kDoubleByte[] = {
    {"\x83\x76\x83\x8D\x83\x4F\x83\x89\x83\x80 Files", 1, "\x83\x76\x83\x8D\x83\x4F~1"},
    {"\x83\x61\x83\x61\x83\x61\x83\x61\x83\x61.txt", 1, "\x83\x61\x83\x61\x83\x61~1.TXT"},
    {"A\x83\x61\x83\x61\x83\x61\x83\x61", 1, "A\x83\x61\x83\x61~1"},
    {"long\x83\x5B\x83\x5Dname", 1, "LONG\x83\x5B~1"},  // second bytes that look like "[" and "]"
};

TEST_P(DoubleByteCandidate, KeepsCharactersWhole) {
  // Set before the boot so that the machine starts with this code page; lead bytes are recognised
  // only under a double-byte one.
  config_.codePage = 932;
  BootMachine();
  EXPECT_EQ(ShortNameCandidate(GetParam().longName, GetParam().n), GetParam().expected);
  EXPECT_TRUE(IsValidShortName(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(ShortNames, DoubleByteCandidate, ::testing::ValuesIn(kDoubleByte));

class ShortNameTable : public qx7::testing::BareMachineTest {
 protected:
  // Writes through the host, not the machine's file calls, so the table hears nothing of the new
  // file. The temporary stream closes at the end of the statement, so the file is complete on
  // return.
  void Touch(const std::string& relative) { std::ofstream(HostC(relative)) << "x"; }
  // Returns the short path, or "error N" with the last error, so one string comparison covers
  // success and failure. A result of at least the buffer size means the path did not fit.
  std::string Short(const std::string& winPath) {
    char buf[MAX_PATH];
    DWORD n = GetShortPathNameA(winPath.c_str(), buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return "error " + std::to_string(GetLastError());
    return buf;
  }
  void Reboot() {
    Machine::Shutdown();
    Machine::Boot(dir_.path());
  }
  std::set<std::string> DriveEntries() {
    std::set<std::string> names;
    DIR* d = ::opendir(HostC("").c_str());
    while (dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
    return names;
  }
};

TEST_F(ShortNameTable, NamesStayTheSameAcrossRebootsAndNewEntries) {
  BootMachine();
  MakeHostDirs(HostC("Program Files"));
  MakeHostDirs(HostC("Program Data"));
  std::string files = Short("C:\\Program Files");
  std::string data = Short("C:\\Program Data");
  // Which folder gets ~1 is left open here; only distinct names that later stay fixed matter.
  EXPECT_NE(files, data);
  EXPECT_EQ(files.substr(0, 9), "C:\\PROGRA");
  Reboot();
  MakeHostDirs(HostC("Program Apps"));  // sorts before both: must not take their names
  EXPECT_EQ(Short("C:\\Program Files"), files);
  EXPECT_EQ(Short("C:\\Program Data"), data);
  EXPECT_EQ(Short("C:\\Program Apps"), "C:\\PROGRA~3");
  Reboot();
  EXPECT_EQ(Short("C:\\Program Apps"), "C:\\PROGRA~3");
}

TEST_F(ShortNameTable, CollisionsCountUpAndAvoidExistingNames) {
  BootMachine();
  Touch("Long File Name One.txt");
  Touch("Long File Name Two.txt");
  Touch("LONGFI~3.TXT");  // a real entry of that name takes it
  Touch("Long File Name Zed.txt");
  EXPECT_EQ(Short("C:\\Long File Name One.txt"), "C:\\LONGFI~1.TXT");
  EXPECT_EQ(Short("C:\\Long File Name Two.txt"), "C:\\LONGFI~2.TXT");
  EXPECT_EQ(Short("C:\\Long File Name Zed.txt"), "C:\\LONGFI~4.TXT");
  EXPECT_EQ(Short("C:\\LONGFI~3.TXT"), "C:\\LONGFI~3.TXT");
  // A valid 8.3 name alone is not enough: the entry must exist, otherwise the call fails with 2,
  // file not found.
  EXPECT_EQ(Short("C:\\readme.txt"), "error 2");
  Touch("readme.txt");
  EXPECT_EQ(Short("C:\\readme.txt"), "C:\\readme.txt");  // already a valid 8.3 name
}

TEST_F(ShortNameTable, ShortComponentsResolveBeforeAnyoneAskedForThem) {
  BootMachine();
  MakeHostDirs(HostC("Program Files/Zor Data Base"));
  std::ofstream(HostC("Program Files/Zor Data Base/setup.log")) << "hello";
  // Nobody asked for a short name yet: resolving one assigns the folder's names.
  HANDLE h = CreateFileA("C:\\progra~1\\ZORDAT~1\\SETUP.LOG", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  char buf[8] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(h, buf, 5, &read, nullptr));
  EXPECT_EQ(std::string(buf, read), "hello");
  CloseHandle(h);
  // Resolving a short name may assign names to existing entries, but a number that no entry holds
  // must still fail.
  EXPECT_EQ(GetFileAttributesA("C:\\PROGRA~2"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ShortNameTable, TableLivesInTheImageNotInTheDrive) {
  BootMachine();
  MakeHostDirs(HostC("Program Files"));
  // Taken before the first short name is assigned, so a table file written into the drive would
  // show up as a difference.
  auto before = DriveEntries();
  EXPECT_EQ(Short("C:\\Program Files"), "C:\\PROGRA~1");
  EXPECT_EQ(DriveEntries(), before);
  std::string table;
  ASSERT_TRUE(ReadHostFile(dir_.path() + "/volumes/C.names", table));
  EXPECT_NE(table.find("PROGRA~1\tProgram Files"), std::string::npos);
}

TEST_F(ShortNameTable, NamesAnotherProcessAssignedAreSeen) {
  BootMachine();
  MakeHostDirs(HostC("Program Files"));
  MakeHostDirs(HostC("Program Data"));
  EXPECT_EQ(Short("C:\\Program Data"), "C:\\PROGRA~1");
  // Another process of the machine (a program the setup started) wrote the table since.
  std::string table;
  ASSERT_TRUE(ReadHostFile(dir_.path() + "/volumes/C.names", table));
  std::string theirs;
  // A row is folder key, short name and long name, separated by tabs; the leading tab is the empty
  // key of the drive's root. ~5 is a number that counting up from ~1 would not reach with two
  // folders, so seeing it proves the changed file was read again.
  for (const auto& line : {"\tPROGRA~1\tProgram Data\n", "\tPROGRA~5\tProgram Files\n"}) theirs += line;
  WriteHostFileAtomic(dir_.path() + "/volumes/C.names", theirs);
  EXPECT_EQ(Short("C:\\Program Files"), "C:\\PROGRA~5");
  EXPECT_NE(GetFileAttributesA("C:\\PROGRA~5"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ShortNameTable, RenameAndDeleteKeepTheTableSound) {
  BootMachine();
  Touch("Long File Name One.txt");
  Touch("Long File Name Two.txt");
  MakeHostDirs(HostC("Outer Folder/Inner Folder"));
  // Two is asked for first and still gets ~2: the first request names the folder's other entries
  // as well, One before Two.
  EXPECT_EQ(Short("C:\\Long File Name Two.txt"), "C:\\LONGFI~2.TXT");
  EXPECT_EQ(Short("C:\\Outer Folder\\Inner Folder"), "C:\\OUTERF~1\\INNERF~1");

  // A renamed file gets a name for its new name; its old short name names nothing.
  ASSERT_TRUE(MoveFileA("C:\\Long File Name One.txt", "C:\\Other Long Name.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\LONGFI~1.TXT"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Short("C:\\Other Long Name.txt"), "C:\\OTHERL~1.TXT");
  EXPECT_EQ(Short("C:\\Long File Name Two.txt"), "C:\\LONGFI~2.TXT");

  // A moved folder keeps the names inside it.
  ASSERT_TRUE(MoveFileA("C:\\Outer Folder", "C:\\Moved Outer"));
  EXPECT_EQ(Short("C:\\Moved Outer\\Inner Folder"), "C:\\MOVEDO~1\\INNERF~1");

  // A deleted file frees its short name for the next one.
  ASSERT_TRUE(DeleteFileA("C:\\LONGFI~2.TXT"));
  Touch("Long File Name Three.txt");
  // Both numbers are free by now, ~1 through the rename and ~2 through the delete, and the lowest
  // free one is taken.
  EXPECT_EQ(Short("C:\\Long File Name Three.txt"), "C:\\LONGFI~1.TXT");
  EXPECT_NE(GetFileAttributesA("C:\\LONGFI~1.TXT"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
