#include "win32/registry/hive_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "win32/registry/regf_cells.h"

namespace qx7::machine::reg {

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

uint64_t Fnv1a(std::string_view bytes) {
  uint64_t h = kFnvOffset;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFnvPrime;
  }
  return h;
}

size_t VectorBytes(uint32_t binsSize) {
  size_t bits = binsSize / kSectorSize;
  size_t bytes = 4 + (bits + 7) / 8;
  return (bytes + kSectorSize - 1) / kSectorSize * kSectorSize;
}

[[noreturn]] void Fail(const std::string& step, const std::string& path, int err) {
  throw MachineError(step + " '" + path + "': " + std::strerror(err));
}

}  // namespace

std::string EncodeHiveLog(const HiveLog& log) {
  std::string out(log.baseBlock.substr(0, kSectorSize));
  out.resize(kSectorSize, '\0');
  Put32(out.data() + kBbFileType, 1);
  SealBaseBlock(out.data());
  std::string vector(VectorBytes(log.binsSize), '\0');
  std::memcpy(vector.data(), "DIRT", 4);
  auto mark = [&vector](uint32_t index) { vector[4 + index / 8] |= static_cast<char>(1u << (index % 8)); };
  for (const auto& [index, sector] : log.sectors) {
    if (!log.tail.empty() && index >= log.tailSector)
      throw MachineError("registry log: a patched sector lies in the appended bins");
    mark(index);
  }
  uint32_t tailSectors = static_cast<uint32_t>(log.tail.size() / kSectorSize);
  for (uint32_t i = 0; i < tailSectors; ++i) mark(log.tailSector + i);
  out.reserve(out.size() + vector.size() + log.sectors.size() * kSectorSize + log.tail.size() + 8);
  out += vector;
  for (const auto& [index, sector] : log.sectors) out += sector;
  out += log.tail;
  char hash[8];
  Put64(hash, Fnv1a(out));
  out.append(hash, 8);
  return out;
}

bool IsHiveLogHead(const char* sector) {
  return std::memcmp(sector, "regf", 4) == 0 && Get32(sector + kBbChecksum) == BaseBlockChecksum(sector) &&
         Get32(sector + kBbSequence1) == Get32(sector + kBbSequence2) && Get32(sector + kBbFileType) == 1;
}

bool DecodeHiveLog(std::string_view bytes, HiveLog* out) {
  if (bytes.size() < kSectorSize + 8 + 4 || !IsHiveLogHead(bytes.data())) return false;
  const char* bb = bytes.data();
  HiveLog log;
  log.sequence = Get32(bb + kBbSequence2);
  log.binsSize = Get32(bb + kBbBinsSize);
  size_t vectorBytes = VectorBytes(log.binsSize);
  if (bytes.size() < kSectorSize + vectorBytes + 8 || std::memcmp(bytes.data() + kSectorSize, "DIRT", 4) != 0)
    return false;
  // The marked sectors give the log's length, and so where its hash lies.
  const char* bits = bytes.data() + kSectorSize + 4;
  auto marked = [bits](uint32_t i) { return (static_cast<unsigned char>(bits[i / 8]) & (1u << (i % 8))) != 0; };
  size_t end = kSectorSize + vectorBytes;
  for (uint32_t i = 0; i < log.binsSize / kSectorSize; ++i)
    if (marked(i)) end += kSectorSize;
  if (bytes.size() < end + 8 || Get64(bytes.data() + end) != Fnv1a(bytes.substr(0, end))) return false;
  size_t at = kSectorSize + vectorBytes;
  for (uint32_t i = 0; i < log.binsSize / kSectorSize; ++i) {
    if (!marked(i)) continue;
    log.sectors.emplace(i, std::string(bytes.substr(at, kSectorSize)));
    at += kSectorSize;
  }
  log.baseBlock.assign(bb, kSectorSize);
  Put32(log.baseBlock.data() + kBbFileType, 0);
  SealBaseBlock(log.baseBlock.data());
  *out = std::move(log);
  return true;
}

HiveLogFile::HiveLogFile(const std::string& logPath) : path_(logPath) {
  // The file is there but before a hive's first commit; made then, its folder is flushed once.
  fd_ = Host().open(path_.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd_ < 0 && errno == ENOENT) {
    fd_ = Host().open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    created_ = fd_ >= 0;
  }
  if (fd_ < 0) Fail("open the registry log", path_, errno);
}

HiveLogFile::~HiveLogFile() { Host().close(fd_); }

