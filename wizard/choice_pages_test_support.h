// Shared arrangement for tests of the custom, summary and web directories pages: a setup
// run on a fresh image (driver/setup_test_support.h) with the dialog library loadable from
// the medium, dialogs answered by a script, and readers for symbols, lists and the
// transcript.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "dialogs/front_end.h"
#include "driver/setup_test_support.h"
#include "toolkit/symbols.h"
#include "win32/runtime.h"

namespace qx7::setup::testing {

class ChoicePageTest : public SetupRunTest {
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
  // Every dialog from here on is answered by script (empty: no dialog may come).
  void UseDialogScript(const std::string& script) {
    std::ofstream(dir_.path() + "/answers.txt", std::ios::binary) << script;
    dialogs::SetFrontEnd(
        dialogs::MakeFrontEnd("script:" + dir_.path() + "/answers.txt,transcript=" + dir_.path() + "/transcript.txt"));
  }
  std::string Transcript() const { return ReadHost(dir_.path() + "/transcript.txt"); }
  bool Shown(const std::string& what) const { return Transcript().find(what) != std::string::npos; }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  static std::string Symbol(const char* name) {
    char buffer[600] = "";
    CbGetSymbolValue(name, buffer, sizeof buffer);
    return buffer;
  }
  static std::vector<std::string> Items(const char* name) {
    std::vector<std::string> items;
    for (USHORT i = 1; i <= UsGetListLength(name); ++i) {
      char buffer[2400] = "";
      CbGetListItem(name, i, buffer, sizeof buffer);
      items.push_back(buffer);
    }
    return items;
  }
  static std::string Joined(const char* name) {
    std::string text;
    for (const auto& item : Items(name)) text += (text.empty() ? "" : ",") + item;
    return text;
  }
  static void SetList(const char* name, const std::vector<std::string>& items) {
    FRemoveSymbol(name);
    for (const auto& item : items) FAddListItem(name, item.c_str());
  }
  static void Fail(const char* function, uint32_t nth, uint32_t error, const char* pattern = "") {
    machine::SetFaultPlan({machine::FaultRule{function, nth, false, error, pattern}});
  }
  void Install(int row) { run_.components[row].referenceCount = 1; }
};

}  // namespace qx7::setup::testing
