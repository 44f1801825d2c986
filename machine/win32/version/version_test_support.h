// Files with version resources for the version library's tests, written straight into the
// image's host folders.
#pragma once

#include <fstream>
#include <string>

#include "win32/version/version_resource.h"

namespace qx7::testing {

// A file's bytes: a marker, filler, and (unless version is null) a trailing version resource.
inline std::string VersionedFile(const std::string& marker, const char* version,
                                 machine::verres::VersionInfo* custom = nullptr, size_t size = 4096) {
  std::string bytes = marker + std::string(size > marker.size() ? size - marker.size() : 0, '.');
  if (!version) return bytes;
  machine::verres::FileVersion v;
  machine::verres::ParseDottedVersion(version, v);
  machine::verres::VersionInfo info = machine::verres::ProductVersionInfo("qx7util.dll", v, "QX7 utilities");
  if (custom) {
    custom->file = v;
    custom->product = v;
    if (custom->strings.empty()) custom->strings = info.strings;
    info = *custom;
  }
  return machine::verres::WithTrailingResource(bytes, machine::verres::BuildVersionInfo(info));
}

inline void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qx7::testing
