// Reading regf hives into trees: the cells of keys (nk), values (vk, data cells and the
// big-data "db" cells of format 1.5), subkey lists (lf, lh, li and ri indexes), value lists
// and class names, as this registry, hivex and Windows write them. Every offset is checked
// against the hive's bins before it is followed, so a broken file gives an error naming the
// key, never a read outside the file.
//
// A whole image (RegRestoreKey's files) is read at once. A machine's hive is read a key at a
// time: its root first, then each key's subkeys and values when they are first asked for.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/registry/hive_lock.h"
#include "win32/registry/hive_watch.h"
#include "win32/registry/hive_store.h"

namespace qx7::machine::reg {

namespace {

constexpr uint32_t kBigDataSegment = 16344;
constexpr size_t kBlock = 4096;           // what a key's reading fetches from the file at once

std::u16string WideFromBytes(const char* p, size_t len) {
  std::u16string w;
  w.reserve(len / 2);
  for (size_t i = 0; i + 1 < len; i += 2) w += static_cast<char16_t>(Get16(p + i));
  return w;
}

// UTF-16LE bytes as ANSI text; plain ASCII (most of any hive) is copied without conversion.
std::string AnsiFromWideBytes(const char* p, size_t len) {
  bool ascii = true;
  for (size_t i = 0; i + 1 < len && ascii; i += 2) ascii = static_cast<unsigned char>(p[i]) < 0x80 && p[i + 1] == 0;
  if (!ascii) return WideToAnsi(WideFromBytes(p, len));
  std::string out(len / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) out[i] = p[2 * i];
  return out;
}

std::string NameFromBytes(const char* p, size_t len, bool compressed) {
  if (!compressed) return AnsiFromWideBytes(p, len);
  if (std::all_of(p, p + len, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return std::string(p, len);
  std::u16string w;
  for (size_t i = 0; i < len; ++i) w += static_cast<char16_t>(static_cast<unsigned char>(p[i]));
  return WideToAnsi(w);
}

// Where the parser's bytes come from. At() gives n bytes at file offset at (the caller has
// checked they lie inside the file), valid until the source goes away.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual const char* At(uint64_t at, size_t n) = 0;
};

class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  const char* At(uint64_t at, size_t) override { return bytes_.data() + at; }

 private:
  std::string_view bytes_;
};

// The file through pread, a 4 KiB block at a time (a key's cells lie close together); end is
// where the hive's bins end, past which no cell is read.
class FileBytes : public ByteSource {
 public:
  FileBytes(int fd, uint64_t end, const std::string& what) : fd_(fd), end_(end), what_(what) {}
  const char* At(uint64_t at, size_t n) override {
    uint64_t block = at / kBlock;
    if ((at + n - 1) / kBlock == block || n == 0) {
      auto it = blocks_.find(block);
      if (it == blocks_.end()) {
        uint64_t start = block * kBlock;
        it = blocks_.emplace(block, Read(start, static_cast<size_t>(std::min<uint64_t>(kBlock, end_ - start)))).first;
        it->second.resize(kBlock, '\0');
      }
      return it->second.data() + (at - block * kBlock);
    }
    spans_.push_back(Read(at, n));  // a cell across blocks: read as it is
    return spans_.back().data();
  }

 private:
  std::string Read(uint64_t at, size_t n) {
    std::string out(n, '\0');
    if (!ReadHostAt(fd_, out.data(), n, static_cast<off_t>(at)))
      throw MachineError("registry hive " + what_ + ": read: " + std::strerror(errno));
    return out;
  }

  int fd_;
  uint64_t end_;
  const std::string& what_;
  std::unordered_map<uint64_t, std::string> blocks_;
  std::deque<std::string> spans_;
};

std::string PathOf(const RegKey& key) {
  std::string path;
  for (const RegKey* k = &key; k && k->parent; k = k->parent) path = path.empty() ? k->name : k->name + "\\" + path;
  return path;
}

}  // namespace

// Reads keys from a source: Stub() a key's own nk cell, Expand() its subkeys and values.
// With a file, subkeys stay unexpanded and large data stays in the file.
class RegfParser {
 public:
  RegfParser(ByteSource& bytes, const std::string& what, uint64_t bins, uint32_t minor,
             std::shared_ptr<const HiveFile> file)
      : bytes_(bytes), what_(what), bins_(bins), minor_(minor), file_(std::move(file)) {}

