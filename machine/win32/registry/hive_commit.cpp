// The in-place commit of a hive, and its recovery from the log.
//
// Order of a commit (under the folder's exclusive lock), two flushes in all:
//   1. the patched sectors of the existing bins, the new hbin appended past them and the new
//      base block go into the log, written over the log file's start and flushed (fdatasync:
//      its data and size, not its times): from here on the commit has happened;
//   2. the base block's first sequence number is advanced (the hive is being patched), the
//      new bins, the sectors and then the new base block (both numbers equal again) are
//      written, fsync;
//   3. the log is retired (its first sector zeroed, not flushed).
// Nothing touches the hive before 1 is done, so a crash or a failure before it leaves the hive
// as it was; after it, the next reader applies the log (again).
// Why a log written in place is as safe as one written into an emptied file: the hash at the
// end the log's own header gives covers every byte of it, so a log cut short, torn or mixed
// with what an earlier log left in the file is no log; a log that is whole was flushed before
// the hive was touched. A log is applied only when its sequence number is the hive's or one
// past it, and the hive's numbers move on with every commit (a whole file written anew too),
// so a log left by an earlier commit never applies once a later one is made. The one that
// stays after its own commit (a retirement lost in a crash) writes into the hive what the hive
// already holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/registry/hive_log.h"
#include "win32/registry/hive_store.h"
#include "win32/registry/hive_watch.h"

namespace qx7::machine::reg {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) Host().close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The sectors of the hive's existing bins as the commit changes them; reads see the changes.
class SectorOverlay {
 public:
  SectorOverlay(int fd, uint64_t end, const std::string& what) : fd_(fd), end_(end), what_(what) {}

  uint32_t Read32(uint64_t at) {
    char b[4];
    Copy(at, b, 4, false);
    return Get32(b);
  }
  void Write32(uint64_t at, uint32_t v) {
    char b[4];
    Put32(b, v);
    Copy(at, b, 4, true);
  }
  void Write(uint64_t at, const char* data, size_t n) { Copy(at, const_cast<char*>(data), n, true); }
  const std::map<uint32_t, std::string>& sectors() const { return sectors_; }

 private:
  void Copy(uint64_t at, char* data, size_t n, bool write) {
    if (at < kBaseBlockSize || at + n > end_)
      throw MachineError("commit registry hive " + what_ + ": a cell to patch lies outside the hive");
    for (size_t done = 0; done < n;) {
      uint64_t pos = at + done;
      uint32_t index = static_cast<uint32_t>((pos - kBaseBlockSize) / kSectorSize);
      size_t within = static_cast<size_t>((pos - kBaseBlockSize) % kSectorSize);
      size_t take = std::min(n - done, kSectorSize - within);
      std::string& sector = Sector(index);
      if (write)
        std::memcpy(sector.data() + within, data + done, take);
      else
        std::memcpy(data + done, sector.data() + within, take);
      done += take;
    }
  }

  std::string& Sector(uint32_t index) {
    auto it = sectors_.find(index);
    if (it != sectors_.end()) return it->second;
    std::string s(kSectorSize, '\0');
    if (!ReadHostAt(fd_, s.data(), s.size(), static_cast<off_t>(kBaseBlockSize + size_t{index} * kSectorSize)))
      throw MachineError("commit registry hive " + what_ + ": read a sector to patch: " + std::strerror(errno));
    return sectors_.emplace(index, std::move(s)).first->second;
  }

  int fd_;
  uint64_t end_;
  const std::string& what_;
  std::map<uint32_t, std::string> sectors_;
};

// What a commit will set in a key of the file once it succeeded.
struct KeyPlan {
  RegKey* key = nullptr;
  bool lists = false, values = false, keyClass = false;
  uint32_t subkeyList = kNoCell, valueList = kNoCell, classCell = kNoCell;
  std::vector<uint32_t> subkeyCells;  // the subkey list's cells (an ri index and its lists)
  std::vector<KeyCells::Value> valueCells;
};

}  // namespace

