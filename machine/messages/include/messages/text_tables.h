// Rows of the tables that qx7textc compiles from the medium's text sources: the message
// catalogue (medium/messages.txt) for the message library, and string tables (such as
// medium/strings.txt) for the dialog library. Both are sorted by number, ascending.
#pragma once

#include <cstddef>
#include <cstdint>

struct Qx7MessageRow {
  uint32_t number;
  const char* text;  // as in the catalogue: markers not replaced, no "\r\n"
};

struct Qx7StringRow {
  uint32_t id;
  const char* text;  // never empty: empty entries of the source are left out
};
