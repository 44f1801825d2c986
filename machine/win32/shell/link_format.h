// The shell link file (.lnk) in its published binary form: the 76-byte header, an optional
// item-id list (skipped: this machine keeps no item ids), the LinkInfo with a VolumeID and the
// local base path, the StringData (description, relative path, working directory,
// arguments, icon location) and the extra data blocks up to the terminal block.
//
// Both directions are pure functions over bytes: no machine, no file, no global state. Text
// fields are ANSI strings of the code page given; StringData is written as UTF-16LE when
// `unicode` is set (what Windows NT writes) or in that code page otherwise (Windows 95).
// The reader refuses anything it cannot account for byte by byte (a cut file, a size field
// that does not fit, an offset past its structure) with a reason, and never reads outside
// the bytes it is given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qx7::machine::shell {

// LinkFlags bits.
constexpr uint32_t kHasLinkTargetIdList = 0x00000001;
constexpr uint32_t kHasLinkInfo = 0x00000002;
constexpr uint32_t kHasName = 0x00000004;
constexpr uint32_t kHasRelativePath = 0x00000008;
constexpr uint32_t kHasWorkingDir = 0x00000010;
constexpr uint32_t kHasArguments = 0x00000020;
constexpr uint32_t kHasIconLocation = 0x00000040;
constexpr uint32_t kIsUnicode = 0x00000080;

constexpr uint32_t kLinkHeaderSize = 0x4C;
// The show commands a link keeps; any other value reads as the first.
constexpr uint32_t kShowNormal = 1;
constexpr uint32_t kShowMaximized = 3;
constexpr uint32_t kShowMinNoActive = 7;

struct LinkData {
  uint32_t fileAttributes = 0;      // of the target when the link was saved
  uint64_t creationTime = 0;        // FILETIME ticks of the target
  uint64_t accessTime = 0;
  uint64_t writeTime = 0;
  uint32_t fileSize = 0;            // low 32 bits of the target's size
  int32_t iconIndex = 0;
  uint32_t showCommand = kShowNormal;
  uint16_t hotKey = 0;
  bool unicode = true;              // StringData in UTF-16LE

  bool hasLinkInfo = false;         // a LinkInfo with VolumeID and local base path
  uint32_t driveType = 0;           // DRIVE_FIXED ...
  uint32_t driveSerial = 0;
  std::string volumeLabel;
  std::string localBasePath;        // the target's absolute path ("C:\DIR\PROG.EXE")
  std::string commonPathSuffix;     // read back; the writer writes it empty

  // StringData; an empty text is not written (its flag stays clear).
  std::string description;
  std::string relativePath;
  std::string workingDirectory;
  std::string arguments;
  std::string iconLocation;
};

// The longest text a StringData entry can hold (its count is 16 bits).
constexpr size_t kMaxStringChars = 0xFFFF;

// The file's bytes. Texts longer than kMaxStringChars characters are cut to that length.
std::vector<uint8_t> WriteLink(const LinkData& link, unsigned codePage);

// Reads a link. Returns "" and fills out, or the reason the bytes are refused (out is then
// untouched).
std::string ReadLink(std::span<const uint8_t> bytes, unsigned codePage, LinkData& out);

// The target a loaded link names: the local base path joined with the common path suffix.
std::string LinkTarget(const LinkData& link);

}  // namespace qx7::machine::shell
