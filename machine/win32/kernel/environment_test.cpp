/*
 * Boots a machine for each test and checks the environment it ends up with, mostly through the
 * Win32 calls a program would make. The fixtures set the configuration and seed the registry or
 * AUTOEXEC.BAT as part of the boot, since the environment is built from them there. Tests then
 * read single variables or split a whole block into entries, which shows spelling and order that a
 * lookup by name hides. Tables of cases drive the tests for buffer sizes, empty values and
 * expansion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <fstream>
#include <string>
#include <vector>

#include "win32/kernel/system_test_support.h"
#include "win32/base.h"
#include "win32/kernel/environment.h"
#include "win32/registry.h"
#include "win32/system.h"

namespace qx7::machine {
namespace {

// A return of 0 becomes "<unset>", so a variable holding "" looks the same as a missing one here;
// the empty-value test reads the call's own result instead.
std::string Env(const char* name) {
  char buf[512];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n ? std::string(buf, n) : std::string("<unset>");
}

// Steps over each string and its zero until it meets an empty string, the block's second closing
// zero: "A=1\0B=2\0\0" gives two entries. The entries are copies, so the block may be freed
// straight afterwards.
std::vector<std::string> BlockEntries(const char* block) {
  std::vector<std::string> out;
  for (const char* p = block; *p; p += std::strlen(p) + 1) out.emplace_back(p);
  return out;
}

// An NT 4.0 session whose hives hold the system and user environment.
class NtEnvironment : public testing::HiveMachineTest {
 protected:
  void SetUp() override {
    // Both names go into the environment during the boot, so they must be set before it.
    config_.userName = "Ines";
    config_.computerName = "ZORHOST";
    BootWithHives([] {
      using namespace reg;
      const char* env = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
      SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "C:\\WINNT");
      SetString(HKEY_LOCAL_MACHINE, env, "ComSpec", "%SystemRoot%\\system32\\cmd.exe", REG_EXPAND_SZ);
      // Path is the one name given in both hives, so it shows the joining: the expanded system
      // value, a semicolon, then the user's C:\TOOLS.
      SetString(HKEY_LOCAL_MACHINE, env, "Path", "%SystemRoot%\\system32;%SystemRoot%", REG_EXPAND_SZ);
      SetString(HKEY_LOCAL_MACHINE, env, "Os2LibPath", "%SystemRoot%\\system32\\os2\\dll;", REG_EXPAND_SZ);
      SetString(HKEY_LOCAL_MACHINE, env, "PROCESSOR_ARCHITECTURE", "x86");
      SetString(HKEY_CURRENT_USER, "Environment", "TEMP", "%USERPROFILE%\\TEMP", REG_EXPAND_SZ);
      SetString(HKEY_CURRENT_USER, "Environment", "Path", "C:\\TOOLS");
    });
  }
};

TEST_F(NtEnvironment, SessionIsBuiltFromTheHives) {
  EXPECT_EQ(Env("ComSpec"), "C:\\WINNT\\system32\\cmd.exe");
  EXPECT_EQ(Env("Path"), "C:\\WINNT\\system32;C:\\WINNT;C:\\TOOLS") << "the user's Path follows the system's";
  // Expansion goes through a built-in variable here: USERPROFILE is already C:\WINNT\Profiles\Ines
  // when the user's TEMP is expanded.
  EXPECT_EQ(Env("TEMP"), "C:\\WINNT\\Profiles\\Ines\\TEMP");
  EXPECT_EQ(Env("OS"), "Windows_NT");
  EXPECT_EQ(Env("USERNAME"), "Ines");
  EXPECT_EQ(Env("COMPUTERNAME"), "ZORHOST");
  EXPECT_EQ(Env("SystemRoot"), "C:\\WINNT");
  EXPECT_EQ(Env("windir"), "C:\\WINNT");
  EXPECT_EQ(Env("SystemDrive"), "C:");
  EXPECT_EQ(Env("PROCESSOR_ARCHITECTURE"), "x86");
}

TEST_F(NtEnvironment, BlockIsSortedWithoutRegardToCase) {
  char* block = GetEnvironmentStringsA();
  ASSERT_NE(block, nullptr);
  auto entries = BlockEntries(block);
  // Keeps the loop below from passing on a block with too few entries to compare.
  ASSERT_GT(entries.size(), 10u);
  // Compares only the names, up to the first '='. The strict "less than" also fails when two
  // entries differ in nothing but case, so it proves the names unique too.
  for (size_t i = 1; i < entries.size(); ++i)
    EXPECT_LT(lstrcmpiA(entries[i - 1].substr(0, entries[i - 1].find('=')).c_str(),
                        entries[i].substr(0, entries[i].find('=')).c_str()), 0)
        << entries[i - 1] << " before " << entries[i];
  EXPECT_TRUE(FreeEnvironmentStringsA(block));
  EXPECT_FALSE(FreeEnvironmentStringsA(block)) << "a block is freed once";
}

struct BufferCase {
  // A size of 0 is passed together with a null buffer.
  DWORD size;
  DWORD result;
  bool written;
};

// "Windows_NT" is 10 characters: a buffer must hold 11.
const BufferCase kBufferCases[] = {{0, 11, false}, {10, 11, false}, {11, 10, true}, {64, 10, true}};

class EnvironmentBuffer : public NtEnvironment, public ::testing::WithParamInterface<BufferCase> {};

// The result changes meaning with the size: too short a buffer gives the length with its zero
// (11), a sufficient one the length without it (10). Size 10 would hold the characters but not the
// zero, so it counts as short.
TEST_P(EnvironmentBuffer, ReportsTheNeededSizeAndLeavesAShortBuffer) {
  const BufferCase& c = GetParam();
  char buf[64];
  // The filler makes a write to the start of a short buffer visible.
  std::memset(buf, '#', sizeof buf);
  SetLastError(1234);
  EXPECT_EQ(GetEnvironmentVariableA("os", c.size ? buf : nullptr, c.size), c.result);
  if (c.written) {
    EXPECT_STREQ(buf, "Windows_NT");
  } else {
    EXPECT_EQ(buf[0], '#');
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EnvironmentBuffer, ::testing::ValuesIn(kBufferCases));

TEST_F(NtEnvironment, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  ASSERT_TRUE(SetEnvironmentVariableA("ZorHome", "C:\\ZOR"));
  ASSERT_TRUE(SetEnvironmentVariableA("ZORHOME", "D:\\ZOR"));
  EXPECT_EQ(Env("zorhome"), "D:\\ZOR");
  char* block = GetEnvironmentStringsA();
  auto entries = BlockEntries(block);
  FreeEnvironmentStringsA(block);
  // This search is case-sensitive, so it finds the entry only if the second call changed the value
  // and left the first spelling.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "ZorHome=D:\\ZOR"), entries.end());
  ASSERT_TRUE(SetEnvironmentVariableA("zorHOME", nullptr));
  char buf[8] = "keep";
  EXPECT_EQ(GetEnvironmentVariableA("ZorHome", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_STREQ(buf, "keep");
  EXPECT_TRUE(SetEnvironmentVariableA("NeverSet", nullptr)) << "deleting a missing variable is no error";
}

struct EmptyValueCase {
  // Becomes the test's name suffix, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  OsVersion os;
  DWORD errorBefore;  // the last error the caller leaves before asking
  DWORD errorAfter;
  // 1 is the closing zero of an empty value; 0 means there is no variable.
  DWORD sizeNeeded;   // GetEnvironmentVariableA without a buffer
  bool listed;        // "ZorEmpty=" in the environment block
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EmptyValueCase; without it a failure prints the struct's raw bytes.
void PrintTo(const EmptyValueCase& c, std::ostream* os) { *os << c.name; }

// NT keeps a variable set to "" and reads it back as 0 without touching the last error, so a
// caller tells it from a missing one only by clearing the error first. Windows 95 removes it.
const EmptyValueCase kEmptyValueCases[] = {
    {"Nt40LeavesTheErrorItFinds", OsVersion::kNt40, 1234, 1234, 1, true},
    {"Nt40ClearedErrorTellsEmptyFromMissing", OsVersion::kNt40, ERROR_SUCCESS, ERROR_SUCCESS, 1, true},
    {"Nt351LeavesTheErrorItFinds", OsVersion::kNt351, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, 1, true},
    {"Win95RemovesTheVariable", OsVersion::kWin95, ERROR_SUCCESS, ERROR_ENVVAR_NOT_FOUND, 0, false},
};

class EmptyValue : public testing::HiveMachineTest, public ::testing::WithParamInterface<EmptyValueCase> {
 protected:
  void SetUp() override {
    config_.os = GetParam().os;
    BootWithHives();
  }
};

TEST_P(EmptyValue, ReadsAsWindowsReadsIt) {
  const EmptyValueCase& c = GetParam();
  // Gives the variable a value first, so that setting "" has something to empty or remove.
  ASSERT_TRUE(SetEnvironmentVariableA("ZorEmpty", "x"));
  ASSERT_TRUE(SetEnvironmentVariableA("ZorEmpty", ""));
  char buf[8] = "keep";
  // Set directly before the call under test, so that no other call can change the error in
  // between.
  SetLastError(c.errorBefore);
  EXPECT_EQ(GetEnvironmentVariableA("ZorEmpty", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), c.errorAfter);
  // A listed variable writes its lone zero over the 'k', which turns "keep" into "".
  EXPECT_STREQ(buf, c.listed ? "" : "keep") << "a missing variable leaves the buffer alone";
  EXPECT_EQ(GetEnvironmentVariableA("ZorEmpty", nullptr, 0), c.sizeNeeded);
  char* block = GetEnvironmentStringsA();
  ASSERT_NE(block, nullptr);
  auto entries = BlockEntries(block);
  FreeEnvironmentStringsA(block);
  EXPECT_EQ(std::find(entries.begin(), entries.end(), "ZorEmpty=") != entries.end(), c.listed);
}

INSTANTIATE_TEST_SUITE_P(Systems, EmptyValue, ::testing::ValuesIn(kEmptyValueCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(NtEnvironment, RefusesNamesWindowsRefuses) {
  EXPECT_FALSE(SetEnvironmentVariableA("", "x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetEnvironmentVariableA(nullptr, "x"));
}

struct ExpandCase {
  const char* text;
  const char* expected;
};

// In "%NOPE%OS%" the percent sign that closes the unknown name does not open another; otherwise
// the text would become "%NOPEWindows_NT".
const ExpandCase kExpandCases[] = {
    {"%SystemRoot%\\system32", "C:\\WINNT\\system32"},
    {"%systemroot%", "C:\\WINNT"},
    {"%NOPE%\\x", "%NOPE%\\x"},
    {"%NOPE%OS%", "%NOPE%OS%"},
    {"100%", "100%"},
    {"%OS%%OS%", "Windows_NTWindows_NT"},
    {"%%", "%%"},
    {"", ""},
};

class ExpandStrings : public NtEnvironment, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandStrings, ReplacesKnownNamesOnly) {
  const ExpandCase& c = GetParam();
  char buf[256];
  DWORD n = ExpandEnvironmentStringsA(c.text, buf, sizeof buf);
  // Unlike GetEnvironmentVariableA, the count includes the zero on success as well, so empty text
  // gives 1.
  EXPECT_EQ(n, std::strlen(c.expected) + 1);
  EXPECT_STREQ(buf, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ExpandStrings, ::testing::ValuesIn(kExpandCases));

TEST_F(NtEnvironment, ExpandIntoAShortBufferOnlyReportsTheSize) {
  char buf[4] = "abc";
  // "C:\WINNT" is 8 characters, plus the zero.
  EXPECT_EQ(ExpandEnvironmentStringsA("%SystemRoot%", buf, sizeof buf), 9u);
  EXPECT_STREQ(buf, "abc");
}

TEST_F(NtEnvironment, ChildAdoptsTheBlockItIsGiven) {
  ASSERT_TRUE(SetEnvironmentVariableA("ZorLevel", "3"));
  std::string block = CurrentEnvironmentBlock();
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block.substr(block.size() - 2), std::string("\0\0", 2));
  // A name may begin with '=', so "=C:" has the value C:\ZOR; elsewhere the first '=' ends the
  // name, which leaves "x=y" as the value of b.
  AdoptEnvironmentBlock("A=1\0=C:=C:\\ZOR\0b=x=y\0\0");
  EXPECT_EQ(Env("a"), "1");
  EXPECT_EQ(Env("B"), "x=y");
  EXPECT_EQ(Env("OS"), "<unset>");
  // The entries come back in the order given, not sorted. The length 22 is needed because the
  // string would otherwise end at its first zero.
  EXPECT_EQ(CurrentEnvironmentBlock(), std::string("A=1\0=C:=C:\\ZOR\0b=x=y\0\0", 22));
  AdoptEnvironmentBlock(block.c_str());
  EXPECT_EQ(Env("ZorLevel"), "3");
  // The literal's own closing zero makes this two zeros, an empty block, which clears everything.
  AdoptEnvironmentBlock("\0");
  EXPECT_EQ(CurrentEnvironmentBlock(), std::string("\0\0", 2));
}

// Windows 95 builds its environment from AUTOEXEC.BAT.
class Win95Environment : public testing::HiveMachineTest {
 protected:
  void SetUp() override {
    config_.os = OsVersion::kWin95;
    BootWithHives([this] {
      reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "SystemRoot", "C:\\WINDOWS");
      // Binary mode keeps the \r\n endings as written, and the temporary stream closes at the end
      // of the statement, so the file is complete when the callback returns.
      std::ofstream(HostC("AUTOEXEC.BAT"), std::ios::binary)
          << "@ECHO OFF\r\nSET TEMP=C:\\TMP\r\nset Zor=%windir%\\zor\r\nPATH C:\\DOS;%PATH%\r\nREM SET NO=1\r\n"
             "SET BLASTER=A220 I5\r\n";
    });
  }
};

TEST_F(Win95Environment, SetLinesOfAutoexecFollowTheDefaults) {
  EXPECT_EQ(Env("windir"), "C:\\WINDOWS");
  EXPECT_EQ(Env("TEMP"), "C:\\TMP");
  EXPECT_EQ(Env("ZOR"), "C:\\WINDOWS\\zor");
  // %PATH% stands for the default C:\WINDOWS;C:\WINDOWS\COMMAND, which the PATH line puts behind
  // C:\DOS.
  EXPECT_EQ(Env("PATH"), "C:\\DOS;C:\\WINDOWS;C:\\WINDOWS\\COMMAND");
  EXPECT_EQ(Env("BLASTER"), "A220 I5");
  EXPECT_EQ(Env("NO"), "<unset>");
  EXPECT_EQ(Env("OS"), "<unset>");
  char* block = GetEnvironmentStringsA();
  auto entries = BlockEntries(block);
  FreeEnvironmentStringsA(block);
  // Env ignores case, so only the block can show that "set Zor" was stored as ZOR.
  EXPECT_NE(std::find(entries.begin(), entries.end(), "ZOR=C:\\WINDOWS\\zor"), entries.end())
      << "COMMAND.COM upper-cases the names it sets";
}

}  // namespace
}  // namespace qx7::machine
