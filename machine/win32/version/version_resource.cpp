#include "win32/version/version_resource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace qx7::machine::verres {

namespace {

size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

uint16_t Get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

uint32_t Get32(std::string_view b, size_t at) { return Get16(b, at) | (uint32_t{Get16(b, at + 2)} << 16); }

void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v & 0xFFFF));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

void Append32(std::string& b, uint32_t v) {
  b.append(4, '\0');
  Put32(b, b.size() - 4, v);
}

void AppendText(std::string& b, std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E) throw std::invalid_argument("version text is not printable ASCII: " + std::string(text));
    b += c;
    b += '\0';
  }
  b.append(2, '\0');
}

void Pad4(std::string& b) { b.append(Align4(b.size()) - b.size(), '\0'); }

// One node: header, key, value and children, each part starting on a 32-bit boundary of the
// node (nodes themselves always start on one, so that is one of the block too).
std::string MakeNode(std::string_view key, uint16_t type, std::string_view value, uint16_t valueLength,
                     const std::vector<std::string>& children) {
  std::string out(6, '\0');
  AppendText(out, key);
  Pad4(out);
  out += value;
  for (const std::string& child : children) {
    Pad4(out);
    out += child;
  }
  if (out.size() > 0xFFFF) throw std::invalid_argument("version resource too large");
  Put16(out, 0, static_cast<uint16_t>(out.size()));
  Put16(out, 2, valueLength);
  Put16(out, 4, type);
  return out;
}

std::string TextNode(std::string_view key, std::string_view value) {
  std::string v;
  AppendText(v, value);
  return MakeNode(key, 1, v, static_cast<uint16_t>(value.size() + 1), {});
}

