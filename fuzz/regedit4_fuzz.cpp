// The REGEDIT4 importer over the booted image's registry. Whatever it refuses it must refuse
// whole; whatever it takes is applied. The registry keeps every key an input makes, so the
// image is made afresh every kRunsPerImage inputs: millions of runs would otherwise hold
// millions of keys, gigabytes of memory, and end the fuzzer out of memory.
#include <string>

#include "fuzz_image.h"
#include "fuzz_target.h"
#include "win32/registry/regedit4.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx7::fuzz::BootFuzzImage();
  return 0;
}

constexpr unsigned kRunsPerImage = 10000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  if (++runs % kRunsPerImage == 0) qx7::fuzz::RenewFuzzImage();
  std::string text(reinterpret_cast<const char*>(data), size), error;
  qx7::machine::reg::ImportRegedit4(text, &error);
  return 0;
}
