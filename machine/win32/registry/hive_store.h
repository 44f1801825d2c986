// One registry hive of the machine: a regf file of the image, held in memory as a tree of
// keys. Opening a hive reads its root key; every other key's subkeys and values are read when
// first asked for, and data of 128 bytes or more when it is asked for, so a program pays for
// the keys it touches, not for the size of the hive.
//
// A commit costs what changed, not the size of the hive: the new and changed keys and values
// go as new cells into an hbin appended to the file, and the few cells that point to them
// (parent keys' subkey and value lists, security reference counts, freed cells) are patched in
// place. The patches and the new hbin are first written to the transaction log beside the
// hive ("SOFTWARE.LOG": the new base block, a "DIRT" vector of the changed 512-byte sectors
// and those sectors, sealed by a hash), and the base block's two sequence numbers differ while
// the hive is patched; a hive found with a log of its latest commit is brought to the
// committed state from it before it is read. A commit flushes twice: the log, then the hive.
// A commit that would leave the file half as big again as the cells it uses (commits never
// reuse freed space) writes it whole instead, by our writer into a temporary file that
// replaces it.
//
// Every change is also kept in a journal until it is committed. When another process
// committed to the file, Refresh() reloads the tree from disk and replays the journal on top
// of it, so the other process's committed changes and our pending ones both survive (ours win
// where both touched the same value). Loading and committing hold a lock on the hive's
// folder (shared to read, exclusive to write), so nobody reads a hive half-patched.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/machine_error.h"
#include "win32/registry/regf_cells.h"
#include "win32/types.h"

namespace qx7::machine::reg {

// ---- text of the registry --------------------------------------------------------------
// Key and value names and string data are ANSI text of the machine's code page in memory
// and UTF-16LE in the hive file.
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);
std::string WideToUtf8(std::u16string_view wide);
std::u16string Utf8ToWide(std::string_view utf8);
// The name as the registry compares it: UTF-16, upper-cased beyond ASCII (Latin-1, Latin
// Extended-A, Greek, Cyrillic, full-width Latin).
std::u16string FoldName(std::string_view ansiName);
bool IsStringType(DWORD type);
void SetRegistryCodePage(unsigned codePage);

class HiveFile;
class HiveWatch;

struct RegValue {
  std::string name;  // "" is the default value
  DWORD type = 0;
  std::u16string fold;  // FoldName(name), kept by the key that holds the value
  // Hive bookkeeping: the value's vk cell and data cells in the file (kNoCell and none for a
  // value not written yet, or changed since).
  uint32_t vk = 0xFFFFFFFFu;
  std::vector<uint32_t> dataCells;

  // The data as the A calls see it (strings in ANSI). A large value read from a hive stays in
  // the file until it is first asked for; reading it then throws MachineError naming the
  // file when the file cannot be read.
  const std::string& Data() const;
  // The same data, but a large value still in the file is read for the caller and left there:
  // a walk over every value (an export) does not end with the whole hive in memory.
  std::string DataCopy() const;
  void SetData(std::string data);
  // Leaves the data in a hive file: length bytes of the data cell at cell, which has room
  // bytes of its own after them.
  void SetDataInFile(std::shared_ptr<const HiveFile> file, uint32_t cell, uint32_t length, uint32_t room);
  bool DataLoaded() const { return !file_; }
  // Bytes of the data in the file (strings in UTF-16), without reading data left there.
  uint32_t FileSize() const;
  // Whether the hive holds a zero character (two zero bytes) right after the data, inside
  // the data's cell: what the reader found there, or for data not read from a file, what our
  // writer puts there (the zeroed rest of a cell; for data kept in the vk cell, the rest of
  // its four bytes and then the value's type). Reads data left in the file.
  bool ZeroFollows() const;
  // What the reader found after the data.
  void SetZeroFollows(bool zero) { zeroFollows_ = zero ? 1 : 0; }
  // The data was written by our writer (a commit wrote its cells anew).
  void ForgetZeroFollows() { zeroFollows_ = -1; }

 private:
  mutable std::string data_;
  mutable std::shared_ptr<const HiveFile> file_;
  uint32_t fileCell_ = 0, fileLength_ = 0, fileRoom_ = 0;
  mutable int8_t zeroFollows_ = -1;  // -1: as our writer lays the data out
};

