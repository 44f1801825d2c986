// The message library qx7imsg.dll. Its texts are compiled in from the message catalogue
// (kQx7MessageTable, generated at build time by qx7textc).
#include "messages/qx7imsg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "messages/text_tables.h"
#include "win32/kernel/runtime.h"

namespace qx7::messages {

extern const Qx7MessageRow kQx7MessageTable[];
extern const size_t kQx7MessageCount;

namespace {

const char* FindText(DWORD number) {
  const Qx7MessageRow* begin = kQx7MessageTable;
  const Qx7MessageRow* end = kQx7MessageTable + kQx7MessageCount;
  const Qx7MessageRow* row = std::lower_bound(
      begin, end, number, [](const Qx7MessageRow& r, DWORD n) { return r.number < n; });
  if (row == end || row->number != number) return nullptr;
  return row->text;
}

// Inserts the arguments into text and appends "\r\n". Returns QX7IMSG_OK or
// QX7IMSG_MISSING_ARGUMENT. The catalogue compiler lets only %1..%5 and %% through, so
// any other '%' here is kept as it is.
int Expand(const char* text, LPSTR* args, std::string& out) {
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    char next = p[1];
    if (next == '%') {
      out += '%';
      ++p;
    } else if (next >= '1' && next <= '5') {
      const char* arg = args ? args[next - '1'] : nullptr;
      if (!arg) return QX7IMSG_MISSING_ARGUMENT;
      // A file of a drive mounted from the host for this run is named as the user named it.
      out += machine::Machine::IsBooted() ? machine::Machine::Current().ShownPath(arg) : std::string(arg);
      ++p;
    } else {
      out += '%';
    }
  }
  out += "\r\n";
  return QX7IMSG_OK;
}

}  // namespace
}  // namespace qx7::messages

extern "C" int QX7IGetMsg(DWORD number, LPSTR buffer, DWORD* length, LPSTR* args) {
  char numberText[16];
  std::snprintf(numberText, sizeof numberText, "0x%08X", static_cast<unsigned>(number));
  qx7::machine::ApiCall call("QX7IGetMsg", {{"number", numberText}});
  if (call.faulted()) return call.FailCode(static_cast<LONG>(call.faultError()));
  if (!buffer || !length) return call.FailCode(QX7IMSG_BAD_ARGUMENT);

  const char* text = qx7::messages::FindText(number);
  if (!text) return call.FailCode(QX7IMSG_UNKNOWN_NUMBER);
  std::string expanded;
  if (int rc = qx7::messages::Expand(text, args, expanded); rc != QX7IMSG_OK) {
    return call.FailCode(rc);
  }
  if (expanded.size() + 1 > *length) {
    if (*length > 0) buffer[0] = '\0';
    *length = static_cast<DWORD>(expanded.size() + 1);
    return call.FailCode(QX7IMSG_BUFFER_TOO_SMALL);
  }
  std::memcpy(buffer, expanded.c_str(), expanded.size() + 1);
  *length = static_cast<DWORD>(expanded.size());
  return call.Succeed(QX7IMSG_OK);
}
