// qx7app.dll, the product's application library: it prepares an application's environment
// and changes the database manager configuration of the instance, which it keeps in the
// instance's text file QX7DBM.CFG (docs/product-libraries.md).
#include <string>
#include <vector>

#include "config_parameters.h"
#include "product/qx7_config.h"
#include "common/product_text.h"
#include "win32/win32.h"

namespace qx7::product {
namespace {

constexpr const char* kConfigFileName = "QX7DBM.CFG";
constexpr const char* kDefaultInstance = "QX7";
constexpr const char* kOrigin = "qx7app";

// Set by qx7InitApplicationEnvironment; the library keeps no other state between calls.
bool environmentPrepared = false;

std::string EnvironmentValue(const char* name) {
  char value[MAX_PATH];
  DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  if (length == 0 || length >= sizeof value) return "";
  return std::string(value, length);
}

// The product directory: QX7PATH, or else the folder above the BIN folder that holds this
// library (a process that did not get the product's environment still finds its own).
std::string ProductDirectory() {
  std::string path = EnvironmentValue("QX7PATH");
  if (!path.empty()) return path;
  char library[MAX_PATH];
  DWORD length = GetModuleFileNameA(GetModuleHandleA("qx7app.dll"), library, sizeof library);
  if (length == 0 || length >= sizeof library) return "";
  return FolderOf(FolderOf(std::string(library, length)));
}

// An instance is a folder directly under the product directory: a name that would reach
// anywhere else is no instance.
bool IsInstanceName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of("\\/:") == std::string::npos;
}

// Sets keyword's lines of the configuration text to value, or appends one line.
void SetLine(std::string& text, const std::string& keyword, const std::string& value) {
  std::string out;
  bool found = false;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    std::string_view line(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string trimmed = Trim(line);
    size_t eq = trimmed.find('=');
    bool comment = !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
    if (!comment && eq != std::string::npos && SameName(Trim(std::string_view(trimmed).substr(0, eq)), keyword)) {
      out += keyword + "=" + value + "\r\n";
      found = true;
    } else {
      out.append(text, at, next - at);
      if (end == std::string::npos) out += "\r\n";  // a last line without its line end
    }
    at = next;
  }
  if (!found) out += keyword + "=" + value + "\r\n";
  text = std::move(out);
}

Outcome Fail(LONG code, std::vector<std::string> arguments, LONG systemError = 0) {
  Outcome outcome;
  outcome.code = code;
  outcome.state = StateOf(code);
  outcome.arguments = std::move(arguments);
  outcome.systemError = systemError;
  return outcome;
}

// Checks every item, then writes all of them in one replacement of the file: a refused
// item leaves the file as it was.
Outcome Update(SHORT count, const Qx7UpdateItem* items) {
  Outcome last;
  std::vector<std::pair<std::string, std::string>> changes;
  for (SHORT i = 0; i < count; ++i) {
    const ParameterRow* row = FindParameter(items[i].token);
    if (!row) return Fail(QX7_CFG_UNKNOWN_PARAMETER, {std::to_string(items[i].token)});
    std::string stored;
    Outcome checked = CheckValue(*row, items[i].value, stored);
    if (checked.code < 0) return checked;
    if (checked.code > 0) last = checked;
    changes.emplace_back(row->keyword, stored);
  }

  std::string instance = EnvironmentValue("QX7INSTANCE");
  if (instance.empty()) instance = kDefaultInstance;
  std::string product = ProductDirectory();
  std::string folder = JoinPath(product, instance);
  if (product.empty() || !IsInstanceName(instance)) return Fail(QX7_CFG_NO_INSTANCE, {folder});
  DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return Fail(QX7_CFG_NO_INSTANCE, {folder});
  }

  std::string path = JoinPath(folder, kConfigFileName);
  std::string text;
  if (!ReadWholeFile(path, text)) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) {
      return Fail(QX7_CFG_READ_FAILED, {path, std::to_string(error)}, static_cast<LONG>(error));
    }
    text = "; Database manager configuration of the QX7 instance " + instance +
           ".\r\n; One parameter a line, KEYWORD=VALUE; a parameter not listed has its default value.\r\n";
  }
  for (const auto& [keyword, value] : changes) SetLine(text, keyword, value);
  if (!ReplaceWholeFile(path, text)) {
    DWORD error = GetLastError();
    return Fail(QX7_CFG_WRITE_FAILED, {path, std::to_string(error)}, static_cast<LONG>(error));
  }
  return last;
}

}  // namespace
}  // namespace qx7::product

// Prepares the library for an application of interface level 1, the only level there is.
extern "C" LONG WINAPI qx7InitApplicationEnvironment(LONG level) {
  if (level != 1) return QX7_CALL_BAD_LEVEL;
  qx7::product::environmentPrepared = true;
  return QX7_CALL_OK;
}

// Changes count parameters of the instance's configuration. Returns QX7_CALL_OK when the
// call was made, and then the status block holds its outcome; any other result leaves the
// status block untouched.
extern "C" LONG WINAPI qx7UpdateSystemConfig(SHORT count, Qx7UpdateItem* items, Qx7StatusBlock* status) {
  if (!qx7::product::environmentPrepared) return QX7_CALL_NOT_PREPARED;
  if (count < 1 || !items || !status) return QX7_CALL_BAD_ARGUMENT;
  qx7::product::Outcome outcome = qx7::product::Update(count, items);
  qx7::product::FillStatus(*status, outcome, qx7::product::kOrigin);
  return QX7_CALL_OK;
}
