// The regf file format as far as this registry writes it: the base block, hbins, nk cells
// with their class names, vk cells, value lists, lf subkey lists and one shared sk cell.
// Also the text conversions between the machine's ANSI code page and the file's UTF-16LE.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>

#include "win32/registry/hive_store.h"
#include "win32/registry.h"

namespace qx7::machine::reg {

namespace {

// Windows-1252's 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// AnsiToWide and WideToAnsi both read this, and name folding and the sizes stored in nk cells go
// through AnsiToWide. Names folded under one code page need not match names folded under another.
unsigned g_codePage = 1252;

std::string IconvName(unsigned cp) { return "CP" + std::to_string(cp); }

// Converts with iconv; a byte or unit it cannot convert becomes '?' (or its Latin-1 code).
std::string IconvConvert(const char* to, const char* from, const char* data, size_t size, size_t unit,
                         const char* fallback, size_t fallbackSize) {
  iconv_t cd = iconv_open(to, from);
  // A code page that iconv does not know gives empty text, not an error the caller could tell
  // apart.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string();
  std::string out;
  // The buffer is sized once, 28 bytes for an input of 3, and does not grow: on E2BIG the loop
  // stops and what was converted so far is returned.
  out.resize(size * 4 + 16);
  char* in = const_cast<char*>(data);
  size_t inLeft = size;
  char* o = out.data();
  size_t oLeft = out.size();
  while (inLeft > 0) {
    // iconv moves both pointers and lowers both counts as it goes, so after a failure in points at
    // the input it could not convert. Any other result means the whole input was consumed.
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) break;
    // Unconvertible input: emit the fallback and skip one unit.
    if (oLeft < fallbackSize) break;
    // The fallback is already in the target encoding: two bytes for UTF-16LE, one for an ANSI code
    // page.
    std::memcpy(o, fallback, fallbackSize);
    o += fallbackSize;
    oLeft -= fallbackSize;
    // unit is 1 for ANSI input and 2 for UTF-16. The min keeps inLeft from wrapping below zero
    // when an odd byte is left at the end.
    size_t skip = std::min(unit, inLeft);
    in += skip;
    inLeft -= skip;
  }
  iconv_close(cd);
  out.resize(out.size() - oLeft);
  return out;
}

// Maps one unit to its upper case and always to exactly one unit, so a folded name keeps its
// length. Whatever the ranges below do not cover comes back unchanged.
char16_t FoldUnit(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
  // Latin-1 letters lie 32 apart, 0xE9 to 0xC9. 0xF7 is the division sign and has no case; 0xFF
  // has its capital outside Latin-1 and gets its own line.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A: pairs upper/lower, with a shifted run 0x139..0x148 and 0x179..0x17E.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c % 2 == 0) ? static_cast<char16_t>(c - 1) : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c % 2 == 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // 0x3C2, the final sigma, is left out because 32 below it there is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  // This row of Cyrillic lies 80 from its capitals, not 32: 0x451 folds to 0x401.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 32);
  return c;
}

// A self-relative security descriptor: owner Administrators, group SYSTEM, no DACL (every
// access allowed), as a hive made by this machine needs one for its keys.
std::string SecurityDescriptor() {
  std::string sd(20, '\0');
  sd[0] = 1;                               // revision
  Put16(sd.data() + 2, 0x8000);            // SE_SELF_RELATIVE
  // The lengths are given because the bytes contain zeros, at which a plain literal would be cut.
  // They also fix the offsets below: the owner follows the 20-byte header, and the group comes 16
  // bytes later at 36.
  std::string owner("\x01\x02\x00\x00\x00\x00\x00\x05\x20\x00\x00\x00\x20\x02\x00\x00", 16);
  std::string group("\x01\x01\x00\x00\x00\x00\x00\x05\x12\x00\x00\x00", 12);
  Put32(sd.data() + 4, 20);
  Put32(sd.data() + 8, 36);
  return sd + owner + group;
}

// The result is in bytes, two for each UTF-16 unit, so "abc" gives 6, even where the name itself
// is stored with one byte per character.
uint32_t UnitsOf(std::string_view ansi) { return static_cast<uint32_t>(AnsiToWide(ansi).size() * 2); }

// The data bytes a value has in the file.
std::string FileData(const RegValue& v) {
  // Strings are converted whole, terminators and inner zeros included, so a multi-string of 5
  // bytes takes 10 in the file. Other types keep their bytes.
  if (!IsStringType(v.type)) return v.Data();
  return WideBytes(AnsiToWide(v.Data()));
}

// At least the size WriteRegf gives root (cells are rounded up, and a bin's tail that a big
// cell does not fit in stays free), so the image of a large hive is laid out in one
// allocation; pages of the reserve that are never written cost nothing.
size_t EstimateRegfSize(const RegKey& root) {
  size_t size = kBaseBlockSize + 2 * kBinAlign;
  std::function<void(const RegKey&)> add = [&](const RegKey& key) {
    // Names count double in case they are stored as UTF-16, and the constants leave room for the
    // fixed fields, the size field and rounding. Volatile keys are counted though they are not
    // written. The result is only a reservation: the arena still grows if it is too small.
    size += 0x60 + 2 * key.name.size() + 2 * key.keyClass.size() + 16 * key.Children().size() + 8 * key.Values().size();
    for (const auto& v : key.Values()) size += 0x30 + 2 * v.name.size() + (IsStringType(v.type) ? 2 : 1) * v.Data().size();
    for (const auto& [fold, child] : key.Children()) add(*child);
  };
  add(root);
  return size + size / 2;
}

}  // namespace

