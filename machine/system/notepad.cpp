// notepad.exe of the image: records which file it was asked to show (its full Windows path,
// or "(untitled)") in IMAGE/state/notepad.log and exits with 0. It never draws on the
// terminal. Like the editor of Windows, it takes the rest of its command line as one file
// name, so a name with blanks needs no quotes, and a name without an extension that names no
// file is taken with ".txt"; "/p" (print) is accepted and recorded.
#include <string>

#include "image/paths.h"
#include "image/text_util.h"
#include "state_log.h"
#include "win32/process.h"
#include "win32/process/process_internal.h"

using namespace qx7::machine;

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
  return 0;
}
