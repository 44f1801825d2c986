// Shared pieces of the product's tests: a fresh image with the product's files copied into
// its install directory C:\ZEDEDI, and the built files' host paths.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/win32.h"

namespace qx7::product::testing {

// A booted fresh image (Windows NT 4.0 unless a test changes options_ before Boot()).
class ProductImageTest : public qx7::testing::ImageMachineTest {
 protected:
  // Copies a host file to a path below drive C: (slashes, e.g. "ZEDEDI/BIN/qx7app.dll").
  void Place(const std::string& hostFile, const std::string& relative) {
    std::filesystem::path to = HostC(relative);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(hostFile, to, std::filesystem::copy_options::overwrite_existing);
  }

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

  bool ExistsC(const std::string& relative) { return std::filesystem::exists(HostC(relative)); }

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

}  // namespace qx7::product::testing
