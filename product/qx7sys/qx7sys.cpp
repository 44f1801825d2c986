// qx7sys.dll, the product's system library: the texts of the database manager's states and
// of the messages behind a status block's code (docs/product-libraries.md).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "product/qx7_config.h"
#include "common/product_text.h"
#include "win32/win32.h"

namespace qx7::product {
namespace {

struct StateText {
  const char* state;  // five characters, or a two-character class
  const char* text;
};

const StateText kStates[] = {
    {"00000", "The request completed successfully."},
    {"01Q01", "The value was accepted, but it makes the database manager record every event."},
    {"01Q02", "The value was accepted and stored in upper case."},
    {"22Q01", "A numeric value is outside the range the configuration parameter allows."},
    {"22Q02", "A text value does not have the form the configuration parameter requires."},
    {"22Q03", "No value was given for the configuration parameter."},
    {"42Q01", "The configuration parameter is not known to the database manager."},
    {"58Q01", "The instance was not found."},
    {"58Q02", "The configuration file of the instance cannot be read."},
    {"58Q03", "The configuration file of the instance cannot be written."},
    // States without a text of their own are told by their class.
    {"00", "The request completed successfully."},
    {"01", "The request completed with a warning."},
    {"22", "A value given to the database manager is not valid."},
    {"42", "The request names something the database manager does not know or allow."},
    {"58", "The database manager met a system error."},
};

bool IsStateChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

const char* FindStateText(const char* state) {
  for (int i = 0; i < 5; ++i)
    if (!IsStateChar(state[i])) return nullptr;
  for (const StateText& row : kStates)
    if (std::strlen(row.state) == 5 && std::memcmp(row.state, state, 5) == 0) return row.text;
  for (const StateText& row : kStates)
    if (std::strlen(row.state) == 2 && std::memcmp(row.state, state, 2) == 0) return row.text;
  return nullptr;
}

// Breaks text into lines of at most width characters at blanks (a longer word is cut),
// separated by "\n". Width 0 leaves the text on one line.
std::string Wrap(std::string_view text, int width) {
  if (width <= 0) return std::string(text);
  std::string out;
  size_t lineLength = 0;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      if (lineLength > 0 && lineLength + 1 + word.size() <= static_cast<size_t>(width)) {
        out += ' ';
        ++lineLength;
      } else if (lineLength > 0) {
        out += '\n';
        lineLength = 0;
      }
      size_t take = std::min(word.size(), static_cast<size_t>(width));
      out.append(word.substr(0, take));
      lineLength += take;
      word.remove_prefix(take);
      if (!word.empty()) {
        out += '\n';
        lineLength = 0;
      }
    }
  }
  return out;
}

// Puts text into the caller's buffer: whole, or cut to size - 1 characters and a zero.
LONG Deliver(const std::string& text, LPSTR buffer, SHORT size) {
  if (text.size() + 1 <= static_cast<size_t>(size)) {
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return QX7_TEXT_OK;
  }
  std::memcpy(buffer, text.data(), static_cast<size_t>(size) - 1);
  buffer[size - 1] = '\0';
  return QX7_TEXT_SHORT_BUFFER;
}

bool HasFolder(const char* name) { return std::strpbrk(name, "\\:") != nullptr; }

// Reads the message file: a name with a folder is used as given; a bare name is looked for
// in the current directory, then beside this library.
bool ReadMessageFile(const char* name, std::string& text) {
  if (HasFolder(name)) return ReadWholeFile(name, text);
  char folder[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  if (length > 0 && length < sizeof folder && ReadWholeFile(JoinPath(folder, name), text)) return true;
  length = GetModuleFileNameA(GetModuleHandleA("qx7sys.dll"), folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return false;
  return ReadWholeFile(JoinPath(FolderOf(std::string(folder, length)), name), text);
}

// The text of code in the message file's text, or false.
bool FindMessage(const std::string& file, LONG code, std::string& message) {
  size_t at = 0;
  std::string wanted = std::to_string(code);
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    if (end == std::string::npos) end = file.size();
    std::string line = Trim(std::string_view(file).substr(at, end - at));
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    size_t blank = line.find(' ');
    if (blank == std::string::npos || line.compare(0, blank, wanted) != 0) continue;
    message = Trim(std::string_view(line).substr(blank + 1));
    return true;
  }
  return false;
}

std::vector<std::string> Arguments(const Qx7StatusBlock& status) {
  std::vector<std::string> arguments;
  size_t length = status.argumentsLength < 0 ? 0 : static_cast<size_t>(status.argumentsLength);
  if (length > sizeof status.arguments) length = sizeof status.arguments;
  size_t at = 0;
  while (at < length) {
    const char* start = status.arguments + at;
    const void* zero = std::memchr(start, '\0', length - at);
    size_t n = zero ? static_cast<const char*>(zero) - start : length - at;
    arguments.emplace_back(start, n);
    at += n + 1;
  }
  return arguments;
}

std::string Expand(const std::string& text, const std::vector<std::string>& arguments) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < arguments.size()) out += arguments[n];
      ++i;
    } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "QX75102N" for -5102, "QX75110W" for 5110, "QX70000I" for 0.
std::string MessageId(LONG code) {
  long magnitude = code < 0 ? -static_cast<long>(code) : code;
  char id[24];
  std::snprintf(id, sizeof id, "QX7%04ld%c", magnitude, code < 0 ? 'N' : code > 0 ? 'W' : 'I');
  return id;
}

}  // namespace
}  // namespace qx7::product

// The text of a five-character state (not zero-terminated), in lines of at most lineWidth
// characters (0: one line). QX7_TEXT_OK, or a negative QX7_TEXT_* code.
extern "C" LONG WINAPI qx7GetStateText(LPSTR buffer, SHORT size, SHORT lineWidth, const char* state) {
  using namespace qx7::product;
  if (!buffer || size < 1) return QX7_TEXT_BAD_BUFFER;
  if (lineWidth < 0) return QX7_TEXT_BAD_WIDTH;
  const char* text = state ? FindStateText(state) : nullptr;
  if (!text) return QX7_TEXT_BAD_STATE;
  return Deliver(Wrap(text, lineWidth), buffer, size);
}

// The message of the status block's code from messageFile, its arguments inserted, in lines
// of at most lineWidth characters. The text's length when it was delivered whole, or a
// negative QX7_TEXT_* code (QX7_TEXT_SHORT_BUFFER with the cut text in the buffer).
extern "C" SHORT WINAPI qx7GetMessageText(LPSTR buffer, SHORT size, SHORT lineWidth, LPCSTR messageFile,
                                          const Qx7StatusBlock* status) {
  using namespace qx7::product;
  if (!buffer || size < 1) return QX7_TEXT_BAD_BUFFER;
  if (lineWidth < 0) return QX7_TEXT_BAD_WIDTH;
  if (!status || status->size != static_cast<LONG>(sizeof(Qx7StatusBlock)) ||
      std::memcmp(status->marker, "QX7STAT ", sizeof status->marker) != 0) {
    return QX7_TEXT_BAD_STATE;
  }
  std::string file;
  if (!messageFile || !*messageFile || !ReadMessageFile(messageFile, file)) return QX7_TEXT_NO_MESSAGE_FILE;
  std::string message;
  if (!FindMessage(file, status->code, message)) return QX7_TEXT_NO_MESSAGE;
  std::string text = Wrap(MessageId(status->code) + " " + Expand(message, Arguments(*status)), lineWidth);
  LONG rc = Deliver(text, buffer, size);
  return rc == QX7_TEXT_OK ? static_cast<SHORT>(text.size()) : static_cast<SHORT>(rc);
}
