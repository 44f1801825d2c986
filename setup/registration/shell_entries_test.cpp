/*
 * Runs RegisterShellEntries against the registry of a booted machine image and reads back the App
 * Paths keys, the uninstall entry and the SNA settings it leaves. A test adjusts options_, calls
 * Begin, then changes run_ or plants a fault with Fail, runs the step, and clears the fault plan
 * before it reads the result. The Windows 95 fixture does the first part in SetUp. Together the
 * checks pin the order of the writes, which decides what remains after a failure.
 * SnaImportCommandLine is checked at the end without a machine.
 */
#include "setup/registration/shell_entries.h"

#include <gtest/gtest.h>

#include <ostream>

#include "setup/base/dialog_runner.h"
#include "setup/registration/accounts.h"
#include "setup/registration/registration_test_support.h"

namespace qx7::setup {
namespace {

constexpr const char* kAppPaths = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
constexpr const char* kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QX7";

class ShellEntriesTest : public testing::RegistrationTest {
 protected:
  // Boots the image (options_ adjusted first); silent, so failures only reach the log.
  void Begin() {
    Start();
    Silent();
  }
  // The SNA component chosen, its two settings files in the install directory.
  void ChooseSna() {
    run_.state.InstallMask |= run_.components[kRowSna].bit;
    // CreateDirectoryA makes only the last part of a path, so the parent has to come first. A
    // failed assertion leaves just this helper; the calling test runs on.
    ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI\\INSTALL", nullptr));
    // CopyFileA carries the attributes over, so a read-only source yields a read-only copy, which
    // a test must reset before rewriting it.
    ASSERT_TRUE(CopyFileA("D:\\INSTALL\\wallnt", "C:\\ZEDEDI\\INSTALL\\wallnt", FALSE));
    ASSERT_TRUE(CopyFileA("D:\\INSTALL\\wall95", "C:\\ZEDEDI\\INSTALL\\wall95", FALSE));
  }
  // An absent value comes back as an empty optional, so a test can tell a value never written from
  // one written as empty text.
  static std::optional<std::string> Get(HKEY root, const std::string& key, const char* name) {
    return machine::reg::GetString(root, key, name);
  }
  static std::optional<std::string> Get(const std::string& key, const char* name) {
    return Get(HKEY_LOCAL_MACHINE, key, name);
  }
};

TEST_F(ShellEntriesTest, AppPathsAndTheUninstallEntryPointIntoTheInstallDirectory) {
  Begin();
  // Moved off drive C, where the other tests expect the entries, so a path built from a fixed
  // directory would fail here.
  run_.state.InstallDirectory = "D:\\ZEDEDI\\";
  EXPECT_EQ(RegisterShellEntries(run_), 0);
  for (const char* program : {"QX7CMD.EXE", "QX7DD.EXE", "QX7JOBS.EXE"}) {
    // An empty value name reads the key's default value, which holds the full program path:
    // D:\ZEDEDI\BIN\QX7CMD.EXE for the first program. Path holds the directory without a closing
    // backslash.
    EXPECT_EQ(Get(std::string(kAppPaths) + program, "").value_or(""), std::string("D:\\ZEDEDI\\BIN\\") + program);
    EXPECT_EQ(Get(std::string(kAppPaths) + program, "Path").value_or(""), "D:\\ZEDEDI\\BIN");
  }
  EXPECT_EQ(Get(kUninstall, "UninstallString").value_or(""), "D:\\ZEDEDI\\INSTALL\\uninstal.exe");
  EXPECT_EQ(Get(kUninstall, "DisplayName").value_or(""), LoadDialogString(run_, 14, 260));
  // The comparison above would also hold with both sides empty, so the name is checked for content
  // too.
  EXPECT_FALSE(Get(kUninstall, "DisplayName").value_or("").empty());
  // Without SNA support nothing of its settings is touched.
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\WALLDATA"));
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\WALLDATA"));
}

// The names Windows shows for the product come from the dialog library; the setup's own
// texts for them, used when the library cannot give them, are the library's own words.
TEST_F(ShellEntriesTest, BuiltInNamesAreTheDialogLibrarysTexts) {
  Begin();
  EXPECT_EQ(LoadDialogString(run_, kUninstallDisplayNameId, 260), kUninstallDisplayName);
  EXPECT_EQ(LoadDialogString(run_, kSecurityServiceDisplayNameId), kSecurityServiceDisplayName);
}

// Without its text (the string refused, or no dialog library at all) the uninstall entry
// still has a readable name, and the log warns of the text put in its place.
TEST_F(ShellEntriesTest, TheUninstallEntryIsNamedWhenTheLibraryCannotGiveTheText) {
  Begin();
  // The refused string has to be tried first, because the second pass unloads the library for the
  // rest of the test.
  for (bool withoutLibrary : {false, true}) {
    if (withoutLibrary) {
      FreeLibrary(static_cast<HMODULE>(run_.state.DialogLibrary));
      run_.state.DialogLibrary = nullptr;
    } else {
      // ERROR_NOT_ENOUGH_MEMORY is the system error 8 that the log is searched for below.
      Fail("LoadStringA", 1, ERROR_NOT_ENOUGH_MEMORY);
    }
    EXPECT_EQ(RegisterShellEntries(run_), 0);
    machine::SetFaultPlan({});
    EXPECT_EQ(Get(kUninstall, "DisplayName").value_or(""), kUninstallDisplayName) << withoutLibrary;
    // Blanked so that the second pass cannot succeed on the name the first one wrote.
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kUninstall, "DisplayName", "");
  }
  std::string log = Log();
  EXPECT_NE(log.find("QX70235I Warning: the text 14 of the dialog library mscuistf.dll cannot be loaded (system error 8"),
            std::string::npos) << log;
  EXPECT_NE(log.find("the setup uses its own English text \"QX7 Version 2.1\" instead."), std::string::npos) << log;
}

TEST_F(ShellEntriesTest, AnExistingUninstallEntryIsOverwrittenValueByValue) {
  Begin();
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kUninstall, "UninstallString", "C:\\OLD\\uninstal.exe");
  // The step has no Publisher of its own to write, so the survival of this one shows that the key
  // is updated in place, not deleted and made anew.
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kUninstall, "Publisher", "ZOR");
  EXPECT_EQ(RegisterShellEntries(run_), 0);
  EXPECT_EQ(Get(kUninstall, "UninstallString").value_or(""), "C:\\ZEDEDI\\INSTALL\\uninstal.exe");
  EXPECT_EQ(Get(kUninstall, "Publisher").value_or(""), "ZOR");
}

