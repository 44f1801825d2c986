// notepad.exe of the image: records which file it was asked to show (its full Windows path,
// or "(untitled)") in IMAGE/state/notepad.log and exits with 0. It never draws on the
// terminal. Like the editor of Windows, it takes the rest of its command line as one file
// name, so a name with blanks needs no quotes; "/p" (print) is accepted and recorded.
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
  }
  AppendStateLog("notepad", prefix + shown);
  return 0;
}
