// The database manager's configuration parameters: each parameter's keyword, token, value
// type and the rule its values must follow, and the check that turns a value handed over
// by a caller into the text the configuration file keeps.
#pragma once

#include <string>
#include <vector>

#include "product/qx7_config.h"

namespace qx7::product {

enum class ValueKind { kInt16, kInt32, kFloat, kText };

// What values a parameter takes beyond its type.
enum class ValueRule {
  kAny,       // any value of the type (texts: printable, ending inside their buffer)
  kRange,     // an integer from min to max
  kCpuSpeed,  // -1 (measured when the database manager starts) or above 0 up to 1 second
  kOnOff,     // "ON" or "OFF", letter case ignored
  kName,      // 1 to 8 letters, digits, '@', '#' or '$', not starting with a digit
  kHex4,      // four hexadecimal digits
};

struct ParameterRow {
  const char* keyword;
  WORD token;
  ValueKind kind;
  DWORD textSize;  // texts: the size of the value's buffer, its zero included
  ValueRule rule;
  long min;
  long max;
};

// The parameter of a token, or null.
const ParameterRow* FindParameter(WORD token);
const std::vector<ParameterRow>& Parameters();

// The outcome of one check or update: the status block's code and state, and the
// arguments of the code's message.
struct Outcome {
  LONG code = QX7_CFG_OK;
  const char* state = "00000";
  std::vector<std::string> arguments;
  LONG systemError = 0;
};

// Checks the value at value (of the row's type) and gives the text the configuration file
// keeps for it in stored. The outcome is a refusal (negative code; stored is then unset),
// success, or a warning (positive code) for a value taken as given but worth a word.
Outcome CheckValue(const ParameterRow& row, const void* value, std::string& stored);

// The states of the outcome codes.
const char* StateOf(LONG code);

// Fills a status block from an outcome; origin names the function (cut to 8 characters).
void FillStatus(Qx7StatusBlock& status, const Outcome& outcome, const char* origin);

}  // namespace qx7::product
