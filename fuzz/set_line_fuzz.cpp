// The setting-line parser of the status file, the web response file and the boot files.
// Beyond not crashing: name and value fit the 256-character buffers of the callers.
#include <cstdlib>
#include <string>

#include "fuzz_target.h"
#include "setup/base/set_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::string name, value;
  if (qx7::setup::ParseSetLine(line, name, value)) {
    if (name.size() > 255 || value.size() > 255) std::abort();
  }
  return 0;
}
