// The process subsystem for the machine's own code: what this process was started with, the
// Windows rules for finding a program or a library by name, and the handover between a
// parent and the child it starts (see program_entry.h for the child's side).
#pragma once

#include <sys/types.h>

#include <spawn.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/paths.h"
#include "win32/types.h"

namespace qx7::machine {

// What the process was started with. Set by the program entry after boot (or by a host
// program that boots a machine itself, or a test); reset at every boot.
struct ProcessStartup {
  std::string programPath;   // Windows path of the program ("C:\WINNT\NOTEPAD.EXE"), or ""
  std::string commandLine;   // the Windows command line, whole
};
void SetProcessStartup(const ProcessStartup& startup);
const ProcessStartup& CurrentProcessStartup();

// The directory of the program (without a trailing backslash), or "" when the program has
// no Windows path.
std::string ProgramDirectory();

// The Windows search order for a name without a directory: the program's directory, the
// current directory, the system directory, the Windows directory, then PATH's directories.
std::vector<std::string> SearchDirectories();

// Whether a name carries a directory ("\", "/" or a drive), so that it is used as given.
bool HasDirectory(std::string_view name);
// Whether the last component of a name has an extension.
bool HasExtension(std::string_view name);

// The first word of a command line as CreateProcessA reads it, and the candidates to try:
// a quoted word is the one candidate; an unquoted word with blanks after it gives one
// candidate per blank ("C:\Program", "C:\Program Files\X.exe", ...). ".exe" is appended to
// every candidate without an extension.
std::vector<std::string> ProgramCandidates(std::string_view commandLine);

// Finds a file by name: directly when the name has a directory, else in SearchDirectories().
// Returns ERROR_SUCCESS with the resolved file, or ERROR_FILE_NOT_FOUND /
// ERROR_PATH_NOT_FOUND (a directory of a name given with one does not exist) or a path
// error. Directories are never found.
DWORD FindImageFile(std::string_view name, ResolvedPath& found);

// ELF kinds of a host file, from its header.
enum class ElfKind { kNotElf, kExecutable, kSharedObject };
ElfKind ElfKindOfFile(const std::string& hostPath);

// The host calls of process creation and reaping, in one table so a test can fail them.
struct ProcessHostCalls {
  int (*spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
               const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
  pid_t (*waitpid)(pid_t pid, int* status, int options);
  int (*kill)(pid_t pid, int signal);
};
ProcessHostCalls& ProcessHost();
void ResetProcessHostCalls();

// The handover from parent to child. The parent sets these host environment variables for
// the child; the child's program entry reads and removes them.
inline constexpr const char* kMachineVariable = "QX7_MACHINE";         // the image's host folder
inline constexpr const char* kHandoverFdVariable = "QX7_HANDOVER_FD";  // fd of the handover data
inline constexpr const char* kExitFdVariable = "QX7_EXIT_FD";          // fd the exit code goes to
inline constexpr int kHandoverFd = 3;
inline constexpr int kExitFd = 4;

// The handover data: the program's Windows path, the command line, the current directory
// and the environment block. Encoded as NUL-separated fields behind a tag.
struct Handover {
  std::string programPath;
  std::string commandLine;
  std::string currentDirectory;
  std::string environmentBlock;   // "A=1\0B=2\0\0"
};
std::string EncodeHandover(const Handover& handover);
std::optional<Handover> DecodeHandover(std::string_view data);

// Joins host words into a Windows command line, quoting a word with blanks or quotes the way
// the C runtime of Windows splits them back.
std::string JoinCommandLine(const std::vector<std::string>& words);
// Splits a Windows command line into words as the C runtime of Windows does (quotes group,
// backslashes before a quote escape it).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// The command line after its first word (the program's name) and the blanks after it.
std::string_view ArgumentsOf(std::string_view commandLine);

}  // namespace qx7::machine
