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
#include "setup/base/setup_test_support.h"
#include "toolkit/symbols.h"
#include "win32/kernel/runtime.h"

namespace qx7::setup::testing {

class WizardPageTest : public DialogScriptTest {
 protected:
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
  static bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
  static bool SymbolExists(const char* name) { return UsGetListLength(name) != 0; }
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
