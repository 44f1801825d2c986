/*
 * Keeps the process's single front end in one slot and translates between message box styles,
 * answers and their names. CurrentFrontEnd fills the slot on first demand from the QX7_DIALOGS
 * setting through MakeFrontEnd, while SetFrontEnd puts a ready one there instead. After a reset
 * the next demand reads the setting again.
 */
#include "dialogs/front_end.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "image/host_file.h"
#include "script_front_end.h"
#include "tui_front_end.h"
#include "win32/process.h"
#include "win32/kernel/runtime.h"

namespace qx7::dialogs {

namespace {

std::unique_ptr<FrontEnd>& Slot() {
  static std::unique_ptr<FrontEnd> slot;
  return slot;
}

// The front end belongs to the booted machine's process: it goes when the machine shuts
// down (the text UI gives the terminal back then), so the next machine starts afresh.
// Order 45: after the toolkit (50) lets go of its dialogs, before the modules (40) unload.
machine::SubsystemRegistrar g_hooks({"dialog front end", 45, nullptr, nullptr, [] { ResetFrontEnd(); }});

struct AnswerName {
  int id;
  const char* name;
};
constexpr AnswerName kAnswerNames[] = {
    {kIdOk, "IDOK"},       {kIdCancel, "IDCANCEL"}, {kIdAbort, "IDABORT"}, {kIdRetry, "IDRETRY"},
    {kIdIgnore, "IDIGNORE"}, {kIdYes, "IDYES"},     {kIdNo, "IDNO"},
};

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<int> MessageBoxButtons(unsigned style) {
  switch (style & kMbTypeMask) {
    case 1: return {kIdOk, kIdCancel};
    case 2: return {kIdAbort, kIdRetry, kIdIgnore};
    case 3: return {kIdYes, kIdNo, kIdCancel};
    case 4: return {kIdYes, kIdNo};
    case 5: return {kIdRetry, kIdCancel};
    default: return {kIdOk};
  }
}

// The default button's index sits eight bits up: style 0x104 has type 4 (Yes, No) and index 1, so
// the answer is kIdNo. An index past the last button falls back to the first.
int DefaultMessageBoxAnswer(unsigned style) {
  std::vector<int> buttons = MessageBoxButtons(style);
  size_t index = (style & kMbDefaultMask) >> 8;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

const char* MessageBoxAnswerName(int answer) {
  for (const auto& a : kAnswerNames)
    if (a.id == answer) return a.name;
  return "ID?";
}

// Skipping two characters drops the "ID", so "yes" and "IDYES" both give kIdYes in any case. An
// unknown name gives 0.
int ParseMessageBoxAnswer(const std::string& name) {
  std::string upper = Upper(name);
  for (const auto& a : kAnswerNames)
    if (upper == a.name || upper == a.name + 2) return a.id;
  return 0;
}

// Throws on any setting it cannot use, so a caller gets a working front end or an exception.
std::unique_ptr<FrontEnd> MakeFrontEnd(const std::string& setting) {
  if (setting == "tui") return MakeTextUi();
  const std::string prefix = "script:";
  if (setting.compare(0, prefix.size(), prefix) == 0) {
    std::string script = setting.substr(prefix.size());
    std::string transcript;
    const std::string key = ",transcript=";
    // The last occurrence splits the setting, so "a.dlg,transcript=b.txt" gives script a.dlg and
    // transcript b.txt, and an earlier ",transcript=" stays part of the script's path.
    size_t at = script.rfind(key);
    if (at != std::string::npos) {
      transcript = script.substr(at + key.size());
      script.resize(at);
      if (transcript.empty()) throw std::invalid_argument("QX7_DIALOGS names an empty transcript file");
    }
    if (script.empty()) throw std::invalid_argument("QX7_DIALOGS=script: needs the script's host path");
    if (transcript.empty()) transcript = DefaultTranscriptPath(script);
    std::string text;
    if (!machine::ReadHostFile(script, text)) throw std::runtime_error("cannot read the dialog script " + script);
    return std::make_unique<ScriptFrontEnd>(ParseDialogScript(text, script), transcript);
  }
  throw std::invalid_argument("QX7_DIALOGS must be 'tui' or 'script:FILE[,transcript=FILE]', not '" + setting + "'");
}

// An unset or empty variable means the text UI. A failure is printed and ends the process with an
// exit code that tells a missing terminal from a bad setting.
FrontEnd& CurrentFrontEnd() {
  auto& slot = Slot();
  if (!slot) {
    const char* env = std::getenv("QX7_DIALOGS");
    std::string setting = env && *env ? env : "tui";
    try {
      slot = MakeFrontEnd(setting);
    } catch (const NoTerminalError& e) {
      std::fprintf(stderr, "qx7 dialogs: %s\n", e.what());
      ExitProcess(kExitNoTerminal);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qx7 dialogs: %s\n", e.what());
      ExitProcess(kExitBadFrontEnd);
    }
  }
  return *slot;
}

// Returns null when no front end exists yet; unlike CurrentFrontEnd it does not create one.
FrontEnd* ActiveFrontEnd() { return Slot().get(); }

void SetFrontEnd(std::unique_ptr<FrontEnd> frontEnd) { Slot() = std::move(frontEnd); }

void ResetFrontEnd() { Slot().reset(); }

}  // namespace qx7::dialogs
