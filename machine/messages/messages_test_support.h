// Test support of the message library: loading a built library and reading the lists of
// numbers kept in testdata/.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "messages/qx7imsg.h"
#include "test_machine.h"
#include "win32/base.h"
#include "win32/process.h"
#include "win32/kernel/runtime.h"

namespace qx7::messages::testing {

// A message library loaded the way the setup loads it: a bare machine is booted whose
// CD-ROM drive D: holds a copy of the built library, LoadLibraryA loads it from there and
// GetProcAddress finds QX7IGetMsg. The machine stays booted while the object lives.
class LoadedMessageLibrary {
 public:
  explicit LoadedMessageLibrary(const char* dllPath) {
    std::string name = std::filesystem::path(dllPath).filename().string();
    machine::MachineConfig config;
    machine::DriveConfig c;
    c.hostFolder = "drives/C";
    machine::DriveConfig d;
    d.letter = 'D';
    d.kind = machine::DriveKind::kCdrom;
    d.hostFolder = "drives/D";
    config.drives = {c, d};
    qx7::testing::WriteBareImage(image_.path(), config);
    std::filesystem::copy_file(dllPath, image_.path() + "/drives/D/" + name);
    machine::Machine::Boot(image_.path());
    module_ = LoadLibraryA(("D:\\" + name).c_str());
    if (!module_) {
      ADD_FAILURE() << "LoadLibraryA D:\\" << name << ": error " << GetLastError();
      return;
    }
    // Through the generic function type, as a caller of GetProcAddress must.
    getMsg_ = reinterpret_cast<QX7IGetMsgProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "QX7IGetMsg")));
    if (!getMsg_) ADD_FAILURE() << name << " does not export QX7IGetMsg";
  }
  ~LoadedMessageLibrary() {
    if (module_) FreeLibrary(module_);
    machine::Machine::Shutdown();
  }
  LoadedMessageLibrary(const LoadedMessageLibrary&) = delete;
  LoadedMessageLibrary& operator=(const LoadedMessageLibrary&) = delete;

  QX7IGetMsgProc getMsg() const { return getMsg_; }

 private:
  qx7::testing::TempDir image_;
  HMODULE module_ = nullptr;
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
