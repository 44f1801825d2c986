#include "image/paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/win32.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

struct AbsCase {
  const char* input;
  const char* expected;   // canonical text, or nullptr when expectedError applies
  DWORD expectedError;
};

// The relative inputs expect results below "C:\" because a boot puts every drive at its root and
// makes C: current.
const AbsCase kAbsCases[] = {
    {"C:\\WINNT\\system32", "C:\\WINNT\\system32", 0},
    {"c:/winnt/./system32/", "C:\\winnt\\system32", 0},
    {"C:\\..\\..\\etc\\passwd", "C:\\etc\\passwd", 0},          // ".." stops at the root
    {"C:\\A\\..\\..\\..\\B", "C:\\B", 0},
    {"\\TOP", "C:\\TOP", 0},
    {"rel\\file.txt", "C:\\rel\\file.txt", 0},
    {"C:file", "C:\\file", 0},
    {"C:\\name. ", "C:\\name", 0},                               // trailing dots and blanks go
    {"", nullptr, ERROR_INVALID_NAME},
    {"\\\\server\\share", nullptr, ERROR_INVALID_NAME},
    {"C:\\a<b", nullptr, ERROR_INVALID_NAME},
    {"C:\\a*b", nullptr, ERROR_INVALID_NAME},
    {"C:\\a|b", nullptr, ERROR_INVALID_NAME},
};

class MakeAbsoluteTest : public qx7::testing::BareMachineTest,
                         public ::testing::WithParamInterface<AbsCase> {};

TEST_P(MakeAbsoluteTest, CanonicalFormOrError) {
  BootMachine();
  const AbsCase& c = GetParam();
  WinPath out;
  DWORD e = MakeAbsolute(c.input, out);
  if (c.expected) {
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(out.Text(), c.expected);
  } else {
    EXPECT_EQ(e, c.expectedError);
  }
}

// Test names may not hold characters such as '\' or ':', so a case is named by its index and not
// by its input.
std::string CaseName(const ::testing::TestParamInfo<AbsCase>& p) { return "Case" + std::to_string(p.index); }

INSTANTIATE_TEST_SUITE_P(Paths, MakeAbsoluteTest, ::testing::ValuesIn(kAbsCases), CaseName);

// Double-byte code pages: a path is split and checked by characters. On code page 932
// the character 0x83 0x5C ends in the byte of "\\" and 0x83 0x7C in that of "|"; both are
// one character of a name there, while code page 1252 reads their bytes one by one.
struct DbcsCase {
  const char* name;
  unsigned codePage;
  const char* input;
  std::vector<std::string> parts;  // empty: expectedError
  DWORD expectedError;
};
void PrintTo(const DbcsCase& c, std::ostream* os) { *os << c.name; }

const DbcsCase kDbcsCases[] = {
    {"TrailBackslashIsPartOfTheName", 932, "C:\\QX7\x83\x5C", {"QX7\x83\x5C"}, 0},
    {"TrailBackslashThenAFolder", 932, "C:\\QX7\x83\x5C\\BIN", {"QX7\x83\x5C", "BIN"}, 0},
    {"TrailBarIsAValidName", 932, "C:\\QX7\\\x83\x7C", {"QX7", "\x83\x7C"}, 0},
    {"AOneByteBarStaysBad", 932, "C:\\QX7\\\xB1|", {}, ERROR_INVALID_NAME},
    {"Gbk5CIsPartOfTheName", 936, "C:\\\x81\x5C\\A", {"\x81\x5C", "A"}, 0},
    {"Page1252SplitsAtTheByte", 1252, "C:\\QX7\x83\x5C\\BIN", {"QX7\x83", "BIN"}, 0},
    {"Page1252RefusesTheBar", 1252, "C:\\QX7\\\x83\x7C", {}, ERROR_INVALID_NAME},
};

class DbcsPaths : public qx7::testing::BareMachineTest, public ::testing::WithParamInterface<DbcsCase> {};

