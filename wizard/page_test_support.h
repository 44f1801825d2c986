// Shared arrangement for tests of the wizard pages: a setup run on a fresh image with the
// medium in D:, its dialogs answered by a dialog script, the transcript, the toolkit's
// symbols and the end of the process through the quit dialog at hand.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/front_end.h"
#include "driver/setup_test_support.h"
#include "toolkit/symbols.h"
#include "win32/runtime.h"

namespace qx7::setup::testing {

class WizardPageTest : public SetupRunTest {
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
  // come). A dialog the script does not answer ends the process with 70, which the test
  // sees as an uncaught ProcessExit.
  void UseDialogScript(const std::string& script) {
    std::ofstream(dir_.path() + "/answers.txt", std::ios::binary) << script;
    dialogs::SetFrontEnd(
        dialogs::MakeFrontEnd("script:" + dir_.path() + "/answers.txt,transcript=" + dir_.path() + "/transcript.txt"));
  }
  std::string Transcript() const { return ReadHost(dir_.path() + "/transcript.txt"); }
  // The dialogs shown, popped and noted, one "dialog P ID" / "pop P ID" / "modeless P ID"
  // per line, in order (what the dialogs were shown with left out).
  std::vector<std::string> Shown() const {
    std::vector<std::string> lines;
    std::istringstream in(Transcript());
    for (std::string line; std::getline(in, line);)
      if (line.rfind("dialog ", 0) == 0 || line.rfind("pop ", 0) == 0 || line.rfind("modeless ", 0) == 0 ||
          line.rfind("messagebox ", 0) == 0)
        lines.push_back(line);
    return lines;
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  static bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
  static std::string Symbol(const char* name) {
    char buffer[4096] = "";
    CbGetSymbolValue(name, buffer, sizeof buffer);
    return buffer;
  }
  static bool SymbolExists(const char* name) { return UsGetListLength(name) != 0; }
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
  // Runs f, which must end the process; returns the exit code (-1 when it returned).
  static int ExitCodeOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const machine::ProcessExit& e) {
      return static_cast<int>(e.code);
    }
    return -1;
  }
  // Selects editions as the edition page would: flags and the three masks.
  void Select(std::initializer_list<int> rows) {
    InstallState& s = run_.state;
    for (int r : rows) {
      ProductRecord& e = run_.editions[r];
      e.selected = 1;
      s.BaseMask |= e.baseMask;
      s.EditionMask |= e.baseMask | e.optionalMask;
    }
    s.DocumentationMask = s.EditionMask & kDocumentationBits;
  }
};

}  // namespace qx7::setup::testing
