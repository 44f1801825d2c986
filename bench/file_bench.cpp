// File figures: the cost of a small WriteFile on a drive with a capacity, on a drive holding
// a few files and on one holding many (goal: the same cost; usage is counted once per boot,
// then kept up to date, never walked per write), and the one-time count itself; and making
// many files in one folder with CreateFileA (goal: linear, the cost of a file the same at
// 2,000 and 20,000 files).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_figures.h"
#include "image/host_file.h"
#include "image/machine_config.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;
using qx7::bench::Clock;
using qx7::bench::Seconds;

namespace {

struct Figures {
  double firstCount;   // the walk behind the first free-space figure
  double perWrite;     // one 512-byte WriteFile, on average
};

Figures Measure(int files) {
  char tmpl[] = "/tmp/qx7bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  MachineConfig config;
  DriveConfig c;
  c.letter = 'C';
  c.hostFolder = "drives/C";
  c.capacityBytes = 4096ull * 1024 * 1024;
  config.drives.push_back(c);
  MakeHostDirs(dir + "/drives/C/many");
  WriteMachineConfig(dir, config);
  for (int i = 0; i < files; ++i) {
    std::string path = dir + "/drives/C/many/f" + std::to_string(i) + ".dat";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    (void)!::write(fd, "x", 1);
    ::close(fd);
  }
  Machine::Boot(dir);
  Figures f{};
  auto start = Clock::now();
  DWORD spc, bps, freeC, totalC;
  GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeC, &totalC);
  f.firstCount = Seconds(start);
  HANDLE h = CreateFileA("C:\\log.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  char block[512] = {};
  const int writes = 20000;
  start = Clock::now();
  for (int i = 0; i < writes; ++i) {
    DWORD n = 0;
    WriteFile(h, block, sizeof block, &n, nullptr);
  }
  f.perWrite = Seconds(start) / writes;
  CloseHandle(h);
  Machine::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return f;
}

// Seconds per file for making count new files (mixed-case names, so the resolver's exact-case
// look-up of a name misses as it does for a setup's files) in one folder of a fresh image.
double CreatePerFile(int count) {
  char tmpl[] = "/tmp/qx7bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  MachineConfig config;
  DriveConfig c;
  c.letter = 'C';
  c.hostFolder = "drives/C";
  config.drives.push_back(c);
  MakeHostDirs(dir + "/drives/C");
  WriteMachineConfig(dir, config);
  Machine::Boot(dir);
  CreateDirectoryA("C:\\Many", nullptr);
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    std::string name = "C:\\MANY\\File" + std::to_string(i) + ".Dat";
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::printf("CreateFileA %s failed: %lu\n", name.c_str(), static_cast<unsigned long>(GetLastError()));
      break;
    }
    CloseHandle(h);
  }
  double perFile = Seconds(start) / count;
  Machine::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return perFile;
}

}  // namespace

int main() {
  Figures few = Measure(10);
  Figures many = Measure(20000);
  std::printf("drive usage count, 10 files:      %10.6f s\n", few.firstCount);
  std::printf("drive usage count, 20,000 files:  %10.6f s\n", many.firstCount);
  std::printf("WriteFile of 512 bytes, 10 files:     %8.2f us\n", few.perWrite * 1e6);
  std::printf("WriteFile of 512 bytes, 20,000 files: %8.2f us\n", many.perWrite * 1e6);
  double ratio = many.perWrite / few.perWrite;
  std::printf("ratio %.2f (goal: below 1.5, a write never walks the drive)\n", ratio);
  double small = CreatePerFile(2000), large = CreatePerFile(20000);
  std::printf("\nCreateFileA of a new file in one folder, 2,000 files:  %8.2f us a file\n", small * 1e6);
  std::printf("CreateFileA of a new file in one folder, 20,000 files: %8.2f us a file (whole: %.2f s)\n",
              large * 1e6, large * 20000);
  double growth = large / small;
  std::printf("ratio %.2f (goal: linear, below 1.5)  %s\n", growth, growth < 1.5 ? "met" : "MISSED");
  return 0;
}
