/*
 * Keeps a registry hive file as a tree of keys in memory and writes changes back to it. hivex
 * reads the file into the tree; each change is applied to the tree and, if it took effect, added
 * to a journal. A commit locks the folder, reloads the file if its stamp changed, replays the
 * journal on the new tree, and then either patches the file through hivex or writes it whole. Node
 * handles in the tree tie keys to their place in the file, so they must be renewed whenever the
 * file is replaced.
 */
#include "win32/hive_store.h"

#include <fcntl.h>
#include <hivex.h>
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "image/host_file.h"
#include "image/machine_error.h"

namespace qx7::machine::reg {

namespace {

// hivex hands out strings and arrays from malloc, which the caller must release with free, not
// delete.
struct Freer {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Malloced = std::unique_ptr<T, Freer>;

std::string HivexName(hive_h* h, hive_node_h node) {
  Malloced<char> n(hivex_node_name(h, node));
  return n ? WideToAnsi(Utf8ToWide(n.get())) : std::string();
}

// Joins little-endian byte pairs, so AC 20 becomes 0x20AC. An odd last byte is dropped.
std::u16string WideFromBytes(const char* p, size_t len) {
  std::u16string w;
  w.reserve(len / 2);
  for (size_t i = 0; i + 1 < len; i += 2)
    w += static_cast<char16_t>(static_cast<unsigned char>(p[i]) | (static_cast<unsigned char>(p[i + 1]) << 8));
  return w;
}

// Reads the tree below node. Throws MachineError (what names the file) on a broken cell.
std::unique_ptr<RegKey> ReadTree(hive_h* h, hive_node_h node, const std::string& bytes, const std::string& what,
                                 bool keepNodes) {
  auto key = std::make_unique<RegKey>();
  key->name = HivexName(h, node);
  // The class name is read from the raw bytes with the node handle as position, so bytes and h
  // must come from the same file content.
  key->keyClass = ReadNkClass(bytes, node);
  key->lastWrite = hivex_node_timestamp(h, node);
  // Handles are kept only for a tree that will be committed back; LoadRegfFile does without them.
  if (keepNodes) key->node = node;
  Malloced<hive_value_h> values(hivex_node_values(h, node));
  if (!values) throw MachineError("registry hive " + what + ": cannot read the values of key '" + key->name + "'");
  // hivex ends its value and child arrays with a zero entry.
  for (hive_value_h* v = values.get(); *v; ++v) {
    RegValue value;
    Malloced<char> k(hivex_value_key(h, *v));
    if (!k) throw MachineError("registry hive " + what + ": cannot read a value name of key '" + key->name + "'");
    value.name = WideToAnsi(Utf8ToWide(k.get()));
    value.fold = FoldName(value.name);
    hive_type t;
    size_t len = 0;
    Malloced<char> data(hivex_value_value(h, *v, &t, &len));
    if (!data && len != 0)
      throw MachineError("registry hive " + what + ": cannot read value '" + value.name + "' of key '" + key->name + "'");
    value.type = static_cast<DWORD>(t);
    // The tree holds string data as ANSI; SetValues turns it back into UTF-16 on the way out.
    if (IsStringType(value.type) && len % 2 == 0)
      value.data = WideToAnsi(WideFromBytes(data.get(), len));
    else if (len)
      value.data.assign(data.get(), len);
    key->values.push_back(std::move(value));
  }
  Malloced<hive_node_h> children(hivex_node_children(h, node));
  if (!children) throw MachineError("registry hive " + what + ": cannot read the subkeys of key '" + key->name + "'");
  for (hive_node_h* c = children.get(); *c; ++c) {
    auto child = ReadTree(h, *c, bytes, what, keepNodes);
    child->parent = key.get();
    // Folded before the emplace, since child is moved from there.
    std::u16string fold = FoldName(child->name);
    key->children.emplace(std::move(fold), std::move(child));
  }
  return key;
}

std::string Describe(const std::string& winPath, const std::string& hostPath) {
  return "'" + winPath + "' (" + hostPath + ")";
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", so the result can always be opened
// as a folder.
std::string FolderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads and checks the file, opens it with hivex. Throws MachineError naming the file.
hive_h* OpenChecked(const std::string& hostPath, const std::string& what, int flags, std::string& bytes) {
  // The image is checked before hivex opens it. On success bytes holds the file content and the
  // caller must close the returned handle.
  if (!ReadHostFile(hostPath, bytes)) ThrowHostError("read registry hive " + what, hostPath, errno);
  std::string why = CheckRegfImage(bytes);
  if (!why.empty()) throw MachineError("registry hive " + what + ": " + why);
  hive_h* h = hivex_open(hostPath.c_str(), flags);
  if (!h) throw MachineError("registry hive " + what + ": hivex cannot open it: " + std::strerror(errno));
  return h;
}

// "" on success, else what failed.
std::string SetValues(hive_h* h, hive_node_h node, const RegKey& key) {
  // These vectors own the text that the hive_set_value entries point into, so they are filled
  // completely before the first pointer is taken and must outlive the hivex call.
  std::vector<std::string> names, datas;
  names.reserve(key.values.size());
  datas.reserve(key.values.size());
  std::vector<hive_set_value> set;
  for (const auto& v : key.values) {
    names.push_back(WideToUtf8(AnsiToWide(v.name)));
    if (IsStringType(v.type)) {
      std::u16string w = AnsiToWide(v.data);
      std::string b(w.size() * 2, '\0');
      for (size_t i = 0; i < w.size(); ++i) {
        b[2 * i] = static_cast<char>(w[i] & 0xFF);
        b[2 * i + 1] = static_cast<char>(w[i] >> 8);
      }
      datas.push_back(std::move(b));
    } else {
      datas.push_back(v.data);
    }
  }
  for (size_t i = 0; i < key.values.size(); ++i)
    set.push_back(hive_set_value{names[i].data(), static_cast<hive_type>(key.values[i].type), datas[i].size(),
                                 datas[i].data()});
  // hivex replaces the whole value list of the node, so a value deleted from the tree disappears
  // by not being in the set.
  if (hivex_node_set_values(h, node, set.size(), set.data(), 0) != 0)
    return "write the values of key '" + key.name + "'";
  return "";
}

void ClearDirty(RegKey& key) {
  key.valuesDirty = false;
  for (auto& [f, c] : key.children) ClearDirty(*c);
}

// CommitIncremental writes no class names, so a class anywhere in a newly added branch calls for a
// whole write.
bool HasClass(const RegKey& key) {
  if (!key.keyClass.empty()) return true;
  for (const auto& [f, c] : key.children)
    if (HasClass(*c)) return true;
  return false;
}

// Holds an exclusive lock on the hive's folder while a commit reads and replaces the hive, so
// that two processes of the image never commit over each other's changes unseen. Without a
// lockable folder the commit goes ahead unlocked.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    // The folder is locked rather than the hive, because a commit renames a new file over the hive
    // and a lock on the old file would not cover the new one.
    fd_ = Host().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd_ < 0) return;
    while (Host().flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      Host().close(fd_);
      // With -1 the destructor neither unlocks nor closes.
      fd_ = -1;
      return;
    }
  }
  ~FolderLock() {
    if (fd_ < 0) return;
    Host().flock(fd_, LOCK_UN);
    Host().close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

// Removes temporary files that a process which died during a commit left beside the hive
// ("SOFTWARE.tmp1234" of a process 1234 that no longer runs). Called under the folder lock,
// so no live commit's file is touched.
void RemoveStaleTemporaries(const std::string& hostPath) {
  std::string folder = FolderOf(hostPath);
  // Without a slash, npos + 1 wraps to 0 and the whole path is taken as the name.
  std::string prefix = hostPath.substr(hostPath.find_last_of('/') + 1) + ".tmp";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string digits = name.substr(prefix.size());
    // Nine digits at most keep the number within a 32-bit pid_t.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Signal 0 only probes: ESRCH means that no such process exists, while a permission error
    // means that it does and the file stays. A file with our own pid is a leftover, as this runs
    // before the commit writes its temporary.
    if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) Host().unlink((folder + "/" + name).c_str());
  }
  ::closedir(d);
}

}  // namespace

