/*
 * Checks the path and directory calls against a machine booted over a temporary host folder.
 * Tables of cases drive the parameterized tests, which share one fixture; single tests cover
 * behaviour that needs several steps, such as moving between drives. Drives and system version are
 * set in config_ before the boot, while folders and files are made on the host after it. Results
 * are compared as text and length, and in places with what is really on the host's disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/kernel/environment.h"
#include "win32/files.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

class NamesTest : public qx7::testing::BareMachineTest {
 protected:
  // Replaces the whole drive list, so it must run before BootMachine(). The host folder of E must
  // agree with the path HostE() builds.
  void TwoDrives() {
    DriveConfig c;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    DriveConfig e;
    e.letter = 'E';
    e.hostFolder = "drives/E";
    config_.drives = {c, e};
  }
  std::string HostE(const std::string& relative) { return dir_.path() + "/drives/E/" + relative; }
};

// ---- the buffer rule, shared by the string calls ------------------------------------------

struct BufferCall {
  // Also becomes the suffix of the test's name, so it must be unique and made of characters that
  // GoogleTest accepts.
  const char* name;
  // The calls differ in argument order and return type; a lambda without captures brings each of
  // them to this one signature.
  DWORD (*call)(char* buffer, DWORD size);
};

const BufferCall kBufferCalls[] = {
    {"GetShortPathNameA", [](char* b, DWORD n) { return GetShortPathNameA("C:\\Program Files\\Zor", b, n); }},
    {"GetFullPathNameA", [](char* b, DWORD n) { return GetFullPathNameA("x\\y.txt", n, b, nullptr); }},
    {"GetCurrentDirectoryA", [](char* b, DWORD n) { return GetCurrentDirectoryA(n, b); }},
    {"GetWindowsDirectoryA", [](char* b, DWORD n) { return DWORD{GetWindowsDirectoryA(b, n)}; }},
    {"GetSystemDirectoryA", [](char* b, DWORD n) { return DWORD{GetSystemDirectoryA(b, n)}; }},
    {"GetTempPathA", [](char* b, DWORD n) { return GetTempPathA(n, b); }},
};

class BufferRule : public NamesTest, public ::testing::WithParamInterface<BufferCall> {};

TEST_P(BufferRule, TooSmallGivesTheSizeWithTheZeroAndLeavesTheBuffer) {
  BootMachine();
  MakeHostDirs(HostC("Program Files/Zor"));
  // Gives the relative path in the GetFullPathNameA row a known base: "x\y.txt" becomes
  // "C:\Program Files\x\y.txt", 24 characters.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Program Files"));
  char full[MAX_PATH];
  // The first call has ample room and supplies the length from which the tight sizes below are
  // derived, so no row needs to state its own. For the current directory, "C:\Program Files", len
  // is 16: a size of 16 must return 17, and a size of 17 must return 16.
  DWORD len = GetParam().call(full, sizeof full);
  ASSERT_GT(len, 0u);
  ASSERT_LT(len, sizeof full);
  EXPECT_EQ(std::strlen(full), len);
  char small[MAX_PATH];
  // The filler makes a write to the start of the buffer visible when the call reports that it is
  // too small.
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(GetParam().call(small, len), len + 1);  // one short: the zero does not fit
  EXPECT_EQ(small[0], '#');
  // No buffer and a size of 0 is how a caller asks for the size to allocate.
  EXPECT_EQ(GetParam().call(nullptr, 0), len + 1);
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(GetParam().call(small, len + 1), len);  // exactly enough
  EXPECT_STREQ(small, full);
}

INSTANTIATE_TEST_SUITE_P(Names, BufferRule, ::testing::ValuesIn(kBufferCalls),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- GetShortPathNameA ---------------------------------------------------------------------

struct ShortCase {
  const char* input;
  const char* expected;  // nullptr: fails with error
  // Compared only when expected is null; the rows that succeed leave it at 0.
  DWORD error;
};

// A long name loses its space, is cut to six capitals and gets "~1": "Zor Data" becomes ZORDAT~1.
// A name that fits 8.3 already, such as readme.txt, keeps its case. Forward slashes turn into
// backslashes, but the drive letter stays as typed. Only the missing drive Q gives the path error;
// missing names give the file error.
const ShortCase kShortCases[] = {
    {"C:\\Program Files\\Zor Data\\readme.txt", "C:\\PROGRA~1\\ZORDAT~1\\readme.txt", 0},
    {"c:/program files/", "c:\\PROGRA~1\\", 0},
    {"C:\\PROGRA~1\\Zor Data", "C:\\PROGRA~1\\ZORDAT~1", 0},
    {"Program Files\\.\\Zor Data", "PROGRA~1\\.\\ZORDAT~1", 0},  // relative stays relative
    {"C:\\", "C:\\", 0},
    {"C:\\Program Files\\none.txt", nullptr, ERROR_FILE_NOT_FOUND},
    {"C:\\none\\x.txt", nullptr, ERROR_FILE_NOT_FOUND},
    {"", nullptr, ERROR_FILE_NOT_FOUND},
    {"Q:\\x", nullptr, ERROR_PATH_NOT_FOUND},
};

class ShortPath : public NamesTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortPath, ShortensEachComponent) {
  const auto& c = GetParam();
  BootMachine();
  MakeHostDirs(HostC("Program Files/Zor Data"));
  std::ofstream(HostC("Program Files/Zor Data/readme.txt")) << "r";
  // The preset text shows that a failing call writes nothing to the buffer.
  char buf[MAX_PATH] = "untouched";
  DWORD n = GetShortPathNameA(c.input, buf, sizeof buf);
  if (c.expected) {
    EXPECT_EQ(n, std::strlen(c.expected));
    EXPECT_STREQ(buf, c.expected);
  } else {
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_STREQ(buf, "untouched");
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ShortPath, ::testing::ValuesIn(kShortCases));

// ---- GetFullPathNameA and the current directory per drive --------------------------------

struct FullCase {
  const char* input;
  const char* expected;
  const char* filePart;  // nullptr: no file part
};

// The rows assume E:\Work as the current directory and C:\Zor as the one of drive C, as the test
// sets them. "C:..\b" climbs from C:\Zor to C:\b, and in the last row the second ".." has nothing
// left to climb and stops at the root.
const FullCase kFullCases[] = {
    {"a.txt", "E:\\Work\\a.txt", "a.txt"},
    {"C:a.txt", "C:\\Zor\\a.txt", "a.txt"},          // drive C's own current directory
    {"C:..\\b", "C:\\b", "b"},
    {"\\top.txt", "E:\\top.txt", "top.txt"},
    {"E:\\Work\\Sub\\", "E:\\Work\\Sub\\", nullptr},
    {"C:\\", "C:\\", nullptr},
    {"*.txt", "E:\\Work\\*.txt", "*.txt"},
    {"d:\\x\\..\\..\\y", "D:\\y", "y"},              // a drive not there: no disk is touched
};

class FullPath : public NamesTest, public ::testing::WithParamInterface<FullCase> {};

TEST_P(FullPath, MakesThePathAbsoluteAgainstTheDrivesCurrentDirectory) {
  const auto& c = GetParam();
  TwoDrives();
  BootMachine();
  MakeHostDirs(HostC("Zor"));
  MakeHostDirs(HostE("Work"));
  // The order matters: the second call makes E the current drive, while C must go on remembering
  // \Zor.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Zor"));
  ASSERT_TRUE(SetCurrentDirectoryA("E:\\Work"));
  char buf[MAX_PATH];
  // Starts as neither null nor a usable address, so a null seen afterwards must have been written
  // by the call.
  char* part = reinterpret_cast<char*>(1);
  DWORD n = GetFullPathNameA(c.input, sizeof buf, buf, &part);
  ASSERT_EQ(n, std::strlen(c.expected)) << GetLastError();
  EXPECT_STREQ(buf, c.expected);
  if (c.filePart) {
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, c.filePart);
  } else {
    EXPECT_EQ(part, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, FullPath, ::testing::ValuesIn(kFullCases));

TEST_F(NamesTest, FileCallsFollowTheCurrentDirectoryOfEachDrive) {
  TwoDrives();
  BootMachine();
  MakeHostDirs(HostC("Zor"));
  MakeHostDirs(HostE("Work"));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Zor"));
  // Spelled in another case than the folder on disk, to show below that the stored directory takes
  // the disk's spelling.
  ASSERT_TRUE(SetCurrentDirectoryA("e:\\WORK"));
  char buf[MAX_PATH];
  ASSERT_EQ(GetCurrentDirectoryA(sizeof buf, buf), 7u);
  EXPECT_STREQ(buf, "E:\\Work");  // the on-disk case
  // "C:c.txt" has no backslash after the colon and so lands in C:\Zor although E is the current
  // drive; plain "e.txt" lands in E:\Work.
  HANDLE h = CreateFileA("C:c.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  h = CreateFileA("e.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_TRUE(CreateDirectoryA("sub", nullptr));
  ASSERT_TRUE(CopyFileA("C:c.txt", "sub\\copy.txt", TRUE));
  struct stat st;
  // Looks at the host's files directly, so a wrong mapping that the machine's calls shared among
  // themselves would still be noticed.
  EXPECT_EQ(::stat(HostC("Zor/c.txt").c_str(), &st), 0);
  EXPECT_EQ(::stat(HostE("Work/e.txt").c_str(), &st), 0);
  EXPECT_EQ(::stat(HostE("Work/sub/copy.txt").c_str(), &st), 0);
  ASSERT_TRUE(SetCurrentDirectoryA("C:"));  // back to drive C, at its own current directory
  ASSERT_EQ(GetCurrentDirectoryA(sizeof buf, buf), 6u);
  EXPECT_STREQ(buf, "C:\\Zor");
  EXPECT_NE(GetFileAttributesA("c.txt"), INVALID_FILE_ATTRIBUTES);
  // A name that isn't there and a name that is a file must fail with different errors.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\none"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Zor\\c.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

// ---- Windows, system and temporary directories ---------------------------------------------

struct SystemDirCase {
  OsVersion os;
  const char* windows;
  const char* system;
};

const SystemDirCase kSystemDirs[] = {
    {OsVersion::kNt40, "C:\\WINNT", "C:\\WINNT\\system32"},
    {OsVersion::kNt351, "C:\\WINNT", "C:\\WINNT\\system32"},
    {OsVersion::kWin95, "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"},
};

class SystemDirs : public NamesTest, public ::testing::WithParamInterface<SystemDirCase> {};

TEST_P(SystemDirs, WithoutHivesTheSystemsDefault) {
  // Set before the boot, as the default directories depend on the system version.
  config_.os = GetParam().os;
  BootMachine();
  char buf[MAX_PATH];
  ASSERT_EQ(GetWindowsDirectoryA(buf, sizeof buf), std::strlen(GetParam().windows));
  EXPECT_STREQ(buf, GetParam().windows);
  ASSERT_EQ(GetSystemDirectoryA(buf, sizeof buf), std::strlen(GetParam().system));
  EXPECT_STREQ(buf, GetParam().system);
}

INSTANTIATE_TEST_SUITE_P(Names, SystemDirs, ::testing::ValuesIn(kSystemDirs));

TEST_F(NamesTest, WindowsDirectoryIsSystemRootOfTheRegistry) {
  BootMachine();
  // The hive file is created first and the machine then booted again on the same folder, so that
  // the registry finds the hive when it starts and SetString has a place to write.
  reg::CreateEmptyHive(reg::HiveHostPath(reg::Hive::kSoftware));
  Machine::Shutdown();
  Machine::Boot(dir_.path());
  ASSERT_EQ(reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
                           "C:\\WINNT40"),
            0);
  char buf[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "C:\\WINNT40");
  ASSERT_GT(GetSystemDirectoryA(buf, sizeof buf), 0u);
  // The system directory follows the changed Windows directory rather than the default one.
  EXPECT_STREQ(buf, "C:\\WINNT40\\system32");
}

TEST_F(NamesTest, TempPathPrefersTmpThenTempThenTheWindowsTemp) {
  BootMachine();
  // Both variables are removed first, so that the first check reaches the fallback whatever the
  // environment held.
  SetEnvironmentValue("TMP", nullptr);
  SetEnvironmentValue("TEMP", nullptr);
  char buf[MAX_PATH];
  ASSERT_GT(GetTempPathA(sizeof buf, buf), 0u);
  EXPECT_STREQ(buf, "C:\\WINNT\\TEMP\\");
  SetEnvironmentValue("TEMP", "C:\\Temp");
  ASSERT_GT(GetTempPathA(sizeof buf, buf), 0u);
  EXPECT_STREQ(buf, "C:\\Temp\\");
  SetEnvironmentValue("TMP", "c:\\tmp\\");
  // TEMP is still set at this point, so the result also shows that TMP wins. The seven characters
  // are "C:\tmp\", with the drive letter raised and the separator not doubled.
  ASSERT_EQ(GetTempPathA(sizeof buf, buf), 7u);
  EXPECT_STREQ(buf, "C:\\tmp\\");
}

}  // namespace
