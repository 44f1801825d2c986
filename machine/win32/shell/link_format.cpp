#include "win32/shell/link_format.h"

#include <cstring>
#include <optional>

#include "win32/text/chars_internal.h"

namespace qx7::machine::shell {

namespace {

// {00021401-0000-0000-C000-000000000046} as it lies in the file (the first three fields
// little-endian).
constexpr uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

constexpr uint32_t kLinkInfoHeaderSize = 0x1C;
constexpr uint32_t kVolumeIdHeaderSize = 0x10;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint32_t kCommonNetworkRelativeLink = 0x2;

class Writer {
 public:
  void U16(uint16_t v) { for (int i = 0; i < 2; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void U32(uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void U64(uint64_t v) { for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i))); }
  void Bytes(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  void Cstr(const std::string& s) {
    Bytes(s.data(), s.size());
    out.push_back(0);
  }
  void PatchU32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  std::vector<uint8_t> out;
};

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : bytes(b) {}
  bool Has(size_t at, size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
  uint16_t U16(size_t at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
  uint32_t U32(size_t at) const {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
  }
  uint64_t U64(size_t at) const { return U32(at) | static_cast<uint64_t>(U32(at + 4)) << 32; }
  // A zero-terminated string inside [at, end); nullopt when no zero ends it there.
  std::optional<std::string> Cstr(size_t at, size_t end) const {
    if (end > bytes.size() || at >= end) return std::nullopt;
    const uint8_t* first = bytes.data() + at;
    const void* zero = std::memchr(first, 0, end - at);
    if (!zero) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(first), static_cast<const uint8_t*>(zero) - first);
  }
  std::span<const uint8_t> bytes;
};

std::u16string ToUtf16(unsigned codePage, const std::string& text) {
  std::u16string wide;
  DecodeCodePage(codePage, text, wide, false);
  return wide;
}

std::string FromUtf16(unsigned codePage, std::u16string_view wide) {
  return EncodeCodePage(codePage, wide, '?', true, nullptr);
}

uint32_t StoredShowCommand(uint32_t show) {
  return show == kShowMaximized || show == kShowMinNoActive ? show : kShowNormal;
}

}  // namespace

std::vector<uint8_t> WriteLink(const LinkData& link, unsigned codePage) {
  const std::string* texts[] = {&link.description, &link.relativePath, &link.workingDirectory, &link.arguments,
                                &link.iconLocation};
  const uint32_t textFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
  uint32_t flags = link.unicode ? kIsUnicode : 0;
  if (link.hasLinkInfo) flags |= kHasLinkInfo;
  for (size_t i = 0; i < 5; ++i)
    if (!texts[i]->empty()) flags |= textFlags[i];

  Writer w;
  w.U32(kLinkHeaderSize);
  w.Bytes(kLinkClsid, sizeof kLinkClsid);
  w.U32(flags);
  w.U32(link.fileAttributes);
  w.U64(link.creationTime);
  w.U64(link.accessTime);
  w.U64(link.writeTime);
  w.U32(link.fileSize);
  w.U32(static_cast<uint32_t>(link.iconIndex));
  w.U32(StoredShowCommand(link.showCommand));
  w.U16(link.hotKey);
  w.U16(0);
  w.U32(0);
  w.U32(0);

  if (link.hasLinkInfo) {
    size_t start = w.out.size();
    uint32_t volumeIdOffset = kLinkInfoHeaderSize;
    uint32_t volumeIdSize = kVolumeIdHeaderSize + static_cast<uint32_t>(link.volumeLabel.size() + 1);
    uint32_t basePathOffset = volumeIdOffset + volumeIdSize;
    uint32_t suffixOffset = basePathOffset + static_cast<uint32_t>(link.localBasePath.size() + 1);
    w.U32(0);  // LinkInfoSize, patched below
    w.U32(kLinkInfoHeaderSize);
    w.U32(kVolumeIdAndLocalBasePath);
    w.U32(volumeIdOffset);
    w.U32(basePathOffset);
    w.U32(0);  // no network share
    w.U32(suffixOffset);
    w.U32(volumeIdSize);
    w.U32(link.driveType);
    w.U32(link.driveSerial);
    w.U32(kVolumeIdHeaderSize);
    w.Cstr(link.volumeLabel);
    w.Cstr(link.localBasePath);
    w.Cstr(std::string());
    w.PatchU32(start, static_cast<uint32_t>(w.out.size() - start));
  }

  for (size_t i = 0; i < 5; ++i) {
    if (texts[i]->empty()) continue;
    if (link.unicode) {
      std::u16string wide = ToUtf16(codePage, *texts[i]);
      if (wide.size() > kMaxStringChars) wide.resize(kMaxStringChars);
      w.U16(static_cast<uint16_t>(wide.size()));
      for (char16_t c : wide) w.U16(static_cast<uint16_t>(c));
    } else {
      std::string text = texts[i]->substr(0, kMaxStringChars);
      w.U16(static_cast<uint16_t>(text.size()));
      w.Bytes(text.data(), text.size());
    }
  }
  w.U32(0);  // the terminal block
  return std::move(w.out);
}

std::string ReadLink(std::span<const uint8_t> bytes, unsigned codePage, LinkData& out) {
  Reader r(bytes);
  if (!r.Has(0, kLinkHeaderSize)) return "shorter than the link header";
  if (r.U32(0) != kLinkHeaderSize) return "header size is not 0x4C";
  if (std::memcmp(bytes.data() + 4, kLinkClsid, sizeof kLinkClsid) != 0) return "not the shell link class";
  LinkData link;
  uint32_t flags = r.U32(0x14);
  link.fileAttributes = r.U32(0x18);
  link.creationTime = r.U64(0x1C);
  link.accessTime = r.U64(0x24);
  link.writeTime = r.U64(0x2C);
  link.fileSize = r.U32(0x34);
  link.iconIndex = static_cast<int32_t>(r.U32(0x38));
  link.showCommand = StoredShowCommand(r.U32(0x3C));
  link.hotKey = r.U16(0x40);
  link.unicode = (flags & kIsUnicode) != 0;
  size_t at = kLinkHeaderSize;

  if (flags & kHasLinkTargetIdList) {
    if (!r.Has(at, 2)) return "item-id list size cut off";
    size_t size = r.U16(at);
    if (!r.Has(at + 2, size)) return "item-id list runs past the end";
    // The list is a run of items with 16-bit sizes ending in a zero one, all inside its size.
    size_t item = at + 2, end = at + 2 + size;
    for (;;) {
      if (item + 2 > end) return "item-id list has no terminal item";
      uint16_t itemSize = r.U16(item);
      if (itemSize == 0) break;
      if (itemSize < 2 || itemSize > end - item) return "item-id runs past its list";
      item += itemSize;
    }
    at = end;
  }

  if (flags & kHasLinkInfo) {
    if (!r.Has(at, kLinkInfoHeaderSize)) return "link info header cut off";
    uint32_t size = r.U32(at), headerSize = r.U32(at + 4), infoFlags = r.U32(at + 8);
    if (size < kLinkInfoHeaderSize || !r.Has(at, size)) return "link info size does not fit";
    if (headerSize < kLinkInfoHeaderSize || headerSize > size) return "link info header size does not fit";
    size_t end = at + size;
    uint32_t volumeIdOffset = r.U32(at + 12), basePathOffset = r.U32(at + 16);
    uint32_t networkOffset = r.U32(at + 20), suffixOffset = r.U32(at + 24);
    if (infoFlags & kVolumeIdAndLocalBasePath) {
      if (volumeIdOffset < headerSize || volumeIdOffset > size || size - volumeIdOffset < kVolumeIdHeaderSize)
        return "volume id offset past the link info";
      size_t vol = at + volumeIdOffset;
      uint32_t volSize = r.U32(vol), labelOffset = r.U32(vol + 12);
      if (volSize <= kVolumeIdHeaderSize || volSize > size - volumeIdOffset) return "volume id size does not fit";
      if (labelOffset < kVolumeIdHeaderSize || labelOffset >= volSize) return "volume label offset past the volume id";
      std::optional<std::string> label;
      if (labelOffset == kVolumeIdHeaderSize + 4) {
        // 0x14 says the label is UTF-16 at the offset in the VolumeID's fifth field.
        if (volSize < kVolumeIdHeaderSize + 4) return "volume id size does not fit";
        uint32_t wideOffset = r.U32(vol + kVolumeIdHeaderSize);
        if (wideOffset < kVolumeIdHeaderSize + 4 || wideOffset >= volSize) return "volume label offset past the volume id";
        std::u16string wide;
        size_t c = vol + wideOffset;
        for (; c + 1 < vol + volSize && r.U16(c) != 0; c += 2) wide.push_back(static_cast<char16_t>(r.U16(c)));
        if (c + 1 >= vol + volSize) return "volume label not terminated";
        label = FromUtf16(codePage, wide);
      } else {
        label = r.Cstr(vol + labelOffset, vol + volSize);
      }
      if (!label) return "volume label not terminated";
      if (basePathOffset < headerSize || basePathOffset >= size) return "local base path offset past the link info";
      auto base = r.Cstr(at + basePathOffset, end);
      if (!base) return "local base path not terminated";
      link.hasLinkInfo = true;
      link.driveType = r.U32(vol + 4);
      link.driveSerial = r.U32(vol + 8);
      link.volumeLabel = *label;
      link.localBasePath = *base;
    }
    if (infoFlags & kCommonNetworkRelativeLink) {
      if (networkOffset < headerSize || networkOffset > size || size - networkOffset < 4 ||
          r.U32(at + networkOffset) > size - networkOffset)
        return "network link past the link info";
    }
    if (suffixOffset < headerSize || suffixOffset >= size) return "common path suffix offset past the link info";
    auto suffix = r.Cstr(at + suffixOffset, end);
    if (!suffix) return "common path suffix not terminated";
    link.commonPathSuffix = *suffix;
    at = end;
  }

  std::string* texts[] = {&link.description, &link.relativePath, &link.workingDirectory, &link.arguments,
                          &link.iconLocation};
  const uint32_t textFlags[] = {kHasName, kHasRelativePath, kHasWorkingDir, kHasArguments, kHasIconLocation};
  for (size_t i = 0; i < 5; ++i) {
    if (!(flags & textFlags[i])) continue;
    if (!r.Has(at, 2)) return "string count cut off";
    size_t count = r.U16(at);
    size_t bytesOf = link.unicode ? count * 2 : count;
    if (!r.Has(at + 2, bytesOf)) return "string runs past the end";
    if (link.unicode) {
      std::u16string wide(count, u'\0');
      for (size_t c = 0; c < count; ++c) wide[c] = static_cast<char16_t>(r.U16(at + 2 + 2 * c));
      *texts[i] = FromUtf16(codePage, wide);
    } else {
      texts[i]->assign(reinterpret_cast<const char*>(bytes.data() + at + 2), count);
    }
    at += 2 + bytesOf;
  }

  // Extra data: blocks of at least 8 bytes (size and signature) up to a block of size < 4.
  for (;;) {
    if (!r.Has(at, 4)) return "no terminal block";
    uint32_t blockSize = r.U32(at);
    if (blockSize < 4) break;
    if (blockSize < 8 || !r.Has(at, blockSize)) return "extra data block does not fit";
    at += blockSize;
  }
  out = std::move(link);
  return "";
}

std::string LinkTarget(const LinkData& link) {
  if (link.commonPathSuffix.empty()) return link.localBasePath;
  if (link.localBasePath.empty() || link.localBasePath.back() == '\\') return link.localBasePath + link.commonPathSuffix;
  return link.localBasePath + "\\" + link.commonPathSuffix;
}

}  // namespace qx7::machine::shell
