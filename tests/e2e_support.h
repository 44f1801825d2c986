// Helpers the end-to-end tests share: where the build is, quoting for the shell, reading a
// host file of an image.
#pragma once

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "image/host_file.h"
#include "image/image_create.h"

namespace qx7::e2e {

// The build folder: QX7_BUILD_DIR (set by ctest), else the folder above this test's bin/.
inline std::string BuildDir() {
  if (const char* d = std::getenv("QX7_BUILD_DIR"); d && *d) return d;
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  std::string bin = exe.substr(0, exe.find_last_of('/'));
  return bin.substr(0, bin.find_last_of('/'));
}

// s as one word of a sh command line.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The whole host file, "" when it cannot be read.
inline std::string Read(const std::string& path) {
  std::string text;
  machine::ReadHostFile(path, text);
  return text;
}

// The image an install test starts from: os, logged on as the administrator QX7ADMIN (the
// product takes names of at most eight characters), the built medium in D:, the fast clock
// and the image's system programs.
inline machine::CreateOptions InstallImageOptions(machine::OsVersion os = machine::OsVersion::kNt40) {
  machine::CreateOptions options;
  options.os = os;
  options.userName = "QX7ADMIN";
  options.mediumHostDir = BuildDir() + "/medium";
  options.fastClock = true;
  options.systemProgramsDir = BuildDir() + "/bin/system";
  return options;
}

}  // namespace qx7::e2e
