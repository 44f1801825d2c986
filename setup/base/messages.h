// Messages by number from the product's message library, with the fallback message
// 0x40000010 when a text cannot be had. *Report* shows the text (unless silent) and logs
// it; *log* only logs it. A failed fetch never stops the run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "setup/base/install_state.h"
#include "setup/base/message_ids.h"

namespace qx7::setup {


struct FetchResult {
  bool produced = false;   // a text (own or fallback) is in the buffer
  bool fallback = false;   // it is the fallback text
};

// Fetches number with up to two arguments into out (256-byte rule: at most 255 characters).
// On a library code c, fetches the fallback with the number and c as signed decimal texts.
FetchResult FetchMessageInto(SetupRun& run, std::string& out, uint32_t number, const char* a0 = nullptr,
                             const char* a1 = nullptr);
// One fetch without the fallback; returns the library's code (0: the text is in out).
int FetchMessageOnly(SetupRun& run, std::string& out, uint32_t number, const char* a0 = nullptr,
                     const char* a1 = nullptr);
// The same as FetchMessageInto into InstallState::MessageText.
FetchResult FetchMessage(SetupRun& run, uint32_t number, const char* a0 = nullptr, const char* a1 = nullptr);
// Fetches and writes any text produced to the log.
void LogMessage(SetupRun& run, uint32_t number, const char* a0 = nullptr, const char* a1 = nullptr);
// Fetches; shows the message's own text in a message box unless silent (error: the error
// caption and stop icon; else the information caption and icon); logs any text produced.
void ReportMessage(SetupRun& run, uint32_t number, const char* a0, const char* a1, bool error);
// Fetches number with up to five arguments (filled from the first) into out, with the
// fallback message when the library gives no text. MessageLength is left alone.
FetchResult FetchMessageArgs(SetupRun& run, std::string& out, uint32_t number,
                             std::initializer_list<const char*> args);
// Logs number with up to five arguments through a buffer of its own (MessageText is kept).
void LogMessageArgs(SetupRun& run, uint32_t number, std::initializer_list<const char*> args);
// "system error N: TEXT" for a Windows error code (the system's text without its final
// period and line end), or "system error N" when the system has no text for it.
std::string SystemErrorText(uint32_t code);

}  // namespace qx7::setup
