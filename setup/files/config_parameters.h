// Hands the response file's database manager configuration parameters to the freshly
// installed product, through its application library.
#pragma once

#include <string>

#include "setup/base/install_state.h"

namespace qx7::setup {

// The value of one parameter as the product's update call takes it: the bytes the item's
// pointer points at. ok is false for a value its field cannot hold (a 16-bit parameter
// given a number outside -32768 to 32767), which is not handed over at all: its low 16 bits
// would reach the product as another, valid looking value.
struct ConvertedValue {
  bool ok = true;
  std::string bytes;
};

// Converts text by the parameter's value type: 0 a 32-bit integer (as atoi), 1 a text in a
// buffer of the row's text size (cut to fit; the product refuses a text without its zero
// inside the buffer), 2 and 4 a 16-bit integer, 3 and 5 a 32-bit integer (as atol), 6 a
// 32-bit float (as atof). Integers beyond 32 bits saturate, as the C runtime's atoi and atol do.
ConvertedValue ConvertParameterValue(const ConfigurationParameter& row);

// In a silent run, after the product is registered: loads InstallDirectory + "BIN\qx7app.dll"
// with "bin" current, prepares it, and hands over each parameter that has a value (and
// applies on this platform) in table order, one update call each. A value the product
// refuses is logged as 0xC0000097, one it takes with a warning as 0x40000098, both with the
// product's code, message and state texts (from qx7sys.dll); a 16-bit value that does not fit
// is logged as 0x40000209 and not handed over. Missing libraries or functions end it quietly.
// The current directory is restored.
void ApplyConfigParameters(SetupRun& run);

}  // namespace qx7::setup