  std::unique_ptr<RegKey> Stub(uint32_t nk, const std::string& where, int depth) {
    if (depth > static_cast<int>(kMaxKeyDepth)) Fail(where, "keys nest deeper than " + std::to_string(kMaxKeyDepth));
    const char* c = Cell(nk, kNkName, where, "nk");
    auto key = std::make_unique<RegKey>();
    uint16_t nameLength = Get16(c + kNkNameLength);
    c = Cell(nk, kNkName + nameLength, where, "nk");
    key->name = NameFromBytes(c + kNkName, nameLength, Get16(c + kNkFlags) & 0x20);
    std::string path = depth == 0 ? std::string() : (where.empty() ? key->name : where + "\\" + key->name);
    key->lastWrite = static_cast<int64_t>(Get64(c + kNkTimestamp));
    key->nk = nk;
    key->sk = Get32(c + kNkSecurity);
    uint32_t classCell = Get32(c + kNkClass);
    uint16_t classLength = Get16(c + kNkClassLength);
    uint32_t values = Get32(c + kNkValues), valueList = Get32(c + kNkValueList);
    uint32_t subkeys = Get32(c + kNkSubkeys), subkeyList = Get32(c + kNkSubkeyList);
    if (classCell != kNoCell && classLength > 0) {
      key->keyClass = AnsiFromWideBytes(Cell(classCell, classLength, path, "class"), classLength);
      key->classCell = classCell;
    }
    key->fileValues_ = values > 0 ? values : 0;
    key->valueList = values > 0 ? valueList : kNoCell;
    if (values > 0 && valueList == kNoCell) key->fileValues_ = 0;
    key->fileSubkeys_ = subkeyList == kNoCell ? 0 : subkeys;
    key->fileSubkeyList_ = subkeyList;
    if (file_) {
      key->file_ = file_;
    } else {
      Expand(*key, path, depth);
    }
    return key;
  }

  // Reads key's values and subkeys into it (stubs with a file, whole subtrees without one).
  void Expand(RegKey& key, const std::string& path, int depth) {
    std::vector<RegValue> values;
    if (key.fileValues_ > 0) {
      if (key.fileValues_ > bins_ / 4) Fail(path, "claims " + std::to_string(key.fileValues_) + " values");
      const char* list = Cell(key.valueList, 4 * size_t{key.fileValues_}, path, "value list");
      std::vector<uint32_t> vks(key.fileValues_);
      for (uint32_t i = 0; i < key.fileValues_; ++i) vks[i] = Get32(list + 4 * i);
      values.reserve(vks.size());
      for (uint32_t vk : vks) values.push_back(Value(vk, path));
    }
    RegKey::ChildMap children;
    std::vector<uint32_t> lists;
    if (key.fileSubkeys_ > 0) {
      std::vector<uint32_t> nks;
      Subkeys(key.fileSubkeyList_, path, nks, lists, 0);
      for (uint32_t child : nks) {
        auto k = Stub(child, path, depth + 1);
        std::u16string fold = FoldName(k->name);
        children.emplace(std::move(fold), std::move(k));
      }
    }
    // Only now, with everything read, does the key change.
    for (auto& [f, c] : children) c->parent = &key;
    key.children_ = std::move(children);
    key.values_ = std::move(values);
    key.subkeyLists = std::move(lists);
    key.file_.reset();
  }

 private:
  [[noreturn]] void Fail(const std::string& where, const std::string& why) const {
    std::string key = where.empty() ? std::string("the root key") : "key '" + where + "'";
    throw MachineError("registry hive " + what_ + ": " + key + ": " + why);
  }

  // The data of the used cell at offset, which must hold at least need bytes (and begin with
  // the signature when kind is "nk" or "vk").
  const char* Cell(uint32_t offset, size_t need, const std::string& where, const char* kind) {
    std::string what = std::string("its ") + kind + " cell";
    if (offset == kNoCell || offset < 0x20 || uint64_t{offset} + 4 > bins_) Fail(where, what + " is outside the hive");
    int32_t size = static_cast<int32_t>(Get32(bytes_.At(kBaseBlockSize + uint64_t{offset}, 4)));
    if (size >= 0) Fail(where, what + " is free");
    uint64_t length = static_cast<uint64_t>(-static_cast<int64_t>(size));
    if (length < 4 + need || uint64_t{offset} + length > bins_) Fail(where, what + " is too short");
    const char* data = bytes_.At(kBaseBlockSize + uint64_t{offset} + 4, need);
    bool hasSignature = std::strcmp(kind, "nk") == 0 || std::strcmp(kind, "vk") == 0;
    if (hasSignature && need >= 2 && (data[0] != kind[0] || data[1] != kind[1]))
      Fail(where, std::string("a cell that should be '") + kind + "' is not");
    return data;
  }

