// Contents of the generated payload files: the same bytes for the same file on every run
// and every machine, seeded by the file's path under the install directory.
#pragma once

#include <cstdint>
#include <string>

namespace qx7::mkmedium {

// Plausible text of exactly size bytes (lines ended by "\n"), in the style the file's
// extension suggests: C headers and sources, INI sections, HTML, SQL, prose.
std::string GenerateText(const std::string& target, uint64_t size);

// Data of exactly size bytes: a header fitting the extension (programs and libraries start
// with "MZ" and 62 zero bytes, icons with an icon directory, import libraries with an archive signature),
// then the marker "QX7FILE <target>" and, for a file with a version, "QX7VERSION=<v>",
// each ended by a zero byte, then pseudo-random bytes. None of it is an ELF file.
std::string GenerateData(const std::string& target, const std::string& version, uint64_t size);

}  // namespace qx7::mkmedium