TEST_P(DbcsPaths, AreSplitAndCheckedByCharacters) {
  const DbcsCase& c = GetParam();
  config_.codePage = c.codePage;
  BootMachine();
  WinPath out;
  DWORD e = MakeAbsolute(c.input, out);
  if (c.parts.empty()) {
    EXPECT_EQ(e, c.expectedError);
  } else {
    ASSERT_EQ(e, 0u);
    EXPECT_EQ(out.parts, c.parts);
  }
}

std::string DbcsName(const ::testing::TestParamInfo<DbcsCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Paths, DbcsPaths, ::testing::ValuesIn(kDbcsCases), DbcsName);

class ResolveTest : public qx7::testing::BareMachineTest {};

TEST_F(ResolveTest, ExistingCaseWinsAndNewPartsKeepTheirCase) {
  BootMachine();
  MakeHostDirs(HostC("Program Files/Common"));
  ResolvedPath r;
  ASSERT_EQ(ResolvePath("c:\\PROGRAM FILES\\common\\NewDir\\x.txt", r), 0u);
  EXPECT_EQ(r.path.Text(), "C:\\Program Files\\Common\\NewDir\\x.txt");
  // "Program Files" and "Common" exist and NewDir does not, so the count stops at 2 and x.txt has
  // no existing parent.
  EXPECT_EQ(r.existingParts, 2u);
  EXPECT_FALSE(r.exists);
  EXPECT_FALSE(r.parentExists);
  EXPECT_EQ(r.host, HostC("Program Files/Common/NewDir/x.txt"));
}

TEST_F(ResolveTest, SymbolicLinkOutOfTheDriveIsRefused) {
  BootMachine();
  MakeHostDirs(HostC("inside"));
  ASSERT_EQ(::symlink("/etc", HostC("escape").c_str()), 0);
  // A relative target is resolved from the folder that holds the link, so alias stays inside the
  // drive.
  ASSERT_EQ(::symlink("inside", HostC("alias").c_str()), 0);
  ResolvedPath r;
  // The refusal comes at "escape" itself, before "passwd" is looked up.
  EXPECT_EQ(ResolvePath("C:\\escape\\passwd", r), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ResolvePath("C:\\alias", r), 0u);
  EXPECT_TRUE(r.isDirectory);
}

// A drive whose folder is gone (a CD-ROM taken out) is not ready, whatever the path below
// it; with the folder there, a name missing below it is only missing.
TEST_F(ResolveTest, ADriveWithoutItsFolderIsNotReady) {
  DriveConfig c, e;
  c.hostFolder = "drives/C";
  e.letter = 'E';
  e.kind = DriveKind::kCdrom;
  e.hostFolder = "drives/E";
  config_.drives = {c, e};
  BootMachine();
  const std::string disc = dir_.path() + "/drives/E";
  MakeHostDirs(disc + "/Setup");
  ResolvedPath r;
  ASSERT_EQ(ResolvePath("E:\\SETUP\\none.exe", r), 0u);
  EXPECT_EQ(r.path.Text(), "E:\\Setup\\none.exe");
  EXPECT_FALSE(r.exists);
  ASSERT_EQ(ResolvePath("E:\\none\\setup.exe", r), 0u);
  EXPECT_FALSE(r.parentExists);
  ASSERT_EQ(::rmdir((disc + "/Setup").c_str()), 0);
  ASSERT_EQ(::rmdir(disc.c_str()), 0);
  for (const char* path : {"E:\\", "E:\\setup.exe", "E:\\Setup\\setup.exe"})
    EXPECT_EQ(ResolvePath(path, r), static_cast<DWORD>(ERROR_NOT_READY)) << path;
}

