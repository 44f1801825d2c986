// The cells of a regf hive as the registry's reader, whole-file writer and in-place commit
// share them: little-endian fields, the base block, and a cell arena that lays new cells out
// in hbins starting at a given file offset (a fresh file's first hbin, or the end of an
// existing hive's bins).
//
// Cell offsets are relative to the first hbin (file offset 4096), as regf stores them; a
// cell begins with its 4-byte size (negative while it is in use).
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qx7::machine::reg {

struct RegKey;
struct RegValue;

inline constexpr uint32_t kNoCell = 0xFFFFFFFFu;
inline constexpr size_t kBaseBlockSize = 4096;
inline constexpr size_t kBinAlign = 4096;
inline constexpr size_t kSectorSize = 512;  // the unit of the transaction log

// Base block fields.
inline constexpr size_t kBbSequence1 = 0x04;
inline constexpr size_t kBbSequence2 = 0x08;
inline constexpr size_t kBbTimestamp = 0x0c;
inline constexpr size_t kBbMinor = 0x18;
inline constexpr size_t kBbFileType = 0x1c;  // 0 primary file, 1 transaction log
inline constexpr size_t kBbRootCell = 0x24;
inline constexpr size_t kBbBinsSize = 0x28;
inline constexpr size_t kBbChecksum = 0x1fc;

// nk fields, from the cell's data (after its size).
inline constexpr size_t kNkFlags = 0x02;
inline constexpr size_t kNkTimestamp = 0x04;
inline constexpr size_t kNkParent = 0x10;
inline constexpr size_t kNkSubkeys = 0x14;
inline constexpr size_t kNkSubkeyList = 0x1c;
inline constexpr size_t kNkValues = 0x24;
inline constexpr size_t kNkValueList = 0x28;
inline constexpr size_t kNkSecurity = 0x2c;
inline constexpr size_t kNkClass = 0x30;
inline constexpr size_t kNkMaxSubkeyName = 0x34;
inline constexpr size_t kNkMaxSubkeyClass = 0x38;
inline constexpr size_t kNkMaxValueName = 0x3c;
inline constexpr size_t kNkMaxValueData = 0x40;
inline constexpr size_t kNkNameLength = 0x48;
inline constexpr size_t kNkClassLength = 0x4a;
inline constexpr size_t kNkName = 0x4c;

// sk fields.
inline constexpr size_t kSkNext = 0x04;
inline constexpr size_t kSkPrevious = 0x08;
inline constexpr size_t kSkReferences = 0x0c;

inline uint16_t Get16(const char* p) {
  return static_cast<uint16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
}
inline uint32_t Get32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}
inline uint64_t Get64(const char* p) { return Get32(p) | (uint64_t{Get32(p + 4)} << 32); }
inline void Put16(char* p, uint32_t v) {
  p[0] = static_cast<char>(v & 0xFF);
  p[1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void Put32(char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
inline void Put64(char* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// The XOR checksum of the base block's first 508 bytes, as regf defines it.
uint32_t BaseBlockChecksum(const char* block);
// Fills in the checksum of a base block.
void SealBaseBlock(char* block);

// Where a key's own cells are in its file. lists holds the subkey list cells (an ri index and
// the lists below it); valueCells[i] the vk cell and the data cells of the key's i-th value.
struct KeyCells {
  uint32_t nk = kNoCell;
  uint32_t sk = kNoCell;
  uint32_t valueList = kNoCell;
  uint32_t classCell = kNoCell;
  std::vector<uint32_t> lists;
  struct Value {
    uint32_t vk = kNoCell;
    std::vector<uint32_t> data;
  };
  std::vector<Value> values;
};

// New cells in hbins that start at file offset start (4096 for a fresh file). Bins are
// multiples of 4 KiB; the tail of a bin that the next cell does not fit in is one free cell.
class CellArena {
 public:
  // binHint: the size a new bin gets when the cells are small (a fresh file grows its bins
  // with the file so that big values waste little at bin ends).
  explicit CellArena(uint64_t start, size_t reserve = 0);
  // A used cell with room for payload bytes after its size field; its offset.
  uint32_t Alloc(size_t payload);
  // Writes bytes into a cell of this arena, at offset at of its data.
  void Fill(uint32_t cell, size_t at, std::string_view bytes);
  char* DataOf(uint32_t cell);
  bool Owns(uint32_t cell) const { return cell != kNoCell && cell + kBaseBlockSize >= start_; }
  uint64_t start() const { return start_; }
  size_t size() const { return data_.size(); }
  // The bins, the last one closed with its free tail.
  std::string Finish();

 private:
  void CloseBin();
  void NewBin(size_t cell);

  uint64_t start_;
  std::string data_;
  size_t binStart_ = 0, binSize_ = 0, binUsed_ = 0;
  bool first_ = true;
};

// Writes key and its non-volatile subtree as new cells: name as the key's name in its
// parent's list, parent the parent's nk (kNoCell for the root), sk the security cell every
// new key refers to. Counts the keys written into *keys; records each key's cells in cells
// when it is given. Reads every value's data (which may throw MachineError).
uint32_t WriteKeyCells(CellArena& arena, const RegKey& key, std::string_view name, uint32_t parent, bool isRoot,
                       uint32_t sk, uint32_t* keys, std::map<const RegKey*, KeyCells>* cells);
// One value's vk cell (and data cell); records the cells in *out.
uint32_t WriteValueCells(CellArena& arena, const RegValue& value, KeyCells::Value* out);
// A value list (kNoCell for no values) and the subkey list of the given (nk, name) pairs
// (kNoCell for none): one lf list, or with more than kLfListEntries subkeys an ri index of
// lf lists. Every cell written is added to *cells, the list's own first.
inline constexpr size_t kLfListEntries = 1024;
uint32_t WriteValueList(CellArena& arena, const std::vector<uint32_t>& vks);
uint32_t WriteSubkeyList(CellArena& arena, const std::vector<std::pair<uint32_t, std::string>>& subkeys,
                         std::vector<uint32_t>* cells);
// A class name's cell; *bytes receives its length in the file.
uint32_t WriteClassCell(CellArena& arena, std::string_view keyClass, uint32_t* bytes);

// The fields of an nk cell that follow from the key's children and values: counts and the
// longest names, classes and data (in bytes of the file).
struct NkMeasures {
  uint32_t subkeys = 0, values = 0;
  uint32_t maxSubkeyName = 0, maxSubkeyClass = 0, maxValueName = 0, maxValueData = 0;
};
NkMeasures MeasureKey(const RegKey& key);

// Name bytes as Windows stores them: Latin-1 ("compressed") when every character fits, else
// UTF-16LE.
std::string NameBytes(std::string_view ansi, bool* compressed);
std::string WideBytes(std::u16string_view w);

}  // namespace qx7::machine::reg