  // Whether the two bytes after the first length bytes of a data cell are in it and zero.
  bool ZeroAfter(uint32_t cell, uint32_t length, const std::string& where) {
    if (CellLength(cell) < length + 2) return false;
    const char* d = Cell(cell, length + 2, where, "data");
    return d[length] == 0 && d[length + 1] == 0;
  }

  uint32_t CellLength(uint32_t offset) {
    return static_cast<uint32_t>(-static_cast<int32_t>(Get32(bytes_.At(kBaseBlockSize + offset, 4)))) - 4;
  }

  void Subkeys(uint32_t list, const std::string& where, std::vector<uint32_t>& out, std::vector<uint32_t>& cells,
               int depth) {
    if (depth > 2) Fail(where, "its subkey index nests too deep");
    const char* c = Cell(list, 4, where, "subkey list");
    uint16_t count = Get16(c + 2);
    cells.push_back(list);
    char kind[2] = {c[0], c[1]};
    if (kind[0] == 'l' && (kind[1] == 'f' || kind[1] == 'h')) {
      c = Cell(list, 4 + 8 * size_t{count}, where, "subkey list");
      for (uint16_t i = 0; i < count; ++i) Add(Get32(c + 4 + 8 * i), where, out);
    } else if (kind[0] == 'l' && kind[1] == 'i') {
      c = Cell(list, 4 + 4 * size_t{count}, where, "subkey list");
      for (uint16_t i = 0; i < count; ++i) Add(Get32(c + 4 + 4 * i), where, out);
    } else if (kind[0] == 'r' && kind[1] == 'i') {
      c = Cell(list, 4 + 4 * size_t{count}, where, "subkey index");
      std::vector<uint32_t> sub(count);
      for (uint16_t i = 0; i < count; ++i) sub[i] = Get32(c + 4 + 4 * i);
      for (uint32_t s : sub) Subkeys(s, where, out, cells, depth + 1);
    } else {
      Fail(where, "its subkey list has no known signature");
    }
  }

  // A key listed twice (or below itself) would be read over and over.
  void Add(uint32_t nk, const std::string& where, std::vector<uint32_t>& out) {
    if (!seen_.emplace(nk, true).second) Fail(where, "a subkey is listed more than once");
    out.push_back(nk);
  }

  RegValue Value(uint32_t vk, const std::string& where) {
    const char* c = Cell(vk, 0x14, where, "vk");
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
    if (length & 0x80000000u) {  // up to four bytes kept in the vk cell itself
      length &= 0x7FFFFFFFu;
      if (length > 4) Fail(where, what + " claims " + std::to_string(length) + " bytes in its vk cell");
      Loaded(v, std::string(c + 8, length));
      v.SetZeroFollows(length + 2 <= 4 && c[8 + length] == 0 && c[9 + length] == 0);
      return v;
    }
    if (length == 0) {
      Loaded(v, std::string());
      v.SetZeroFollows(false);
      return v;
    }
    if (length > bins_) Fail(where, what + " claims " + std::to_string(length) + " bytes");
    const char* d = Cell(dataCell, 2, where, "data");
    // Format 1.5 keeps data over 16344 bytes in segments listed by a db cell; a cell that holds
    // the whole data is the data itself (our commits write one), whatever its first bytes.
    if (minor_ >= 4 && length > kBigDataSegment && d[0] == 'd' && d[1] == 'b' && CellLength(dataCell) < length) {
      const char* db = Cell(dataCell, 8, where, "data");
      uint16_t segments = Get16(db + 2);
      uint32_t segmentList = Get32(db + 4);
      const char* list = Cell(segmentList, 4 * size_t{segments}, where, "data segment list");
      std::vector<uint32_t> segs(segments);
      for (uint16_t i = 0; i < segments; ++i) segs[i] = Get32(list + 4 * i);
      v.dataCells = {dataCell, segmentList};
      std::string data;
      bool zeroFollows = false;
      for (uint32_t seg : segs) {
        if (data.size() >= length) break;
        Cell(seg, 0, where, "data segment");
        uint32_t take = std::min<uint32_t>(std::min(CellLength(seg), kBigDataSegment), length - static_cast<uint32_t>(data.size()));
        data.append(Cell(seg, take, where, "data segment"), take);
        v.dataCells.push_back(seg);
        zeroFollows = ZeroAfter(seg, take, where);
      }
      if (data.size() < length) Fail(where, what + " has fewer data segments than its length needs");
      Loaded(v, std::move(data));
      v.SetZeroFollows(zeroFollows);
      return v;
    }
    v.dataCells = {dataCell};
    if (file_ && length >= kLazyDataBytes) {
      Cell(dataCell, 0, where, "data");
      if (CellLength(dataCell) < length) Fail(where, "its data cell is too short");
      v.SetDataInFile(file_, dataCell, length, CellLength(dataCell) - length);
    } else {
      Loaded(v, std::string(Cell(dataCell, length, where, "data"), length));
      v.SetZeroFollows(ZeroAfter(dataCell, length, where));
    }
    return v;
  }

