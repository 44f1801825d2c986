#include "setup/files/product_in_use.h"

#include <gtest/gtest.h>

#include <fstream>

#include "image/host_file.h"
#include "test_machine.h"

namespace qx7::setup {
namespace {

class ProductInUseTest : public qx7::testing::BareMachineTest {
 protected:
  void Arrange(bool withLibrary, bool locked) {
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

}  // namespace
}  // namespace qx7::setup