void HiveStore::RecoverFromLog() {
  std::string what = Describe();
  std::string bytes;
  if (!ReadHostFile(logPath(), bytes) || bytes.empty()) return;
  // Applying or discarding the log writes the files; a commit has announced that already.
  HiveWriteNotice notice(writing_ ? nullptr : watch_);
  Descriptor fd(Host().open(hostPath_.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (fd.get() < 0) {
    if (errno == ENOENT) return;
    ThrowHostError("recover registry hive " + what + " from its log", hostPath_, errno);
  }
  char head[kSectorSize];
  HiveLog log;
  bool applies = false;
  if (ReadHostAt(fd.get(), head, sizeof head, 0) && DecodeHiveLog(bytes, &log)) {
    uint32_t seq1 = Get32(head + kBbSequence1), seq2 = Get32(head + kBbSequence2);
    bool intact = std::memcmp(head, "regf", 4) == 0 && Get32(head + kBbChecksum) == BaseBlockChecksum(head);
    // Not applied yet, being applied, or applied but perhaps not flushed whole (the log is
    // retired only after the hive's fsync), or cut short in the very write of the base block.
    // A complete log is always the latest commit: a commit writes its log before the hive,
    // and a hive written whole starts past the sequence of any log left beside it.
    applies = log.sequence == seq2 + 1 || log.sequence == seq1 || log.sequence == seq2 || !intact;
  }
  if (!applies) {
    // Cut short before it was complete (the hive was not touched) or stale.
    DiscardLog(logPath());
    return;
  }
  // The log brings the bins it appended along; every other sector must be in the file.
  struct stat st;
  if (Host().fstat(fd.get(), &st) != 0)
    ThrowHostError("recover registry hive " + what + " from its log", hostPath_, errno);
  uint64_t held = static_cast<uint64_t>(st.st_size) > kBaseBlockSize ? (st.st_size - kBaseBlockSize) / kSectorSize : 0;
  for (uint64_t i = held; i < log.binsSize / kSectorSize; ++i)
    if (!log.sectors.count(static_cast<uint32_t>(i)))
      throw MachineError("registry hive " + what + ": its log holds a commit whose cells the file lacks");
  ApplyHiveLog(fd.get(), log, what);
  DiscardLog(logPath());
}

void HiveStore::CommitInPlace() {
  std::string what = Describe();
  auto fail = [&](const std::string& step, int err) -> void {
    throw MachineError("commit registry hive " + what + ": " + step + ": " + std::strerror(err));
  };
  if (root_->nk == kNoCell) {
    CommitWhole();
    return;
  }
  Descriptor fd(Host().open(hostPath_.c_str(), O_RDWR | O_CLOEXEC, 0));
  if (fd.get() < 0) fail("open", errno);
  char bb[kBaseBlockSize];
  if (!ReadHostAt(fd.get(), bb, sizeof bb, 0)) fail("read the base block", errno);
  struct stat st;
  if (Host().fstat(fd.get(), &st) != 0) fail("look at the file", errno);
  uint32_t oldBins = Get32(bb + kBbBinsSize);
  uint64_t end = kBaseBlockSize + uint64_t{oldBins};
  if (std::memcmp(bb, "regf", 4) != 0 || static_cast<uint64_t>(st.st_size) < end) {
    CommitWhole();  // not the file the tree was read from after all
    return;
  }

  CellArena arena(end);
  SectorOverlay overlay(fd.get(), end, what);
  std::map<const RegKey*, KeyCells> written;
  std::vector<KeyPlan> plans;
  std::vector<uint32_t> toFree = freed_;
  std::map<uint32_t, int> references = skReferences_;

  auto patchNk = [&](const RegKey& key, const KeyPlan& plan) {
    uint64_t at = kBaseBlockSize + uint64_t{key.nk} + 4;
    NkMeasures m = MeasureKey(key);
    char ts[8];
    Put64(ts, static_cast<uint64_t>(key.lastWrite ? key.lastWrite : NowFileTime()));
    overlay.Write(at + kNkTimestamp, ts, 8);
    if (plan.lists) {
      overlay.Write32(at + kNkSubkeys, m.subkeys);
      overlay.Write32(at + kNkSubkeyList, plan.subkeyList);
    }
    if (plan.values) {
      overlay.Write32(at + kNkValues, m.values);
      overlay.Write32(at + kNkValueList, plan.valueList);
    }
    if (plan.keyClass) {
      uint32_t length = static_cast<uint32_t>(AnsiToWide(key.keyClass).size() * 2);
      overlay.Write32(at + kNkClass, plan.classCell);
      char b[2];
      Put16(b, length);
      overlay.Write(at + kNkClassLength, b, 2);
    }
    overlay.Write32(at + kNkMaxSubkeyName, m.maxSubkeyName);
    overlay.Write32(at + kNkMaxSubkeyClass, m.maxSubkeyClass);
    overlay.Write32(at + kNkMaxValueName, m.maxValueName);
    overlay.Write32(at + kNkMaxValueData, m.maxValueData);
  };

  std::function<void(RegKey&)> visit = [&](RegKey& key) {
    KeyPlan plan;
    plan.key = &key;
    bool patch = false;
    if (key.subkeysDirty) {
      std::vector<std::pair<uint32_t, std::string>> subs;
      for (auto& [f, c] : key.Children()) {
        if (c->isVolatile) continue;
        uint32_t nk = c->nk;
        if (nk == kNoCell) {
          uint32_t count = 0;
          nk = WriteKeyCells(arena, *c, c->name, key.nk, false, key.sk, &count, &written);
          if (key.sk != kNoCell) references[key.sk] += static_cast<int>(count);
        }
        subs.emplace_back(nk, c->name);
      }
      plan.lists = true;
      plan.subkeyList = WriteSubkeyList(arena, subs, &plan.subkeyCells);
      toFree.insert(toFree.end(), key.subkeyLists.begin(), key.subkeyLists.end());
      patch = true;
    }
    if (key.valuesDirty) {
      std::vector<uint32_t> vks;
      plan.valueCells.resize(key.Values().size());
      for (size_t i = 0; i < key.Values().size(); ++i) {
        const RegValue& v = key.Values()[i];
        if (v.vk == kNoCell) {
          WriteValueCells(arena, v, &plan.valueCells[i]);
        } else {
          plan.valueCells[i] = KeyCells::Value{v.vk, v.dataCells};
        }
        vks.push_back(plan.valueCells[i].vk);
      }
      plan.values = true;
      plan.valueList = WriteValueList(arena, vks);
      if (key.valueList != kNoCell) toFree.push_back(key.valueList);
      patch = true;
    }
    if (key.classDirty) {
      uint32_t length = 0;
      plan.keyClass = true;
      plan.classCell = WriteClassCell(arena, key.keyClass, &length);
      if (key.classCell != kNoCell) toFree.push_back(key.classCell);
      patch = true;
    }
    for (const auto& [f, c] : key.Children())
      if (c->classDirty && c->nk != kNoCell) patch = true;  // the longest class of the subkeys
    if (patch) {
      patchNk(key, plan);
      plans.push_back(std::move(plan));
    }
    for (auto& [f, c] : key.Children())
      if (!c->isVolatile && c->nk != kNoCell && c->changedBelow) visit(*c);
  };
  visit(*root_);

  uint64_t freedBytes = 0;
  for (uint32_t cell : toFree) {
    if (cell == kNoCell || uint64_t{cell} + 4 > oldBins) continue;
    auto size = static_cast<int32_t>(overlay.Read32(kBaseBlockSize + uint64_t{cell}));
    if (size >= 0) continue;
    overlay.Write32(kBaseBlockSize + uint64_t{cell}, static_cast<uint32_t>(-size));
    freedBytes += static_cast<uint64_t>(-static_cast<int64_t>(size));
  }
  for (const auto& [sk, delta] : references) {
    if (delta == 0 || sk == kNoCell || uint64_t{sk} + 4 + 0x14 > oldBins) continue;
    uint64_t at = kBaseBlockSize + uint64_t{sk} + 4;
    int64_t count = int64_t{overlay.Read32(at + kSkReferences)} + delta;
    uint32_t next = overlay.Read32(at + kSkNext), previous = overlay.Read32(at + kSkPrevious);
    bool unlink = count <= 0 && sk != root_->sk && next != sk && previous != sk &&
                  uint64_t{next} + 4 + 0x14 <= oldBins && uint64_t{previous} + 4 + 0x14 <= oldBins;
    if (unlink) {
      // Nothing refers to it any more: out of the ring of security cells, and freed.
      overlay.Write32(kBaseBlockSize + uint64_t{previous} + 4 + kSkNext, next);
      overlay.Write32(kBaseBlockSize + uint64_t{next} + 4 + kSkPrevious, previous);
      auto size = static_cast<int32_t>(overlay.Read32(at - 4));
      if (size < 0) overlay.Write32(at - 4, static_cast<uint32_t>(-size));
    } else {
      overlay.Write32(at + kSkReferences, static_cast<uint32_t>(std::max<int64_t>(count, 1)));
    }
  }

  auto finish = [&] {
    for (auto& [key, cells] : written) AssignCells(*const_cast<RegKey*>(key), cells);  // keys of our own tree
    for (auto& plan : plans) {
      RegKey& k = *plan.key;
      if (plan.lists) k.subkeyLists = plan.subkeyCells;
      if (plan.values) {
        k.valueList = plan.valueList;
        for (size_t i = 0; i < k.Values().size(); ++i) {
          k.Values()[i].vk = plan.valueCells[i].vk;
          k.Values()[i].dataCells = plan.valueCells[i].data;
        }
      }
      if (plan.keyClass) k.classCell = plan.classCell;
    }
    ClearMarks(*root_);
    freed_.clear();
    skReferences_.clear();
    journal_.clear();
  };
  if (arena.size() == 0 && overlay.sectors().empty()) {  // only volatile keys changed
    finish();
    return;
  }

  std::string appended = arena.Finish();
  uint64_t newEnd = end + appended.size();
  // The bytes in use once the commit is made: counted in the file at the first commit after
  // a load, then kept up to date.
  uint64_t live = liveBytes_;
  uint32_t liveCommits = liveCommits_;
  if (!liveKnown_) {
    uint64_t used = UsedRegfBytes(fd.get(), end);
    live = used ? used : end;  // bins not laid out as they should be: leave them
    liveCommits = 0;
  }
  uint64_t liveAfter = live + appended.size() - std::min<uint64_t>(freedBytes, live);
  if (newEnd > CompactBound(liveAfter)) {
    // A file this much bigger than its cells is written whole instead: as durable as the
    // commit in place, and no dead cells carried on.
    try {
      CommitWhole();
      return;
    } catch (const MachineError& e) {
      // The commit goes ahead in place; compaction is tried again at the next commit.
      std::fprintf(stderr, "qx7 registry: the hive was not compacted (its changes are committed): %s\n", e.what());
    }
  }

  uint32_t sequence = std::max(Get32(bb + kBbSequence1), Get32(bb + kBbSequence2)) + 1;
  HiveLog log;
  log.sequence = sequence;
  log.binsSize = oldBins + static_cast<uint32_t>(appended.size());
  log.sectors = overlay.sectors();
  log.tailSector = oldBins / kSectorSize;
  log.tail = std::move(appended);
  std::string newBase(bb, kSectorSize);
  Put32(newBase.data() + kBbSequence1, sequence);
  Put32(newBase.data() + kBbSequence2, sequence);
  Put64(newBase.data() + kBbTimestamp, static_cast<uint64_t>(NowFileTime()));
  Put32(newBase.data() + kBbBinsSize, log.binsSize);
  SealBaseBlock(newBase.data());
  log.baseBlock = newBase;

  // 1: until the log is durable the hive is untouched; a failure leaves no log that applies.
  std::optional<HiveLogFile> logFile;
  try {
    logFile.emplace(logPath());
  } catch (const MachineError& e) {
    throw MachineError("commit registry hive " + what + ": " + e.what());
  }
  try {
    logFile->Write(EncodeHiveLog(log));
  } catch (const MachineError& e) {
    logFile->Retire();
    throw MachineError("commit registry hive " + what + ": " + e.what());
  }

  // 2: the commit has happened; the hive is patched, or finished from the log later.
  std::string marker(bb, kSectorSize);
  Put32(marker.data() + kBbSequence1, sequence);
  SealBaseBlock(marker.data());
  try {
    if (!WriteHostAt(fd.get(), marker.data(), marker.size(), 0))
      throw MachineError("registry hive " + what + ": mark the base block: " + std::strerror(errno));
    // A tail left past the bins by a commit cut short before its log was whole goes; a
    // failure here leaves bytes that nothing announces, which readers ignore.
    if (static_cast<uint64_t>(st.st_size) > newEnd) Host().ftruncate(fd.get(), static_cast<off_t>(newEnd));
    ApplyHiveLog(fd.get(), log, what);
  } catch (const MachineError& e) {
    // The next reader finishes it from the log; until then this tree no longer matches.
    stamp_ = FileStamp{};
    throw MachineError("commit registry hive " + what + ": " + e.what() +
                       " (the commit is in the log and is finished when the hive is read next)");
  }
  // 3: the hive is on disk as the log has it. The retired log keeps the count of the bytes
  // in use for the next process to commit, which would otherwise read the whole file for it.
  LiveBytesNote note{sequence, log.binsSize, liveAfter, liveCommits + 1};
  logFile->Retire(&note);
  logFile.reset();
  finish();
  // Keys not read yet are unchanged by our own commit: they are still read from this file.
  if (file_) {
    file_->Advance(sequence, log.binsSize);
    file_->KnownAt(watch_, writeNumber_);  // what this commit wrote, once it has ended
  }
  liveBytes_ = liveAfter;
  liveKnown_ = true;
  liveCommits_ = liveCommits + 1;
  // Under the exclusive lock the path still names the file just patched.
  struct stat now;
  if (Host().fstat(fd.get(), &now) == 0) {
    stamp_ = StampOf(now, sequence);
  } else {
    stamp_ = Stamp();
  }
}

}  // namespace qx7::machine::reg
