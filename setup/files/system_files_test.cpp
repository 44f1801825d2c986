#include "setup/files/system_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "image/machine_config.h"
#include "setup/base/path_helpers.h"
#include "setup/base/setup_test_support.h"
#include "win32/files/file_system.h"
#include "win32/kernel/restart_operations.h"
#include "win32/kernel/runtime.h"
#include "win32/version/version_test_support.h"

namespace qx7::setup {
namespace {

namespace fs = std::filesystem;
using machine::OsVersion;
using qx7::testing::VersionedFile;
using qx7::testing::WriteHostFile;

// The version the medium's C runtime carries, and one older and one newer than it.
constexpr const char* kMediumVersion = "2.11.0.0";
constexpr const char* kOlder = "2.0.0.6";
constexpr const char* kNewer = "2.12.0.1";

// A silent run with the install directory C:\ZEDEDI\ whose BIN holds what the copy put
// there: the C runtime, the SNA support libraries and device drivers ("NEW" files).
class SystemFilesTest : public testing::SetupRunTest {
 protected:
  void Arrange(OsVersion os = OsVersion::kNt40) {
    options_.os = os;
    Start();
    Silent();
    run_.state.Windows95 = os == OsVersion::kWin95;
    run_.state.WindowsNT350 = os == OsVersion::kNt350;
    run_.logFileName = "C:\\TEST.LOG";
    fs::create_directories(HostC("ZEDEDI/BIN"));
    WriteHostFile(HostC("ZEDEDI/BIN/msvcrt20.dll"), VersionedFile("NEW", kMediumVersion));
    for (const char* library : kSnaSupportLibraries)
      WriteHostFile(HostC(std::string("ZEDEDI/BIN/") + library), VersionedFile("NEW", "4.1.0.212"));
    for (const char* driver : {"coax.sys", "rmbs.sys"})
      WriteHostFile(HostC(std::string("ZEDEDI/BIN/") + driver), VersionedFile("NEW", "4.1.0.212"));
    handles_ = machine::OpenHandleCount();  // the log's
  }
  std::string Windows() const { return run_.state.Windows95 ? "WINDOWS" : "WINNT"; }
  std::string System() const { return run_.state.Windows95 ? "WINDOWS/SYSTEM" : "WINNT/system32"; }
  // The first three bytes of a file in the image ("NEW", "OLD" ...), "" when it is not there.
  std::string Marker(const std::string& relative) const {
    return fs::exists(HostC(relative)) ? ReadHost(HostC(relative)).substr(0, 3) : "";
  }
  // The temporary copies the version library left in a folder.
  size_t TemporaryCopies(const std::string& relative) const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(HostC(relative))) {
      std::string name = e.path().filename().string();
      if (name.rfind("VER", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".TMP") ++n;
    }
    return n;
  }
  // The system's DRIVERS directory as the host sees it: Windows NT has its own "drivers".
  std::string Drivers() const { return System() + (run_.state.Windows95 ? "/DRIVERS" : "/drivers"); }
  void InstallSna() { run_.state.InstallMask |= run_.components[kRowSna].bit; }
  size_t handles_ = 0;
};

bool Has(const std::string& log, const char* id) { return log.find(id) != std::string::npos; }

// ---- the C runtime ---------------------------------------------------------------------

struct RuntimeCase {
  const char* name;
  OsVersion os;
  const char* inSystem;   // version of a copy already in the system directory, or null
  const char* inWindows;  // version of a copy already in the Windows directory, or null
  bool systemInUse;       // a running program holds the system directory's copy
  const char* systemAfter;   // marker of the system directory's copy afterwards ("" none)
  const char* windowsAfter;  // marker of the Windows directory's copy afterwards ("" none)
  uint32_t result;
  const char* logged;      // message ids the log must hold, blank-separated
  const char* notLogged;   // and those it must not
  size_t temporaryCopies;  // left in the system directory
};

void PrintTo(const RuntimeCase& c, std::ostream* os) { *os << c.name; }

const RuntimeCase kRuntimeCases[] = {
    {"NoCopyYet", OsVersion::kNt40, nullptr, nullptr, false, "NEW", "", 0, "QX7007AI", "QX7007BI QX70011I", 0},
    {"OlderCopyReplaced", OsVersion::kNt40, kOlder, nullptr, false, "NEW", "", 0, "QX7007AI", "QX7007BI QX70011I", 0},
    {"NewerCopyKept", OsVersion::kNt40, kNewer, nullptr, false, "OLD", "", 0, "QX7007BI",
     "QX7007AI QX70011I QX70079I", 0},
    // The copy programs load from the Windows directory is newer: nothing goes anywhere.
    {"NewerCopyInTheWindowsDirectoryKept", OsVersion::kNt40, nullptr, kNewer, false, "", "OLD", 0, "QX7007BI",
     "QX7007AI QX70011I", 0},
    // An older one there is brought up to date, and the file goes where it belongs too.
    {"OlderCopyInTheWindowsDirectoryUpdated", OsVersion::kNt40, nullptr, kOlder, false, "NEW", "NEW", 0, "QX7007AI",
     "QX7007BI QX70011I", 0},
    // In use: the forced install leaves its copy for the restart, and says so.
    {"CopyInUse", OsVersion::kNt40, kOlder, nullptr, true, "OLD", "", VIF_TEMPFILE | VIF_FILEINUSE,
     "QX70079I QX70011I", "QX7007AI QX7007BI", 1},
    {"NewerCopyInUseKept", OsVersion::kNt40, kNewer, nullptr, true, "OLD", "", 0, "QX7007BI",
     "QX70079I QX70011I", 0},
    {"Windows95SystemDirectory", OsVersion::kWin95, nullptr, nullptr, false, "NEW", "", 0, "QX7007AI", "QX70011I",
     0},
    {"Windows95NewerCopyKept", OsVersion::kWin95, kNewer, nullptr, false, "OLD", "", 0, "QX7007BI", "QX70011I", 0},
    {"WindowsNt350", OsVersion::kNt350, kOlder, nullptr, false, "NEW", "", 0, "QX7007AI", "QX70011I", 0},
};

class RuntimeInstall : public SystemFilesTest, public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(RuntimeInstall, AnOlderCopyNeverReplacesANewerOne) {
  const RuntimeCase& c = GetParam();
  Arrange(c.os);
  if (c.inSystem) WriteHostFile(HostC(System() + "/msvcrt20.dll"), VersionedFile("OLD", c.inSystem));
  if (c.inWindows) WriteHostFile(HostC(Windows() + "/msvcrt20.dll"), VersionedFile("OLD", c.inWindows));
  if (c.systemInUse) {
    std::string system = run_.state.Windows95 ? "C:\\WINDOWS\\SYSTEM" : "C:\\WINNT\\system32";
    machine::Machine::Current().mutableConfig().lockedFiles = {system + "\\msvcrt20.dll"};
  }
  char windows[260] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  EXPECT_EQ(InstallSharedFile(run_, "msvcrt20.dll", windows), c.result);

