// Shared arrangement for tests of the setup half: a fresh image with the built medium in
// D:, the log open on C:, and a run whose source and install directories are set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/front_end.h"
#include "setup/base/install_state.h"
#include "test_machine.h"
#include "toolkit/frame.h"
#include "toolkit/log.h"
#include "toolkit/symbols.h"
#include "toolkit/script.h"
#include "win32/kernel/runtime.h"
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

// A setup run whose dialogs are answered by a dialog script, with the transcript, the
// toolkit's symbols and the fault plan at hand.
class DialogScriptTest : public SetupRunTest {
 protected:
  void StartInteractive() {
    Start();
    ASSERT_TRUE(FSetSymbolValue("STF_SRCDIR", "D:\\"));
  }
  void TearDown() override {
    machine::SetFaultPlan({});
    dialogs::ResetFrontEnd();
    SetupRunTest::TearDown();
  }
  // Every dialog and message box from here on is answered by script (empty: no dialog may
  // come; message boxes get their default button). A dialog the script does not answer
  // ends the process with 70, which the test sees as an uncaught ProcessExit.
  void UseDialogScript(const std::string& script) {
    std::ofstream(dir_.path() + "/answers.txt", std::ios::binary) << script;
    dialogs::SetFrontEnd(
        dialogs::MakeFrontEnd("script:" + dir_.path() + "/answers.txt,transcript=" + dir_.path() + "/transcript.txt"));
  }
  std::string Transcript() const { return ReadHost(dir_.path() + "/transcript.txt"); }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  static std::string Symbol(const char* name) {
    char buffer[4096] = "";
    CbGetSymbolValue(name, buffer, sizeof buffer);
    return buffer;
  }
  static std::vector<std::string> Items(const char* name) {
    std::vector<std::string> items;
    for (USHORT i = 1; i <= UsGetListLength(name); ++i) {
      char buffer[4096] = "";
      CbGetListItem(name, i, buffer, sizeof buffer);
      items.push_back(buffer);
    }
    return items;
  }
  static void Fail(const char* function, uint32_t nth, uint32_t error, const char* pattern = "") {
    machine::SetFaultPlan({machine::FaultRule{function, nth, false, error, pattern}});
  }
};

}  // namespace qx7::setup::testing
