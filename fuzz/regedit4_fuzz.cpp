// The REGEDIT4 importer over the booted image's registry. Whatever it refuses it must refuse
// whole; whatever it takes is applied and committed, as a program that imports commits by
// its end: changes left pending are all kept in the hives' journals, which a refused text
// reads again on top of the file. The registry keeps every key an input makes, so the image
// is made afresh every kRunsPerImage inputs. Without either, millions of runs hold millions
// of changes, slow down as the journals grow, and end the fuzzer out of memory.
#include <string>

#include "fuzz_image.h"
#include "fuzz_target.h"
#include "win32/registry/regedit4.h"
#include "win32/registry/registry_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qx7::fuzz::BootFuzzImage();
  return 0;
}

constexpr unsigned kRunsPerImage = 10000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  if (++runs % kRunsPerImage == 0) qx7::fuzz::RenewFuzzImage();
  std::string text(reinterpret_cast<const char*>(data), size), error;
  if (qx7::machine::reg::ImportRegedit4(text, &error)) qx7::machine::reg::CommitAll();
  return 0;
}
