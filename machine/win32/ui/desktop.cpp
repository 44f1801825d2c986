/*
 * Passes text windows between processes as files in the machine's state folder. PostDesktopWindow
 * writes a file whose name sorts by time; TakeDesktopWindow reads the first name in order, removes
 * the file and returns its window. An environment variable gates posting, while taking asks only
 * for a booted machine.
 */
#include "win32/ui/desktop.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <vector>

#include "image/host_file.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine {

namespace {

constexpr const char* kDesktopVariable = "QX7_DESKTOP";
constexpr std::string_view kWindowSuffix = ".window";

std::string DesktopFolder() { return Machine::Current().imageDir() + "/state/desktop"; }

// The windows waiting, oldest first (their names start with the time they were posted).
std::vector<std::string> WaitingWindows(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  // A folder that cannot be opened, such as one no window was ever posted to, counts as empty.
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() > kWindowSuffix.size() && name.substr(name.size() - kWindowSuffix.size()) == kWindowSuffix)
      names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool DesktopShown() {
  const char* value = std::getenv(kDesktopVariable);
  // A variable that is set but empty counts as not shown.
  return value && *value;
}

void SetDesktopShown(bool shown) {
  if (!shown) {
    ::unsetenv(kDesktopVariable);
    return;
  }
  ::setenv(kDesktopVariable, "tui", 1);
  if (!Machine::IsBooted()) return;
  // Windows already waiting are lost here, so this has to run before the programs that post are
  // started.
  std::string folder = DesktopFolder();
  for (const auto& name : WaitingWindows(folder)) Host().unlink((folder + "/" + name).c_str());
}

bool PostDesktopWindow(const DesktopWindow& window) {
  if (!DesktopShown() || !Machine::IsBooted()) return false;
  std::string folder = DesktopFolder();
  MakeHostDirs(folder);
  static unsigned posted = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char name[96];
  // Zero padding makes name order equal time order. The process id and the counter keep names
  // apart when two posts share a time.
  std::snprintf(name, sizeof name, "%012lld%09ld-%d-%06u", static_cast<long long>(now.tv_sec), now.tv_nsec,
                static_cast<int>(::getpid()), ++posted);
  // The title is the first line; the text follows whole.
  WriteHostFileAtomic(folder + "/" + name + std::string(kWindowSuffix), window.title + "\n" + window.text);
  return true;
}

std::optional<DesktopWindow> TakeDesktopWindow() {
  if (!Machine::IsBooted()) return std::nullopt;
  std::string folder = DesktopFolder();
  for (const auto& name : WaitingWindows(folder)) {
    std::string path = folder + "/" + name;
    std::string data;
    bool read = ReadHostFile(path, data);
    // Taken means gone: a window that cannot be removed would come back at every look.
    if (Host().unlink(path.c_str()) != 0 || !read) continue;
    size_t eol = data.find('\n');
    DesktopWindow window;
    // Without a line feed the whole data becomes the title and the text stays empty.
    window.title = data.substr(0, eol);
    if (eol != std::string::npos) window.text = data.substr(eol + 1);
    return window;
  }
  return std::nullopt;
}

}  // namespace qx7::machine
