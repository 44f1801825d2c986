#include "win32/registry/hive_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/registry/hive_lock.h"
#include "win32/registry/hive_log.h"
#include "win32/registry/hive_watch.h"

namespace qx7::machine::reg {

namespace {

// Removes temporary files that a process which died during a whole-file commit left beside
// the hive ("SOFTWARE.tmp1234" of a process 1234 that no longer runs). Called under the
// folder lock, so no live commit's file is touched.
void RemoveStaleTemporaries(const std::string& hostPath) {
  std::string folder = HiveFolderOf(hostPath);
  std::string prefix = hostPath.substr(hostPath.find_last_of('/') + 1) + ".tmp";
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) Host().unlink((folder + "/" + name).c_str());
  }
  ::closedir(d);
}

// The second sequence number of the hive open at fd, 0 when it cannot be read.
uint32_t SequenceAt(int fd) {
  char b[12];
  if (!ReadHostAt(fd, b, sizeof b, 0)) return 0;
  return Get32(b + kBbSequence2);
}

}  // namespace

RegKey* RegKey::Child(std::string_view n) const {
  const ChildMap& children = Children();
  auto it = children.find(FoldName(n));
  return it == children.end() ? nullptr : it->second.get();
}

RegKey* RegKey::AddChild(std::string_view n, int64_t now) {
  auto k = std::make_unique<RegKey>();
  k->name = std::string(n);
  k->parent = this;
  k->lastWrite = now;
  RegKey* added = k.get();
  Children().emplace(FoldName(n), std::move(k));
  lastWrite = now;
  return added;
}

RegValue* RegKey::Value(std::string_view n) {
  std::u16string f = FoldName(n);
  for (auto& v : Values())
    if (v.fold == f) return &v;
  return nullptr;
}

const RegValue* RegKey::Value(std::string_view n) const { return const_cast<RegKey*>(this)->Value(n); }

std::unique_ptr<RegKey> RegKey::Clone() const {
  auto k = std::make_unique<RegKey>();
  k->name = name;
  k->keyClass = keyClass;
  k->values_ = Values();
  for (auto& v : k->values_) {
    v.vk = kNoCell;
    v.dataCells.clear();
    v.ForgetZeroFollows();
  }
  k->lastWrite = lastWrite;
  k->isVolatile = isVolatile;
  for (const auto& [f, c] : Children()) {
    auto cc = c->Clone();
    cc->parent = k.get();
    k->children_.emplace(f, std::move(cc));
  }
  return k;
}

HiveStore::HiveStore(std::string name, std::string winPath, std::string hostPath)
    : name_(std::move(name)), winPath_(std::move(winPath)), hostPath_(std::move(hostPath)) {}

HiveStore::~HiveStore() = default;

std::string HiveStore::Describe() const { return "'" + winPath_ + "' (" + hostPath_ + ")"; }

FileStamp StampOf(const struct stat& st, uint32_t sequence) {
  FileStamp s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.size = st.st_size;
  s.sequence = sequence;
  return s;
}

FileStamp HiveStore::Stamp(bool withSequence) const {
  struct stat st;
  if (Host().stat(hostPath_.c_str(), &st) != 0) return FileStamp{};
  FileStamp s = StampOf(st, 0);
  if (!withSequence) return s;
  // Commits patch the file in place: its sequence number tells them apart even within one
  // tick of the file clock.
  if (file_ && st.st_ino == stamp_.ino && st.st_dev == stamp_.dev) {
    s.sequence = SequenceAt(file_->fd());
  } else {
    int fd = Host().open(hostPath_.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
      s.sequence = SequenceAt(fd);
      Host().close(fd);
    }
  }
  return s;
}

bool HiveStore::UnchangedSinceLastLook() const {
  uint64_t mark = 0;
  return watch_ && seenValid_ && watch_->Quiet(&mark) && mark == seen_;
}

void HiveStore::Refresh() {
  // The number is taken before the look: a write that begins after it changes the number.
  uint64_t mark = 0;
  bool quiet = watch_ && watch_->Quiet(&mark);
  if (quiet && seenValid_ && mark == seen_ && root_) return;
  seenValid_ = false;
  // Without a tree the file is read whenever it exists: its sequence number is not needed.
  FileStamp now = Stamp(root_ != nullptr);
  if (!(now == stamp_ && (root_ || !now.exists))) {
    if (!now.exists) {
      // The file went away under us: what we hold is all there is; write it whole next time.
      if (root_) needWhole_ = true;
      stamp_ = now;
    } else {
      Load();
    }
  }
  seen_ = mark;
  seenValid_ = quiet;
}