class RegfParser;

struct RegKey {
  using ChildMap = std::map<std::u16string, std::unique_ptr<RegKey>>;  // by FoldName

  std::string name;
  std::string keyClass;
  RegKey* parent = nullptr;
  int64_t lastWrite = 0;       // FILETIME ticks
  bool isVolatile = false;     // never written to the file
  // Hive bookkeeping: the key's cells in the file (nk is kNoCell for a key not in it yet) and
  // what changed since the last commit.
  uint32_t nk = 0xFFFFFFFFu;
  uint32_t sk = 0xFFFFFFFFu;
  uint32_t valueList = 0xFFFFFFFFu;
  uint32_t classCell = 0xFFFFFFFFu;
  std::vector<uint32_t> subkeyLists;
  bool valuesDirty = false;    // the value list is written again
  bool subkeysDirty = false;   // a subkey came or went: the subkey list is written again
  bool classDirty = false;
  bool changedBelow = false;   // this key or one below it changed: a commit looks here

  // The subkeys and values. A key read from a hive file reads them from the file when first
  // asked for; that throws MachineError naming the key when the file cannot be read, and
  // HiveChanged when another process committed to the file since the tree was read.
  ChildMap& Children();
  const ChildMap& Children() const;
  std::vector<RegValue>& Values();
  const std::vector<RegValue>& Values() const;

  RegKey* Child(std::string_view name) const;
  // Adds a subkey name (none of that name is there) written at now, as is this key then.
  RegKey* AddChild(std::string_view name, int64_t now);
  RegValue* Value(std::string_view name);
  const RegValue* Value(std::string_view name) const;
  std::unique_ptr<RegKey> Clone() const;  // deep copy without hive bookkeeping

 private:
  friend class RegfParser;
  void Expand() const;

  mutable ChildMap children_;
  mutable std::vector<RegValue> values_;
  mutable std::shared_ptr<const HiveFile> file_;  // set while unexpanded
  uint32_t fileSubkeyList_ = 0xFFFFFFFFu, fileSubkeys_ = 0, fileValues_ = 0;
};

// Another process committed to the hive file since this tree was read: the tree must be read
// again (the registry does so and repeats the call).
class HiveChanged : public MachineError {
 public:
  using MachineError::MachineError;
};

// An open descriptor of the hive file a tree was read from, for the keys and data left in it.
// Cells of keys not read yet are only ever patched by commits, which advance the sequence
// numbers: reading them checks the sequence under the folder's shared lock. Data cells are
// never overwritten in place (commits append, a hive written whole replaces the file), so
// data is read from the descriptor without a check.
class HiveFile : public std::enable_shared_from_this<HiveFile> {
 public:
  // what names the file in messages; folder is the hive's folder (for its lock); sequence,
  // bins and minor as the base block gave them.
  HiveFile(int fd, std::string what, std::string folder, uint32_t sequence1, uint32_t sequence2, uint32_t bins,
           uint32_t minor)
      : fd_(fd), what_(std::move(what)), folder_(std::move(folder)), sequence1_(sequence1), sequence2_(sequence2),
        bins_(bins), minor_(minor) {}
  ~HiveFile();
  HiveFile(const HiveFile&) = delete;
  HiveFile& operator=(const HiveFile&) = delete;
  int fd() const { return fd_; }
  const std::string& what() const { return what_; }
  uint32_t bins() const { return bins_; }
  uint32_t minor() const { return minor_; }
  // length bytes of the data of the cell at cell. Throws MachineError naming the file.
  std::string Read(uint32_t cell, uint32_t length) const;
  // Reads the subkeys (unread themselves) and values of key.
  void Expand(RegKey& key) const;
  // After a commit of this process patched the file: what the base block says now.
  void Advance(uint32_t sequence, uint32_t bins) const {
    sequence1_ = sequence2_ = sequence;
    bins_ = bins;
  }
  // The file holds what this descriptor was read as for as long as watch stays quiet at
  // number: keys are then read without the folder's lock and the check of the sequence.
  void KnownAt(HiveWatch* watch, uint64_t number) const {
    watch_ = watch;
    number_ = number;
  }

 private:
  // Reads the subkeys and values of key from the cells.
  void Parse(RegKey& key) const;

