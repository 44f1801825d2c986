// The dialog script reader of the script front end.
#include <stdexcept>
#include <string>

#include "fuzz_target.h"
#include "script_front_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto script = qx7::dialogs::ParseDialogScript(text, "fuzz.dlg");
    // What a transcript writes back of each setting.
    for (const auto& block : script.blocks)
      for (const auto& setting : block.settings) (void)qx7::dialogs::FormatItems(setting.items);
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
