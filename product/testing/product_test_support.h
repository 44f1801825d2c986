// The fixture of the product's tests: a fresh machine image per test with the product's
// built programs and libraries placed where the setup puts them (C:\ZEDEDI\BIN and
// C:\ZEDEDI\INSTALL), a way to run a program and read its exit code, and readers of the
// registry. The built files come from the build (QX7_BUILD_DIR, set by ctest).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "image/host_file.h"
#include "image/machine_config.h"
#include "test_machine.h"
#include "win32/win32.h"

namespace qx7::product::testing {

inline std::string BuildDir() {
  const char* dir = std::getenv("QX7_BUILD_DIR");
  return dir ? dir : "";
}

class ProductImageTest : public qx7::testing::ImageMachineTest {
 protected:
  // The product directory of the tests, as the setup hands it over (short form, no backslash).
  static constexpr const char* kProductDir = "C:\\ZEDEDI";

  // Creates and boots the image; false (and the test skipped) without a build to take the
  // programs from.
  bool BootWithProgram(const std::string& built, const std::string& relative) {
    if (BuildDir().empty()) return false;
    BootMachine();
    Install(built, relative);
    return true;
  }

  // Copies a built file into drive C (relative is a host path below the drive's folder).
  void Install(const std::string& built, const std::string& relative) {
    namespace fs = std::filesystem;
    fs::path to = HostC(relative);
    fs::create_directories(to.parent_path());
    fs::copy_file(BuildDir() + "/" + built, to, fs::copy_options::overwrite_existing);
  }

  // Writes a host file below drive C, making its folders.
  void WriteC(const std::string& relative, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(HostC(relative)).parent_path());
    std::string data = text;
    machine::WriteHostFileAtomic(HostC(relative), data);
  }

  std::string ReadC(const std::string& relative) {
    std::string text;
    machine::ReadHostFile(HostC(relative), text);
    return text;
  }

  // Changes machine.ini for the programs started from now on (fault rules, locked files);
  // the test's own process keeps the machine it booted.
  void ConfigureChildren(const std::function<void(machine::MachineConfig&)>& change) {
    machine::MachineConfig config = machine::ReadMachineConfig(dir_.path());
    change(config);
    machine::WriteMachineConfig(dir_.path(), config);
  }

  bool ExistsC(const std::string& relative) { return std::filesystem::exists(HostC(relative)); }

  // Starts commandLine in directory (null: the test's own) through CreateProcessA, as the
  // setup starts the product's programs, and waits for it; its exit code, or a failure.
  DWORD Run(const std::string& commandLine, const char* directory = nullptr) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | NORMAL_PRIORITY_CLASS,
                        nullptr, directory, &si, &pi)) {
      ADD_FAILURE() << "CreateProcessA(" << commandLine << ") failed with " << GetLastError();
      return 0xFFFFFFFF;
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  // Copies a host file to a path below drive C: (slashes, e.g. "ZEDEDI/BIN/qx7app.dll").
  void Place(const std::string& hostFile, const std::string& relative) {
    std::filesystem::path to = HostC(relative);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(hostFile, to, std::filesystem::copy_options::overwrite_existing);
  }

  // An export of module through the generic function type, as callers of GetProcAddress do.
  template <class F>
  static F Export(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
  }
};

// A registry value as text (REG_SZ) or number (REG_DWORD); nullopt-like "" / -1 when absent.
inline std::string RegText(const std::string& key, const std::string& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return "(no key)";
  char data[512] = {};
  DWORD size = sizeof data - 1, type = 0;
  LONG rc = RegQueryValueExA(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS) return "(no value)";
  if (type != REG_SZ) return "(type " + std::to_string(type) + ")";
  return data;
}

inline long long RegNumber(const std::string& key, const std::string& name) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return -1;
  DWORD data = 0, size = sizeof data, type = 0;
  LONG rc = RegQueryValueExA(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  RegCloseKey(handle);
  if (rc != ERROR_SUCCESS || type != REG_DWORD) return -1;
  return data;
}

inline bool RegKeyExists(const std::string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

inline bool KeyExists(const std::string& key) { return RegKeyExists(key); }

}  // namespace qx7::product::testing
