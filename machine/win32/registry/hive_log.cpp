#include "win32/registry/hive_log.h"

#include <fcntl.h>
#include <unistd.h>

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

bool DecodeHiveLog(std::string_view bytes, HiveLog* out) {
  if (bytes.size() < kSectorSize + 8 + 4) return false;
  if (Get64(bytes.data() + bytes.size() - 8) != Fnv1a(bytes.substr(0, bytes.size() - 8))) return false;
  const char* bb = bytes.data();
  if (std::memcmp(bb, "regf", 4) != 0 || Get32(bb + kBbChecksum) != BaseBlockChecksum(bb)) return false;
  if (Get32(bb + kBbSequence1) != Get32(bb + kBbSequence2) || Get32(bb + kBbFileType) != 1) return false;
  HiveLog log;
  log.sequence = Get32(bb + kBbSequence2);
  log.binsSize = Get32(bb + kBbBinsSize);
  size_t vectorBytes = VectorBytes(log.binsSize);
  if (bytes.size() < kSectorSize + vectorBytes + 8 || std::memcmp(bytes.data() + kSectorSize, "DIRT", 4) != 0)
    return false;
  const char* bits = bytes.data() + kSectorSize + 4;
  size_t at = kSectorSize + vectorBytes;
  for (uint32_t i = 0; i < log.binsSize / kSectorSize; ++i) {
    if (!(static_cast<unsigned char>(bits[i / 8]) & (1u << (i % 8)))) continue;
    if (at + kSectorSize > bytes.size() - 8) return false;
    log.sectors.emplace(i, std::string(bytes.substr(at, kSectorSize)));
    at += kSectorSize;
  }
  if (at != bytes.size() - 8) return false;
  log.baseBlock.assign(bb, kSectorSize);
  Put32(log.baseBlock.data() + kBbFileType, 0);
  SealBaseBlock(log.baseBlock.data());
  *out = std::move(log);
  return true;
}

void WriteHiveLog(const std::string& logPath, const std::string& bytes) {
  struct stat st;
  bool created = Host().stat(logPath.c_str(), &st) != 0;
  int fd = Host().open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open the registry log", logPath, errno);
  if (!WriteHostAt(fd, bytes.data(), bytes.size(), 0)) {
    int err = errno;
    Host().close(fd);
    Fail("write the registry log", logPath, err);
  }
  // The commit point: once the log is on disk, a crash anywhere later is finished from it.
  if (SyncHostFile(fd) != 0) {
    int err = errno;
    Host().close(fd);
    Fail("fsync the registry log", logPath, err);
  }
  Host().close(fd);
  // A log made just now is found after a crash only when its folder entry is on disk too
  // (once per hive: the log is emptied, never removed).
  if (created) {
    auto slash = logPath.find_last_of('/');
    if (slash != std::string::npos && slash > 0) SyncHostFolder(logPath.substr(0, slash));
  }
}

bool HiveLogPending(const std::string& logPath) {
  struct stat st;
  return Host().stat(logPath.c_str(), &st) == 0 && st.st_size > 0;
}

void DiscardLog(const std::string& logPath) {
  if (!HiveLogPending(logPath)) return;
  int fd = Host().open(logPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
  if (fd >= 0) Host().close(fd);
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
  // The log may be emptied only once every patch is on disk.
  if (SyncHostFile(fd) != 0) throw MachineError("registry hive " + what + ": fsync: " + std::strerror(errno));
}

}  // namespace qx7::machine::reg
