/*
 * Runs InstallODBCDriver on a simulated Windows machine and checks what it leaves behind: the ODBC
 * registry entries, the place of the two driver files, the log and the current directory. Each
 * test calls Arrange first, which fills C:\ZEDEDI as the copy step would, then runs the function
 * on the fixture's run_. The files hold short marker texts, so a test can tell by content which
 * source file reached the system directory.
 */
#include "setup/files/odbc_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "setup/base/setup_test_support.h"
#include "win32/registry/registry_internal.h"

namespace qx7::setup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDriverKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\ZOR QX7 ODBC DRIVER";

// The built installer library and the medium's description file in C:\ZEDEDI\BIN, with the
// two driver files the copy put there.
class OdbcDriverTest : public testing::SetupRunTest {
 protected:
  // Needs QX7_BUILD_DIR in the environment, since the installer library and odbc.inf are taken
  // from the built medium. With withInstaller false just odbccp32.dll is left out, so that loading
  // it is the step that fails.
  void Arrange(bool withInstaller = true) {
    Start();
    Silent();
    run_.messageLibrary = LoadLibraryA("D:\\qx7imsg.dll");
    fs::create_directories(HostC("ZEDEDI/BIN"));
    fs::create_directories(HostC("ZEDEDI/MISC"));
    const std::string medium = std::string(std::getenv("QX7_BUILD_DIR")) + "/medium/";
    if (withInstaller) fs::copy_file(medium + "BIN/odbccp32.dll", HostC("ZEDEDI/BIN/odbccp32.dll"));
    fs::copy_file(medium + "BIN/odbc.inf", HostC("ZEDEDI/BIN/odbc.inf"));
    std::ofstream(HostC("ZEDEDI/BIN/qx7cli.dll")) << "client";
    std::ofstream(HostC("ZEDEDI/BIN/qx7odbc.dll")) << "driver";
    std::ofstream(HostC("ZEDEDI/MISC/qx7odbc.350")) << "driver for 3.50";
    // Starting outside BIN makes the restoring of the current directory visible, because the
    // function makes "bin" current while it works.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }
  static std::string Current() {
    char dir[260] = "";
    GetCurrentDirectoryA(sizeof dir, dir);
    return dir;
  }
};

TEST_F(OdbcDriverTest, TheDriverIsRegisteredAndItsFilesMoveIntoTheSystemDirectory) {
  Arrange();
  EXPECT_EQ(InstallODBCDriver(run_), 0u);
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, kDriverKey, "Driver").value_or(""),
            "C:\\WINNT\\system32\\qx7odbc.dll");
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers",
                                    "ZOR QX7 ODBC DRIVER")
                .value_or(""),
            "Installed");
  EXPECT_EQ(ReadHost(HostC("WINNT/system32/qx7odbc.dll")), "driver");
  EXPECT_EQ(ReadHost(HostC("WINNT/system32/qx7cli.dll")), "client");
  // Absence from BIN shows that the files were moved and not merely copied.
  EXPECT_FALSE(fs::exists(HostC("ZEDEDI/BIN/qx7odbc.dll")));
  EXPECT_FALSE(fs::exists(HostC("ZEDEDI/BIN/qx7cli.dll")));
  EXPECT_EQ(Current(), "C:\\");
}

TEST_F(OdbcDriverTest, WindowsNt350GetsItsVariantOfTheDriver) {
  Arrange();
  // The flag in the run's state is what selects the variant; the machine is set up as in the other
  // tests.
  run_.state.WindowsNT350 = 1;
  EXPECT_EQ(InstallODBCDriver(run_), 0u);
  EXPECT_EQ(ReadHost(HostC("WINNT/system32/qx7odbc.dll")), "driver for 3.50");
}

TEST_F(OdbcDriverTest, AMissingInstallerIsReportedAndNothingMoves) {
  Arrange(false);
  EXPECT_NE(InstallODBCDriver(run_), 0u);
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, kDriverKey));
  EXPECT_TRUE(fs::exists(HostC("ZEDEDI/BIN/qx7odbc.dll")));
  std::string log = Log();
  EXPECT_NE(log.find("QX70110I"), std::string::npos) << log;
  EXPECT_NE(log.find("QX70111I"), std::string::npos) << log;
  EXPECT_EQ(Current(), "C:\\");
}

// The product counts one use of its driver. A second run (another edition, or the run again
// after one that was killed) finds the ODBC component's file list and the registration, and
// only moves the files again; without the list, or without the registration, it registers.
TEST_F(OdbcDriverTest, ADriverRegisteredForTheListedComponentIsNotCountedAgain) {
  Arrange();
  ASSERT_EQ(InstallODBCDriver(run_), 0u);
  // Lays fresh driver files into BIN, creates or removes the component's file list, runs the
  // registration again and returns the driver's usage count, 0 when there is none.
  auto again = [&](bool listed) {
    std::ofstream(HostC("ZEDEDI/BIN/qx7odbc.dll")) << "driver 2";
    std::ofstream(HostC("ZEDEDI/BIN/qx7cli.dll")) << "client 2";
    if (listed) {
      fs::create_directories(HostC("ZEDEDI/install"));
      std::ofstream(HostC("ZEDEDI/install/odbc.fls")) << "qx7odbc.dll\n";
    } else {
      fs::remove(HostC("ZEDEDI/install/odbc.fls"));
    }
    EXPECT_EQ(InstallODBCDriver(run_), 0u);
    EXPECT_EQ(ReadHost(HostC("WINNT/system32/qx7odbc.dll")), "driver 2");
    EXPECT_FALSE(fs::exists(HostC("ZEDEDI/BIN/qx7cli.dll")));
    return machine::reg::GetDword(HKEY_LOCAL_MACHINE, kDriverKey, "UsageCount").value_or(0);
  };
  // The first run left a count of 1. With list and registration present it stays 1; without the
  // list the driver is registered once more and the count becomes 2.
  EXPECT_EQ(again(true), 1u);
  EXPECT_EQ(again(false), 2u);
  // The count lives under this key and goes with it, so the next registration starts at 1 again
  // although the list exists.
  machine::reg::DeleteTree(HKEY_LOCAL_MACHINE, kDriverKey);
  EXPECT_EQ(again(true), 1u) << "a registration gone is made again";
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, kDriverKey, "Driver").value_or(""),
            "C:\\WINNT\\system32\\qx7odbc.dll");
}

}  // namespace
}  // namespace qx7::setup
