// qx7machine run DIR WINPATH [ARGS...] and qx7machine restart DIR
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "image/machine_config.h"
#include "win32/base.h"
#include "win32/kernel/restart_operations.h"
#include "win32/kernel/runtime.h"
#include "win32/process.h"

namespace qx7::tools {

namespace {

// A word of a Windows command line: quoted when it holds a blank or is empty, with the
// quotes inside escaped as the C runtime's parser expects.
std::string CommandWord(const std::string& w) {
  if (!w.empty() && w.find_first_of(" \t\"") == std::string::npos) return w;
  std::string out = "\"";
  // Counts backslashes not yet written, because how many are needed depends on the character that
  // follows them.
  size_t backslashes = 0;
  for (char c : w) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Before a quote each backslash is doubled and one more escapes the quote: one backslash and a
    // quote become three backslashes and a quote.
    if (c == '"') out.append(backslashes * 2 + 1, '\\');
    else out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string StartError(DWORD e) {
  switch (e) {
    case ERROR_FILE_NOT_FOUND: return "the program does not exist (error 2)";
    case ERROR_PATH_NOT_FOUND: return "its folder does not exist (error 3)";
    case ERROR_ACCESS_DENIED: return "access denied (error 5)";
    case ERROR_BAD_EXE_FORMAT: return "not a program of this machine (error 193, ERROR_BAD_EXE_FORMAT)";
    default: return "error " + std::to_string(e);
  }
}

}  // namespace

int RunCommand(const Args& args) {
  if (args.size() < 2) throw UsageError("run needs the image folder and the program's Windows path");
  // Only the folder is checked for a leading dash; words after the program's path are its own and
  // go through untouched.
  if (args[0].size() > 1 && args[0][0] == '-') throw UsageError("unknown option '" + args[0] + "'");
  ImageSession session(args[0]);
  std::string commandLine = CommandWord(args[1]);
  for (size_t i = 2; i < args.size(); ++i) commandLine += " " + CommandWord(args[i]);
  // CreateProcessA takes a writable, null-terminated buffer, so the string is copied.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // With no application name the program is taken from the first word of the command line, so a
  // path with blanks depends on the quotes from CommandWord.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup,
                      &info))
    throw CommandError("cannot start " + args[1] + ": " + StartError(GetLastError()));
  if (WaitForSingleObject(info.hProcess, INFINITE) != WAIT_OBJECT_0)
    throw CommandError("cannot wait for " + args[1] + ": error " + std::to_string(GetLastError()));
  // Read only after the wait; a process still running would give STILL_ACTIVE instead.
  DWORD code = 0;
  if (!GetExitCodeProcess(info.hProcess, &code))
    throw CommandError("cannot read the exit code of " + args[1] + ": error " + std::to_string(GetLastError()));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // Closed before printing, so a failed save is reported in place of the exit code.
  session.Close();
  std::printf("exit code %lu (0x%08lX)\n", static_cast<unsigned long>(code), static_cast<unsigned long>(code));
  return kExitOk;
}

}  // namespace qx7::tools

// qx7machine restart DIR
namespace qx7::tools {

int RestartCommand(const Args& args) {
  if (args.size() != 1) throw UsageError("restart needs the image folder alone");
  if (args[0].size() > 1 && args[0][0] == '-') throw UsageError("unknown option '" + args[0] + "'");
  const std::string& dir = args[0];
  std::vector<std::string> done;
  size_t freed = 0;
  {
    ImageSession session(dir);
    // The start finds no program running: the files machine.ini holds open are free.
    machine::MachineConfig& config = machine::Machine::Current().mutableConfig();
    freed = config.lockedFiles.size();
    config.lockedFiles.clear();
    done = machine::RunRestartOperations();
    session.Close();
  }
  if (freed) {
    machine::MachineConfig onDisk = machine::ReadMachineConfig(dir);
    onDisk.lockedFiles.clear();
    machine::WriteMachineConfig(dir, onDisk);
    std::printf("%zu locked file%s freed: no program runs after the restart\n", freed, freed == 1 ? "" : "s");
  }
  for (const std::string& line : done) std::printf("%s\n", line.c_str());
  std::printf("%zu pending file operation(s) carried out\n", done.size());
  return kExitOk;
}

}  // namespace qx7::tools
