// The string table of a module (program or DLL), read by LoadStringA. A module carries one
// by defining, in exactly one of its sources,
//
//   #include "win32/string_table.h"
//   const Qx7StringResource QX7_STRING_TABLE[] = {
//       {101, "Setup is preparing the installation."},
//       {102, "The disk is full."},
//       {0, nullptr},                                   // ends the table
//   };
//
// Ids are unique within the module; 0 is not an id. The texts are in the image's ANSI code
// page. The symbol must stay visible in the module's dynamic symbol table, which the CMake
// functions qx7_add_program and qx7_add_dll arrange.
#pragma once

#include "win32/types.h"

struct Qx7StringResource {
  UINT id;
  const char* text;
};

extern "C" {
extern const Qx7StringResource QX7_STRING_TABLE[];
}