void HiveStore::Load() {
  std::string what = Describe();
  // Nobody patches the hive while we read it; a commit cut short is finished first, which
  // needs the lock to ourselves. Inside a commit the exclusive lock is held already.
  HiveFolderLock lock(HiveFolderOf(hostPath_), HiveFolderLock::kShared);
  std::optional<LiveBytesNote> note;
  if (HiveLogPending(logPath(), &note)) {
    lock.Upgrade();
    RecoverFromLog();
  }
  for (int attempt = 0;; ++attempt) {
    // Taken under the shared lock, so no write is under way unless the watch says so.
    uint64_t number = 0;
    bool quiet = watch_ && watch_->Quiet(&number);
    int fd = Host().open(hostPath_.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) ThrowHostError("read registry hive " + what, hostPath_, errno);
    auto fail = [&](int err) {
      Host().close(fd);
      ThrowHostError("read registry hive " + what, hostPath_, err);
    };
    struct stat st;
    if (Host().fstat(fd, &st) != 0) fail(errno);
    // Only the base block and the root key are read now; every other key when it is first
    // asked for.
    auto size = static_cast<uint64_t>(st.st_size);
    std::string head(static_cast<size_t>(std::min<uint64_t>(size, kBaseBlockSize + kBinAlign)), '\0');
    if (!ReadHostAt(fd, head.data(), head.size(), 0)) fail(errno);
    std::string why = CheckRegfHead(head, size);
    uint32_t rootCell = why.empty() ? Get32(head.data() + kBbRootCell) : 0;
    if (why.empty()) {
      std::string cell(6, '\0');
      if (kBaseBlockSize + uint64_t{rootCell} + cell.size() > size ||
          !ReadHostAt(fd, cell.data(), cell.size(), static_cast<off_t>(kBaseBlockSize + rootCell)))
        cell.clear();
      why = CheckRegfRoot(cell);
    }
    if (!why.empty()) {
      Host().close(fd);
      throw MachineError("registry hive " + what + ": " + why);
    }
    auto file = std::make_shared<const HiveFile>(fd, what, HiveFolderOf(hostPath_),
                                                 Get32(head.data() + kBbSequence1), Get32(head.data() + kBbSequence2),
                                                 Get32(head.data() + kBbBinsSize), Get32(head.data() + kBbMinor));
    std::unique_ptr<RegKey> tree = ReadRegfRoot(file, rootCell);
    // What was read is the file as its descriptor shows it; when the path no longer names that
    // file unchanged (replaced or written while we read it), it is read again.
    FileStamp read = StampOf(st, Get32(head.data() + kBbSequence2));
    struct stat now;
    bool same = Host().stat(hostPath_.c_str(), &now) == 0 && StampOf(now, read.sequence) == read;
    if (!same && attempt < 3) continue;
    if (quiet) file->KnownAt(watch_, number);
    root_ = std::move(tree);
    file_ = std::move(file);
    stamp_ = read;
    // The last commit's count of the bytes in use, when it is of this very file.
    uint32_t seq1 = Get32(head.data() + kBbSequence1), seq2 = Get32(head.data() + kBbSequence2);
    liveKnown_ = note && note->sequence == seq2 && seq1 == seq2 && note->binsSize == Get32(head.data() + kBbBinsSize) &&
                 note->commits < kLiveNoteCommits;
    liveBytes_ = liveKnown_ ? note->liveBytes : 0;
    liveCommits_ = liveKnown_ ? note->commits : 0;
    freed_.clear();
    skReferences_.clear();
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

void HiveStore::ClearMarks(RegKey& key) {
  key.valuesDirty = key.subkeysDirty = key.classDirty = key.changedBelow = false;
  for (auto& [f, c] : key.Children())
    if (c->changedBelow) ClearMarks(*c);
}

void HiveStore::AssignCells(RegKey& key, const KeyCells& cells) {
  key.nk = cells.nk;
  key.sk = cells.sk;
  key.valueList = cells.valueList;
  key.classCell = cells.classCell;
  key.subkeyLists = cells.lists;
  auto& values = key.Values();
  for (size_t i = 0; i < values.size(); ++i) {
    values[i].vk = i < cells.values.size() ? cells.values[i].vk : kNoCell;
    values[i].dataCells = i < cells.values.size() ? cells.values[i].data : std::vector<uint32_t>{};
    values[i].ForgetZeroFollows();  // the cells are our writer's now
  }
}

void HiveStore::MarkChanged(RegKey* key) {
  for (; key && !key->changedBelow; key = key->parent) key->changedBelow = true;
}

RegKey* HiveStore::Apply(const RegOp& op) {
  RegKey* k = ApplyToTree(op);
  if (k) journal_.push_back(op);
  return k;
}

void HiveStore::ReleaseValue(const RegValue& v) {
  if (v.vk == kNoCell) return;
  freed_.push_back(v.vk);
  freed_.insert(freed_.end(), v.dataCells.begin(), v.dataCells.end());
}

void HiveStore::ReleaseTree(const RegKey& key) {
  if (key.nk == kNoCell) return;
  freed_.push_back(key.nk);
  for (uint32_t c : {key.valueList, key.classCell})
    if (c != kNoCell) freed_.push_back(c);
  // A key not read yet is read now: its cells are only known from the file.
  const auto& values = key.Values();
  const auto& children = key.Children();
  freed_.insert(freed_.end(), key.subkeyLists.begin(), key.subkeyLists.end());
  if (key.sk != kNoCell) --skReferences_[key.sk];
  for (const auto& v : values) ReleaseValue(v);
  for (const auto& [f, c] : children) ReleaseTree(*c);
}

RegKey* HiveStore::ApplyToTree(const RegOp& op) {
  if (!root_) return nullptr;
  RegKey* k = ApplyChange(op);
  if (k) MarkChanged(k);
  return k;
}

RegKey* HiveStore::ApplyChange(const RegOp& op) {
  int64_t now = NowFileTime();
  switch (op.kind) {
    case RegOp::kCreateKey: {
      RegKey* k = root_.get();
      for (size_t i = 0; i < op.path.size(); ++i) {
        RegKey* c = k->Child(op.path[i]);
        if (!c) {
          c = k->AddChild(op.path[i], now);
          c->isVolatile = op.isVolatile || k->isVolatile;
          if (i + 1 == op.path.size()) c->keyClass = op.keyClass;
          k->subkeysDirty = true;
        }
        k = c;
      }
      return k;
    }
    case RegOp::kSetValue: {
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      if (RegValue* v = k->Value(op.value.name)) {
        ReleaseValue(*v);
        v->vk = kNoCell;
        v->dataCells.clear();
        v->type = op.value.type;
        v->SetData(op.value.Data());
      } else {
        auto& values = k->Values();
        values.push_back(op.value);
        values.back().fold = FoldName(op.value.name);
        values.back().vk = kNoCell;
        values.back().dataCells.clear();
      }
      k->valuesDirty = true;
      k->lastWrite = now;
      return k;
    }
    case RegOp::kDeleteValue: {
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      std::u16string f = FoldName(op.value.name);
      auto& values = k->Values();
      auto it = std::find_if(values.begin(), values.end(), [&](const RegValue& v) { return v.fold == f; });
      if (it == values.end()) return nullptr;
      ReleaseValue(*it);
      values.erase(it);
      k->valuesDirty = true;
      k->lastWrite = now;
      return k;
    }
    case RegOp::kDeleteTree: {
      if (op.path.empty()) return nullptr;
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      RegKey* parent = k->parent;
      ReleaseTree(*k);
      parent->Children().erase(FoldName(k->name));
      parent->lastWrite = now;
      parent->subkeysDirty = true;
      return parent;
    }
    case RegOp::kReplaceContents: {
      RegKey* k = Find(op.path);
      if (!k || !op.contents) return nullptr;
      for (auto& [f, c] : k->Children()) ReleaseTree(*c);
      for (const auto& v : k->Values()) ReleaseValue(v);
      k->Children().clear();
      k->Values() = op.contents->Values();
      for (auto& v : k->Values()) {
        v.fold = FoldName(v.name);
        v.vk = kNoCell;
        v.dataCells.clear();
        v.ForgetZeroFollows();
      }
      k->valuesDirty = true;
      k->subkeysDirty = true;
      k->lastWrite = now;
      for (const auto& [f, c] : op.contents->Children()) {
        auto cc = c->Clone();
        cc->parent = k;
        if (k->isVolatile) cc->isVolatile = true;
        k->Children().emplace(f, std::move(cc));
      }
      return k;
    }
    case RegOp::kSetClass: {
      RegKey* k = Find(op.path);
      if (!k) return nullptr;
      k->keyClass = op.keyClass;
      k->classDirty = true;
      return k;
    }
  }
  return nullptr;
}

void HiveStore::RollBack(size_t keep) {
  if (keep < journal_.size()) journal_.resize(keep);
  if (!root_) return;
  if (Stamp().exists) {
    Load();  // the file as committed, with the changes kept on top
    return;
  }
  // The file went away: there is nothing to read the tree from again, and no change of it
  // can be kept without the others.
  root_.reset();
  file_.reset();
  journal_.clear();
  stamp_ = FileStamp{};
}

void HiveStore::Commit() {
  if (!root_ || journal_.empty()) return;
  HiveFolderLock lock(HiveFolderOf(hostPath_), HiveFolderLock::kExclusive);
  bool unchanged = UnchangedSinceLastLook();
  // Other processes hear of the write before any file changes, so one killed in the middle of
  // it has told them already.
  HiveWriteNotice notice(watch_);
  writing_ = true;
  writeNumber_ = notice.number();
  seenValid_ = false;
  struct Done {
    bool& writing;
    ~Done() { writing = false; }
  } done{writing_};
  RemoveStaleTemporaries(hostPath_);
  // What another process committed first is read in, our changes go on top of it.
  if (!unchanged) Refresh();
  // Compaction failed so often that the file reached twice its bound: it grows no further,
  // this commit writes it whole or fails (its changes stay pending).
  bool overgrown = liveKnown_ && static_cast<uint64_t>(stamp_.size) > 2 * CompactBound(liveBytes_);
  if (needWhole_ || !stamp_.exists || overgrown) {
    CommitWhole();
  } else {
    CommitInPlace();
  }
  // Nobody else wrote while we held the lock: what we wrote is what the file holds.
  seen_ = notice.number();
  seenValid_ = watch_ != nullptr;
}

void HiveStore::CommitWhole() {
  std::string what = Describe();
  std::map<const RegKey*, KeyCells> cells;
  std::string bytes;
  try {
    // The new file goes on counting from the old one's sequence, so a log left beside the
    // old file can never pass for one of the new file.
    bytes = WriteRegf(*root_, "", &cells, stamp_.sequence + 1);
    DiscardLog(logPath());
    WriteHostFileAtomic(hostPath_, bytes);
  } catch (const MachineError& e) {
    throw MachineError("commit registry hive " + what + ": " + e.what());
  }
  // Every value's data was read for the new file; the tree now describes it.
  std::function<void(RegKey&)> assign = [&](RegKey& k) {
    auto it = cells.find(&k);
    AssignCells(k, it == cells.end() ? KeyCells{} : it->second);  // volatile keys have none
    for (auto& [f, child] : k.Children()) assign(*child);
  };
  assign(*root_);
  ClearMarks(*root_);
  freed_.clear();
  skReferences_.clear();
  journal_.clear();
  needWhole_ = false;
  file_.reset();
  // Every key was read for the new file; the descriptor serves the stamp and the sequence.
  // Under the exclusive lock the path names the file just written.
  uint32_t sequence = Get32(bytes.data() + kBbSequence2);
  int fd = Host().open(hostPath_.c_str(), O_RDONLY | O_CLOEXEC, 0);
  struct stat st;
  if (fd >= 0 && Host().fstat(fd, &st) == 0) {
    stamp_ = StampOf(st, sequence);
  } else {
    stamp_ = Stamp();
    sequence = stamp_.sequence;
  }
  if (fd >= 0) {
    file_ = std::make_shared<const HiveFile>(fd, what, HiveFolderOf(hostPath_), sequence, sequence,
                                             Get32(bytes.data() + kBbBinsSize), Get32(bytes.data() + kBbMinor));
    file_->KnownAt(watch_, writeNumber_);  // what this commit wrote, once it has ended
  }
  liveBytes_ = bytes.size();
  liveKnown_ = true;
  liveCommits_ = 0;
}

}  // namespace qx7::machine::reg