// The listing of a folder read for one miss answers the next: what the file calls create,
// rename and delete shows in it at once, in any case.
TEST_F(ResolveTest, AFolderReadForOneMissKnowsWhatTheFileCallsChangeInIt) {
  BootMachine();
  MakeHostDirs(HostC("Data"));
  ResolvedPath r;
  ASSERT_EQ(ResolvePath("C:\\DATA\\none.txt", r), 0u);  // the listing of Data is read here
  EXPECT_FALSE(r.exists);
  HANDLE h = CreateFileA("C:\\Data\\Made.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(CreateDirectoryA("C:\\Data\\Sub Dir", nullptr));
  ASSERT_EQ(ResolvePath("C:\\data\\MADE.TXT", r), 0u);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path.Text(), "C:\\Data\\Made.txt");
  ASSERT_EQ(ResolvePath("C:\\data\\sub dir", r), 0u);
  EXPECT_TRUE(r.isDirectory);
  ASSERT_TRUE(MoveFileA("C:\\Data\\Made.txt", "C:\\Data\\Moved.txt"));
  ASSERT_EQ(ResolvePath("C:\\data\\made.txt", r), 0u);
  EXPECT_FALSE(r.exists);
  ASSERT_EQ(ResolvePath("C:\\data\\MOVED.TXT", r), 0u);
  EXPECT_EQ(r.path.Text(), "C:\\Data\\Moved.txt");
  ASSERT_TRUE(DeleteFileA("C:\\Data\\Moved.txt"));
  ASSERT_TRUE(RemoveDirectoryA("C:\\Data\\Sub Dir"));
  ASSERT_EQ(ResolvePath("C:\\data\\MOVED.TXT", r), 0u);
  EXPECT_FALSE(r.exists);
  ASSERT_EQ(ResolvePath("C:\\data\\SUB DIR", r), 0u);
  EXPECT_FALSE(r.exists);
}

// An entry made behind the machine's back: the folder's changed mtime makes the listing be
// read again; with the mtime put back, only dropping the listings (as the end of a child
// process does) shows it.
TEST_F(ResolveTest, AFolderChangedBehindTheMachinesBackIsReadAgain) {
  BootMachine();
  MakeHostDirs(HostC("Data"));
  std::string folder = HostC("Data");
  ResolvedPath r;
  ASSERT_EQ(ResolvePath("C:\\DATA\\none.txt", r), 0u);
  struct stat before {};
  ASSERT_EQ(::stat(folder.c_str(), &before), 0);

  int fd = ::open((folder + "/Outside.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct timespec later[2] = {before.st_atim, before.st_mtim};
  later[1].tv_sec += 10;
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), later, 0), 0);
  ASSERT_EQ(ResolvePath("C:\\DATA\\OUTSIDE.TXT", r), 0u);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path.Text(), "C:\\Data\\Outside.txt");

  struct stat stamped {};
  ASSERT_EQ(::stat(folder.c_str(), &stamped), 0);
  fd = ::open((folder + "/Hidden.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct timespec same[2] = {stamped.st_atim, stamped.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), same, 0), 0);
  ASSERT_EQ(ResolvePath("C:\\DATA\\HIDDEN.TXT", r), 0u);
  EXPECT_FALSE(r.exists);
  DropFolderListings();
  ASSERT_EQ(ResolvePath("C:\\DATA\\HIDDEN.TXT", r), 0u);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path.Text(), "C:\\Data\\Hidden.txt");
}

