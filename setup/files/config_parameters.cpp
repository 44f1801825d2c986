#include "setup/files/config_parameters.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "messages/qx7imsg.h"
#include "product/qx7_config.h"
#include "setup/base/install_log.h"
#include "setup/base/message_library.h"
#include "setup/base/messages.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kRefusedMessage = 0xC0000097;
constexpr uint32_t kWarningMessage = 0x40000098;
constexpr uint32_t kTooWideMessage = 0x40000209;

// The product's message file, found from the "bin" directory made current.
constexpr const char* kMessageFile = "qx7sql.mo";
constexpr SHORT kTextBufferSize = 1024;
constexpr SHORT kLineWidth = 80;

using InitProc = LONG(WINAPI*)(LONG);
using UpdateProc = LONG(WINAPI*)(SHORT, Qx7UpdateItem*, Qx7StatusBlock*);
using StateTextProc = LONG(WINAPI*)(LPSTR, SHORT, SHORT, const char*);
using MessageTextProc = SHORT(WINAPI*)(LPSTR, SHORT, SHORT, LPCSTR, const Qx7StatusBlock*);

// An export of module by name as the function type F; null when the module has none.
template <typename F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A decimal number as the C runtime reads one (blanks, a sign, digits, anything after
// ignored; no digits give 0), kept in 64 bits so that a field's bounds can be checked.
long long DecimalValue(const std::string& text) {
  // strtoll saturates at its own bounds, far beyond every field.
  return std::strtoll(text.c_str(), nullptr, 10);
}

int32_t Saturated32(long long v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

template <typename T>
std::string BytesOf(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The product's texts for a status block that is not success; empty where the product gives none.
struct ProductTexts {
  std::string message;
  std::string state;
};

class SystemLibrary {
 public:
  ~SystemLibrary() {
    if (module_) FreeLibrary(module_);
  }
  // Loads qx7sys.dll once, from the current directory the product's libraries share.
  bool Ready() {
    if (!module_) module_ = LoadLibraryA("qx7sys.dll");
    if (!module_) return false;
    stateText_ = Export<StateTextProc>(module_, "qx7GetStateText");
    messageText_ = Export<MessageTextProc>(module_, "qx7GetMessageText");
    return stateText_ && messageText_;
  }
  ProductTexts Texts(const Qx7StatusBlock& status) {
    ProductTexts texts;
    char buffer[kTextBufferSize] = "";
    if (stateText_(buffer, kTextBufferSize, kLineWidth, status.state) == 0) texts.state = buffer;
    buffer[0] = '\0';
    if (messageText_(buffer, kTextBufferSize, kLineWidth, kMessageFile, &status) > 0) texts.message = buffer;
    return texts;
  }

 private:
  HMODULE module_ = nullptr;
  StateTextProc stateText_ = nullptr;
  MessageTextProc messageText_ = nullptr;
};

// The product's texts come broken into lines; the log keeps one line per message, and the
// breaks fall at blanks, so they become blanks again.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Logs the product's outcome. With the product's texts the line outgrows the 256-byte
// message buffer, so the text is fetched again in a buffer of the size the library asks
// for; only a text the library cannot give at all becomes the fallback message.
void LogProductOutcome(SetupRun& run, uint32_t number, const std::string& code, const ProductTexts& texts) {
  const char* args[5] = {code.c_str(), texts.message.c_str(), texts.state.c_str(), nullptr, nullptr};
  std::string buffer(256, '\0');
  unsigned long length = buffer.size();
  int rc = GetLibraryMessage(run, number, buffer.data(), &length, args);
  if (rc == QX7IMSG_BUFFER_TOO_SMALL && length > buffer.size()) {
    buffer.assign(length, '\0');
    rc = GetLibraryMessage(run, number, buffer.data(), &length, args);
  }
  if (rc == 0) {
    WriteLogLine(run, buffer.substr(0, std::min<size_t>(length, buffer.size())).c_str());
    return;
  }
  LogMessageArgs(run, number, {args[0], args[1], args[2]});
}

}  // namespace

ConvertedValue ConvertParameterValue(const ConfigurationParameter& row) {
  ConvertedValue out;
  switch (row.parameterType) {
    case 1: {
      std::string buffer(row.length, '\0');
      std::memcpy(buffer.data(), row.value.data(), std::min<size_t>(row.value.size(), buffer.size()));
      out.bytes = buffer;
      break;
    }
    case 2:
    case 4: {
      long long v = DecimalValue(row.value);
      if (v < SHRT_MIN || v > SHRT_MAX) {
        out.ok = false;
        break;
      }
      out.bytes = BytesOf(static_cast<int16_t>(v));
      break;
    }
    case 6:
      out.bytes = BytesOf(static_cast<float>(std::atof(row.value.c_str())));
      break;
    default:  // 0, 3 and 5
      out.bytes = BytesOf(Saturated32(DecimalValue(row.value)));
      break;
  }
  return out;
}

void ApplyConfigParameters(SetupRun& run) {
  InstallState& s = run.state;
  char remembered[260] = "";
  GetCurrentDirectoryA(sizeof remembered, remembered);
  std::string bin = s.InstallDirectory + "bin";
  SetCurrentDirectoryA(bin.c_str());

  std::string library = s.InstallDirectory + "BIN\\qx7app.dll";
  HMODULE app = LoadLibraryA(library.c_str());
  UpdateProc update = nullptr;
  InitProc init = nullptr;
  if (app) {
    update = Export<UpdateProc>(app, "qx7UpdateSystemConfig");
    init = Export<InitProc>(app, "qx7InitApplicationEnvironment");
  }
  if (update && init) {
    init(1);
    SystemLibrary system;
    for (const ConfigurationParameter& row : run.configurationParameters) {
      if (row.value.empty() || (s.Windows95 && !row.windows95)) continue;
      ConvertedValue value = ConvertParameterValue(row);
      if (!value.ok) {
        LogMessageArgs(run, kTooWideMessage, {row.name.c_str(), row.value.c_str()});
        continue;
      }
      Qx7UpdateItem item{static_cast<WORD>(row.token), 0, value.bytes.data()};
      Qx7StatusBlock status{};
      if (update(1, &item, &status) != QX7_CALL_OK || status.code == QX7_CFG_OK) continue;
      if (!system.Ready()) continue;
      ProductTexts texts = system.Texts(status);
      LogProductOutcome(run, status.code < 0 ? kRefusedMessage : kWarningMessage, std::to_string(status.code),
                        {OneLine(texts.message), OneLine(texts.state)});
    }
  }
  if (app) FreeLibrary(app);
  SetCurrentDirectoryA(remembered);
}

}  // namespace qx7::setup