  int fd_;
  std::string what_, folder_;
  mutable uint32_t sequence1_, sequence2_, bins_;
  uint32_t minor_;
  mutable HiveWatch* watch_ = nullptr;
  mutable uint64_t number_ = 0;
};

int64_t NowFileTime();

// ---- regf files ------------------------------------------------------------------------
// A complete regf image of root and everything below it (volatile keys left out), with the
// class names in the nk cells. rootName overrides the root key's name when not empty;
// sequence goes into both sequence numbers of the base block. When cells is given it
// receives the cells of every key written. Reads every value's data (MachineError when that
// fails).
std::string WriteRegf(const RegKey& root, std::string_view rootName, std::map<const RegKey*, KeyCells>* cells = nullptr,
                      uint32_t sequence = 1);
// Checks the base block and the first hbin of a hive image; "" when it looks like a hive,
// else why not ("truncated: ...", "not a regf hive: ...").
std::string CheckRegfImage(std::string_view bytes);
// The same for a file of fileSize bytes whose first 8 KiB (or all, when shorter) are head,
// without its root cell; and for the root cell, given its first 6 bytes ("" when beyond the file).
std::string CheckRegfHead(std::string_view head, uint64_t fileSize);
std::string CheckRegfRoot(std::string_view rootCell);
// How many levels below its hive's root a key may lie: the reader refuses a deeper key (and
// so would leave the keys below it unreadable), so nothing creates one.
inline constexpr size_t kMaxKeyDepth = 512;
// Data of at least this many bytes stays in the file until it is asked for (most of a hive
// is never read by one program).
inline constexpr uint32_t kLazyDataBytes = 128;
// Reads a checked hive image (CheckRegfImage) into a tree with all its keys and data, each
// key and value knowing its cells. Throws MachineError (what names the file) on a cell that is
// not what it should be.
std::unique_ptr<RegKey> ReadRegfTree(std::string_view bytes, const std::string& what);
// The root key of the hive open as file, its subkeys and values left in the file.
std::unique_ptr<RegKey> ReadRegfRoot(const std::shared_ptr<const HiveFile>& file, uint32_t rootCell);
// The bytes a compact file of the same cells would need: the base block, every used cell of
// the bins up to end, and the bins' headers. 0 when the bins are not laid out as they should be.
uint64_t UsedRegfBytes(int fd, uint64_t end);
// Reads a whole hive file into a tree with all its data. Throws MachineError naming what
// (the file's Windows path for messages) when it is not a readable hive.
std::unique_ptr<RegKey> LoadRegfFile(const std::string& hostPath, const std::string& what);

// ---- journal ---------------------------------------------------------------------------
struct RegOp {
  enum Kind { kCreateKey, kSetValue, kDeleteValue, kDeleteTree, kReplaceContents, kSetClass };
  Kind kind = kCreateKey;
  std::vector<std::string> path;          // key path below the hive root
  std::string keyClass;                   // kCreateKey, kSetClass
  bool isVolatile = false;                // kCreateKey
  RegValue value;                         // kSetValue; value.name for kDeleteValue
  std::shared_ptr<const RegKey> contents; // kReplaceContents
};

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t mtimeNs = 0;
  off_t size = 0;
  uint32_t sequence = 0;  // the base block's second sequence number
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a file as stat or fstat showed it, with its base block's second sequence number.
FileStamp StampOf(const struct stat& st, uint32_t sequence);

class HiveStore {
 public:
  // name: "SOFTWARE", "SYSTEM" or "USER" (the root key's name in fresh files and in
  // messages); winPath for messages; hostPath where the file lives.
  HiveStore(std::string name, std::string winPath, std::string hostPath);
  ~HiveStore();
  HiveStore(const HiveStore&) = delete;
  HiveStore& operator=(const HiveStore&) = delete;

  const std::string& name() const { return name_; }
  const std::string& winPath() const { return winPath_; }
  const std::string& hostPath() const { return hostPath_; }
  // The transaction log beside the hive ("SOFTWARE.LOG").
  std::string logPath() const { return hostPath_ + ".LOG"; }