TEST_F(ShellEntriesTest, AFailedValueGives850AndTheRestIsStillWritten) {
  Begin();
  Fail("RegSetValueExA", 2, ERROR_ACCESS_DENIED);  // QX7CMD.EXE's Path
  // The failure is kept until the end: the later programs and the uninstall entry are written
  // first, and only then does the step return its own code instead of the system error.
  EXPECT_EQ(RegisterShellEntries(run_), kShellValueFailed);
  machine::SetFaultPlan({});
  EXPECT_FALSE(Get(std::string(kAppPaths) + "QX7CMD.EXE", "Path").has_value());
  EXPECT_TRUE(Get(std::string(kAppPaths) + "QX7JOBS.EXE", "Path").has_value());
  EXPECT_TRUE(Get(kUninstall, "UninstallString").has_value());
  EXPECT_NE(Log().find("QX70019I The registry operation SET VALUE on Path failed with code 5."), std::string::npos)
      << Log();
}

TEST_F(ShellEntriesTest, AKeyThatCannotBeCreatedStopsTheEntries) {
  Begin();
  Fail("RegCreateKeyExA", 2, ERROR_ACCESS_DENIED);  // QX7DD.EXE's key
  // Unlike a failed value, a failed key ends the step at once and its system error is returned as
  // it is. QX7CMD.EXE comes earlier and stays; QX7JOBS.EXE and the uninstall entry come later and
  // are never made.
  EXPECT_EQ(RegisterShellEntries(run_), static_cast<int>(ERROR_ACCESS_DENIED));
  machine::SetFaultPlan({});
  EXPECT_TRUE(Get(std::string(kAppPaths) + "QX7CMD.EXE", "").has_value());
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, std::string(kAppPaths) + "QX7JOBS.EXE"));
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, kUninstall));
  // The key before it was made new, so the failure is reported as a creation.
  EXPECT_NE(Log().find("CREATE on App Paths\\QX7DD.EXE failed with code 5."), std::string::npos) << Log();
}

TEST_F(ShellEntriesTest, SnaSettingsAreRestoredOnNtAndPointIntoTheInstallDirectory) {
  Begin();
  ChooseSna();
  // Must vanish, since the restore replaces the whole content below WALLDATA and does not merge
  // into it.
  machine::reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\WALLDATA\\STALE", "X", "1");
  EXPECT_EQ(RegisterShellEntries(run_), 0) << Log();
  EXPECT_EQ(Get("SOFTWARE\\WALLDATA", "Product").value_or(""), "Integrated SNA Support");
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\WALLDATA\\STALE"));
  EXPECT_EQ(Get("SOFTWARE\\WALLDATA\\OFFICE", "SystemDir").value_or(""), "C:\\ZEDEDI\\SNA\\SYSTEM");
  EXPECT_EQ(Get("SOFTWARE\\WALLDATA\\OFFICE", "Language").value_or(""), "ENU");
  EXPECT_EQ(Get("SOFTWARE\\WALLDATA", "ConfigFile").value_or(""), "C:\\ZEDEDI\\SNA\\SYSTEM\\wdsna.cfg");
  EXPECT_EQ(Get(HKEY_CURRENT_USER, "SOFTWARE\\WALLDATA", "ConfigFile").value_or(""),
            "C:\\ZEDEDI\\SNA\\SYSTEM\\wdsna.cfg");
}

