// Version resources: the VS_VERSIONINFO tree as Windows lays it out (a root holding
// VS_FIXEDFILEINFO, then StringFileInfo with one string table per language and code page,
// and VarFileInfo\Translation), and where a file of this machine keeps it.
//
// Files of the machine are not PE images, so a version resource sits in a trailing block:
// the VS_VERSIONINFO bytes, padded to a multiple of 4, then a 16-byte locator as the file's
// last bytes (offset of the block from the file's start, its length, both 32-bit little
// endian, then the 8 bytes "QX7VINFO"). Built programs and libraries (ELF files) carry it the
// same way, after everything the loader maps; docs/programs.md describes the layout.
//
// This file is plain format code with no machine behind it: the medium generator writes
// resources with it, the version library reads them with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qx7::machine::verres {

constexpr uint32_t kFixedSignature = 0xFEEF04BD;
constexpr uint32_t kFixedStructVersion = 0x00010000;
constexpr size_t kFixedInfoSize = 52;  // VS_FIXEDFILEINFO: 13 DWORDs
constexpr size_t kLocatorSize = 16;
constexpr char kLocatorTag[8] = {'Q', 'X', '7', 'V', 'I', 'N', 'F', 'O'};

// dwFileOS and dwFileType values (VOS_NT_WINDOWS32, VFT_*, VFT2_DRV_SYSTEM).
constexpr uint32_t kOsNtWindows32 = 0x00040004;
constexpr uint32_t kTypeUnknown = 0;
constexpr uint32_t kTypeApp = 1;
constexpr uint32_t kTypeDll = 2;
constexpr uint32_t kTypeDrv = 3;
constexpr uint32_t kSubtypeDrvSystem = 7;

// US English with the Windows Latin 1 code page: "040904E4".
constexpr uint16_t kLanguageUsEnglish = 0x0409;
constexpr uint16_t kCodePageLatin1 = 1252;

// A version of four 16-bit parts, major first.
struct FileVersion {
  uint16_t part[4] = {0, 0, 0, 0};
  uint32_t Ms() const { return (uint32_t{part[0]} << 16) | part[1]; }
  uint32_t Ls() const { return (uint32_t{part[2]} << 16) | part[3]; }
  static FileVersion FromMsLs(uint32_t ms, uint32_t ls);
  bool operator==(const FileVersion&) const = default;
};
// 1 to 4 dotted decimal parts of at most 65535 ("2.11" is 2.11.0.0); false otherwise.
bool ParseDottedVersion(std::string_view text, FileVersion& out);
// "2.1.2.117": always four parts.
std::string DottedVersion(const FileVersion& v);
// -1, 0 or 1 as a is older than, the same as or newer than b.
int CompareVersions(const FileVersion& a, const FileVersion& b);

struct VersionInfo {
  FileVersion file;
  FileVersion product;
  uint32_t fileFlags = 0;
  uint32_t fileOs = kOsNtWindows32;
  uint32_t fileType = kTypeUnknown;
  uint32_t fileSubtype = 0;
  uint16_t language = kLanguageUsEnglish;
  uint16_t codePage = kCodePageLatin1;
  // Names and values of the string table, in order (printable ASCII).
  std::vector<std::pair<std::string, std::string>> strings;
};

// The values of VS_FIXEDFILEINFO that the version library compares.
struct FixedInfo {
  FileVersion file;
  FileVersion product;
  uint32_t fileFlags = 0;
  uint32_t fileOs = 0;
  uint32_t fileType = 0;
  uint32_t fileSubtype = 0;
};

// The version resource of a file of this product: file and product version alike, the type
// from the file name's extension (.EXE an application, .DLL a library, .SYS and .DRV a
// system driver), and the strings CompanyName, FileDescription, FileVersion, InternalName,
// LegalCopyright, OriginalFilename, ProductName and ProductVersion.
VersionInfo ProductVersionInfo(std::string_view fileName, const FileVersion& version,
                               std::string_view description);

// The VS_VERSIONINFO bytes of info. Throws std::invalid_argument for a string that is not
// printable ASCII or a tree too big for 16-bit lengths.
std::string BuildVersionInfo(const VersionInfo& info);

// The trailing block for resource (padded to 4) placed at offset of a file.
std::string TrailingBlock(std::string_view resource, uint64_t offset);
// Where the trailing block of a file of fileSize bytes lies, from its last kLocatorSize
// bytes: false when there is no locator or it points outside the file.
bool ReadLocator(std::string_view tail, uint64_t fileSize, uint64_t& offset, uint32_t& length);
// The file's bytes with resource as their trailing block, replacing one already there.
std::string WithTrailingResource(std::string bytes, std::string_view resource);
// Writes the trailing block over the last bytes of bytes, keeping its size; false when the
// block would reach into the first keep bytes.
bool EmbedTrailingResource(std::string& bytes, std::string_view resource, size_t keep);

// ---- reading a VS_VERSIONINFO tree ------------------------------------------------------
// A node of the tree: header (wLength, wValueLength, wType), key, value, children. Offsets
// are from the start of the block.
struct Node {
  size_t offset = 0;
  size_t end = 0;           // offset + wLength
  uint16_t valueLength = 0; // bytes for binary values, characters for text values
  uint16_t type = 0;        // 0 binary, 1 text
  std::u16string key;
  size_t valueOffset = 0;
  size_t valueBytes = 0;    // bytes of the value within the node
  size_t childrenOffset = 0;
};

// Reads the node at offset, which must end by limit. False for a malformed node.
bool ReadNode(std::string_view block, size_t offset, size_t limit, Node& node);
// The children of a node that read well, in order.
std::vector<Node> Children(std::string_view block, const Node& parent);
// Checks that block starts with a VS_VERSIONINFO root (key "VS_VERSION_INFO" and a fixed
// part with its signature) and gives the root.
bool ReadRoot(std::string_view block, Node& root);
// The node a query path names: "\" the root, "\StringFileInfo\040904E4\FileVersion" ...
// Parts are separated by backslashes, compared without regard to ASCII case; empty parts
// are skipped.
bool FindNode(std::string_view block, std::string_view path, Node& node);
bool ReadFixedInfo(std::string_view block, FixedInfo& out);
// The first (language, code page) pair of VarFileInfo\Translation; false when there is none.
bool FirstTranslation(std::string_view block, uint16_t& language, uint16_t& codePage);
// A text value as UTF-16 without its terminating zero.
std::u16string TextValue(std::string_view block, const Node& node);

}  // namespace qx7::machine::verres
