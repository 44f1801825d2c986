/*
 * Turns a message number into text and sends it to a message box, the log or both. A fetch tries
 * the number once and, if the library returns a code, tries the fallback once with that number and
 * code. LogMessage and ReportMessage work through MessageText and MessageLength in the run's
 * state, so a call can overwrite the text of an earlier one. LogMessageArgs keeps to local buffers
 * instead.
 */
#include "setup/base/messages.h"

#include "setup/base/install_log.h"
#include "setup/base/message_library.h"
#include "toolkit/dialogs.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

// One call of the library with MessageLength reset to 256 first.
int CallLibrary(SetupRun& run, std::string& out, uint32_t number, const char* a0, const char* a1) {
  run.state.MessageLength = 256;
  char buffer[256] = "";
  const char* args[5] = {a0, a0 ? a1 : nullptr, nullptr, nullptr, nullptr};  // filled from the first
  unsigned long length = run.state.MessageLength;  // in: the buffer's size
  int code = GetLibraryMessage(run, number, buffer, &length, args);
  // The text is copied only after the library has returned, so a0 and a1 may point into out
  // itself. On a failure out keeps its old text. A reported length of 256 or more is cut to 255.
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
  // The cast makes numbers with the top bit set negative: 0xC000006B becomes "-1073741717".
  std::string numberText = std::to_string(static_cast<int32_t>(number));
  std::string codeText = std::to_string(code);
  if (CallLibrary(run, out, kFallbackMessage, numberText.c_str(), codeText.c_str()) == 0) {
    result.produced = true;
    result.fallback = true;
  }
  // If the fallback failed too, both flags are false and out is unchanged, so callers must test
  // produced before using the text.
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
  // A fallback text gets no message box, but it still reaches the log below.
  if (!r.fallback && !s.Silent) {
    DoMsgBox(s.MessageText.c_str(), error ? s.ErrorCaption.c_str() : s.InfoCaption.c_str(),
             static_cast<int>(error ? s.ErrorStyle : s.InfoStyle));
  }
  // A silent run shows no box, so its error texts, fallback texts included, are also collected
  // here.
  if (error && s.Silent) run.reportedErrors.push_back(s.MessageText);
  WriteLogLine(run, s.MessageText);
}

FetchResult FetchMessageArgs(SetupRun& run, std::string& out, uint32_t number,
                             std::initializer_list<const char*> args) {
  auto call = [&](uint32_t n, const char* const* given, size_t count) {
    const char* slots[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // Filling stops at the first null, so {"A", nullptr, "C"} passes only "A"; arguments past the
    // fifth are dropped.
    for (size_t i = 0; i < count && i < 5 && given[i]; ++i) slots[i] = given[i];
    char buffer[256] = "";
    unsigned long length = sizeof buffer;
    int code = GetLibraryMessage(run, n, buffer, &length, slots);
    if (code == 0) out.assign(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
    return code;
  };
  FetchResult result;
  int code = call(number, args.begin(), args.size());
  if (code == 0) {
    result.produced = true;
    return result;
  }
  // These strings must outlive the second call, which receives pointers into them.
  std::string numberText = std::to_string(static_cast<int32_t>(number));
  std::string codeText = std::to_string(code);
  const char* fallbackArgs[2] = {numberText.c_str(), codeText.c_str()};
  if (call(kFallbackMessage, fallbackArgs, 2) == 0) {
    result.produced = true;
    result.fallback = true;
  }
  return result;
}

void LogMessageArgs(SetupRun& run, uint32_t number, std::initializer_list<const char*> args) {
  std::string text;
  if (FetchMessageArgs(run, text, number, args).produced) WriteLogLine(run, text);
}

std::string SystemErrorText(uint32_t code) {
  char text[256] = "";
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0x400, text, sizeof text, nullptr);
  // FormatMessageA returns 0 when it has no text, which leaves out empty and selects the short
  // form below.
  std::string out(text, n < sizeof text ? n : 0);
  // System texts usually end in a period and a line end: "Access is denied.\r\n" for code 5 gives
  // "system error 5: Access is denied".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  std::string number = std::to_string(static_cast<int32_t>(code));
  return out.empty() ? "system error " + number : "system error " + number + ": " + out;
}

}  // namespace qx7::setup