void HiveLogFile::Write(const std::string& bytes) {
  // Written over what the file held, without truncating it: its blocks stay allocated, its
  // size stays, and the flush writes data only (fdatasync leaves the times, which need no
  // journal commit). The bytes past the new log are none of it. A file too small for the log
  // grows with room to spare, so the commits after this one do not change its size again.
  struct stat st;
  if (Host().fstat(fd_, &st) != 0) Fail("look at the registry log", path_, errno);
  auto size = static_cast<uint64_t>(st.st_size);
  const std::string* out = &bytes;
  std::string padded;
  if (bytes.size() > size) {
    uint64_t room = std::max<uint64_t>(bytes.size(), 2 * size);
    padded = bytes;
    padded.resize(static_cast<size_t>((room + kHiveLogRoom - 1) / kHiveLogRoom * kHiveLogRoom), '\0');
    out = &padded;
  }
  if (!WriteHostAt(fd_, out->data(), out->size(), 0)) Fail("write the registry log", path_, errno);
  fileSize_ = std::max<uint64_t>(size, out->size());
  logSize_ = bytes.size();
  // The commit point: once the log is on disk, a crash anywhere later is finished from it.
  if (SyncHostFileData(fd_) != 0) Fail("flush the registry log", path_, errno);
  // A log made just now is found after a crash only when its folder entry is on disk too.
  if (created_) {
    auto slash = path_.find_last_of('/');
    if (slash != std::string::npos && slash > 0) SyncHostFolder(path_.substr(0, slash));
    created_ = false;
  }
}

namespace {

// A retired log's first sector: 4 zero bytes (no "regf"), "LIVE", the note, and FNV-1a of the
// bytes before it; the rest zeros.
constexpr size_t kNoteSequence = 8, kNoteBins = 12, kNoteLive = 16, kNoteCommits = 24, kNoteHash = 28;

void PutNote(char* sector, const LiveBytesNote& note) {
  std::memcpy(sector + 4, "LIVE", 4);
  Put32(sector + kNoteSequence, note.sequence);
  Put32(sector + kNoteBins, note.binsSize);
  Put64(sector + kNoteLive, note.liveBytes);
  Put32(sector + kNoteCommits, note.commits);
  Put64(sector + kNoteHash, Fnv1a(std::string_view(sector, kNoteHash)));
}

std::optional<LiveBytesNote> GetNote(const char* sector) {
  if (Get32(sector) != 0 || std::memcmp(sector + 4, "LIVE", 4) != 0 ||
      Get64(sector + kNoteHash) != Fnv1a(std::string_view(sector, kNoteHash)))
    return std::nullopt;
  LiveBytesNote note;
  note.sequence = Get32(sector + kNoteSequence);
  note.binsSize = Get32(sector + kNoteBins);
  note.liveBytes = Get64(sector + kNoteLive);
  note.commits = Get32(sector + kNoteCommits);
  return note;
}

}  // namespace

void HiveLogFile::Retire(const LiveBytesNote* note) {
  char sector[kSectorSize] = {};
  if (note) PutNote(sector, *note);
  if (!WriteHostAt(fd_, sector, sizeof sector, 0)) return;
  // The hive is flushed already, so the log is needed no more: cut short by a crash that kept
  // the cut and lost the retirement, it is no log, and a whole one writes what the hive holds.
  if (logSize_ && fileSize_ > kHiveLogKeep) {
    uint64_t keep = std::min<uint64_t>(logSize_, kHiveLogKeep / 4);
    (void)Host().ftruncate(fd_, static_cast<off_t>((keep + kHiveLogRoom - 1) / kHiveLogRoom * kHiveLogRoom));
  }
}

bool HiveLogPending(const std::string& logPath, std::optional<LiveBytesNote>* note) {
  if (note) note->reset();
  int fd = Host().open(logPath.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  char head[kSectorSize];
  bool read = ReadHostAt(fd, head, sizeof head, 0);
  Host().close(fd);
  if (!read) return false;
  if (IsHiveLogHead(head)) return true;
  if (note) *note = GetNote(head);
  return false;
}

void DiscardLog(const std::string& logPath) {
  int fd = Host().open(logPath.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return;
  char head[kSectorSize];
  if (ReadHostAt(fd, head, sizeof head, 0) && IsHiveLogHead(head)) {
    std::memset(head, 0, sizeof head);
    (void)WriteHostAt(fd, head, sizeof head, 0);
  }
  Host().close(fd);
}

void ApplyHiveLog(int fd, const HiveLog& log, const std::string& what) {
  auto write = [&](const char* data, size_t size, uint64_t index) {
    if (!WriteHostAt(fd, data, size, static_cast<off_t>(kBaseBlockSize + index * kSectorSize)))
      throw MachineError("registry hive " + what + ": write a logged sector: " + std::strerror(errno));
  };
  std::string run;
  uint64_t runStart = 0;
  for (const auto& [index, sector] : log.sectors) {
    if (!run.empty() && index != runStart + run.size() / kSectorSize) {
      write(run.data(), run.size(), runStart);
      run.clear();
    }
    if (run.empty()) runStart = index;
    run += sector;
  }
  if (!run.empty()) write(run.data(), run.size(), runStart);
  if (!log.tail.empty()) write(log.tail.data(), log.tail.size(), log.tailSector);
  if (!WriteHostAt(fd, log.baseBlock.data(), log.baseBlock.size(), 0))
    throw MachineError("registry hive " + what + ": write the base block: " + std::strerror(errno));
  // The log may be retired only once every patch is on disk.
  if (SyncHostFile(fd) != 0) throw MachineError("registry hive " + what + ": fsync: " + std::strerror(errno));
}

}  // namespace qx7::machine::reg
