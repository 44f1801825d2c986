// The REGEDIT4 importer over the booted image's registry. Whatever it refuses it must refuse
// whole; whatever it takes is applied (the registry grows, which is fine for a fuzzer).
#include <string>

#include "fuzz_image.h"
#include "fuzz_target.h"
#include "win32/registry/regedit4.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx7::fuzz::BootFuzzImage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size), error;
  qx7::machine::reg::ImportRegedit4(text, &error);
  return 0;
}
