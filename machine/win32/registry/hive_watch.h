// The registry's change counters, shared by every process of an image, so that a process can
// tell without a system call that no hive file changed since it last looked.
//
// IMAGE/state/registry.seq is mapped MAP_SHARED; it holds two counters per hive, "begun" and
// "ended". Whoever writes a hive file (a commit, a whole rewrite, the recovery from a log, a
// fresh hive) first advances begun, under the exclusive lock of the hive's folder and before
// it touches any file, and sets ended to the same number once it no longer writes. A reader
// reads ended and then begun: when they are equal no write was under way, and when they are
// also what it saw before its last look at the file, nothing was written since that look.
// A writer killed in the middle leaves begun ahead of ended, so every reader looks at the file
// every time, until the next writer (which recovers the hive from its log) closes the gap.
// Why it stays true: begun only grows and ended never passes it, and a write starts by growing
// begun, so a write after a look ends with an ended past what that look saw, or, while it
// runs or when it was cut short, leaves begun ahead of ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qx7::machine::reg {

// One hive's pair of counters in the shared mapping.
class HiveWatch {
 public:
  HiveWatch(uint64_t* begun, uint64_t* ended) : begun_(begun), ended_(ended) {}
  // True when no write of the hive is under way; mark receives the number of the last write.
  bool Quiet(uint64_t* mark) const;
  // Before a write, under the folder's exclusive lock: returns the number the write ends with.
  uint64_t Begin();
  // After the write (done, failed or abandoned): readers look at the file again.
  void End(uint64_t number);

 private:
  uint64_t* begun_;
  uint64_t* ended_;
};

// The mapping of an image's counter file. Empty (Watch() null) when the file cannot be
// opened for writing or mapped; then the registry looks at the hive files on every call.
class HiveWatches {
 public:
  static constexpr int kSlots = 3;
  // Maps path, creating it (not its folder) when missing.
  explicit HiveWatches(const std::string& path);
  ~HiveWatches();
  HiveWatches(const HiveWatches&) = delete;
  HiveWatches& operator=(const HiveWatches&) = delete;
  // The counters of slot (0 .. kSlots-1), or null.
  HiveWatch* Watch(int slot) { return base_ ? &watches_[slot] : nullptr; }

 private:
  void* base_ = nullptr;
  std::vector<HiveWatch> watches_;
};

// Marks a write of a hive for as long as it lives (nothing when watch is null).
class HiveWriteNotice {
 public:
  explicit HiveWriteNotice(HiveWatch* watch) : watch_(watch), number_(watch ? watch->Begin() : 0) {}
  ~HiveWriteNotice() {
    if (watch_) watch_->End(number_);
  }
  HiveWriteNotice(const HiveWriteNotice&) = delete;
  HiveWriteNotice& operator=(const HiveWriteNotice&) = delete;
  uint64_t number() const { return number_; }

 private:
  HiveWatch* watch_;
  uint64_t number_;
};

}  // namespace qx7::machine::reg