TEST_F(ShellEntriesTest, WithoutTheRestorePrivilegeTheSnaStepStopsWith1300) {
  // SeRestorePrivilege is left out. Windows reports a privilege the account does not hold as
  // ERROR_NOT_ALL_ASSIGNED, which is 1300.
  options_.privileges = {"SeShutdownPrivilege", "SeBackupPrivilege"};
  Begin();
  ChooseSna();
  EXPECT_EQ(RegisterShellEntries(run_), static_cast<int>(ERROR_NOT_ALL_ASSIGNED));
  // The shell entries are written ahead of the SNA step, so they stay when it stops.
  EXPECT_TRUE(Get(std::string(kAppPaths) + "QX7JOBS.EXE", "").has_value());
  EXPECT_TRUE(Get(kUninstall, "UninstallString").has_value());
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\WALLDATA"));
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_CURRENT_USER, "SOFTWARE\\WALLDATA"));
  EXPECT_NE(Log().find("CREATE on SOFTWARE\\WALLDATA failed with code 1300."), std::string::npos) << Log();
}

// Repeats the SNA step as Windows 95, where the registry editor imports the settings instead of a
// restore. SetUp already boots the image and chooses SNA, so tests on this fixture do not call
// Begin.
class ShellEntries95Test : public ShellEntriesTest {
 protected:
  void SetUp() override {
    options_.os = machine::OsVersion::kWin95;
    // QX7_BUILD_DIR must be set in the environment, since a std::string cannot be built from the
    // null that getenv returns otherwise.
    options_.systemProgramsDir = std::string(std::getenv("QX7_BUILD_DIR")) + "/bin/system";
    Begin();
    run_.state.Windows95 = 1;
    ChooseSna();
  }
};

TEST_F(ShellEntries95Test, TheRegistryEditorImportsTheSnaSettings) {
  EXPECT_EQ(RegisterShellEntries(run_), 0) << Log();
  EXPECT_EQ(Get("SOFTWARE\\WALLDATA\\SNA", "LocalLU").value_or(""), "QX7LU");
  EXPECT_EQ(Get("SOFTWARE\\WALLDATA\\OFFICE", "SystemDir").value_or(""), "C:\\ZEDEDI\\SNA\\SYSTEM");
}

TEST_F(ShellEntries95Test, ARegistryEditorThatFailsStopsTheSnaStepWithItsExitCode) {
  // CREATE_ALWAYS is refused on a read-only file, so the attribute has to go first.
  ASSERT_TRUE(SetFileAttributesA("C:\\ZEDEDI\\INSTALL\\wall95", FILE_ATTRIBUTE_NORMAL));  // copied read-only
  HANDLE f = CreateFileA("C:\\ZEDEDI\\INSTALL\\wall95", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(f, "not a registry script\r\n", 23, &written, nullptr);
  // The file was opened without sharing, so it must be closed before the registry editor can read
  // it.
  CloseHandle(f);
  EXPECT_EQ(RegisterShellEntries(run_), 1);
  EXPECT_FALSE(Get("SOFTWARE\\WALLDATA", "ConfigFile").has_value());
}

struct ImportCase {
  const char* name;
  const char* dir;
  const char* line;
};
// GoogleTest finds this by its name and prints the case's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const ImportCase& c, std::ostream* os) { *os << c.name; }
const ImportCase kImports[] = {
    {"Plain", "C:\\ZEDEDI\\", "regedit.exe -s C:\\ZEDEDI\\install\\wall95"},
    {"BlankQuoted", "C:\\PROGRAM FILES\\QX7\\", "regedit.exe -s \"C:\\PROGRAM FILES\\QX7\\install\\wall95\""},
};
class SnaImport : public ::testing::TestWithParam<ImportCase> {};
TEST_P(SnaImport, QuotesAFileWithABlank) { EXPECT_EQ(SnaImportCommandLine(GetParam().dir), GetParam().line); }
INSTANTIATE_TEST_SUITE_P(Shell, SnaImport, ::testing::ValuesIn(kImports),
                         [](const ::testing::TestParamInfo<ImportCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qx7::setup
