// The shell link reader: any bytes as a .lnk, read with a single-byte and a double-byte code
// page; a link it takes is written again and that is read back.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_target.h"
#include "win32/shell/link_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  for (unsigned codePage : {1252u, 932u}) {
    qx7::machine::shell::LinkData link;
    if (!qx7::machine::shell::ReadLink(bytes, codePage, link).empty()) continue;
    (void)qx7::machine::shell::LinkTarget(link);
    std::vector<uint8_t> again = qx7::machine::shell::WriteLink(link, codePage);
    qx7::machine::shell::LinkData back;
    (void)qx7::machine::shell::ReadLink(again, codePage, back);
  }
  return 0;
}