// On a host that tells case apart, a folder may hold two spellings of one name: deleting one
// leaves the other to be found.
TEST_F(ResolveTest, DeletingOneOfTwoSpellingsLeavesTheOther) {
  BootMachine();
  MakeHostDirs(HostC("Two"));
  for (const char* name : {"dup.txt", "DUP.TXT"}) {
    int fd = ::open(HostC(std::string("Two/") + name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  ResolvedPath r;
  ASSERT_EQ(ResolvePath("C:\\TWO\\Dup.Txt", r), 0u);  // the listing of Two is read here
  ASSERT_TRUE(r.exists);
  std::string first = r.path.parts.back();
  ASSERT_TRUE(DeleteFileA(("C:\\Two\\" + first).c_str()));
  ASSERT_EQ(ResolvePath("C:\\TWO\\Dup.Txt", r), 0u);
  EXPECT_TRUE(r.exists);
  EXPECT_NE(r.path.parts.back(), first);
}

// A folder once resolved is trusted only while the host still shows it; whatever the machine
// or anyone else did to it since, the next resolution says what a walk from the root says.
struct KnownFolderCase {
  const char* name;
  std::vector<const char*> folders;  // made on the host before the first resolution
  std::vector<const char*> files;
  const char* link;                  // when set: a symbolic link of that name to "real"
  const char* first;                 // resolved first, so that its folders are known
  void (*change)(const std::string& c);  // given the host folder of drive C
  const char* path;                  // resolved after the change
  DWORD error;                       // what ResolvePath gives
  const char* text;                  // when it succeeds: the canonical path
  bool exists;
  bool parentExists;
};
void PrintTo(const KnownFolderCase& c, std::ostream* os) { *os << c.name; }

void Touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0) << path;
  ::close(fd);
}

const KnownFolderCase kKnownFolderCases[] = {
    {"RenamedOnTheHost", {"App/Bin"}, {"App/Bin/x.dll"}, nullptr, "C:\\APP\\BIN\\x.dll",
     [](const std::string& c) { ASSERT_EQ(::rename((c + "/App").c_str(), (c + "/Old").c_str()), 0); },
     "C:\\APP\\BIN\\x.dll", 0, "C:\\APP\\BIN\\x.dll", false, false},
    {"MadeAgainInAnotherCase", {"App/Bin"}, {"App/Bin/x.dll"}, nullptr, "C:\\APP\\BIN\\x.dll",
     [](const std::string& c) {
       ASSERT_EQ(::rename((c + "/App").c_str(), (c + "/Old").c_str()), 0);
       MakeHostDirs(c + "/app/bin");
       Touch(c + "/app/bin/x.dll");
     },
     "C:\\APP\\BIN\\X.DLL", 0, "C:\\app\\bin\\x.dll", true, true},
    {"ReplacedByAFile", {"App/Bin"}, {}, nullptr, "C:\\App\\Bin\\new.txt",
     [](const std::string& c) {
       ASSERT_EQ(::rmdir((c + "/App/Bin").c_str()), 0);
       Touch(c + "/App/Bin");
     },
     "C:\\App\\Bin\\new.txt", 0, "C:\\App\\Bin\\new.txt", false, false},
    {"LinkTurnedOutOfTheDrive", {"real"}, {"real/x"}, "alias", "C:\\alias\\x",
     [](const std::string& c) {
       ASSERT_EQ(::unlink((c + "/alias").c_str()), 0);
       ASSERT_EQ(::symlink("/etc", (c + "/alias").c_str()), 0);
     },
     "C:\\alias\\passwd", ERROR_ACCESS_DENIED, nullptr, false, false},
    {"ExactSpellingMadeBesideTwoOthers", {"Two/Sub", "Two/SUB"}, {}, nullptr, "C:\\Two\\sub\\x.txt",
     [](const std::string& c) {
       MakeHostDirs(c + "/Two/sub");
       Touch(c + "/Two/sub/x.txt");
     },
     "C:\\Two\\sub\\x.txt", 0, "C:\\Two\\sub\\x.txt", true, true},
    {"MovedByTheMachine", {"App/Bin"}, {"App/Bin/x.dll"}, nullptr, "C:\\APP\\BIN\\x.dll",
     [](const std::string&) { ASSERT_TRUE(MoveFileA("C:\\App", "C:\\Moved")); },
     "C:\\App\\Bin\\x.dll", 0, "C:\\App\\Bin\\x.dll", false, false},
    {"FolderBelowMovedByTheMachine", {"App/Bin"}, {"App/Bin/x.dll"}, nullptr, "C:\\APP\\BIN\\x.dll",
     [](const std::string&) { ASSERT_TRUE(MoveFileA("C:\\App", "C:\\Moved")); },
     "C:\\moved\\bin\\X.DLL", 0, "C:\\Moved\\Bin\\x.dll", true, true},
    {"RemovedAndMadeAgainByTheMachine", {"App/Bin"}, {"App/Bin/x.dll"}, nullptr, "C:\\APP\\BIN\\x.dll",
     [](const std::string&) {
       ASSERT_TRUE(DeleteFileA("C:\\App\\Bin\\x.dll"));
       ASSERT_TRUE(RemoveDirectoryA("C:\\App\\Bin"));
       ASSERT_TRUE(CreateDirectoryA("C:\\App\\bin", nullptr));
     },
     "C:\\APP\\BIN\\new.dll", 0, "C:\\App\\bin\\new.dll", false, true},
};

class KnownFolders : public qx7::testing::BareMachineTest,
                     public ::testing::WithParamInterface<KnownFolderCase> {};

TEST_P(KnownFolders, AnswerAsAWalkFromTheRoot) {
  const KnownFolderCase& c = GetParam();
  BootMachine();
  for (const char* folder : c.folders) MakeHostDirs(HostC(folder));
  for (const char* file : c.files) Touch(HostC(file));
  if (c.link) {
    ASSERT_EQ(::symlink("real", HostC(c.link).c_str()), 0);
  }
  ResolvedPath r;
  ASSERT_EQ(ResolvePath(c.first, r), 0u);
  ASSERT_EQ(ResolvePath(c.first, r), 0u);  // now from the known folder
  c.change(HostC("."));
  ASSERT_EQ(ResolvePath(c.path, r), c.error);
  if (c.error != ERROR_SUCCESS) return;
  EXPECT_EQ(r.path.Text(), c.text);
  EXPECT_EQ(r.exists, c.exists);
  EXPECT_EQ(r.parentExists, c.parentExists);
  if (c.exists) {
    EXPECT_EQ(::access(r.host.c_str(), F_OK), 0) << r.host;
  }
}

std::string KnownFolderName(const ::testing::TestParamInfo<KnownFolderCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Paths, KnownFolders, ::testing::ValuesIn(kKnownFolderCases), KnownFolderName);

// What a resolution below a known folder asks the host: the last component, and for a name
// not there the folder's stat that stamps its listing; never the components above.
int g_lstats = 0;
int g_stats = 0;
int CountedLstat(const char* path, struct stat* st) {
  ++g_lstats;
  return ::lstat(path, st);
}
int CountedStat(const char* path, struct stat* st) {
  ++g_stats;
  return ::stat(path, st);
}

TEST_F(ResolveTest, BelowAKnownFolderOnlyTheLastComponentIsLookedAt) {
  BootMachine();
  MakeHostDirs(HostC("A/B/C/D"));
  Touch(HostC("A/B/C/D/there.txt"));
  ResolvedPath r;
  ASSERT_EQ(ResolvePath("C:\\A\\B\\C\\D\\there.txt", r), 0u);
  ASSERT_EQ(ResolvePath("C:\\A\\B\\C\\D\\missing.txt", r), 0u);  // reads D's listing
  Host().lstat = CountedLstat;
  Host().stat = CountedStat;
  struct Count { const char* path; int lstats; int stats; bool exists; };
  for (Count want : {Count{"C:\\A\\B\\C\\D\\there.txt", 1, 0, true},
                     Count{"C:\\A\\B\\C\\D\\THERE.TXT", 2, 1, true}, Count{"C:\\A\\B\\C\\D\\other.txt", 1, 1, false},
                     Count{"C:\\A\\B\\C\\D", 1, 0, true}}) {
    g_lstats = g_stats = 0;
    DWORD e = ResolvePath(want.path, r);
    EXPECT_EQ(e, 0u) << want.path;
    EXPECT_EQ(r.exists, want.exists) << want.path;
    EXPECT_EQ(g_lstats, want.lstats) << want.path;
    EXPECT_EQ(g_stats, want.stats) << want.path;
  }
  ResetHostCalls();
}

// Within one Win32 call a folder's listing, once held against the folder, answers a miss
// without a stat, and the call's own file changes go into it; a name the machine makes by
// other means (as the registry makes its logs) and a change after the call are read from the
// folder again.
TEST_F(ResolveTest, AListingCheckedInACallServesTheRestOfIt) {
  BootMachine();
  MakeHostDirs(HostC("Data"));
  std::string folder = HostC("Data");
  ResolvedPath r;
  EnterHostFileCall();
  ASSERT_EQ(ResolvePath("C:\\Data\\none.txt", r), 0u);  // the listing is read and checked here
  HANDLE h = CreateFileA("C:\\Data\\Made.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  Host().lstat = CountedLstat;
  Host().stat = CountedStat;
  g_lstats = g_stats = 0;
  ASSERT_EQ(ResolvePath("C:\\Data\\MADE.TXT", r), 0u);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path.Text(), "C:\\Data\\Made.txt");
  ASSERT_EQ(ResolvePath("C:\\Data\\other.txt", r), 0u);
  EXPECT_FALSE(r.exists);
  EXPECT_EQ(g_stats, 0);
  EXPECT_EQ(g_lstats, 3);  // MADE.TXT, Made.txt, other.txt
  ResetHostCalls();
  // A later tick than the changes before it, whatever the grain of the host's clock.
  auto moveFolderTime = [&folder](int seconds) {
    struct stat now {};
    ASSERT_EQ(::stat(folder.c_str(), &now), 0);
    struct timespec later[2] = {now.st_atim, now.st_mtim};
    later[1].tv_sec += seconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), later, 0), 0);
  };
  int fd = Host().open((folder + "/Log.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  Host().close(fd);
  moveFolderTime(5);
  ASSERT_EQ(ResolvePath("C:\\Data\\LOG.TXT", r), 0u);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path.Text(), "C:\\Data\\Log.txt");
  LeaveHostFileCall();

  Touch(folder + "/Outside.txt");
  moveFolderTime(10);
  EnterHostFileCall();
  ASSERT_EQ(ResolvePath("C:\\Data\\OUTSIDE.TXT", r), 0u);
  LeaveHostFileCall();
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.path.Text(), "C:\\Data\\Outside.txt");
}