RegKey* RegKey::Child(std::string_view n) const {
  auto it = children.find(FoldName(n));
  return it == children.end() ? nullptr : it->second.get();
}

// Compares the stored fold, so code that adds a value must fill in fold as well.
RegValue* RegKey::Value(std::string_view n) {
  std::u16string f = FoldName(n);
  for (auto& v : values)
    if (v.fold == f) return &v;
  return nullptr;
}

const RegValue* RegKey::Value(std::string_view n) const { return const_cast<RegKey*>(this)->Value(n); }

// Copies the branch without node handles or dirty flags, because a copy has no place in the file
// yet. The parent of the top key is left for the caller to set.
std::unique_ptr<RegKey> RegKey::Clone() const {
  auto k = std::make_unique<RegKey>();
  k->name = name;
  k->keyClass = keyClass;
  k->values = values;
  k->lastWrite = lastWrite;
  k->isVolatile = isVolatile;
  for (const auto& [f, c] : children) {
    auto cc = c->Clone();
    cc->parent = k.get();
    k->children.emplace(f, std::move(cc));
  }
  return k;
}

std::unique_ptr<RegKey> LoadRegfFile(const std::string& hostPath, const std::string& what) {
  std::string bytes;
  hive_h* h = OpenChecked(hostPath, what, 0, bytes);
  try {
    auto tree = ReadTree(h, hivex_root(h), bytes, what, false);
    hivex_close(h);
    return tree;
  } catch (...) {
    hivex_close(h);
    throw;
  }
}

