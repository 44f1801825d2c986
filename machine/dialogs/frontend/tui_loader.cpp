// MakeTextUi and HoldTerminal of libqx7dialogs.so: they load the text UI's own library
// (tui_front_end.h) on first use and call into it.
#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

#include "tui_front_end.h"

namespace qx7::dialogs {

namespace {

struct TextUiLibrary {
  FrontEnd* (*make)() = nullptr;
  void (*hold)() = nullptr;
  std::string failure;  // why it could not be loaded, when make is null
};

// The folder of this library's own file, with its final '/'; empty when the loader cannot say.
std::string OwnFolder() {
  Dl_info info{};
  if (!::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Loaded once and kept for the life of the process: newt's exit and signal handlers live there.
const TextUiLibrary& Library() {
  static TextUiLibrary library;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    std::string path = OwnFolder() + "libqx7tui.so";
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
      const char* why = ::dlerror();
      library.failure = "cannot load the text UI (" + path + "): " + (why ? why : "unknown error");
      return;
    }
    library.make = reinterpret_cast<FrontEnd* (*)()>(::dlsym(handle, "Qx7TuiMakeTextUi"));
    library.hold = reinterpret_cast<void (*)()>(::dlsym(handle, "Qx7TuiHoldTerminal"));
    if (!library.make || !library.hold) {
      library.make = nullptr;
      library.hold = nullptr;
      library.failure = "the text UI library " + path + " lacks its entry points";
    }
  });
  return library;
}

}  // namespace

std::unique_ptr<FrontEnd> MakeTextUi() {
  const TextUiLibrary& library = Library();
  if (!library.make) throw std::runtime_error(library.failure);
  return std::unique_ptr<FrontEnd>(library.make());
}

void HoldTerminal() {
  const TextUiLibrary& library = Library();
  // Without the text UI there is nothing to hold the terminal for: its first screen fails
  // with the reason.
  if (library.hold) library.hold();
}

}  // namespace qx7::dialogs