void SetRegistryCodePage(unsigned codePage) { g_codePage = codePage ? codePage : 1252; }

std::u16string AnsiToWide(std::string_view ansi) {
  std::u16string out;
  // Text of plain ASCII skips iconv whatever the code page is, which covers most key and value
  // names.
  bool plain = std::all_of(ansi.begin(), ansi.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (plain || g_codePage == 1252 || g_codePage == 28591) {
    out.reserve(ansi.size());
    for (char ch : ansi) {
      auto c = static_cast<unsigned char>(ch);
      // Only 0x80 to 0x9F differ between the two code pages handled here: under 1252 the byte 0x80
      // becomes 0x20AC, while 0xE9 stays 0x00E9 under both.
      out += (g_codePage == 1252 && c >= 0x80 && c < 0xA0) ? kCp1252High[c - 0x80] : static_cast<char16_t>(c);
    }
    return out;
  }
  std::string bytes = IconvConvert("UTF-16LE", IconvName(g_codePage).c_str(), ansi.data(), ansi.size(), 1, "?\0", 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  bool plain = std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c < 0x80; });
  if (plain) {
    out.resize(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) out[i] = static_cast<char>(wide[i]);
    return out;
  }
  if (g_codePage == 1252 || g_codePage == 28591) {
    for (char16_t c : wide) {
      // These units have the same number in both code pages. What is left is 0x80 to 0x9F and
      // everything from 0x100 up.
      if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
        out += static_cast<char>(c);
        continue;
      }
      char m = '?';
      if (g_codePage == 1252) {
        // Searches the table backwards: 0x20AC is entry 0 and gives 0x80. Entries that map to
        // themselves, such as 0x81, survive the trip in both directions, and a unit not in the
        // table stays '?'.
        for (int i = 0; i < 32; ++i)
          if (kCp1252High[i] == c) m = static_cast<char>(0x80 + i);
      } else if (c < 0x100) {
        m = static_cast<char>(c);
      }
      out += m;
    }
    return out;
  }
  std::string bytes = WideBytes(wide);
  return IconvConvert(IconvName(g_codePage).c_str(), "UTF-16LE", bytes.data(), bytes.size(), 2, "?", 1);
}

