#include "config_parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/product_text.h"

namespace qx7::product {

namespace {

constexpr ValueKind I16 = ValueKind::kInt16;
constexpr ValueKind I32 = ValueKind::kInt32;
constexpr ValueKind F32 = ValueKind::kFloat;
constexpr ValueKind TXT = ValueKind::kText;
constexpr ValueRule ANY = ValueRule::kAny;
constexpr ValueRule RNG = ValueRule::kRange;

// Keywords, tokens and text sizes are the configuration interface's; the rules are the
// database manager's.
const std::vector<ParameterRow> kParameters = {
    {"AGENTPRI", 26, I16, 0, RNG, -1, 99},
    {"AGENT_STACK_SZ", 61, I16, 0, ANY, 0, 0},
    {"ASLHEAPSZ", 15, I32, 0, ANY, 0, 0},
    {"AUTHENTICATION", 78, I16, 0, RNG, 0, 2},
    {"BACKBUFSZ", 18, I32, 0, ANY, 0, 0},
    {"CPUSPEED", 42, F32, 0, ValueRule::kCpuSpeed, 0, 0},
    {"DFTDBPATH", 27, TXT, 1025, ANY, 0, 0},
    {"DFT_MON_BUFPOOL", 33, TXT, 4, ValueRule::kOnOff, 0, 0},
    {"DFT_MON_LOCK", 34, TXT, 4, ValueRule::kOnOff, 0, 0},
    {"DFT_MON_SORT", 35, TXT, 4, ValueRule::kOnOff, 0, 0},
    {"DFT_MON_STMT", 31, TXT, 4, ValueRule::kOnOff, 0, 0},
    {"DFT_MON_TABLE", 32, TXT, 4, ValueRule::kOnOff, 0, 0},
    {"DFT_MON_UOW", 30, I32, 0, RNG, 0, 1},
    {"DIAGLEVEL", 64, I16, 0, RNG, 0, 4},
    {"DIAGPATH", 65, TXT, 1025, ANY, 0, 0},
    {"DIR_CACHE", 40, I16, 0, RNG, 0, 1},
    {"DIR_OBJ_NAME", 75, TXT, 256, ANY, 0, 0},
    {"DIR_PATH_NAME", 74, TXT, 1025, ANY, 0, 0},
    {"DOS_RQRIOBLK", 72, I16, 0, ANY, 0, 0},
    {"DRDA_HEAP_SZ", 41, I16, 0, ANY, 0, 0},
    {"FILESERVER", 47, TXT, 49, ANY, 0, 0},
    {"INDEXREC", 20, I16, 0, ANY, 0, 0},
    {"IPX_SOCKET", 71, TXT, 5, ValueRule::kHex4, 0, 0},
    {"KEEPDARI", 81, I16, 0, RNG, 0, 1},
    {"MAXAGENTS", 12, I32, 0, RNG, 1, 64000},
    {"MAXCAGENTS", 13, I32, 0, RNG, -1, 64000},
    {"MAXDARI", 80, I32, 0, ANY, 0, 0},
    {"MAXTOTFILOP", 45, I16, 0, ANY, 0, 0},
    {"MAX_IDLEAGENTS", 60, I16, 0, ANY, 0, 0},
    {"MIN_PRIV_MEM", 43, I32, 0, ANY, 0, 0},
    {"MON_HEAP_SZ", 79, I16, 0, ANY, 0, 0},
    {"NNAME", 7, TXT, 9, ValueRule::kName, 0, 0},
    {"NUMDB", 6, I16, 0, RNG, 1, 256},
    {"OBJECTNAME", 48, TXT, 49, ANY, 0, 0},
    {"PRIV_MEM_THRESH", 44, I32, 0, ANY, 0, 0},
    {"QUERY_HEAP_SZ", 49, I32, 0, ANY, 0, 0},
    {"RESTBUFSZ", 19, I32, 0, ANY, 0, 0},
    {"RESYNC_INTERVAL", 68, I16, 0, ANY, 0, 0},
    {"RQRIOBLK", 1, I16, 0, ANY, 0, 0},
    {"SHEAPTHRES", 21, I32, 0, ANY, 0, 0},
    {"SPM_LOG_FILE_SZ", 90, I32, 0, ANY, 0, 0},
    {"SPM_MAX_RESYNC", 91, I32, 0, ANY, 0, 0},
    {"SPM_NAME", 92, TXT, 9, ValueRule::kName, 0, 0},
    {"SQLSTMTSZ", 17, I32, 0, ANY, 0, 0},
    {"SVCENAME", 24, TXT, 15, ANY, 0, 0},
    {"SYSADM_GROUP", 39, TXT, 17, ANY, 0, 0},
    {"SYSCTRL_GROUP", 63, TXT, 17, ANY, 0, 0},
    {"SYSMAINT_GROUP", 62, TXT, 17, ANY, 0, 0},
    {"TM_DATABASE", 67, TXT, 17, ANY, 0, 0},
    {"TPNAME", 25, TXT, 65, ANY, 0, 0},
    {"TP_MON_NAME", 66, TXT, 20, ANY, 0, 0},
    {"UDF_MEM_SZ", 69, I16, 0, ANY, 0, 0},
};

// The level that writes every diagnostic: taken, with a warning about what it costs.
constexpr long kDiagLevelAll = 4;

bool IsNameChar(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '@' || c == '#' || c == '$') return true;
  return !first && c >= '0' && c <= '9';
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

Outcome Refuse(LONG code, std::vector<std::string> arguments) {
  Outcome outcome;
  outcome.code = code;
  outcome.state = StateOf(code);
  outcome.arguments = std::move(arguments);
  return outcome;
}

Outcome Warn(LONG code, std::vector<std::string> arguments) { return Refuse(code, std::move(arguments)); }

Outcome CheckText(const ParameterRow& row, const char* value, std::string& stored) {
  const void* end = std::memchr(value, '\0', row.textSize);
  if (!end) {
    return Refuse(QX7_CFG_BAD_TEXT, {row.keyword, std::string(value, row.textSize > 16 ? 16 : row.textSize) + "...",
                                     "at most " + std::to_string(row.textSize - 1) + " characters"});
  }
  std::string text(value);
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) {
      // A line break would end the file's line early; the message shows each as '?'.
      std::string shown = text;
      for (char& s : shown) s = static_cast<unsigned char>(s) < 0x20 ? '?' : s;
      return Refuse(QX7_CFG_BAD_TEXT, {row.keyword, shown, "no control characters"});
    }
  }
  std::string upper = UpperAscii(text);
  switch (row.rule) {
    case ValueRule::kOnOff:
      if (upper != "ON" && upper != "OFF") return Refuse(QX7_CFG_BAD_TEXT, {row.keyword, text, "ON or OFF"});
      break;
    case ValueRule::kName: {
      bool ok = !text.empty() && text.size() <= 8;
      for (size_t i = 0; ok && i < text.size(); ++i) ok = IsNameChar(text[i], i == 0);
      if (!ok) {
        return Refuse(QX7_CFG_BAD_TEXT,
                      {row.keyword, text, "1 to 8 letters, digits, @, # or $, not starting with a digit"});
      }
      break;
    }
    case ValueRule::kHex4: {
      bool ok = text.size() == 4;
      for (size_t i = 0; ok && i < text.size(); ++i) ok = IsHexDigit(text[i]);
      if (!ok) return Refuse(QX7_CFG_BAD_TEXT, {row.keyword, text, "four hexadecimal digits"});
      break;
    }
    default:
      stored = text;
      return Outcome{};
  }
  // The rules above keep their values in upper case; a value given otherwise is changed.
  stored = upper;
  if (upper != text) return Warn(QX7_CFG_WARN_UPPERCASED, {row.keyword, text, upper});
  return Outcome{};
}

}  // namespace