  // Sets the value's data from its file bytes (strings are UTF-16LE in the file).
  static void Loaded(RegValue& v, std::string fileBytes) {
    if (IsStringType(v.type) && fileBytes.size() % 2 == 0)
      v.SetData(AnsiFromWideBytes(fileBytes.data(), fileBytes.size()));
    else
      v.SetData(std::move(fileBytes));
  }

  ByteSource& bytes_;
  const std::string& what_;
  uint64_t bins_;
  uint32_t minor_;
  std::shared_ptr<const HiveFile> file_;
  std::unordered_map<uint32_t, bool> seen_;  // nk cells listed so far
};

// ---- keys and values -------------------------------------------------------------------

void RegKey::Expand() const {
  if (!file_) return;
  std::shared_ptr<const HiveFile> file = file_;  // Expand() resets file_
  file->Expand(const_cast<RegKey&>(*this));
}

RegKey::ChildMap& RegKey::Children() {
  Expand();
  return children_;
}
const RegKey::ChildMap& RegKey::Children() const {
  Expand();
  return children_;
}
std::vector<RegValue>& RegKey::Values() {
  Expand();
  return values_;
}
const std::vector<RegValue>& RegKey::Values() const {
  Expand();
  return values_;
}

HiveFile::~HiveFile() {
  if (fd_ >= 0) Host().close(fd_);
}

std::string HiveFile::Read(uint32_t cell, uint32_t length) const {
  std::string out(length, '\0');
  if (!ReadHostAt(fd_, out.data(), length, static_cast<off_t>(kBaseBlockSize) + cell + 4))
    throw MachineError("registry hive " + what_ + ": read a value's data: " + std::strerror(errno));
  return out;
}

void HiveFile::Expand(RegKey& key) const {
  uint64_t number = 0;
  if (watch_ && watch_->Quiet(&number) && number == number_) {
    // No write began since the file was read: the cells are as the tree knows them, unless a
    // write begins while they are read, which the second look sees.
    try {
      Parse(key);
    } catch (const MachineError&) {
      if (watch_->Quiet(&number) && number == number_) throw;
      throw HiveChanged("registry hive " + what_ + ": changed by another process while it was read");
    }
    if (watch_->Quiet(&number) && number == number_) return;
    throw HiveChanged("registry hive " + what_ + ": changed by another process while it was read");
  }
  // Nobody patches the file while we read it, and what we read is the file the tree came
  // from: another process's commit since then would mix two states.
  HiveFolderLock lock(folder_, HiveFolderLock::kShared);
  char head[12];
  if (!ReadHostAt(fd_, head, sizeof head, 0))
    throw MachineError("registry hive " + what_ + ": read the base block: " + std::strerror(errno));
  if (Get32(head + kBbSequence1) != sequence1_ || Get32(head + kBbSequence2) != sequence2_)
    throw HiveChanged("registry hive " + what_ + ": changed by another process while it was read");
  Parse(key);
}

void HiveFile::Parse(RegKey& key) const {
  FileBytes bytes(fd_, kBaseBlockSize + uint64_t{bins_}, what_);
  RegfParser parser(bytes, what_, bins_, minor_, shared_from_this());
  std::string path = PathOf(key);
  int depth = 0;
  for (const RegKey* k = key.parent; k; k = k->parent) ++depth;
  parser.Expand(key, path, depth);
}

const std::string& RegValue::Data() const {
  if (file_) {
    // The two bytes after the data come along when the cell has them: a string's reader
    // asks whether they are zero.
    uint32_t after = fileRoom_ >= 2 ? 2 : 0;
    std::string bytes = file_->Read(fileCell_, fileLength_ + after);
    zeroFollows_ = after == 2 && bytes[fileLength_] == 0 && bytes[fileLength_ + 1] == 0;
    bytes.resize(fileLength_);
    if (IsStringType(type) && bytes.size() % 2 == 0) {
      data_ = AnsiFromWideBytes(bytes.data(), bytes.size());
    } else {
      data_ = std::move(bytes);
    }
    file_.reset();
  }
  return data_;
}

std::string RegValue::DataCopy() const {
  if (!file_) return data_;
  std::string bytes = file_->Read(fileCell_, fileLength_);
  if (IsStringType(type) && bytes.size() % 2 == 0) return AnsiFromWideBytes(bytes.data(), bytes.size());
  return bytes;
}

uint32_t RegValue::FileSize() const {
  if (file_) return fileLength_;
  return static_cast<uint32_t>(IsStringType(type) ? AnsiToWide(data_).size() * 2 : data_.size());
}

void RegValue::SetData(std::string data) {
  data_ = std::move(data);
  file_.reset();
  zeroFollows_ = -1;
}

void RegValue::SetDataInFile(std::shared_ptr<const HiveFile> file, uint32_t cell, uint32_t length, uint32_t room) {
  data_.clear();
  file_ = std::move(file);
  fileCell_ = cell;
  fileLength_ = length;
  fileRoom_ = room;
  zeroFollows_ = -1;
}

bool RegValue::ZeroFollows() const {
  if (file_) Data();
  if (zeroFollows_ >= 0) return zeroFollows_ == 1;
  // Our writer: up to four bytes in the vk cell, whose type field follows them; otherwise
  // one cell of the data's size rounded up to 8 with its size field, zeroed past the data.
  uint32_t n = FileSize();
  if (n <= 4) return n + 2 <= 4;
  uint32_t cell = (n + 4 + 7) & ~uint32_t{7};
  return cell - 4 - n >= 2;
}

// ---- whole trees and files -------------------------------------------------------------

std::unique_ptr<RegKey> ReadRegfTree(std::string_view bytes, const std::string& what) {
  MemoryBytes source(bytes);
  RegfParser parser(source, what, Get32(bytes.data() + kBbBinsSize), Get32(bytes.data() + kBbMinor), nullptr);
  return parser.Stub(Get32(bytes.data() + kBbRootCell), "", 0);
}

std::unique_ptr<RegKey> ReadRegfRoot(const std::shared_ptr<const HiveFile>& file, uint32_t rootCell) {
  FileBytes bytes(file->fd(), kBaseBlockSize + uint64_t{file->bins()}, file->what());
  RegfParser parser(bytes, file->what(), file->bins(), file->minor(), file);
  return parser.Stub(rootCell, "", 0);
}

uint64_t UsedRegfBytes(int fd, uint64_t end) {
  constexpr size_t kChunk = 1 << 20;
  std::string chunk;
  uint64_t chunkAt = 0;
  auto read32 = [&](uint64_t at, uint32_t* out) {
    if (chunk.empty() || at < chunkAt || at + 4 > chunkAt + chunk.size()) {
      chunkAt = at;
      chunk.assign(static_cast<size_t>(std::min<uint64_t>(kChunk, end - at)), '\0');
      if (chunk.size() < 4 || !ReadHostAt(fd, chunk.data(), chunk.size(), static_cast<off_t>(at))) return false;
    }
    *out = Get32(chunk.data() + (at - chunkAt));
    return true;
  };
  uint64_t used = kBaseBlockSize;
  for (uint64_t bin = kBaseBlockSize; bin < end;) {
    uint32_t sig = 0, size = 0;
    if (!read32(bin, &sig) || std::memcmp(&sig, "hbin", 4) != 0 || !read32(bin + 8, &size)) return 0;
    if (size < kBinAlign || size % kBinAlign != 0 || bin + size > end) return 0;
    used += 0x20;
    for (uint64_t cell = bin + 0x20; cell < bin + size;) {
      uint32_t raw = 0;
      if (!read32(cell, &raw)) return 0;
      auto length = static_cast<int32_t>(raw);
      uint64_t bytes = static_cast<uint64_t>(length < 0 ? -static_cast<int64_t>(length) : length);
      if (bytes < 8 || cell + bytes > bin + size) return 0;
      if (length < 0) used += bytes;
      cell += bytes;
    }
    bin += size;
  }
  return used;
}

std::unique_ptr<RegKey> LoadRegfFile(const std::string& hostPath, const std::string& what) {
  std::string bytes;
  if (!ReadHostFile(hostPath, bytes)) ThrowHostError("read registry hive " + what, hostPath, errno);
  std::string why = CheckRegfImage(bytes);
  if (!why.empty()) throw MachineError("registry hive " + what + ": " + why);
  return ReadRegfTree(bytes, what);
}

}  // namespace qx7::machine::reg
