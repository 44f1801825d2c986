// What this process was started with (command line, program path), the Windows rules for
// finding programs and libraries by name, the ELF check of an image file, the handover
// encoding between parent and child, and the calls about the current process.
#include <elf.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "image/host_file.h"
#include "image/text_util.h"
#include "win32/kernel/environment.h"
#include "win32/files/file_system.h"
#include "win32/process.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

namespace {

// Holds the startup record of the process and works out, from it, the current directory and the
// environment, where programs and libraries are looked for. ProgramCandidates turns a command line
// into names, FindImageFile turns a name into a file, and ElfKindOfFile tells from the header
// whether a file is a program or a library. EncodeHandover and DecodeHandover are two ends of one
// byte format and must change together, as must JoinCommandLine and SplitCommandLine. Until the
// startup record is set, the command line is empty and the search has no program directory.
struct StartupState {
  std::mutex mutex;
  ProcessStartup startup;
};

StartupState& Startup() {
  static StartupState state;
  return state;
}

void ResetStartup() {
  auto& s = Startup();
  std::lock_guard lock(s.mutex);
  s.startup = ProcessStartup{};
}

SubsystemRegistrar g_startupHooks({"process startup", 40, ResetStartup, nullptr, ResetStartup});

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int RealSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
              const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  return ::posix_spawn(pid, path, actions, attributes, argv, envp);
}

ProcessHostCalls RealProcessCalls() { return {RealSpawn, ::waitpid, ::kill}; }

constexpr std::string_view kHandoverTag = "QX7H1";

#if defined(__x86_64__)
constexpr int kNativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kNativeMachine = EM_AARCH64;
#else
// A negative value turns the machine check in ElfKindOfFile off, so an unlisted host accepts
// 64-bit ELF files of any machine.
constexpr int kNativeMachine = -1;
#endif

}  // namespace

void SetProcessStartup(const ProcessStartup& startup) {
  auto& s = Startup();
  std::lock_guard lock(s.mutex);
  s.startup = startup;
}

const ProcessStartup& CurrentProcessStartup() { return Startup().startup; }

std::string ProgramDirectory() {
  const std::string& program = CurrentProcessStartup().programPath;
  size_t slash = program.find_last_of('\\');
  if (slash == std::string::npos) return "";
  std::string dir = program.substr(0, slash);
  // A program in a root, such as "C:\X.EXE", leaves "C:", which would mean the drive's current
  // directory; the backslash makes it the root.
  if (dir.size() == 2 && dir[1] == ':') dir += '\\';
  return dir;
}

// Built afresh for every call, so a change of directory or of PATH counts at the next search. A
// directory that occurs twice stays in twice, which cannot change which file is found first.
std::vector<std::string> SearchDirectories() {
  std::vector<std::string> dirs;
  std::string program = ProgramDirectory();
  if (!program.empty()) dirs.push_back(program);
  dirs.push_back(CurrentDirectory().Text());
  dirs.push_back(SystemDirectory());
  // NT also looks in the 16-bit system directory beneath the Windows directory.
  if (IsWindowsNt(Machine::Current().config().os)) dirs.push_back(WindowsDirectory() + "\\system");
  dirs.push_back(WindowsDirectory());
  if (auto path = GetEnvironmentValue("PATH")) {
    for (auto& entry : Split(*path, ';')) {
      std::string d = Trim(entry);
      // An entry may be quoted: "C:\A B" in quotes is searched as C:\A B. Empty entries, as
      // between two semicolons, are dropped.
      if (d.size() >= 2 && d.front() == '"' && d.back() == '"') d = d.substr(1, d.size() - 2);
      if (!d.empty()) dirs.push_back(d);
    }
  }
  return dirs;
}