const std::vector<ParameterRow>& Parameters() { return kParameters; }

const ParameterRow* FindParameter(WORD token) {
  for (const ParameterRow& row : kParameters)
    if (row.token == token) return &row;
  return nullptr;
}

const char* StateOf(LONG code) {
  struct CodeState {
    LONG code;
    const char* state;
  };
  static const CodeState kStates[] = {
      {QX7_CFG_OK, "00000"},           {QX7_CFG_UNKNOWN_PARAMETER, "42Q01"}, {QX7_CFG_OUT_OF_RANGE, "22Q01"},
      {QX7_CFG_BAD_TEXT, "22Q02"},     {QX7_CFG_NO_VALUE, "22Q03"},          {QX7_CFG_NO_INSTANCE, "58Q01"},
      {QX7_CFG_READ_FAILED, "58Q02"},  {QX7_CFG_WRITE_FAILED, "58Q03"},      {QX7_CFG_WARN_DIAGLEVEL, "01Q01"},
      {QX7_CFG_WARN_UPPERCASED, "01Q02"},
  };
  for (const CodeState& row : kStates)
    if (row.code == code) return row.state;
  return "58000";
}

Outcome CheckValue(const ParameterRow& row, const void* value, std::string& stored) {
  if (!value) return Refuse(QX7_CFG_NO_VALUE, {row.keyword});
  if (row.kind == ValueKind::kText) return CheckText(row, static_cast<const char*>(value), stored);

  if (row.kind == ValueKind::kFloat) {
    float speed;
    std::memcpy(&speed, value, sizeof speed);
    char text[32];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(speed));
    bool ok = std::isfinite(speed) && (speed == -1.0f || (speed > 0.0f && speed <= 1.0f));
    if (row.rule == ValueRule::kCpuSpeed && !ok) {
      return Refuse(QX7_CFG_OUT_OF_RANGE, {row.keyword, text, "-1", "1"});
    }
    stored = text;
    return Outcome{};
  }

  long number;
  if (row.kind == ValueKind::kInt16) {
    SHORT v;
    std::memcpy(&v, value, sizeof v);
    number = v;
  } else {
    LONG v;
    std::memcpy(&v, value, sizeof v);
    number = v;
  }
  std::string text = std::to_string(number);
  if (row.rule == ValueRule::kRange && (number < row.min || number > row.max)) {
    return Refuse(QX7_CFG_OUT_OF_RANGE, {row.keyword, text, std::to_string(row.min), std::to_string(row.max)});
  }
  stored = text;
  if (std::strcmp(row.keyword, "DIAGLEVEL") == 0 && number == kDiagLevelAll) {
    return Warn(QX7_CFG_WARN_DIAGLEVEL, {row.keyword, text});
  }
  return Outcome{};
}

void FillStatus(Qx7StatusBlock& status, const Outcome& outcome, const char* origin) {
  std::memset(&status, 0, sizeof status);
  std::memcpy(status.marker, "QX7STAT ", sizeof status.marker);
  status.size = sizeof status;
  status.code = outcome.code;
  size_t used = 0;
  for (const std::string& argument : outcome.arguments) {
    if (used >= sizeof status.arguments) break;
    size_t room = sizeof status.arguments - used;
    size_t take = argument.size() + 1 <= room ? argument.size() : room - 1;
    std::memcpy(status.arguments + used, argument.data(), take);
    used += take + 1;  // the zero after it is already there
  }
  status.argumentsLength = static_cast<SHORT>(used);
  std::memset(status.origin, ' ', sizeof status.origin);
  std::memcpy(status.origin, origin, std::min(std::strlen(origin), sizeof status.origin));
  status.details[0] = outcome.systemError;
  std::memset(status.warnings, ' ', sizeof status.warnings);
  if (outcome.code > 0) status.warnings[0] = 'W';
  std::memcpy(status.state, outcome.state, sizeof status.state);
}

}  // namespace qx7::product
