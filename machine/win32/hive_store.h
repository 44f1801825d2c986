// One registry hive of the machine: a regf file of the image, held in memory as a tree of
// keys and written back atomically. Reads and writes work on the tree; a commit writes each
// changed key once (hivex_node_set_values on the keys whose values changed, new keys added,
// deleted keys removed) into a complete temporary file beside the hive, fsyncs it, renames it
// over the hive and fsyncs the folder. A hive that grew past 1.5 times its compact size, or
// that gained a key with a class name, is written whole by our own regf writer instead (hivex
// never reuses freed space and has no call for class names).
//
// Every change is also kept in a journal until it is committed. When another process replaced
// the file, Refresh() reloads the tree from disk and replays the journal on top of it, so the
// other process's committed changes and our pending ones both survive (ours win where both
// touched the same value).
//
// A commit that fails leaves the hive file as it was and every change pending; the next
// commit tries again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

struct hive_h;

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

struct RegValue {
  std::string name;  // "" is the default value
  DWORD type = 0;
  std::string data;  // as the A calls see it (strings in ANSI)
  std::u16string fold;  // FoldName(name), kept by the key that holds the value
};

struct RegKey {
  std::string name;
  std::string keyClass;
  RegKey* parent = nullptr;
  std::map<std::u16string, std::unique_ptr<RegKey>> children;  // by FoldName
  std::vector<RegValue> values;
  int64_t lastWrite = 0;       // FILETIME ticks
  bool isVolatile = false;     // never written to the file
  // Hive bookkeeping: the key's node in the open hivex handle (0 for a key not yet in the
  // file) and whether its values changed since the last commit.
  uint64_t node = 0;
  bool valuesDirty = false;

  RegKey* Child(std::string_view name) const;
  RegValue* Value(std::string_view name);
  const RegValue* Value(std::string_view name) const;
  std::unique_ptr<RegKey> Clone() const;  // deep copy without hive bookkeeping
};

int64_t NowFileTime();

// ---- regf files ------------------------------------------------------------------------
// A complete regf image of root and everything below it (volatile keys left out), with the
// class names in the nk cells. rootName overrides the root key's name when not empty. When
// offsets is given it receives the file offset of each key's nk cell (hivex's node handle).
std::string WriteRegf(const RegKey& root, std::string_view rootName,
                      std::map<const RegKey*, uint64_t>* offsets = nullptr);
// Checks the base block and the first hbin of a hive image; "" when it looks like a hive,
// else why not ("truncated: ...", "not a regf hive: ...").
std::string CheckRegfImage(const std::string& bytes);
// The class name of the nk cell at file offset node, "" when it has none.
std::string ReadNkClass(const std::string& bytes, uint64_t node);
// Reads a whole hive file into a tree. Throws MachineError naming what (the file's Windows
// path for messages) when it is not a readable hive.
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
  bool operator==(const FileStamp&) const = default;
};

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

  // Loads the file when it appeared or changed on disk since it was last read or written
  // (pending changes are replayed on top). Throws MachineError naming the file when it is
  // not a readable hive; the file is left as it is.
  void Refresh();
  // True once a hive file was found (the tree exists).
  bool present() const { return root_ != nullptr; }
  RegKey* root() { return root_.get(); }
  // The key at path (case-insensitive), or null.
  RegKey* Find(const std::vector<std::string>& path);

  // Applies a change to the tree and keeps it pending. Returns the key it acted on (the new
  // or existing key for kCreateKey), or null when the path does not exist.
  RegKey* Apply(const RegOp& op);
  bool dirty() const { return !journal_.empty(); }

  // Makes pending changes durable. Throws MachineError naming the step and the file when it
  // fails; then the file is unchanged and the changes stay pending.
  void Commit();
  // Size in bytes after the last full (compact) write or load, for the growth bound.
  off_t compactSize() const { return compactSize_; }

 private:
  RegKey* ApplyToTree(const RegOp& op);
  void Load();
  void OpenHivex();
  void CloseHivex();
  // Opens the hivex handle an incremental commit writes through; hivex_ stays null when
  // hivex cannot open the file (the commit then writes the hive whole).
  void OpenForCommit();
  void CommitIncremental();
  void CommitWhole();
  FileStamp Stamp() const;

  std::string name_, winPath_, hostPath_;
  std::unique_ptr<RegKey> root_;
  hive_h* hivex_ = nullptr;
  FileStamp stamp_;
  std::vector<RegOp> journal_;
  std::vector<uint64_t> deletedNodes_;
  bool needWhole_ = false;
  off_t compactSize_ = 0;
};

}  // namespace qx7::machine::reg
