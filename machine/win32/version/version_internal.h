// The version library's shared pieces: reading a file's version resource through the
// machine's file calls (so the fault plan and the call log see every open and read), and
// the layout of the block GetFileVersionInfoA hands out.
//
// The block is the resource as the file holds it (UTF-16 texts), padded to a multiple of 4
// (A bytes), followed by A bytes of ANSI mirror: the tag "QX7A" and, at A plus the offset
// of each text value, that value in the machine's ANSI code page. VerQueryValueA returns
// pointers into the mirror for texts, so they live as long as the caller's block.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace qx7::machine::version {

constexpr char kMirrorTag[4] = {'Q', 'X', '7', 'A'};

// The VS_VERSIONINFO bytes of a file: ERROR_SUCCESS, the error of the open or read, or
// ERROR_RESOURCE_DATA_NOT_FOUND when the file carries no version resource.
DWORD ReadFileResource(const std::string& path, std::string& resource);

// Bytes of the block for a resource of length bytes: the resource padded, and its mirror.
size_t BlockSize(size_t length);

// How many names a temporary copy of VerInstallFileA can take in one directory.
constexpr unsigned kTemporaryNames = 0x10000;

// The name of VerInstallFileA's temporary copy of fileName: "VER", four hex digits, ".TMP".
// Probe 0 takes the digits from a hash of the upper-case name, each further probe the next
// number. The name is the same in every run, so that a copy a killed install left is found
// and taken away by the next install of that file; a random one would stay for good.
std::string TemporaryCopyName(std::string_view fileName, unsigned probe);

}  // namespace qx7::machine::version
