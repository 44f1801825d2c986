// The regf reader: any bytes as a hive image, checked and, when the check passes, read whole.
#include <string>
#include <string_view>

#include "fuzz_target.h"
#include "image/machine_error.h"
#include "win32/registry/hive_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!qx7::machine::reg::CheckRegfImage(bytes).empty()) return 0;
  try {
    (void)qx7::machine::reg::ReadRegfTree(bytes, "fuzz hive");
  } catch (const qx7::machine::MachineError&) {
    // A damaged cell is reported, never followed.
  }
  return 0;
}
