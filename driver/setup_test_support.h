// Shared arrangement for tests of the setup half: a fresh image with the built medium in
// D:, the log open on C:, and a run whose source and install directories are set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/install_state.h"
#include "test_machine.h"
#include "toolkit/frame.h"
#include "toolkit/log.h"
#include "toolkit/script.h"
#include "win32/win32.h"

namespace qx7::setup::testing {

class SetupRunTest : public qx7::testing::ImageMachineTest {
 protected:
  // Boots the image (adjust options_ first), opens the medium's script and the log.
  void Start() {
    const char* build = std::getenv("QX7_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "QX7_BUILD_DIR names the build folder";
    options_.mediumHostDir = std::string(build) + "/medium";
    options_.fastClock = true;
    BootMachine();
    ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
    run_.state.SourceDirectory = "D:\\";
    run_.state.InstallDirectory = "C:\\ZEDEDI\\";
    run_.state.DialogLibrary = LoadLibraryA("D:\\mscuistf.dll");
    ASSERT_TRUE(FOpenInf("D:\\qx7mrv.inf", 1, 0));
    ASSERT_TRUE(FOpenLogFile("C:\\TEST.LOG", 0));
  }
  void TearDown() override {
    if (booted_) {
      FCloseLogFile();
      if (run_.state.DialogLibrary) FreeLibrary(static_cast<HMODULE>(run_.state.DialogLibrary));
    }
    ImageMachineTest::TearDown();
  }
  // A silent run: no dialog, and the toolkit shows nothing of its own.
  void Silent() {
    run_.state.Silent = 1;
    FSetSilent(1);
  }
  // The log so far.
  std::string Log() {
    FCloseLogFile();
    std::ifstream in(HostC("TEST.LOG"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    FOpenLogFile("C:\\TEST.LOG", 1);
    return s.str();
  }
  static std::string ReadHost(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  SetupRun run_;
};

}  // namespace qx7::setup::testing
