// Rows of the message table that qx7textc compiles from the message catalogue
// (medium/messages.txt) into the message library, sorted by number. (String tables compile
// into the module string table of win32/string_table.h.)
#pragma once

#include <cstddef>
#include <cstdint>

struct Qx7MessageRow {
  uint32_t number;
  const char* text;  // as in the catalogue: markers not replaced, no "\r\n"
};
