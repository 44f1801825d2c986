// The response file reader: any bytes as C:\WORK\answers.rsp, read into the keyword tables.
#include <string>

#include "fuzz_image.h"
#include "fuzz_target.h"
#include "setup/driver/options.h"
#include "win32/kernel/runtime.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx7::fuzz::BootFuzzImage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx7::fuzz::PutFile("WORK/answers.rsp", std::string(reinterpret_cast<const char*>(data), size));
  qx7::setup::SetupRun run;
  try {
    qx7::setup::ReadResponseFile(run, "C:\\WORK\\answers.rsp");
  } catch (const qx7::machine::ProcessExit&) {
  }
  return 0;
}
