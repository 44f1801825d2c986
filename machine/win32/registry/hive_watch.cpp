#include "win32/registry/hive_watch.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>

#include "image/host_file.h"

namespace qx7::machine::reg {

namespace {

// One page; each slot on a cache line of its own.
constexpr size_t kFileBytes = 4096;
constexpr size_t kSlotBytes = 64;

}  // namespace

bool HiveWatch::Quiet(uint64_t* mark) const {
  // ended first: a write that begins after this read shows in begun.
  uint64_t ended = std::atomic_ref<uint64_t>(*ended_).load(std::memory_order_seq_cst);
  uint64_t begun = std::atomic_ref<uint64_t>(*begun_).load(std::memory_order_seq_cst);
  *mark = ended;
  return begun == ended;
}

uint64_t HiveWatch::Begin() {
  return std::atomic_ref<uint64_t>(*begun_).fetch_add(1, std::memory_order_seq_cst) + 1;
}

void HiveWatch::End(uint64_t number) {
  std::atomic_ref<uint64_t>(*ended_).store(number, std::memory_order_seq_cst);
}

HiveWatches::HiveWatches(const std::string& path) {
  int fd = Host().open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  struct stat st;
  // Growing the file never changes what another process wrote into it.
  bool sized = Host().fstat(fd, &st) == 0 &&
               (static_cast<size_t>(st.st_size) >= kFileBytes || Host().ftruncate(fd, kFileBytes) == 0);
  void* base = sized ? Host().mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
  Host().close(fd);
  if (base == MAP_FAILED) return;
  base_ = base;
  auto* bytes = static_cast<char*>(base);
  watches_.reserve(kSlots);
  for (int i = 0; i < kSlots; ++i)
    watches_.emplace_back(reinterpret_cast<uint64_t*>(bytes + i * kSlotBytes),
                          reinterpret_cast<uint64_t*>(bytes + i * kSlotBytes + 8));
}

HiveWatches::~HiveWatches() {
  if (base_) Host().munmap(base_, kFileBytes);
}

}  // namespace qx7::machine::reg