  EXPECT_EQ(Marker(System() + "/msvcrt20.dll"), c.systemAfter);
  EXPECT_EQ(Marker(Windows() + "/msvcrt20.dll"), c.windowsAfter);
  EXPECT_EQ(TemporaryCopies(System()), c.temporaryCopies);
  EXPECT_EQ(TemporaryCopies(Windows()), 0u);
  if (c.temporaryCopies) {
    // The copy left for the restart is the new file whole.
    for (const auto& e : fs::directory_iterator(HostC(System()))) {
      if (e.path().filename().string().rfind("VER", 0) == 0) {
        EXPECT_EQ(ReadHost(e.path().string()), ReadHost(HostC("ZEDEDI/BIN/msvcrt20.dll")));
      }
    }
  }
  std::string log = Log();
  std::istringstream want(c.logged), unwanted(c.notLogged);
  for (std::string id; want >> id;) EXPECT_TRUE(Has(log, id.c_str())) << id << "\n" << log;
  for (std::string id; unwanted >> id;) EXPECT_FALSE(Has(log, id.c_str())) << id << "\n" << log;
  EXPECT_EQ(machine::OpenHandleCount(), handles_);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeInstall, ::testing::ValuesIn(kRuntimeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A C runtime in use: the new copy the forced install leaves is what replaces it when the
// system next starts, on Windows NT through its list of moves, on Windows 95 through
// WININIT.INI.
class RuntimeInUse : public SystemFilesTest, public ::testing::WithParamInterface<OsVersion> {};

TEST_P(RuntimeInUse, IsReplacedWhenTheSystemNextStarts) {
  Arrange(GetParam());
  WriteHostFile(HostC(System() + "/msvcrt20.dll"), VersionedFile("OLD", kOlder));
  std::string system = run_.state.Windows95 ? "C:\\WINDOWS\\SYSTEM" : "C:\\WINNT\\system32";
  machine::Machine::Current().mutableConfig().lockedFiles = {system + "\\msvcrt20.dll"};
  // Another program's rename waiting in WININIT.INI stays there.
  if (run_.state.Windows95) WriteHostFile(HostC("WINDOWS/WININIT.INI"), "[rename]\r\nNUL=C:\\WINDOWS\\OLD.TMP\r\n");
  WriteHostFile(HostC(Windows() + "/OLD.TMP"), "old");
  char windows[260] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  EXPECT_EQ(InstallSharedFile(run_, "msvcrt20.dll", windows), VIF_TEMPFILE | VIF_FILEINUSE);
  EXPECT_EQ(Marker(System() + "/msvcrt20.dll"), "OLD");
  ASSERT_EQ(TemporaryCopies(System()), 1u);
  if (run_.state.Windows95) {
    std::string wininit = UpperAscii(ReadHost(HostC("WINDOWS/WININIT.INI")));
    EXPECT_EQ(wininit.find("[RENAME]\r\nC:\\WINDOWS\\SYSTEM\\MSVCRT20.DLL=C:\\WINDOWS\\SYSTEM\\VER"), 0u) << wininit;
    EXPECT_NE(wininit.find(".TMP\r\nNUL=C:\\WINDOWS\\OLD.TMP\r\n"), std::string::npos) << wininit;
  }

  machine::Machine::Current().mutableConfig().lockedFiles.clear();  // the start ends every program
  std::vector<std::string> done = machine::RunRestartOperations();
  ASSERT_EQ(done.size(), run_.state.Windows95 ? 2u : 1u);
  EXPECT_EQ(done[0].rfind("moved ", 0), 0u) << done[0];
  EXPECT_EQ(Marker(Windows() + "/OLD.TMP"), run_.state.Windows95 ? "" : "old");
  EXPECT_EQ(Marker(System() + "/msvcrt20.dll"), "NEW");
  EXPECT_EQ(TemporaryCopies(System()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Systems, RuntimeInUse, ::testing::Values(OsVersion::kNt40, OsVersion::kWin95),
                         [](const auto& row) { return row.param == OsVersion::kWin95 ? "Windows95" : "WindowsNt"; });

// ---- the step as the driver calls it -----------------------------------------------------

struct SnaCase {
  const char* name;
  OsVersion os;
  bool driversCopied;  // the device drivers are Windows NT's
};

void PrintTo(const SnaCase& c, std::ostream* os) { *os << c.name; }

const SnaCase kSnaCases[] = {
    {"WindowsNt40", OsVersion::kNt40, true},
    {"WindowsNt350", OsVersion::kNt350, true},
    {"Windows95", OsVersion::kWin95, false},
};

class SnaFiles : public SystemFilesTest, public ::testing::WithParamInterface<SnaCase> {};

TEST_P(SnaFiles, TheSupportLibrariesAreSharedAndTheDriversGoIntoDrivers) {
  Arrange(GetParam().os);
  InstallSna();
  InstallSystemFiles(run_);
  EXPECT_EQ(Marker(System() + "/msvcrt20.dll"), "NEW");
  for (const char* library : kSnaSupportLibraries) EXPECT_EQ(Marker(System() + "/" + library), "NEW") << library;
  EXPECT_TRUE(fs::is_directory(HostC(Drivers())));
  for (const char* driver : {"coax.sys", "rmbs.sys"})
    EXPECT_EQ(Marker(Drivers() + "/" + driver), GetParam().driversCopied ? "NEW" : "") << driver;
  EXPECT_EQ(TemporaryCopies(System()), 0u);
  std::string log = Log();
  char windows[260] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  EXPECT_TRUE(Has(log, ("QX70039I Installing the shared C runtime library msvcrt20.dll for the Windows directory " +
                        std::string(windows))
                           .c_str()))
      << log;
  EXPECT_FALSE(Has(log, "QX70011I")) << log;
}

INSTANTIATE_TEST_SUITE_P(Systems, SnaFiles, ::testing::ValuesIn(kSnaCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SystemFilesTest, ADeviceDriverThatCannotBeCopiedIsLoggedAndTheOtherStillGoes) {
  Arrange();
  InstallSna();
  machine::SetFaultPlan({*machine::ParseFaultRule("CopyFileA#1=112@*coax.sys")});
  InstallSystemFiles(run_);
  machine::SetFaultPlan({});
  EXPECT_EQ(Marker(Drivers() + "/coax.sys"), "");
  EXPECT_EQ(Marker(Drivers() + "/rmbs.sys"), "NEW");
  std::string log = Log();
  EXPECT_TRUE(Has(log, "QX7011BI The SNA device driver coax.sys could not be copied to "
                       "C:\\WINNT\\system32\\DRIVERS\\coax.sys (system error 112)."))
      << log;
  EXPECT_FALSE(Has(log, "rmbs.sys could not")) << log;
}

TEST_F(SystemFilesTest, WithoutTheSnaComponentOnlyTheRuntimeIsInstalled) {
  Arrange();
  InstallSystemFiles(run_);
  EXPECT_EQ(Marker(System() + "/msvcrt20.dll"), "NEW");
  EXPECT_EQ(Marker(System() + "/wfc30.dll"), "");
  EXPECT_FALSE(fs::exists(HostC(System() + "/DRIVERS")));
}

// A failed call of the step: what the log says, and that the run's files are left whole.
struct FailureCase {
  const char* name;
  const char* rule;
  const char* logged;       // message ids the log must hold, blank-separated
  size_t temporaryCopies;   // left in the system directory
  const char* after = "OLD";  // marker of the system directory's copy afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailureCases[] = {
    {"NoWindowsDirectory", "GetWindowsDirectoryA#1=5", "QX7003AI QX70011I", 0},
    {"EveryInstallFails", "VerInstallFileA#1+=8", "QX70107I QX70011I", 0},
    {"FindFails", "VerFindFileA#1=8", "QX70011I", 0},
    {"DiskFull", "CreateFileA#1+=112@*.TMP", "QX70102I QX70011I", 0},
    // The version library deletes the old copy before it renames the new one into place:
    // a refused rename leaves only the forced install's copy (the refused one's is gone).
    {"RenameRefused", "MoveFileA#1+=5", "QX70106I QX70103I QX70011I", 1, ""},
};

class SystemFilesFailure : public SystemFilesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SystemFilesFailure, IsLoggedAndReportedAndTheRunGoesOn) {
  const FailureCase& c = GetParam();
  Arrange();
  WriteHostFile(HostC(System() + "/msvcrt20.dll"), VersionedFile("OLD", kOlder));
  machine::SetFaultPlan({*machine::ParseFaultRule(c.rule)});
  InstallSystemFiles(run_);
  machine::SetFaultPlan({});
  EXPECT_EQ(run_.RunResult, 0);
  EXPECT_EQ(Marker(System() + "/msvcrt20.dll"), c.after);
  EXPECT_EQ(TemporaryCopies(System()), c.temporaryCopies);
  std::string log = Log();
  std::istringstream want(c.logged);
  for (std::string id; want >> id;) EXPECT_TRUE(Has(log, id.c_str())) << id << "\n" << log;
  EXPECT_TRUE(Has(log, "QX70011I msvcrt20.dll could not be installed as a shared system file; the install log "
                       "C:\\TEST.LOG"))
      << log;
  EXPECT_EQ(machine::OpenHandleCount(), handles_);
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemFilesFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::setup