std::string WideToUtf8(std::u16string_view w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = w[i];
    // Joins a surrogate pair into one code point: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. A surrogate without its partner falls through and is written as three bytes of its
    // own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToWide(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    uint32_t c = b;
    size_t n = 1;
    if (b >= 0xF0 && i + 3 < s.size() + 0) {
      n = 4;
      c = b & 0x07;
    } else if (b >= 0xE0) {
      n = 3;
      c = b & 0x0F;
    } else if (b >= 0xC0) {
      n = 2;
      c = b & 0x1F;
    }
    // A sequence cut off by the end of the text becomes a single '?' and ends the conversion, so
    // the loop below stays inside s.
    if (i + n > s.size()) {
      out += u'?';
      break;
    }
    // Each following byte adds six bits: for C3 A9, c starts at 3 and becomes 0xC0 | 0x29 = 0xE9.
    for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      // The reverse of the joining in WideToUtf8: 0x1F600 leaves 0xF600, whose upper ten bits give
      // 0xD83D and lower ten 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// Gives a form for comparing names without regard to case, not one to show or store: "Zor" and
// "ZOR" fold to the same string.
std::u16string FoldName(std::string_view ansiName) {
  std::u16string w = AnsiToWide(ansiName);
  for (auto& c : w) c = FoldUnit(c);
  return w;
}

// Decides which data is converted between ANSI and UTF-16. FileData, WriteValueCells and the size
// estimate all ask here, so that they agree on the length a value has in the file.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

int64_t NowFileTime() {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // A file time counts steps of 100 ns from 1601 and the system clock counts from 1970; the
  // constant is the distance between the two in those steps.
  return ns / 100 + 116444736000000000LL;
}

uint32_t BaseBlockChecksum(const char* block) {
  uint32_t sum = 0;
  for (size_t i = 0; i < kBbChecksum; i += 4) sum ^= Get32(block + i);
  // The format does not use 0 or 0xFFFFFFFF as a checksum, so these two sums move to the value
  // next to them. CheckRegfHead compares against this same function.
  if (sum == 0) sum = 1;
  if (sum == 0xFFFFFFFFu) sum = 0xFFFFFFFEu;
  return sum;
}

// Has to come after every other change to the block, since changing any byte before the checksum
// field makes it stale.
void SealBaseBlock(char* block) { Put32(block + kBbChecksum, BaseBlockChecksum(block)); }

std::string WideBytes(std::u16string_view w) {
  std::string out(w.size() * 2, '\0');
  for (size_t i = 0; i < w.size(); ++i) Put16(out.data() + 2 * i, w[i]);
  return out;
}

std::string NameBytes(std::string_view ansi, bool* compressed) {
  std::u16string w = AnsiToWide(ansi);
  // The decision is made on the wide form: under 1252 the byte 0x80 becomes 0x20AC and forces two
  // bytes for every character of the name, while 0xE9 still fits in one. An empty name counts as
  // compressed.
  bool narrow = std::all_of(w.begin(), w.end(), [](char16_t c) { return c < 0x100; });
  *compressed = narrow;
  if (!narrow) return WideBytes(w);
  std::string out;
  for (char16_t c : w) out += static_cast<char>(c);
  return out;
}

// ---- the arena -------------------------------------------------------------------------

CellArena::CellArena(uint64_t start, size_t reserve) : start_(start) { data_.reserve(reserve); }

uint32_t CellArena::Alloc(size_t payload) {
  // Adds the 4-byte size field and rounds up to a multiple of 8: a payload of 20 takes 24 bytes,
  // one of 21 takes 32.
  size_t size = (payload + 4 + 7) & ~size_t{7};
  if (binSize_ == 0 || binUsed_ + size > binSize_) NewBin(size);
  size_t at = binStart_ + binUsed_;
  // The negative size marks the cell as used: 24 is stored as 0xFFFFFFE8.
  Put32(data_.data() + at, static_cast<uint32_t>(-static_cast<int32_t>(size)));
  binUsed_ += size;
  // Turns a position in the buffer into a cell offset. In a fresh file, where start_ is 4096, the
  // first cell lies just after the bin header and gets 0x20.
  return static_cast<uint32_t>(start_ + at - kBaseBlockSize);
}

// Undoes the arithmetic of Alloc and steps over the size field. The pointer holds only until the
// next Alloc, which may add a bin and move the buffer; callers therefore ask for it after their
// last allocation.
char* CellArena::DataOf(uint32_t cell) { return data_.data() + (cell + kBaseBlockSize - start_) + 4; }

// The caller keeps at plus the length within the payload it asked for; writing past that would run
// into the size field of the next cell.
void CellArena::Fill(uint32_t cell, size_t at, std::string_view bytes) {
  std::memcpy(DataOf(cell) + at, bytes.data(), bytes.size());
}

void CellArena::CloseBin() {
  if (binSize_ == 0) return;
  // The header, the cells and the bin size are all multiples of 8, so the rest is either nothing
  // or room for a proper cell. Its positive size marks it as free.
  size_t rest = binSize_ - binUsed_;
  if (rest > 0) Put32(data_.data() + binStart_ + binUsed_, static_cast<uint32_t>(rest));  // one free cell
}

void CellArena::NewBin(size_t cell) {
  CloseBin();
  // Bins grow with what is written (up to 256 KiB) so that big cells waste little at bin
  // ends; a fresh hive keeps its single 4 KiB bin.
  size_t want = std::min<size_t>(256 * 1024, data_.size() / 4 / kBinAlign * kBinAlign);
  // The largest of three sizes wins. With 100 KiB written, want is 24 KiB; below 16 KiB it is 0
  // and the 4 KiB minimum applies. A cell of 5000 bytes needs 5032 with the header and so gets at
  // least 8 KiB.
  size_t size = std::max({kBinAlign, want, (cell + 0x20 + kBinAlign - 1) / kBinAlign * kBinAlign});
  size_t at = data_.size();
  data_.resize(at + size, '\0');
  char* bin = data_.data() + at;
  std::memcpy(bin, "hbin", 4);
  // Each bin records its own distance from the first bin, counted like a cell offset.
  Put32(bin + 4, static_cast<uint32_t>(start_ + at - kBaseBlockSize));
  Put32(bin + 8, static_cast<uint32_t>(size));
  Put64(bin + 0x14, static_cast<uint64_t>(NowFileTime()));
  binStart_ = at;
  binSize_ = size;
  binUsed_ = 0x20;
}

// Hands the buffer over and leaves the arena without it, so every cell must be filled before this
// call.
std::string CellArena::Finish() {
  CloseBin();
  binSize_ = 0;
  return std::move(data_);
}

// ---- cells of keys and values ----------------------------------------------------------

uint32_t WriteValueCells(CellArena& arena, const RegValue& v, KeyCells::Value* out) {
  bool comp = false;
  std::string vname = NameBytes(v.name, &comp);
  // Binary data goes into its cell as it is; only strings are converted.
  std::string converted = IsStringType(v.type) ? FileData(v) : std::string();
  const std::string& data = IsStringType(v.type) ? converted : v.Data();
  uint32_t vk = arena.Alloc(0x14 + vname.size());
  // The vk body is put together outside the arena because allocating the data cell below may move
  // the arena's buffer.
  std::string body(0x14 + vname.size(), '\0');
  std::memcpy(body.data(), "vk", 2);
  Put16(body.data() + 2, static_cast<uint32_t>(vname.size()));
  out->vk = vk;
  out->data.clear();
  // Data of up to four bytes sits in the field that otherwise holds the data cell's offset, and
  // the top bit of the length says so. A dword gets length 0x80000004 and no cell of its own;
  // empty data gets 0x80000000.
  if (data.size() <= 4) {
    Put32(body.data() + 4, 0x80000000u | static_cast<uint32_t>(data.size()));
    std::memcpy(body.data() + 8, data.data(), data.size());
  } else {
    uint32_t cell = arena.Alloc(data.size());
    arena.Fill(cell, 0, data);
    Put32(body.data() + 4, static_cast<uint32_t>(data.size()));
    Put32(body.data() + 8, cell);
    out->data.push_back(cell);
  }
  Put32(body.data() + 0xc, v.type);
  // The flag says that the name has one byte per character. The default value has no name and gets
  // 0.
  Put16(body.data() + 0x10, comp && !vname.empty() ? 1 : 0);
  std::memcpy(body.data() + 0x14, vname.data(), vname.size());
  arena.Fill(vk, 0, body);
  return vk;
}

uint32_t WriteValueList(CellArena& arena, const std::vector<uint32_t>& vks) {
  if (vks.empty()) return kNoCell;
  uint32_t list = arena.Alloc(4 * vks.size());
  for (size_t i = 0; i < vks.size(); ++i) Put32(arena.DataOf(list) + 4 * i, vks[i]);
  return list;
}

namespace {

// One lf list of the (nk, name) pairs [from, to).
uint32_t WriteLfList(CellArena& arena, const std::vector<std::pair<uint32_t, std::string>>& subkeys, size_t from,
                     size_t to) {
  uint32_t list = arena.Alloc(4 + 8 * (to - from));
  // Nothing is allocated in the loop below, so this pointer stays good throughout.
  char* body = arena.DataOf(list);
  std::memcpy(body, "lf", 2);
  Put16(body + 2, static_cast<uint32_t>(to - from));
  for (size_t i = from; i < to; ++i) {
    Put32(body + 4 + 8 * (i - from), subkeys[i].first);
    bool comp = false;
    std::string hint = NameBytes(subkeys[i].second, &comp);
    // The hint is the first four bytes of the stored name, filled up with zeros: "Zor" gives 5a 6f
    // 72 00. A wide name contributes its first two units.
    hint.resize(4, '\0');
    std::memcpy(body + 8 + 8 * (i - from), hint.data(), 4);
  }
  return list;
}

}  // namespace

uint32_t WriteSubkeyList(CellArena& arena, const std::vector<std::pair<uint32_t, std::string>>& subkeys,
                         std::vector<uint32_t>* cells) {
  if (subkeys.empty()) return kNoCell;
  if (subkeys.size() <= kLfListEntries) {
    uint32_t list = WriteLfList(arena, subkeys, 0, subkeys.size());
    cells->push_back(list);
    return list;
  }
  // An lf list counts its entries in 16 bits: more subkeys go into lists under an ri index.
  size_t lists = (subkeys.size() + kLfListEntries - 1) / kLfListEntries;
  uint32_t index = arena.Alloc(4 + 4 * lists);
  cells->push_back(index);
  std::vector<uint32_t> parts;
  for (size_t from = 0; from < subkeys.size(); from += kLfListEntries) {
    parts.push_back(WriteLfList(arena, subkeys, from, std::min(subkeys.size(), from + kLfListEntries)));
    cells->push_back(parts.back());
  }
  // Fetched only now, since each WriteLfList above allocates and may have moved the index cell in
  // memory.
  char* body = arena.DataOf(index);
  std::memcpy(body, "ri", 2);
  Put16(body + 2, static_cast<uint32_t>(lists));
  for (size_t i = 0; i < parts.size(); ++i) Put32(body + 4 + 4 * i, parts[i]);
  return index;
}

uint32_t WriteClassCell(CellArena& arena, std::string_view keyClass, uint32_t* bytes) {
  *bytes = 0;
  if (keyClass.empty()) return kNoCell;
  // Unlike a key name, a class name is stored as UTF-16 even when it would fit in one byte per
  // character.
  std::string classBytes = WideBytes(AnsiToWide(keyClass));
  uint32_t cell = arena.Alloc(classBytes.size());
  arena.Fill(cell, 0, classBytes);
  *bytes = static_cast<uint32_t>(classBytes.size());
  return cell;
}

NkMeasures MeasureKey(const RegKey& key) {
  NkMeasures m;
  for (const auto& [fold, child] : key.Children()) {
    // Skips the same keys as WriteKeyCells does, so the stored count matches the entries in the
    // subkey list.
    if (child->isVolatile) continue;
    ++m.subkeys;
    m.maxSubkeyName = std::max(m.maxSubkeyName, UnitsOf(child->name));
    m.maxSubkeyClass = std::max(m.maxSubkeyClass, UnitsOf(child->keyClass));
  }
  m.values = static_cast<uint32_t>(key.Values().size());
  for (const auto& v : key.Values()) {
    m.maxValueName = std::max(m.maxValueName, UnitsOf(v.name));
    m.maxValueData = std::max(m.maxValueData, v.FileSize());
  }
  return m;
}

uint32_t WriteKeyCells(CellArena& arena, const RegKey& key, std::string_view name, uint32_t parent, bool isRoot,
                       uint32_t sk, uint32_t* keys, std::map<const RegKey*, KeyCells>* cells) {
  ++*keys;
  bool compressed = false;
  std::string nameBytes = NameBytes(name, &compressed);
  // The nk cell is allocated before the children because each child stores this offset as its
  // parent. It is filled in last, when the offsets of its lists are known and no further
  // allocation can move it.
  uint32_t nk = arena.Alloc(0x4c + nameBytes.size());
  KeyCells record;
  record.nk = nk;
  record.sk = sk;

  std::vector<std::pair<uint32_t, std::string>> subs;
  for (const auto& [fold, child] : key.Children()) {
    if (child->isVolatile) continue;
    // The recursion goes as deep as the key tree, and a volatile key is left out together with
    // everything below it.
    subs.emplace_back(WriteKeyCells(arena, *child, child->name, nk, false, sk, keys, cells), child->name);
  }
  uint32_t list = WriteSubkeyList(arena, subs, &record.lists);

  std::vector<uint32_t> vks;
  record.values.resize(key.Values().size());
  for (size_t i = 0; i < key.Values().size(); ++i) vks.push_back(WriteValueCells(arena, key.Values()[i], &record.values[i]));
  record.valueList = WriteValueList(arena, vks);
  uint32_t classLength = 0;
  record.classCell = WriteClassCell(arena, key.keyClass, &classLength);
  NkMeasures m = MeasureKey(key);

  char* body = arena.DataOf(nk);
  std::memcpy(body, "nk", 2);
  Put16(body + kNkFlags, (isRoot ? 0x2c : 0x00) | (compressed ? 0x20 : 0x00));
  // A key without a recorded write time gets the current time.
  Put64(body + kNkTimestamp, static_cast<uint64_t>(key.lastWrite ? key.lastWrite : NowFileTime()));
  Put32(body + kNkParent, isRoot ? kNoCell : parent);
  Put32(body + kNkSubkeys, m.subkeys);
  Put32(body + kNkSubkeyList, list);
  Put32(body + 0x20, kNoCell);  // volatile subkeys live in memory only
  Put32(body + kNkValues, m.values);
  Put32(body + kNkValueList, record.valueList);
  Put32(body + kNkSecurity, sk);
  Put32(body + kNkClass, record.classCell);
  Put32(body + kNkMaxSubkeyName, m.maxSubkeyName);
  Put32(body + kNkMaxSubkeyClass, m.maxSubkeyClass);
  Put32(body + kNkMaxValueName, m.maxValueName);
  Put32(body + kNkMaxValueData, m.maxValueData);
  Put16(body + kNkNameLength, static_cast<uint32_t>(nameBytes.size()));
  Put16(body + kNkClassLength, classLength);
  std::memcpy(body + kNkName, nameBytes.data(), nameBytes.size());
  // The map is keyed by the address of the key, so a record can be found only while that RegKey
  // stays where it is.
  if (cells) (*cells)[&key] = std::move(record);
  return nk;
}

std::string WriteRegf(const RegKey& root, std::string_view rootName, std::map<const RegKey*, KeyCells>* cells,
                      uint32_t sequence) {
  CellArena arena(kBaseBlockSize, EstimateRegfSize(root));
  // The sk cell comes first; its reference count is filled in once the keys are counted.
  std::string sd = SecurityDescriptor();
  // Every nk cell stores this offset, so the cell must exist before the first key is written.
  uint32_t sk = arena.Alloc(0x14 + sd.size());
  uint32_t keys = 0;
  uint32_t rootCell =
      WriteKeyCells(arena, root, rootName.empty() ? std::string_view(root.name) : rootName, kNoCell, true, sk, &keys, cells);
  char* skBody = arena.DataOf(sk);
  std::memcpy(skBody, "sk", 2);
  // There is a single security cell, so the ring of sk cells consists of this one, linked to
  // itself both ways.
  Put32(skBody + kSkNext, sk);
  Put32(skBody + kSkPrevious, sk);
  Put32(skBody + kSkReferences, keys);
  Put32(skBody + 0x10, static_cast<uint32_t>(sd.size()));
  std::memcpy(skBody + 0x14, sd.data(), sd.size());
  std::string bins = arena.Finish();

  std::string file(kBaseBlockSize, '\0');
  char* bb = file.data();
  std::memcpy(bb, "regf", 4);
  Put32(bb + kBbSequence1, sequence);     // both sequence numbers agree: the file is consistent
  Put32(bb + kBbSequence2, sequence);
  Put64(bb + kBbTimestamp, static_cast<uint64_t>(NowFileTime()));
  Put32(bb + 0x14, 1);                    // format 1.3
  Put32(bb + kBbMinor, 3);
  Put32(bb + kBbFileType, 0);             // primary file
  Put32(bb + 0x20, 1);                    // flat layout
  Put32(bb + kBbRootCell, rootCell);
  // Counts the bins alone; CheckRegfHead adds the 4096 bytes of the base block before comparing
  // with the file size.
  Put32(bb + kBbBinsSize, static_cast<uint32_t>(bins.size()));
  Put32(bb + 0x2c, 1);
  std::u16string label = AnsiToWide(rootName.empty() ? std::string_view(root.name) : rootName);
  // At most 31 units, or 62 bytes from 0x30 on, so a zero unit still follows the longest label.
  std::string labelBytes = WideBytes(label.substr(0, 31));
  std::memcpy(bb + 0x30, labelBytes.data(), labelBytes.size());
  SealBaseBlock(bb);
  file += bins;
  return file;
}

std::string CheckRegfHead(std::string_view head, uint64_t fileSize) {
  // head needs only the first 8192 bytes while fileSize is that of the whole file, so a large hive
  // can be checked without loading it. The size test comes first because the checks below read
  // fields up to the first bin.
  if (fileSize < kBaseBlockSize + kBinAlign || head.size() < kBaseBlockSize + kBinAlign)
    return "truncated: " + std::to_string(fileSize) + " bytes, a hive holds at least 8192";
  if (head.compare(0, 4, "regf") != 0) return "not a regf hive (no 'regf' signature)";
  if (BaseBlockChecksum(head.data()) != Get32(head.data() + kBbChecksum))
    return "not a regf hive (bad base block checksum)";
  // Held in 64 bits so that adding the base block to a huge announced size cannot wrap and pass as
  // small. Bytes beyond the announced end are accepted.
  uint64_t bins = Get32(head.data() + kBbBinsSize);
  if (bins + kBaseBlockSize > fileSize)
    return "truncated: " + std::to_string(fileSize) + " bytes, the base block announces " +
           std::to_string(bins + kBaseBlockSize);
  if (head.compare(kBaseBlockSize, 4, "hbin") != 0) return "not a regf hive (no hbin after the base block)";
  return "";
}

std::string CheckRegfRoot(std::string_view rootCell) {
  // The cell's 4-byte size comes before the signature, so six bytes are enough. A shorter view,
  // including an empty one, is refused.
  if (rootCell.size() < 6 || rootCell.compare(4, 2, "nk") != 0) return "not a regf hive (the root cell is not a key)";
  return "";
}

std::string CheckRegfImage(std::string_view bytes) {
  std::string why = CheckRegfHead(bytes.substr(0, kBaseBlockSize + kBinAlign), bytes.size());
  if (!why.empty()) return why;
  uint64_t root = Get32(bytes.data() + kBbRootCell);
  // 0x50 is the size field plus the 0x4c fixed bytes of an nk cell, all of which must lie inside
  // the image. A root offset beyond that becomes an empty view, which CheckRegfRoot refuses.
  return CheckRegfRoot(root + kBaseBlockSize + 0x50 > bytes.size() ? std::string_view()
                                                                    : bytes.substr(root + kBaseBlockSize, 6));
}

}  // namespace qx7::machine::reg
