// Reading regf hives into trees: the cells of keys (nk), values (vk, data cells and the
// big-data "db" cells of format 1.5), subkey lists (lf, lh, li and ri indexes), value lists
// and class names, as this registry, hivex and Windows write them. Every offset is checked
// against the hive's bins before it is followed, so a broken file gives an error naming the
// key, never a read outside the file.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/hive_store.h"

namespace qx7::machine::reg {

namespace {

// Turns the bytes of a hive into a tree of RegKey objects, depth first from the root cell named in
// the base block. One Parser serves one parse and carries the key cells already read and a running
// total of the bytes in the cells it reached. Keys lead to their values and subkey lists, and
// those lists lead back to keys. Large unsegmented value data may stay in the file until
// RegValue::Data first asks for it; everything else is copied out, so the tree does not point into
// the input.
constexpr int kMaxDepth = 512;            // deeper than Windows allows keys to nest
constexpr uint32_t kBigDataSegment = 16344;

// An odd last byte is dropped: 5 bytes give 2 characters.
std::u16string WideFromBytes(const char* p, size_t len) {
  std::u16string w;
  w.reserve(len / 2);
  for (size_t i = 0; i + 1 < len; i += 2) w += static_cast<char16_t>(Get16(p + i));
  return w;
}

// UTF-16LE bytes as ANSI text; plain ASCII (most of any hive) is copied without conversion.
std::string AnsiFromWideBytes(const char* p, size_t len) {
  bool ascii = true;
  // A character counts as ASCII when its low byte is below 0x80 and its high byte is zero; the
  // first other one ends the scan.
  for (size_t i = 0; i + 1 < len && ascii; i += 2) ascii = static_cast<unsigned char>(p[i]) < 0x80 && p[i + 1] == 0;
  if (!ascii) return WideToAnsi(WideFromBytes(p, len));
  std::string out(len / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = p[2 * i];
  return out;
}

// A compressed name holds one byte per character, any other is UTF-16LE. The byte is the
// character's code, so 0xE9 becomes U+00E9 and is then converted to ANSI. Copying it unchanged is
// right only below 0x80, where the two agree.
std::string NameFromBytes(const char* p, size_t len, bool compressed) {
  if (!compressed) return AnsiFromWideBytes(p, len);
  if (std::all_of(p, p + len, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(p, len);
  std::u16string w;
  for (size_t i = 0; i < len; ++i) w += static_cast<char16_t>(static_cast<unsigned char>(p[i]));
  return WideToAnsi(w);
}

// Borrows the bytes and the hive's name, so both must outlive it.
class Parser {
 public:
  Parser(std::string_view bytes, const std::string& what, const std::shared_ptr<const HiveFileData>& file)
      : bytes_(bytes), what_(what), file_(file) {
    bins_ = Get32(bytes.data() + kBbBinsSize);
    minor_ = Get32(bytes.data() + kBbMinor);
    seen_.assign(bins_ / 8 + 1, false);
  }

  // Until the key's own name is read, errors name its parent through where; after that they use
  // path. Values and the class are read before the recursion into subkeys.
  std::unique_ptr<RegKey> Key(uint32_t nk, const std::string& where, int depth) {
    if (depth > kMaxDepth) Fail(where, "keys nest deeper than " + std::to_string(kMaxDepth));
    const char* c = Cell(nk, kNkName, where, "nk");
    // A key listed twice (or below itself) would be read over and over.
    if (seen_[nk / 8]) Fail(where, "a subkey is listed more than once");
    // Marked before the subkeys are read, so a key that turns up again below itself is caught on
    // the second visit. Cell has already shown that nk lies within the bins, which keeps the index
    // in range.
    seen_[nk / 8] = true;
    Count(nk);
    auto key = std::make_unique<RegKey>();
    uint16_t nameLength = Get16(c + kNkNameLength);
    // The first check covered the fixed fields only; now that the name's length is known, the cell
    // must hold the name too.
    const char* name = Cell(nk, kNkName + nameLength, where, "nk");
    key->name = NameFromBytes(name + kNkName, nameLength, Get16(c + kNkFlags) & 0x20);
    // The root's path stays empty, so its children are named without a leading backslash:
    // "Software", then "Software\Foo".
    std::string path = depth == 0 ? std::string() : (where.empty() ? key->name : where + "\\" + key->name);
    key->lastWrite = static_cast<int64_t>(Get64(c + kNkTimestamp));
    key->nk = nk;
    key->sk = Get32(c + kNkSecurity);
    uint32_t classCell = Get32(c + kNkClass);
    uint16_t classLength = Get16(c + kNkClassLength);
    if (classCell != kNoCell && classLength > 0) {
      const char* cls = Cell(classCell, classLength, path, "class");
      Count(classCell);
      key->keyClass = AnsiFromWideBytes(cls, classLength);
      key->classCell = classCell;
    }

    uint32_t values = Get32(c + kNkValues);
    uint32_t valueList = Get32(c + kNkValueList);
    if (values > 0 && valueList != kNoCell) {
      // Each list entry takes four bytes, so 4096 bytes of bins can't list more than 1024 values.
      // An absurd count is refused here, before anything is reserved for it.
      if (values > bins_ / 4) Fail(path, "claims " + std::to_string(values) + " values");
      const char* list = Cell(valueList, 4 * size_t{values}, path, "value list");
      Count(valueList);
      key->valueList = valueList;
      key->values.reserve(values);
      for (uint32_t i = 0; i < values; ++i) key->values.push_back(Value(Get32(list + 4 * i), path));
    }

    uint32_t subkeys = Get32(c + kNkSubkeys);
    uint32_t subkeyList = Get32(c + kNkSubkeyList);
    // The count only tells whether there are subkeys; how many are read comes from the lists
    // themselves.
    if (subkeys > 0 && subkeyList != kNoCell) {
      std::vector<uint32_t> nks;
      Subkeys(subkeyList, path, nks, key->subkeyLists, 0);
      for (uint32_t child : nks) {
        auto k = Key(child, path, depth + 1);
        // The plain pointer stays good when key is returned, because only the unique_ptr moves,
        // not the RegKey it owns.
        k->parent = key.get();
        std::u16string fold = FoldName(k->name);
        key->children.emplace(std::move(fold), std::move(k));
      }
    }
    return key;
  }

  // Complete only once Key has returned for the root. Cells that nothing in the tree refers to are
  // not in it.
  uint64_t live() const { return live_; }

 private:
  [[noreturn]] void Fail(const std::string& where, const std::string& why) const {
    std::string key = where.empty() ? std::string("the root key") : "key '" + where + "'";
    throw MachineError("registry hive " + what_ + ": " + key + ": " + why);
  }

  // The data of the used cell at offset, which must hold at least need bytes (and, when sig
  // is a two-letter signature, begin with it).
  const char* Cell(uint32_t offset, size_t need, const std::string& where, const char* kind) const {
    // Offsets count from the end of the base block. The sum is made in 64 bits so that an offset
    // near the 32-bit limit can't wrap round to a small one.
    uint64_t at = uint64_t{offset} + kBaseBlockSize;
    if (offset == kNoCell || offset < 0x20 || uint64_t{offset} + 4 > bins_ || at + 4 > bytes_.size())
      Fail(where, std::string("its ") + kind + " cell is outside the hive");
    // A used cell stores its size as a negative number that includes the size field: -32 means 32
    // bytes, 28 of them data. Zero or more marks a free cell.
    int32_t size = static_cast<int32_t>(Get32(bytes_.data() + at));
    if (size >= 0) Fail(where, std::string("its ") + kind + " cell is free");
    // Widened before the sign is turned, since the lowest 32-bit value has no positive counterpart
    // in 32 bits.
    uint64_t length = static_cast<uint64_t>(-static_cast<int64_t>(size));
    if (length < 4 + need || uint64_t{offset} + length > bins_)
      Fail(where, std::string("its ") + kind + " cell is too short");
    const char* data = bytes_.data() + at + 4;
    // Only the kinds "nk" and "vk" pass this test and have their signature compared; "data",
    // "class" and the list kinds are just words for the error text.
    if (std::strlen(kind) == 2 && (kind[0] == 'n' || kind[0] == 'v') && (data[0] != kind[0] || data[1] != kind[1]))
      Fail(where, std::string("a cell that should be '") + kind + "' is not");
    return data;
  }

  // Adds the whole cell, size field included. Call it once per cell, and only after Cell has
  // accepted the offset, as the size is read here unchecked.
  void Count(uint32_t cell) { live_ += CellLength(cell) + 4; }

  uint32_t CellLength(uint32_t offset) const {
    return static_cast<uint32_t>(-static_cast<int32_t>(Get32(bytes_.data() + kBaseBlockSize + offset))) - 4;
  }

  // Appends the key cells to out in list order and every list cell visited to cells, an index
  // before the lists it names. The depth limit also ends an index that refers to itself.
  void Subkeys(uint32_t list, const std::string& where, std::vector<uint32_t>& out, std::vector<uint32_t>& cells,
               int depth) {
    if (depth > 2) Fail(where, "its subkey index nests too deep");
    const char* c = Cell(list, 4, where, "subkey list");
    Count(list);
    uint16_t count = Get16(c + 2);
    cells.push_back(list);
    if ((c[0] == 'l' && (c[1] == 'f' || c[1] == 'h'))) {
      // Entries are eight bytes, of which only the first four, the key's offset, are used. Three
      // entries need 4 + 24 = 28 bytes.
      c = Cell(list, 4 + 8 * size_t{count}, where, "subkey list");
      for (uint16_t i = 0; i < count; ++i) out.push_back(Get32(c + 4 + 8 * i));
    } else if (c[0] == 'l' && c[1] == 'i') {
      c = Cell(list, 4 + 4 * size_t{count}, where, "subkey list");
      for (uint16_t i = 0; i < count; ++i) out.push_back(Get32(c + 4 + 4 * i));
    } else if (c[0] == 'r' && c[1] == 'i') {
      c = Cell(list, 4 + 4 * size_t{count}, where, "subkey index");
      for (uint16_t i = 0; i < count; ++i) Subkeys(Get32(c + 4 + 4 * i), where, out, cells, depth + 1);
    } else {
      Fail(where, "its subkey list has no known signature");
    }
  }

  RegValue Value(uint32_t vk, const std::string& where) {
    const char* c = Cell(vk, 0x14, where, "vk");
    Count(vk);
    uint16_t nameLength = Get16(c + 2);
    c = Cell(vk, 0x14 + size_t{nameLength}, where, "vk");
    RegValue v;
    v.name = NameFromBytes(c + 0x14, nameLength, Get16(c + 0x10) & 1);
    v.fold = FoldName(v.name);
    v.type = Get32(c + 0xc);
    v.vk = vk;
    uint32_t length = Get32(c + 4);
    uint32_t dataCell = Get32(c + 8);
    std::string what = "value '" + v.name + "'";
    // A length of 0x80000003 means three bytes, stored in the field that otherwise holds the data
    // cell's offset. Such a value has no data cells to record.
    if (length & 0x80000000u) {  // up to four bytes kept in the vk cell itself
      length &= 0x7FFFFFFFu;
      if (length > 4) Fail(where, what + " claims " + std::to_string(length) + " bytes in its vk cell");
      Loaded(v, std::string(c + 8, length));
      return v;
    }
    // The data cell's offset is not followed here, so it may hold anything.
    if (length == 0) {
      Loaded(v, std::string());
      return v;
    }
    if (length > bins_) Fail(where, what + " claims " + std::to_string(length) + " bytes");
    // Two bytes are enough to look for the "db" mark; the full length is checked below if the data
    // turns out to be in one cell.
    const char* d = Cell(dataCell, 2, where, "data");
    // Ordinary data may also begin with "db", so the mark counts only together with the format
    // version and a length too big for one segment.
    if (minor_ >= 4 && length > kBigDataSegment && d[0] == 'd' && d[1] == 'b') {
      // Format 1.5 keeps data over 16344 bytes in segments listed by a db cell.
      uint16_t segments = Get16(d + 2);
      uint32_t segmentList = Get32(d + 4);
      const char* list = Cell(segmentList, 4 * size_t{segments}, where, "data segment list");
      Count(dataCell);
      Count(segmentList);
      v.dataCells = {dataCell, segmentList};
      std::string data;
      for (uint16_t i = 0; i < segments && data.size() < length; ++i) {
        uint32_t seg = Get32(list + 4 * i);
        const char* s = Cell(seg, 0, where, "data segment");
        Count(seg);
        // A segment's cell may be larger than its share. 40000 bytes are taken as 16344, 16344 and
        // 7312.
        uint32_t take = std::min<uint32_t>(std::min(CellLength(seg), kBigDataSegment), length - data.size());
        data.append(s, take);
        v.dataCells.push_back(seg);
      }
      if (data.size() < length) Fail(where, what + " has fewer data segments than its length needs");
      Loaded(v, std::move(data));
      return v;
    }
    // Called for its check alone: the cell must hold the whole length before the data is copied or
    // left for later.
    Cell(dataCell, length, where, "data");
    Count(dataCell);
    v.dataCells = {dataCell};
    // Without a file to read from later, data of any size is loaded now.
    if (file_ && length >= kLazyDataBytes) {
      v.SetDataInFile(file_, dataCell, length);
    } else {
      Loaded(v, std::string(bytes_.data() + kBaseBlockSize + dataCell + 4, length));
    }
    return v;
  }

  // Sets the value's data from its file bytes (strings are UTF-16LE in the file).
  static void Loaded(RegValue& v, std::string fileBytes) {
    // The type must be set before this call, as it decides the conversion. String data of odd
    // length can't be whole UTF-16 and is kept as raw bytes.
    if (IsStringType(v.type) && fileBytes.size() % 2 == 0)
      v.SetData(AnsiFromWideBytes(fileBytes.data(), fileBytes.size()));
    else
      v.SetData(std::move(fileBytes));
  }

  std::string_view bytes_;
  const std::string& what_;
  std::shared_ptr<const HiveFileData> file_;
  uint64_t bins_ = 0;
  uint32_t minor_ = 0;
  std::vector<bool> seen_;  // nk cells read, by offset / 8 (cells are 8-aligned)
  uint64_t live_ = kBaseBlockSize + 0x100;  // the base block, the security cell and a bin header
};

}  // namespace

HiveFileData::~HiveFileData() {
  if (fd_ >= 0) Host().close(fd_);
}

// Cell is an offset into the bins; the extra 4 steps over the size field.
std::string HiveFileData::Read(uint32_t cell, uint32_t length) const {
  std::string out(length, '\0');
  if (!ReadHostAt(fd_, out.data(), length, static_cast<off_t>(kBaseBlockSize) + cell + 4))
    throw MachineError("registry hive " + what_ + ": read a value's data: " + std::strerror(errno));
  return out;
}

// Though const, the first call on deferred data reads and converts it, then lets go of the file.
// If the read throws, file_ is still set and the next call tries again.
const std::string& RegValue::Data() const {
  if (file_) {
    std::string bytes = file_->Read(fileCell_, fileLength_);
    if (IsStringType(type) && bytes.size() % 2 == 0) {
      data_ = AnsiFromWideBytes(bytes.data(), bytes.size());
    } else {
      data_ = std::move(bytes);
    }
    file_.reset();
  }
  return data_;
}

// Answers for deferred data without reading it. A loaded string is measured as UTF-16, so "abc"
// counts 6 bytes.
uint32_t RegValue::FileSize() const {
  if (file_) return fileLength_;
  return static_cast<uint32_t>(IsStringType(type) ? AnsiToWide(data_).size() * 2 : data_.size());
}

void RegValue::SetData(std::string data) {
  data_ = std::move(data);
  // Otherwise Data would replace the new data with what the file holds.
  file_.reset();
}

void RegValue::SetDataInFile(std::shared_ptr<const HiveFileData> file, uint32_t cell, uint32_t length) {
  data_.clear();
  file_ = std::move(file);
  fileCell_ = cell;
  fileLength_ = length;
}

// The base block's fields are read without a length check, so the caller must have checked the
// image first, as LoadRegfFile does. liveBytes may be null and is set only when the parse
// succeeds.
std::unique_ptr<RegKey> ParseRegf(std::string_view bytes, const std::string& what,
                                  const std::shared_ptr<const HiveFileData>& file, uint64_t* liveBytes) {
  Parser parser(bytes, what, file);
  auto root = parser.Key(Get32(bytes.data() + kBbRootCell), "", 0);
  if (liveBytes) *liveBytes = parser.live();
  return root;
}

std::unique_ptr<RegKey> LoadRegfFile(const std::string& hostPath, const std::string& what) {
  std::string bytes;
  if (!ReadHostFile(hostPath, bytes)) ThrowHostError("read registry hive " + what, hostPath, errno);
  std::string why = CheckRegfImage(bytes);
  if (!why.empty()) throw MachineError("registry hive " + what + ": " + why);
  // No file is passed, so all data is loaded and the local bytes can go when this returns.
  return ParseRegf(bytes, what, nullptr);
}

}  // namespace qx7::machine::reg
