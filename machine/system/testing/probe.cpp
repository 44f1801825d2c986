// A program for the machine's process tests. Its command line is "probe VERB [ARGS]" (the
// verb is the first word that is one):
//   exit CODE      ExitProcess(CODE) (decimal or 0x hex)
//   return CODE    returns CODE from ProgramMain
//   sleep MS       sleeps MS milliseconds of real time, then returns 0
//   crash          dies by a host signal (SIGABRT) without reporting
//   write FILE N   writes N bytes into the Windows file FILE and returns 0
//   regquery KEY VALUE FILE  writes the REG_SZ VALUE of HKLM\KEY into FILE; returns the
//                  registry's code
//   loadstring ID FILE  writes string ID of its own string table into FILE; returns the
//                  LoadStringA result
//   report FILE    writes what it was started with into the Windows file FILE and returns 0:
//                  the command line, program path, current directory, the Windows
//                  environment, and from the host: QX7_FAULTS, QX7_CALL_LOG, its open fds
//                  and where its standard output goes
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "win32/win32.h"
#include "win32/process/process_internal.h"
#include "win32/string_table.h"

// The program's own string table, for LoadStringA on the program module.
const Qx7StringResource QX7_STRING_TABLE[] = {
    {7, "A string of the program"},
    {0, nullptr},
};

namespace {

void WriteText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ExitProcess(GetLastError());
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string OpenHostFds() {
  std::string fds;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return "?";
  int own = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
    if (!fds.empty()) fds += ',';
    fds += e->d_name;
  }
  ::closedir(dir);
  return fds;
}

std::string HostVariable(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "(unset)";
}

}  // namespace

int ProgramMain(const char* commandLine) {
  std::vector<std::string> words = qx7::machine::SplitCommandLine(commandLine);
  // An unquoted program name with blanks splits into several words: the verb is the first
  // word that is one.
  const std::vector<std::string> verbs = {"exit", "return", "sleep", "crash", "write", "regquery", "loadstring", "report"};
  while (words.size() > 1 && std::find(verbs.begin(), verbs.end(), words[1]) == verbs.end())
    words.erase(words.begin() + 1);
  std::string verb = words.size() > 1 ? words[1] : "";
  std::string arg = words.size() > 2 ? words[2] : "";
  UINT number = static_cast<UINT>(std::strtoul(arg.c_str(), nullptr, 0));
  if (verb == "exit") ExitProcess(number);
  if (verb == "return") return static_cast<int>(number);
  if (verb == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(number));
    return 0;
  }
  if (verb == "crash") ::raise(SIGABRT);
  if (verb == "write") {
    UINT size = static_cast<UINT>(std::strtoul(words.size() > 3 ? words[3].c_str() : "0", nullptr, 0));
    WriteText(arg, std::string(size, 'x'));
    return 0;
  }
  if (verb == "regquery" && words.size() > 4) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, arg.c_str(), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) return rc;
    char data[256] = {};
    DWORD size = sizeof data - 1, type = 0;
    rc = RegQueryValueExA(key, words[3].c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
    WriteText(words[4], data);
    return 0;
  }
  if (verb == "loadstring" && words.size() > 3) {
    char text[64];
    int n = LoadStringA(GetModuleHandleA(nullptr), number, text, sizeof text);
    WriteText(words[3], text);
    return n;
  }
  if (verb == "report") {
    std::string text = "cmdline=" + std::string(GetCommandLineA()) + "\n";
    char buf[MAX_PATH];
    GetModuleFileNameA(nullptr, buf, sizeof buf);
    text += "program=" + std::string(buf) + "\n";
    GetCurrentDirectoryA(sizeof buf, buf);
    text += "cwd=" + std::string(buf) + "\n";
    LPSTR block = GetEnvironmentStringsA();
    for (const char* p = block; *p; p += std::string(p).size() + 1) text += "env:" + std::string(p) + "\n";
    FreeEnvironmentStringsA(block);
    text += "host:QX7_FAULTS=" + HostVariable("QX7_FAULTS") + "\n";
    text += "host:QX7_CALL_LOG=" + HostVariable("QX7_CALL_LOG") + "\n";
    text += "host:QX7_MACHINE=" + HostVariable("QX7_MACHINE") + "\n";
    text += "host:fds=" + OpenHostFds() + "\n";
    char out[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/fd/1", out, sizeof out - 1);
    text += "host:stdout=" + std::string(n > 0 ? out : "?") + "\n";
    WriteText(arg, text);
    return 0;
  }
  return 99;
}
