// Helpers of the message library's tests: loading a built library and reading the lists of
// numbers kept in testdata/.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "messages/qx7imsg.h"

namespace qx7::messages::testing {

// A message library loaded straight from the build tree with dlopen.
class LoadedMessageLibrary {
 public:
  explicit LoadedMessageLibrary(const char* path) {
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
      return;
    }
    getMsg_ = reinterpret_cast<QX7IGetMsgProc>(dlsym(handle_, "QX7IGetMsg"));
    if (!getMsg_) ADD_FAILURE() << path << " does not export QX7IGetMsg";
  }
  ~LoadedMessageLibrary() {
    if (handle_) dlclose(handle_);
  }
  LoadedMessageLibrary(const LoadedMessageLibrary&) = delete;
  LoadedMessageLibrary& operator=(const LoadedMessageLibrary&) = delete;

  QX7IGetMsgProc getMsg() const { return getMsg_; }

 private:
  void* handle_ = nullptr;
  QX7IGetMsgProc getMsg_ = nullptr;
};

// The numbers of a list file: one per line, decimal or 0x-hex; blank lines are skipped.
inline std::vector<uint32_t> ReadNumberList(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::vector<uint32_t> numbers;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    numbers.push_back(static_cast<uint32_t>(std::stoul(line, nullptr, 0)));
  }
  return numbers;
}

inline std::string Hex(uint32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", number);
  return text;
}

}  // namespace qx7::messages::testing
