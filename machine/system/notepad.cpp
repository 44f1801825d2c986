// notepad.exe of the image: records which file it was asked to show (its full Windows path,
// or "(untitled)") in IMAGE/state/notepad.log, shows the file in a window of the session's
// desktop when a text UI shows that desktop (the run's terminal belongs to the text UI, so
// notepad never draws on it itself), and exits with 0. Like the editor of Windows, it takes
// the rest of its command line as one file name, so a name with blanks needs no quotes, and
// a name without an extension that names no file is taken with ".txt"; "/p" (print) is
// accepted and recorded, and shows nothing.
#include <string>
#include <vector>

#include "image/paths.h"
#include "image/text_util.h"
#include "state_log.h"
#include "win32/process.h"
#include "win32/process/process_internal.h"
#include "win32/ui/desktop.h"
#include "win32/win32.h"

using namespace qx7::machine;

namespace {

// The editor of the time opened files of up to 64 KB; it shows no more of a larger one.
constexpr DWORD kMaxShown = 65535;

// Reads the start of a file of the image through the file system calls; false when it cannot
// be opened.
bool ReadShownText(const std::string& path, std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<char> buffer(kMaxShown);
  DWORD total = 0, n = 0;
  while (total < kMaxShown && ReadFile(file, buffer.data() + total, kMaxShown - total, &n, nullptr) && n > 0)
    total += n;
  CloseHandle(file);
  text.assign(buffer.data(), total);
  return true;
}

// Puts the file's window on the desktop, titled as the editor titles it.
void ShowOnDesktop(const std::string& path) {
  if (!DesktopShown()) return;
  DesktopWindow window;
  if (!ReadShownText(path, window.text)) return;
  size_t slash = path.find_last_of('\\');
  window.title = (slash == std::string::npos ? path : path.substr(slash + 1)) + " - Notepad";
  PostDesktopWindow(window);
}

}  // namespace

int ProgramMain(const char* commandLine) {
  std::string rest = Trim(ArgumentsOf(commandLine));
  std::string prefix;
  if (rest.size() >= 2 && (rest[0] == '/' || rest[0] == '-') && (rest[1] == 'p' || rest[1] == 'P') &&
      (rest.size() == 2 || rest[2] == ' ')) {
    prefix = "print ";
    rest = Trim(rest.substr(2));
  }
  if (rest.size() >= 2 && rest.front() == '"') {
    size_t close = rest.find('"', 1);
    rest = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  std::string shown = "(untitled)";
  if (!rest.empty()) {
    WinPath full;
    shown = MakeAbsolute(rest, full) == ERROR_SUCCESS ? full.Text() : rest;
    // As the editor of Windows does, a name without an extension that names no file is
    // opened as that name with ".txt" (the setup's "readme" is readme.txt on the medium).
    ResolvedPath plain, withTxt;
    if (!full.parts.empty() && full.parts.back().find('.') == std::string::npos &&
        !(ResolvePath(shown, plain) == ERROR_SUCCESS && plain.exists) &&
        ResolvePath(shown + ".txt", withTxt) == ERROR_SUCCESS && withTxt.exists)
      shown = withTxt.path.Text();
  }
  AppendStateLog("notepad", prefix + shown);
  if (prefix.empty() && !rest.empty()) ShowOnDesktop(shown);
  return 0;
}