  // Loads the file when it appeared or changed on disk since it was last read or written
  // (pending changes are replayed on top). A hive a commit was cut short in is first brought
  // to its committed state from its log. Throws MachineError naming the file when it is not a
  // readable hive; the file is left as it is.
  void Refresh();
  // Lets Refresh skip its look at the file (a stat and a read of the sequence numbers) while
  // watch says that no write of the hive happened since the last look; every writer of the
  // file marks its writes there, and so do this store's commits and recoveries. Null: look
  // every time.
  void Watch(HiveWatch* watch) {
    watch_ = watch;
    seenValid_ = false;
  }
  // The next Refresh looks at the file whatever the watch says.
  void LookAgain() { seenValid_ = false; }
  // True once a hive file was found (the tree exists).
  bool present() const { return root_ != nullptr; }
  RegKey* root() { return root_.get(); }
  // The key at path (case-insensitive), or null.
  RegKey* Find(const std::vector<std::string>& path);

  // Applies a change to the tree and keeps it pending. Returns the key it acted on (the new
  // or existing key for kCreateKey), or null when the path does not exist.
  RegKey* Apply(const RegOp& op);
  bool dirty() const { return !journal_.empty(); }

  // How many changes are pending, and the undoing of those after the first keep of them
  // (no commit may come between the two): the tree is read anew from the file and the kept
  // changes applied to it again (so a second call after one cut short completes it).
  size_t pendingChanges() const { return journal_.size(); }
  void RollBack(size_t keep);

  // Makes pending changes durable. Throws MachineError naming the step and the file when it
  // fails; then the file holds the old state or, once the log is written, the new one (after
  // recovery from the log), and the changes stay pending until a commit succeeds.
  void Commit();

 private:
  RegKey* ApplyToTree(const RegOp& op);
  RegKey* ApplyChange(const RegOp& op);
  // Frees the cells of a key and everything below it, or of one value, at the next commit.
  void ReleaseTree(const RegKey& key);
  void ReleaseValue(const RegValue& value);
  // Marks key and the keys above it for the next commit to visit.
  static void MarkChanged(RegKey* key);
  // After a commit: clears the marks (only keys on marked paths carry any).
  static void ClearMarks(RegKey& key);
  // Records where a commit wrote key's own cells.
  static void AssignCells(RegKey& key, const KeyCells& cells);
  void Load();
  // Applies the log when it holds a commit the hive does not have yet; under the folder lock.
  void RecoverFromLog();
  // Commits in place, or writes the file whole when the commit would leave it half as big
  // again as the cells it uses; a whole write that fails falls back to the commit in place.
  void CommitInPlace();
  // The file size past which a hive of live bytes in use is written whole (a compact file's
  // bins have headers and tails too).
  static uint64_t CompactBound(uint64_t live) { return live + live / 2 + kBinAlign; }
  void CommitWhole();
  // The file as the path names it now; its sequence number only when withSequence.
  FileStamp Stamp(bool withSequence = true) const;
  // True when the watch says nothing wrote the file since this store last looked at it.
  bool UnchangedSinceLastLook() const;
  // The hive for messages: "'C:\...\SOFTWARE' (host path)".
  std::string Describe() const;

  std::string name_, winPath_, hostPath_;
  std::unique_ptr<RegKey> root_;
  std::shared_ptr<const HiveFile> file_;  // the file the tree was read from
  FileStamp stamp_;
  HiveWatch* watch_ = nullptr;
  uint64_t seen_ = 0;       // the watch's number as of the last look at the file ...
  bool seenValid_ = false;  // ... when that look was taken while no write was under way
  bool writing_ = false;    // a commit of this store has announced its write ...
  uint64_t writeNumber_ = 0;  // ... with this number
  std::vector<RegOp> journal_;
  std::vector<uint32_t> freed_;          // cells to free at the next in-place commit
  std::map<uint32_t, int> skReferences_; // security cells losing (negative) references
  bool needWhole_ = false;
  // Bytes of the cells in use in the file (what a compact file would hold), taken at a load
  // from the note the last commit left in the retired log, or else counted at the first commit
  // after the load: the hive is written whole once the file is half as big again.
  uint64_t liveBytes_ = 0;
  bool liveKnown_ = false;
  // Commits since liveBytes_ was counted in the file: a count carried from process to process
  // in the retired log is taken only this many times before the file is counted again.
  uint32_t liveCommits_ = 0;
  static constexpr uint32_t kLiveNoteCommits = 32;
};

}  // namespace qx7::machine::reg