TEST_F(ResolveTest, AParentThatIsAFileIsNoParent) {
  BootMachine();
  int fd = ::open(HostC("plain.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  ResolvedPath r;
  ASSERT_EQ(ResolvePath("C:\\PLAIN.TXT\\x", r), 0u);
  EXPECT_FALSE(r.exists);
  EXPECT_FALSE(r.parentExists);
  MakeHostDirs(HostC("real"));
  ASSERT_EQ(::symlink("real", HostC("link").c_str()), 0);
  ASSERT_EQ(ResolvePath("C:\\link\\x", r), 0u);
  EXPECT_TRUE(r.parentExists);
}

TEST_F(ResolveTest, MissingDriveIsPathNotFound) {
  BootMachine();
  ResolvedPath r;
  EXPECT_EQ(ResolvePath("Q:\\x", r), ERROR_PATH_NOT_FOUND);
}

TEST_F(ResolveTest, PerDriveCurrentDirectory) {
  DriveConfig e;
  e.letter = 'E';
  e.hostFolder = "drives/E";
  config_.drives = {DriveConfig{}, e};
  config_.drives[0].hostFolder = "drives/C";
  BootMachine();
  MakeHostDirs(HostC("work"));
  MakeHostDirs(dir_.path() + "/drives/E/data");
  ASSERT_EQ(SetCurrentDirectoryPath("C:\\work"), 0u);
  ASSERT_EQ(SetCurrentDirectoryPath("E:\\data"), 0u);
  WinPath p;
  ASSERT_EQ(MakeAbsolute("C:file.txt", p), 0u);
  EXPECT_EQ(p.Text(), "C:\\work\\file.txt");
  // The last successful call made E: current, so a name without a drive starts from E:\data.
  ASSERT_EQ(MakeAbsolute("other.txt", p), 0u);
  EXPECT_EQ(p.Text(), "E:\\data\\other.txt");
  // The parent of "missing" is the root, which exists, so the code is ERROR_FILE_NOT_FOUND and not
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(SetCurrentDirectoryPath("C:\\missing"), ERROR_FILE_NOT_FOUND);
}

}  // namespace
