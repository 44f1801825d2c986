#include "setup/base/messages.h"

#include "setup/base/install_log.h"
#include "setup/base/message_library.h"
#include "toolkit/dialogs.h"

namespace qx7::setup {

namespace {

// One call of the library with MessageLength reset to 256 first.
int CallLibrary(SetupRun& run, std::string& out, uint32_t number, const char* a0, const char* a1) {
  run.state.MessageLength = 256;
  char buffer[256] = "";
  const char* args[5] = {a0, a0 ? a1 : nullptr, nullptr, nullptr, nullptr};  // filled from the first
  unsigned long length = run.state.MessageLength;  // in: the buffer's size
  int code = GetLibraryMessage(run, number, buffer, &length, args);
  if (code == 0) out.assign(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
  run.state.MessageLength = static_cast<uint32_t>(length);
  return code;
}

}  // namespace

int FetchMessageOnly(SetupRun& run, std::string& out, uint32_t number, const char* a0, const char* a1) {
  return CallLibrary(run, out, number, a0, a1);
}

FetchResult FetchMessageInto(SetupRun& run, std::string& out, uint32_t number, const char* a0, const char* a1) {
  FetchResult result;
  int code = CallLibrary(run, out, number, a0, a1);
  if (code == 0) {
    result.produced = true;
    return result;
  }
  std::string numberText = std::to_string(static_cast<int32_t>(number));
  std::string codeText = std::to_string(code);
  if (CallLibrary(run, out, kFallbackMessage, numberText.c_str(), codeText.c_str()) == 0) {
    result.produced = true;
    result.fallback = true;
  }
  return result;
}

FetchResult FetchMessage(SetupRun& run, uint32_t number, const char* a0, const char* a1) {
  return FetchMessageInto(run, run.state.MessageText, number, a0, a1);
}

void LogMessage(SetupRun& run, uint32_t number, const char* a0, const char* a1) {
  if (FetchMessage(run, number, a0, a1).produced) WriteLogLine(run, run.state.MessageText);
}

void ReportMessage(SetupRun& run, uint32_t number, const char* a0, const char* a1, bool error) {
  FetchResult r = FetchMessage(run, number, a0, a1);
  if (!r.produced) return;
  InstallState& s = run.state;
  if (!r.fallback && !s.Silent) {
    DoMsgBox(s.MessageText.c_str(), error ? s.ErrorCaption.c_str() : s.InfoCaption.c_str(),
             static_cast<int>(error ? s.ErrorStyle : s.InfoStyle));
  }
  WriteLogLine(run, s.MessageText);
}

}  // namespace qx7::setup