bool HasDirectory(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

bool HasExtension(std::string_view name) {
  // The colon is a separator here too, so "C:x" is judged by "x" and "C:\V1.2\prog" by "prog".
  size_t start = name.find_last_of("\\/:");
  std::string_view last = start == std::string_view::npos ? name : name.substr(start + 1);
  return last.find('.') != std::string_view::npos;
}

std::vector<std::string> ProgramCandidates(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  std::vector<std::string> words;
  if (!line.empty() && line.front() == '"') {
    size_t close = line.find('"', 1);
    words.emplace_back(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    for (size_t i = 0; i < line.size(); ++i)
      if (IsBlank(line[i]) && i > 0 && !IsBlank(line[i - 1])) words.emplace_back(line.substr(0, i));
    size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1])) --end;
    // The whole line without its trailing blanks is the last candidate. With "prog a " the loop
    // has already added "prog a" at the trailing blank, and the length check keeps it from being
    // added twice.
    if (end > 0 && (words.empty() || words.back().size() != end)) words.emplace_back(line.substr(0, end));
  }
  for (auto& w : words)
    if (!w.empty() && !HasExtension(w)) w += ".exe";
  std::erase_if(words, [](const std::string& w) { return w.empty(); });
  return words;
}

// found is written on success alone. No extension is added here, so the caller passes the full
// file name.
DWORD FindImageFile(std::string_view name, ResolvedPath& found) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  if (HasDirectory(name)) {
    ResolvedPath r;
    DWORD err = ResolvePath(name, r);
    if (err != ERROR_SUCCESS) return err;
    if (r.exists && !r.isDirectory) {
      found = std::move(r);
      return ERROR_SUCCESS;
    }
    return r.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  }
  for (const auto& dir : SearchDirectories()) {
    std::string candidate = dir;
    if (candidate.empty() || candidate.back() != '\\') candidate += '\\';
    candidate += name;
    ResolvedPath r;
    // A directory that cannot be resolved, such as a bad PATH entry, is passed over so the later
    // ones still get their turn; a name with a directory returns that error instead.
    if (ResolvePath(candidate, r) != ERROR_SUCCESS) continue;
    if (r.exists && !r.isDirectory) {
      found = std::move(r);
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

ElfKind ElfKindOfFile(const std::string& hostPath) {
  int fd = Host().open(hostPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return ElfKind::kNotElf;
  ElfKind kind = ElfKind::kNotElf;
  Elf64_Ehdr header;
  // A short read counts as no ELF file, so no field of a partly filled header is looked at.
  if (Host().pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
      (kNativeMachine < 0 || header.e_machine == kNativeMachine)) {
    if (header.e_type == ET_EXEC) {
      kind = ElfKind::kExecutable;
    } else if (header.e_type == ET_DYN) {
      // A position-independent program is ET_DYN too; it is the one that names an interpreter.
      kind = ElfKind::kSharedObject;
      for (unsigned i = 0; i < header.e_phnum && i < 256; ++i) {
        Elf64_Phdr ph;
        // Entries are spaced by the size the header states, widened to 64 bits before multiplying.
        // A size smaller than the struct or a failed read ends the scan and leaves the file a
        // shared object.
        off_t at = static_cast<off_t>(header.e_phoff + i * static_cast<uint64_t>(header.e_phentsize));
        if (header.e_phentsize < sizeof ph ||
            Host().pread(fd, &ph, sizeof ph, at) != static_cast<ssize_t>(sizeof ph))
          break;
        if (ph.p_type == PT_INTERP) {
          kind = ElfKind::kExecutable;
          break;
        }
      }
    }
  }
  Host().close(fd);
  return kind;
}

ProcessHostCalls& ProcessHost() {
  static ProcessHostCalls calls = RealProcessCalls();
  return calls;
}

void ResetProcessHostCalls() { ProcessHost() = RealProcessCalls(); }

// The environment block goes last because it holds NULs itself; the three fields before it must
// not, or decoding would cut them short and shift the rest.
std::string EncodeHandover(const Handover& h) {
  std::string out(kHandoverTag);
  for (const std::string* field : {&h.programPath, &h.commandLine, &h.currentDirectory}) {
    out += '\0';
    out += *field;
  }
  out += '\0';
  out += h.environmentBlock;
  return out;
}

std::optional<Handover> DecodeHandover(std::string_view data) {
  std::string* fields[3];
  Handover h;
  fields[0] = &h.programPath;
  fields[1] = &h.commandLine;
  fields[2] = &h.currentDirectory;
  size_t at = data.find('\0');
  if (at == std::string_view::npos || data.substr(0, at) != kHandoverTag) return std::nullopt;
  // Each field must be closed by a NUL, so data cut inside the first three gives nullopt; what
  // follows the third NUL is the block, taken as it is.
  for (auto* field : fields) {
    size_t end = data.find('\0', at + 1);
    if (end == std::string_view::npos) return std::nullopt;
    *field = data.substr(at + 1, end - at - 1);
    at = end;
  }
  h.environmentBlock = data.substr(at + 1);
  return h;
}

std::string JoinCommandLine(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (i) out += ' ';
    if (!w.empty() && w.find_first_of(" \t\"") == std::string::npos) {
      out += w;
      continue;
    }
    if (i == 0) {
      // The program's name is read without escapes (and cannot hold a quote).
      out += '"' + w + '"';
      continue;
    }
    out += '"';
    size_t backslashes = 0;
    for (char c : w) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are literal unless a quote follows them; then each is doubled.
      out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
      backslashes = 0;
      out += c;
    }
    out.append(backslashes * 2, '\\');
    out += '"';
  }
  return out;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return words;
  // The program name: up to the closing quote, or to the first blank; no escapes.
  std::string first;
  if (line[i] == '"') {
    size_t close = line.find('"', i + 1);
    first = line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) first += line[i++];
  words.push_back(first);
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        // Half of the backslashes are kept, and an odd one left over escapes the quote: three give
        // one backslash and a literal quote, two give one backslash and a quote that opens or
        // closes.
        word.append(backslashes / 2, '\\');
        if (backslashes % 2) {
          word += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';  // "" inside quotes is a quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(backslashes, '\\');
        if (i < line.size() && (quoted || !IsBlank(line[i]))) word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Steps over the first word by the same rule as SplitCommandLine and returns the rest unsplit,
// quotes included. The result is a view into the caller's text and lasts no longer than that.
std::string_view ArgumentsOf(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    size_t close = line.find('"', i + 1);
    i = close == std::string_view::npos ? line.size() : close + 1;
  }
  while (i < line.size() && !IsBlank(line[i])) ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return line.substr(i);
}

}  // namespace qx7::machine

using namespace qx7::machine;

extern "C" {

LPSTR WINAPI GetCommandLineA() {
  ApiCall call("GetCommandLineA");
  // The text lives as long as the machine; callers treat it as read-only.
  return call.Succeed(const_cast<LPSTR>(CurrentProcessStartup().commandLine.c_str()));
}

HANDLE WINAPI GetCurrentProcess() {
  ApiCall call("GetCurrentProcess");
  return call.Succeed(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
}

DWORD WINAPI GetCurrentProcessId() {
  ApiCall call("GetCurrentProcessId");
  return call.Succeed(static_cast<DWORD>(::getpid()));
}

HANDLE WINAPI GetCurrentThread() {
  ApiCall call("GetCurrentThread");
  return call.Succeed(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2)));
}

DWORD WINAPI GetCurrentThreadId() {
  ApiCall call("GetCurrentThreadId");
  return call.Succeed(static_cast<DWORD>(::gettid()));
}

void WINAPI ExitProcess(UINT exitCode) {
  {
    ApiCall call("ExitProcess", {{"exitCode", exitCode}});
    call.Succeed(exitCode);
  }
  // Unwinds the stack up to whoever catches ProcessExit, running destructors on the way; a handler
  // in between that catches everything would stop the exit.
  throw ProcessExit{exitCode};
}

}