HiveStore::HiveStore(std::string name, std::string winPath, std::string hostPath)
    : name_(std::move(name)), winPath_(std::move(winPath)), hostPath_(std::move(hostPath)) {}

HiveStore::~HiveStore() { CloseHivex(); }

// Drops whatever the handle holds uncommitted. The null afterwards tells Commit to open a new
// handle.
void HiveStore::CloseHivex() {
  if (hivex_) hivex_close(hivex_);
  hivex_ = nullptr;
}

// A file renamed over the hive shows up by its inode even if size and time agree. If stat fails,
// the default stamp is returned.
FileStamp HiveStore::Stamp() const {
  FileStamp s;
  struct stat st;
  if (Host().stat(hostPath_.c_str(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.size = st.st_size;
  return s;
}

void HiveStore::Refresh() {
  FileStamp now = Stamp();
  // An equal stamp is not enough when the file exists but no tree has been loaded yet.
  if (now == stamp_ && (root_ || !now.exists)) return;
  if (!now.exists) {
    // The file went away under us: what we hold is all there is; write it whole next time.
    if (root_) needWhole_ = true;
    stamp_ = now;
    return;
  }
  Load();
}

void HiveStore::Load() {
  std::string what = Describe(winPath_, hostPath_);
  for (int attempt = 0;; ++attempt) {
    FileStamp before = Stamp();
    std::string bytes;
    // Read-only: hivex maps the file instead of copying it. The handle an incremental
    // commit writes through is opened when one is made (OpenForCommit).
    hive_h* h = OpenChecked(hostPath_, what, 0, bytes);
    FileStamp after = Stamp();
    // Attempts 0 to 2 are repeated if the stamp moved during the read; attempt 3 is accepted as it
    // is, so a file under constant change cannot hold the loop forever.
    if (!(before == after) && attempt < 3) {  // replaced while we read it: read again
      hivex_close(h);
      continue;
    }
    std::unique_ptr<RegKey> tree;
    try {
      tree = ReadTree(h, hivex_root(h), bytes, what, true);
    } catch (...) {
      hivex_close(h);
      throw;
    }
    hivex_close(h);
    CloseHivex();
    // Replaced only after the new tree was read in full, so a failed load leaves the old one in
    // place. Key pointers obtained before this point are no longer valid.
    root_ = std::move(tree);
    stamp_ = after;
    compactSize_ = after.size;
    // These handles belong to the old file. The replay below collects them anew, and may set
    // needWhole_ again, so both are reset first.
    deletedNodes_.clear();
    needWhole_ = false;
    // Our pending changes go on top of what the file now holds.
    for (const auto& op : journal_) ApplyToTree(op);
    return;
  }
}

RegKey* HiveStore::Find(const std::vector<std::string>& path) {
  RegKey* k = root_.get();
  for (const auto& part : path) {
    if (!k) return nullptr;
    k = k->Child(part);
  }
  return k;
}

// Only a change that took effect is journalled. Load replays through ApplyToTree instead, or the
// journal would grow while it is being walked.
RegKey* HiveStore::Apply(const RegOp& op) {
  RegKey* k = ApplyToTree(op);
  if (k) journal_.push_back(op);
  return k;
}

// Returns the key concerned, for a deleted tree its parent, or null if nothing could be done.
RegKey* HiveStore::ApplyToTree(const RegOp& op) {
  if (!root_) return nullptr;
  int64_t now = NowFileTime();
  switch (op.kind) {
    case RegOp::kCreateKey: {
      RegKey* k = root_.get();
      // Creates each missing key on the way: with A present, the path A, B adds just B. Keys below
      // a volatile one become volatile too, and only the last key receives the class.
      for (size_t i = 0; i < op.path.size(); ++i) {
        RegKey* c = k->Child(op.path[i]);
        if (!c) {
          auto n = std::make_unique<RegKey>();
          n->name = op.path[i];
          n->parent = k;
          n->lastWrite = now;
          n->isVolatile = op.isVolatile || k->isVolatile;
          if (i + 1 == op.path.size()) n->keyClass = op.keyClass;
          if (!n->keyClass.empty() && !n->isVolatile) needWhole_ = true;
          c = n.get();
          k->children.emplace(FoldName(op.path[i]), std::move(n));
          k->lastWrite = now;
        }
        k = c;
      }
      return k;
    }
    case RegOp::kSetValue: {
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      if (RegValue* v = k->Value(op.value.name)) {
        v->type = op.value.type;
        v->data = op.value.data;
      } else {
        k->values.push_back(op.value);
        // The fold is computed here and not taken from the op. An existing value keeps the
        // spelling of its name.
        k->values.back().fold = FoldName(op.value.name);
      }
      k->valuesDirty = true;
      k->lastWrite = now;
      return k;
    }
    case RegOp::kDeleteValue: {
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      std::u16string f = FoldName(op.value.name);
      auto it = std::find_if(k->values.begin(), k->values.end(), [&](const RegValue& v) { return v.fold == f; });
      if (it == k->values.end()) return nullptr;
      k->values.erase(it);
      k->valuesDirty = true;
      k->lastWrite = now;
      return k;
    }
    case RegOp::kDeleteTree: {
      if (op.path.empty()) return nullptr;
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      RegKey* parent = k->parent;
      // Only the top node is noted, since hivex deletes the subtree with it. This must come before
      // the erase, which destroys k. A child deleted earlier stands earlier in the list, so no
      // handle inside an already deleted branch follows.
      if (k->node) deletedNodes_.push_back(k->node);
      parent->children.erase(FoldName(k->name));
      parent->lastWrite = now;
      return parent;
    }
    case RegOp::kReplaceContents: {
      RegKey* k = Find(op.path);
      if (!k || !op.contents) return nullptr;
      for (auto& [f, c] : k->children)
        if (c->node) deletedNodes_.push_back(c->node);
      k->children.clear();
      k->values = op.contents->values;
      for (auto& v : k->values) v.fold = FoldName(v.name);
      k->valuesDirty = true;
      k->lastWrite = now;
      for (const auto& [f, c] : op.contents->children) {
        // Cloned so that the op in the journal keeps its contents for a later replay.
        auto cc = c->Clone();
        cc->parent = k;
        if (k->isVolatile) cc->isVolatile = true;
        if (HasClass(*cc)) needWhole_ = true;
        k->children.emplace(f, std::move(cc));
      }
      return k;
    }
    case RegOp::kSetClass: {
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      k->keyClass = op.keyClass;
      needWhole_ = true;
      return k;
    }
  }
  return nullptr;
}

void HiveStore::Commit() {
  if (!root_ || journal_.empty()) return;
  FolderLock lock(FolderOf(hostPath_));
  RemoveStaleTemporaries(hostPath_);
  // What another process committed first is read in, our changes go on top of it.
  Refresh();
  // If the open fails, hivex_ stays null and the next test falls back to a whole write.
  if (!needWhole_ && !hivex_ && stamp_.exists) OpenForCommit();
  if (needWhole_ || !hivex_ || !stamp_.exists) {
    CommitWhole();
    return;
  }
  CommitIncremental();
  // compactSize_ is the size at the last load or whole write, and incremental commits leave it
  // alone. From 1000000 bytes, the hive is rewritten once it passes 1500000.
  if (stamp_.size > compactSize_ + compactSize_ / 2) {
    try {
      CommitWhole();
    } catch (const MachineError&) {
      // The changes are durable already; compaction is tried again after the next commit.
    }
  }
}

void HiveStore::OpenForCommit() {
  // The file is the one the tree was read from or written as (Refresh() just checked its
  // stamp under the folder lock), so hivex's node handles are the tree's.
  hivex_ = hivex_open(hostPath_.c_str(), HIVEX_OPEN_WRITE);
}

void HiveStore::CommitIncremental() {
  std::string what = Describe(winPath_, hostPath_);
  std::string tmp = hostPath_ + ".tmp" + std::to_string(::getpid());
  // Handles of new keys are put into the tree only after the rename. If a step before it fails,
  // those keys still count as new and the next commit adds them again.
  std::vector<std::pair<RegKey*, hive_node_h>> added;
  // Ends in a throw, so no caller continues past it. The journal, dirty flags and deleted nodes
  // stay as they were for the next attempt.
  auto fail = [&](const std::string& step, int err) {
    Host().unlink(tmp.c_str());
    // The handle may hold half of the changes: start again from the file, which is intact.
    CloseHivex();
    hivex_ = hivex_open(hostPath_.c_str(), HIVEX_OPEN_WRITE);
    throw MachineError("commit registry hive " + what + ": " + step + ": " + std::strerror(err));
  };
  // Deletions go first, so a key deleted and created again under the same name doesn't collide
  // with its old node.
  for (uint64_t n : deletedNodes_)
    if (hivex_node_delete_child(hivex_, n) != 0) fail("delete a key", errno);
  std::string error;
  // Descends into unchanged keys too, as a new or changed key may lie at any depth. A volatile key
  // is skipped with its whole branch.
  std::function<void(RegKey&, hive_node_h)> walk = [&](RegKey& key, hive_node_h node) {
    for (auto& [f, c] : key.children) {
      if (!error.empty()) return;
      RegKey& child = *c;
      if (child.isVolatile) continue;
      hive_node_h cn = child.node;
      if (!cn) {
        std::string n8 = WideToUtf8(AnsiToWide(child.name));
        cn = hivex_node_add_child(hivex_, node, n8.c_str());
        if (!cn) {
          error = "add key '" + child.name + "'";
          return;
        }
        added.emplace_back(&child, cn);
        if (!child.values.empty()) error = SetValues(hivex_, cn, child);
      } else if (child.valuesDirty) {
        error = SetValues(hivex_, cn, child);
      }
      if (error.empty()) walk(child, cn);
    }
  };
  // The walk handles only children, so the root's own values are written here.
  if (root_->valuesDirty) error = SetValues(hivex_, root_->node, *root_);
  if (error.empty()) walk(*root_, root_->node);
  if (!error.empty()) fail(error, errno);
  if (hivex_commit(hivex_, tmp.c_str(), 0) != 0) fail("write '" + tmp + "'", errno);
  int fd = Host().open(tmp.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) fail("open '" + tmp + "'", errno);
  // The data must reach the disk before the rename, or a crash could leave the hive's name on an
  // incomplete file.
  if (Host().fsync(fd) != 0) {
    // Saved because close may overwrite errno.
    int err = errno;
    Host().close(fd);
    fail("fsync '" + tmp + "'", err);
  }
  Host().close(fd);
  if (Host().rename(tmp.c_str(), hostPath_.c_str()) != 0) fail("rename '" + tmp + "' over the hive", errno);
  for (auto& [k, n] : added) k->node = n;
  ClearDirty(*root_);
  deletedNodes_.clear();
  journal_.clear();
  // Taken while the folder is locked, so the next Refresh doesn't mistake our own write for
  // another process's.
  stamp_ = Stamp();
  // The new file is in place; a failing folder sync is reported but loses nothing.
  SyncHostFolder(FolderOf(hostPath_));
}

void HiveStore::CommitWhole() {
  std::string what = Describe(winPath_, hostPath_);
  // Receives the position of each written key, which becomes its node handle for later incremental
  // commits.
  std::map<const RegKey*, uint64_t> offsets;
  std::string bytes = WriteRegf(*root_, "", &offsets);
  try {
    // If this throws, the tree, journal and flags are untouched and the commit can be repeated.
    WriteHostFileAtomic(hostPath_, bytes);
  } catch (const MachineError& e) {
    throw MachineError("commit registry hive " + what + ": " + e.what());
  }
  // A handle of the old file is stale now; the next incremental commit opens the new one.
  CloseHivex();
  std::function<void(RegKey&)> assign = [&](RegKey& k) {
    auto it = offsets.find(&k);
    // 0 marks a key that has no place in the file.
    k.node = it == offsets.end() ? 0 : it->second;
    k.valuesDirty = false;
    for (auto& [f, c] : k.children) assign(*c);
  };
  assign(*root_);
  deletedNodes_.clear();
  journal_.clear();
  needWhole_ = false;
  stamp_ = Stamp();
  compactSize_ = static_cast<off_t>(bytes.size());
}

}  // namespace qx7::machine::reg
