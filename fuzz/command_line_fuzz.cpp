// The setup's command line: ParseCommandLine over any tail. A response file the tail names
// as C:\WORK\answers.rsp exists (a short one), so -r is followed through as well.
#include <string>

#include "fuzz_image.h"
#include "fuzz_target.h"
#include "setup/driver/options.h"
#include "win32/kernel/runtime.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx7::fuzz::BootFuzzImage();
  qx7::fuzz::PutFile("WORK/answers.rsp", "FILE = C:\\ZEDEDI\r\nREBOOT = N\r\nCOMP = ODBC driver\r\n");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string tail(reinterpret_cast<const char*>(data), size);
  // The command line Windows hands a program ends at its first zero byte.
  tail = tail.substr(0, tail.find('\0'));
  if (tail.empty()) return 0;  // the caller passes only a non-empty tail
  qx7::setup::SetupRun run;
  try {
    qx7::setup::ParseCommandLine(run, tail);
  } catch (const qx7::machine::ProcessExit&) {
    // A fatal exit is an accepted end of a run.
  }
  (void)qx7::setup::CommandLineTail(tail.c_str());
  return 0;
}
