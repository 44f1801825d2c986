// Shared arrangement for tests of the custom, summary and web directories pages: a setup
// run on a fresh image (driver/setup_test_support.h) with the dialog library loadable from
// the medium, dialogs answered by a script, and readers for symbols, lists and the
// transcript.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "dialogs/front_end.h"
#include "setup/base/setup_test_support.h"
#include "toolkit/symbols.h"
#include "win32/kernel/runtime.h"

namespace qx7::setup::testing {

class ChoicePageTest : public DialogScriptTest {
 protected:
  bool Shown(const std::string& what) const { return Transcript().find(what) != std::string::npos; }
  static std::string Joined(const char* name) {
    std::string text;
    for (const auto& item : Items(name)) text += (text.empty() ? "" : ",") + item;
    return text;
  }
  static void SetList(const char* name, const std::vector<std::string>& items) {
    FRemoveSymbol(name);
    for (const auto& item : items) FAddListItem(name, item.c_str());
  }
  void Install(int row) { run_.components[row].referenceCount = 1; }
};

}  // namespace qx7::setup::testing
