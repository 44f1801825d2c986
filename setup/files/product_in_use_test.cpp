/*
 * Checks the three outcomes of CheckProductInUse: a missing library, a free one and one in use.
 * The simulated machine's lockedFiles list plays the running product, so no second process is
 * needed.
 */
#include "setup/files/product_in_use.h"

#include <gtest/gtest.h>

#include <fstream>

#include "image/host_file.h"
#include "setup/base/result_codes.h"
#include "setup/base/setup_test_support.h"
#include "test_machine.h"
#include "win32/kernel/runtime.h"

namespace qx7::setup {
namespace {

class ProductInUseTest : public qx7::testing::BareMachineTest {
 protected:
  void Arrange(bool withLibrary, bool locked) {
    // The lock is part of the configuration the machine boots with, so it is entered before
    // BootMachine.
    if (locked) config_.lockedFiles = {"C:\\ZEDEDI\\BIN\\QX7SYS.DLL"};
    BootMachine();
    if (withLibrary) {
      machine::MakeHostDirs(HostC("ZEDEDI/BIN"));
      std::ofstream(HostC("ZEDEDI/BIN/qx7sys.dll")) << "library";
    }
    run_.state.InstallDirectory = "C:\\ZEDEDI\\";
  }
  SetupRun run_;
};

TEST_F(ProductInUseTest, FirstInstallationFindsNoLibrary) {
  Arrange(false, false);
  // Without the BIN directory the system answers path not found (3); once BIN exists but is empty
  // it answers file not found (2). Both come through unchanged.
  EXPECT_EQ(CheckProductInUse(run_), static_cast<int>(ERROR_PATH_NOT_FOUND));
  machine::MakeHostDirs(HostC("ZEDEDI/BIN"));
  EXPECT_EQ(CheckProductInUse(run_), static_cast<int>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProductInUseTest, AnInstalledLibraryNobodyHoldsIsFree) {
  Arrange(true, false);
  EXPECT_EQ(CheckProductInUse(run_), 0);
}

TEST_F(ProductInUseTest, ALibraryARunningProductHoldsIsInUse) {
  Arrange(true, true);
  EXPECT_EQ(CheckProductInUse(run_), -1);
}

// A copy that runs is named in the log with the reason, so the user knows what to stop.
class InUseLog : public testing::SetupRunTest {};

TEST_F(InUseLog, NamesTheLibraryAndTheReason) {
  options_.drives.push_back({'E', machine::DriveKind::kFixed, 0, 4096, ""});
  Start();
  Silent();
  ASSERT_TRUE(CreateDirectoryA("E:\\QX7", nullptr));
  ASSERT_TRUE(CreateDirectoryA("E:\\QX7\\BIN", nullptr));
  HANDLE f = CreateFileA("E:\\QX7\\BIN\\qx7sys.dll", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // The handle is closed first, so the lockedFiles entry below is what makes the library busy.
  CloseHandle(f);
  machine::Machine::Current().mutableConfig().lockedFiles = {"E:\\QX7\\BIN\\QX7SYS.DLL"};
  run_.state.InstallDirectory = "E:\\QX7\\";
  EXPECT_EQ(CheckProductInUse(run_), kProductInUse);
  std::string log = Log();
  // The path is logged as it was composed, with the lower-case "bin" of the code and not the "BIN"
  // the directory was created with.
  EXPECT_NE(log.find("QX70201I The QX7 library E:\\QX7\\bin\\qx7sys.dll is in use (system error"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace qx7::setup