bool KeyEquals(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char16_t b = static_cast<unsigned char>(name[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<char16_t>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char16_t>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

std::string Extension(std::string_view name) {
  size_t slash = name.find_last_of("\\/");
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(name.substr(dot + 1));
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

}  // namespace

FileVersion FileVersion::FromMsLs(uint32_t ms, uint32_t ls) {
  FileVersion v;
  v.part[0] = static_cast<uint16_t>(ms >> 16);
  v.part[1] = static_cast<uint16_t>(ms & 0xFFFF);
  v.part[2] = static_cast<uint16_t>(ls >> 16);
  v.part[3] = static_cast<uint16_t>(ls & 0xFFFF);
  return v;
}

bool ParseDottedVersion(std::string_view text, FileVersion& out) {
  FileVersion v;
  size_t start = 0;
  for (int i = 0;; ++i) {
    if (i == 4) return false;
    size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 5) return false;
    uint32_t n = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + static_cast<uint32_t>(c - '0');
    }
    if (n > 0xFFFF) return false;
    v.part[i] = static_cast<uint16_t>(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  out = v;
  return true;
}

std::string DottedVersion(const FileVersion& v) {
  return std::to_string(v.part[0]) + "." + std::to_string(v.part[1]) + "." + std::to_string(v.part[2]) + "." +
         std::to_string(v.part[3]);
}

int CompareVersions(const FileVersion& a, const FileVersion& b) {
  for (int i = 0; i < 4; ++i)
    if (a.part[i] != b.part[i]) return a.part[i] < b.part[i] ? -1 : 1;
  return 0;
}

VersionInfo ProductVersionInfo(std::string_view fileName, const FileVersion& version, std::string_view description) {
  size_t slash = fileName.find_last_of("\\/");
  std::string base(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
  VersionInfo info;
  info.file = version;
  info.product = version;
  std::string ext = Extension(base);
  if (ext == "EXE") {
    info.fileType = kTypeApp;
  } else if (ext == "DLL") {
    info.fileType = kTypeDll;
  } else if (ext == "SYS" || ext == "DRV") {
    info.fileType = kTypeDrv;
    info.fileSubtype = kSubtypeDrvSystem;
  }
  std::string dotted = DottedVersion(version);
  info.strings = {
      {"CompanyName", "ZOR Corporation"},
      {"FileDescription", description.empty() ? base : std::string(description)},
      {"FileVersion", dotted},
      {"InternalName", base},
      {"LegalCopyright", "(C) ZOR Corporation 1996. All rights reserved."},
      {"OriginalFilename", base},
      {"ProductName", "QX7"},
      {"ProductVersion", dotted},
  };
  return info;
}

std::string BuildVersionInfo(const VersionInfo& info) {
  std::string fixed;
  Append32(fixed, kFixedSignature);
  Append32(fixed, kFixedStructVersion);
  Append32(fixed, info.file.Ms());
  Append32(fixed, info.file.Ls());
  Append32(fixed, info.product.Ms());
  Append32(fixed, info.product.Ls());
  Append32(fixed, 0x3F);  // dwFileFlagsMask: the VS_FF_ bits that mean something
  Append32(fixed, info.fileFlags);
  Append32(fixed, info.fileOs);
  Append32(fixed, info.fileType);
  Append32(fixed, info.fileSubtype);
  Append32(fixed, 0);  // dwFileDateMS, dwFileDateLS: no date, as most files have
  Append32(fixed, 0);

  char tableKey[9];
  std::snprintf(tableKey, sizeof tableKey, "%04X%04X", info.language, info.codePage);
  std::vector<std::string> strings;
  for (const auto& [name, value] : info.strings) strings.push_back(TextNode(name, value));
  std::string table = MakeNode(tableKey, 1, {}, 0, strings);
  std::string stringInfo = MakeNode("StringFileInfo", 1, {}, 0, {table});

  std::string translation;
  Append32(translation, uint32_t{info.language} | (uint32_t{info.codePage} << 16));
  std::string var = MakeNode("Translation", 0, translation, 4, {});
  std::string varInfo = MakeNode("VarFileInfo", 1, {}, 0, {var});

  return MakeNode("VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(kFixedInfoSize), {stringInfo, varInfo});
}

std::string TrailingBlock(std::string_view resource, uint64_t offset) {
  std::string block(resource);
  Pad4(block);
  std::string locator(kLocatorSize, '\0');
  Put32(locator, 0, static_cast<uint32_t>(offset));
  Put32(locator, 4, static_cast<uint32_t>(resource.size()));
  std::memcpy(locator.data() + 8, kLocatorTag, sizeof kLocatorTag);
  return block + locator;
}

bool ReadLocator(std::string_view tail, uint64_t fileSize, uint64_t& offset, uint32_t& length) {
  if (tail.size() != kLocatorSize || fileSize < kLocatorSize) return false;
  if (std::memcmp(tail.data() + 8, kLocatorTag, sizeof kLocatorTag) != 0) return false;
  uint64_t at = Get32(tail, 0);
  uint32_t size = Get32(tail, 4);
  if (size == 0 || at + size > fileSize - kLocatorSize) return false;
  offset = at;
  length = size;
  return true;
}

std::string WithTrailingResource(std::string bytes, std::string_view resource) {
  uint64_t at = 0;
  uint32_t length = 0;
  if (bytes.size() >= kLocatorSize &&
      ReadLocator(std::string_view(bytes).substr(bytes.size() - kLocatorSize), bytes.size(), at, length))
    bytes.resize(at);
  size_t offset = bytes.size();
  return bytes + TrailingBlock(resource, offset);
}

bool EmbedTrailingResource(std::string& bytes, std::string_view resource, size_t keep) {
  size_t need = Align4(resource.size()) + kLocatorSize;
  if (bytes.size() < need || bytes.size() - need < keep) return false;
  size_t offset = (bytes.size() - need) & ~size_t{3};
  std::string block = TrailingBlock(resource, offset);
  // The block sits on a 32-bit boundary; bytes between it and the locator stay as they are.
  std::memcpy(bytes.data() + offset, block.data(), block.size() - kLocatorSize);
  std::memcpy(bytes.data() + bytes.size() - kLocatorSize, block.data() + block.size() - kLocatorSize, kLocatorSize);
  return true;
}

bool ReadNode(std::string_view block, size_t offset, size_t limit, Node& node) {
  limit = std::min(limit, block.size());
  if (offset + 6 > limit) return false;
  Node n;
  n.offset = offset;
  uint16_t length = Get16(block, offset);
  n.valueLength = Get16(block, offset + 2);
  n.type = Get16(block, offset + 4);
  if (length < 6 || offset + length > limit) return false;
  n.end = offset + length;
  size_t at = offset + 6;
  for (;;) {
    if (at + 2 > n.end) return false;
    char16_t c = Get16(block, at);
    at += 2;
    if (c == 0) break;
    n.key += c;
  }
  at = offset + Align4(at - offset);
  n.valueOffset = std::min(at, n.end);
  size_t bytes = n.type == 1 ? size_t{n.valueLength} * 2 : n.valueLength;
  if (n.valueOffset + bytes > n.end) return false;
  n.valueBytes = bytes;
  n.childrenOffset = std::min(n.valueOffset + Align4(bytes), n.end);
  node = std::move(n);
  return true;
}

std::vector<Node> Children(std::string_view block, const Node& parent) {
  std::vector<Node> out;
  size_t at = parent.childrenOffset;
  while (at + 6 <= parent.end) {
    Node child;
    if (!ReadNode(block, at, parent.end, child)) break;
    at = parent.offset + Align4(child.end - parent.offset);
    out.push_back(std::move(child));
  }
  return out;
}

bool ReadRoot(std::string_view block, Node& root) {
  Node n;
  if (!ReadNode(block, 0, block.size(), n)) return false;
  if (!KeyEquals(n.key, "VS_VERSION_INFO") || n.type != 0 || n.valueBytes < kFixedInfoSize) return false;
  if (Get32(block, n.valueOffset) != kFixedSignature) return false;
  root = std::move(n);
  return true;
}

bool FindNode(std::string_view block, std::string_view path, Node& node) {
  Node current;
  if (!ReadRoot(block, current)) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t stop = path.find('\\', start);
    std::string_view part = path.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    if (!part.empty()) {
      bool found = false;
      for (Node& child : Children(block, current)) {
        if (KeyEquals(child.key, part)) {
          current = std::move(child);
          found = true;
          break;
        }
      }
      if (!found) return false;
    }
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  node = std::move(current);
  return true;
}

bool ReadFixedInfo(std::string_view block, FixedInfo& out) {
  Node root;
  if (!ReadRoot(block, root)) return false;
  size_t v = root.valueOffset;
  FixedInfo info;
  info.file = FileVersion::FromMsLs(Get32(block, v + 8), Get32(block, v + 12));
  info.product = FileVersion::FromMsLs(Get32(block, v + 16), Get32(block, v + 20));
  info.fileFlags = Get32(block, v + 28) & Get32(block, v + 24);
  info.fileOs = Get32(block, v + 32);
  info.fileType = Get32(block, v + 36);
  info.fileSubtype = Get32(block, v + 40);
  out = info;
  return true;
}

bool FirstTranslation(std::string_view block, uint16_t& language, uint16_t& codePage) {
  Node var;
  if (!FindNode(block, "\\VarFileInfo\\Translation", var) || var.type != 0 || var.valueBytes < 4) return false;
  language = Get16(block, var.valueOffset);
  codePage = Get16(block, var.valueOffset + 2);
  return true;
}

std::u16string TextValue(std::string_view block, const Node& node) {
  std::u16string text;
  for (size_t at = node.valueOffset; at + 2 <= node.valueOffset + node.valueBytes; at += 2) {
    char16_t c = Get16(block, at);
    if (c == 0) break;
    text += c;
  }
  return text;
}

}  // namespace qx7::machine::verres
