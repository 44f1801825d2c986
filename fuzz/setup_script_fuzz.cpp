// The setup script: the text reader with every query the setup makes of it, and the
// toolkit's FOpenInf over the same bytes as a file of the image.
#include <string>

#include "fuzz_image.h"
#include "fuzz_target.h"
#include "setup_script.h"
#include "toolkit/script.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx7::fuzz::BootFuzzImage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto script = qx7::toolkit::SetupScript::Parse(text);
    (void)script.ServiceLevel();
    for (const auto& section : script.sections()) {
      (void)script.SectionField(section.name, 2);
      try {
        for (const auto& file : script.SectionFiles(section.name)) (void)qx7::toolkit::FormatScriptFileLine(file);
      } catch (const qx7::toolkit::ScriptError&) {
      }
    }
  } catch (const qx7::toolkit::ScriptError&) {
  }
  qx7::fuzz::PutFile("WORK/qx7mrv.inf", text);
  if (FOpenInf("C:\\WORK\\qx7mrv.inf", TRUE, FALSE)) {
    FMakeListInfSectionField("FUZZLIST", "Setup", 1);
    ResetCopyList();
    FAddSectionFilesToCopyList("www", "D:\\", "C:\\ZEDEDI\\");
    ResetCopyList();
  }
  return 0;
}
