// Hive figures: committing one changed value to a 50 MB hive against a plain copy of the
// file (goal: within 3x), and the growth of a hive whose same 100 values are set 10,000 times
// over with a commit now and then (goal: within 2x of its size after the first commit), and
// the peak memory of `qx7machine reg export` of the 50 MB hive (goal: under 2x the hive); and,
// with no goal, what a small commit in place costs.
//
//   bench_hive_bench
//   bench_hive_bench --peak-of PROGRAM [ARGS...]   runs PROGRAM and prints its peak RSS (KiB)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "image/host_file.h"
#include "image/machine_config.h"
#include "win32/registry.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;
using qx7::bench::Clock;
using qx7::bench::Seconds;

extern char** environ;

namespace {

// A scratch image folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X's in place, so path_ holds the real folder name afterwards.
    path_ = std::string(base && *base ? base : "/tmp") + "/qx7bench-XXXXXX";
    if (!::mkdtemp(path_.data())) std::abort();
  }
  ~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor. Both
    // benches call Machine::Shutdown before their ScratchDir goes out of scope, so the folder is
    // removed only after the machine is down.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Gives -1 when the file cannot be examined, which no real size can be.
off_t SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A plain copy: read the whole file, write it to a new file, fsync it (the commit fsyncs too).
double CopyFile(const std::string& from, const std::string& to) {
  // The clock covers reading the source as well as writing and fsyncing the target.
  auto start = Clock::now();
  std::string data;
  ReadHostFile(from, data);
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so each pass resumes at done; an error or a zero
    // count ends the loop.
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  return Seconds(start);
}

// With fresh set, the config must be on disk before Machine::Boot reads the folder, and the two
// empty hives are made after it, since HiveHostPath is given no folder and so relies on the booted
// machine. Without fresh, the folder must already hold what an earlier fresh boot left there.
void Boot(const std::string& dir, bool fresh) {
  if (fresh) {
    MachineConfig config;
    DriveConfig c;
    c.hostFolder = "drives/C";
    config.drives.push_back(c);
    MakeHostDirs(dir + "/drives/C");
    WriteMachineConfig(dir, config);
    Machine::Boot(dir);
    reg::CreateEmptyHive(reg::HiveHostPath(reg::Hive::kSoftware), "SOFTWARE");
    reg::CreateEmptyHive(reg::HiveHostPath(reg::Hive::kUser), "USER");
  } else {
    Machine::Boot(dir);
  }
}

// Runs args with its output thrown away and prints its peak resident set in KiB and its exit
// status. This runs in a process of its own, started small: a child's peak as the kernel
// counts it starts from the address space it was forked with, so a child forked straight from
// a bench that holds a 50 MB hive would be charged the bench's own memory.
int PeakOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return 1;
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  std::printf("%ld %d\n", usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}

// Peak memory of `qx7machine reg export DIR HKLM\SOFTWARE` (the tool beside this program, its
// output thrown away, measured by PeakOf in a fresh process) against the size of the hive it
// exports (goal: under 2x, the text streamed, never held whole). False when the goal is missed
// or the export failed.
bool ExportPeak(const std::string& dir, off_t hiveBytes) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string tool = std::filesystem::path(self).parent_path() / "qx7machine";
  std::vector<std::string> args = {self, "--peak-of", tool, "reg", "export", dir, "HKEY_LOCAL_MACHINE\\SOFTWARE"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  pid_t pid = 0;
  auto start = Clock::now();
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    std::printf("cannot start %s\n", self.c_str());
    return false;
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  double took = Seconds(start);
  long peakKb = 0;
  int exportStatus = -1;
  if (std::sscanf(text.c_str(), "%ld %d", &peakKb, &exportStatus) != 2 || exportStatus != 0) {
    std::printf("qx7machine reg export failed\n");
    return false;
  }
  double peak = static_cast<double>(peakKb) * 1024.0;
  double ratio = peak / static_cast<double>(hiveBytes);
  std::printf("qx7machine reg export of the %.1f MB hive: peak memory %.1f MB in %.2f s; ratio %.2f (goal < 2)\n",
              hiveBytes / 1e6, peak / 1e6, took, ratio);
  return ratio < 2.0;
}

bool BigHiveCommit() {
  ScratchDir dir;
  Boot(dir.path(), true);
  auto start = Clock::now();
  // 50 MB: 64 groups of 40 keys with 10 values of 2 KB each.
  std::string blob(2000, 'q');
  for (int g = 0; g < 64; ++g) {
    for (int k = 0; k < 40; ++k) {
      HKEY key = nullptr;
      std::string path = "SOFTWARE\\Group" + std::to_string(g) + "\\Key" + std::to_string(k);
      reg::CreateKey(HKEY_LOCAL_MACHINE, path, nullptr, 0, KEY_ALL_ACCESS, &key, nullptr);
      for (int v = 0; v < 10; ++v) {
        blob[0] = static_cast<char>('a' + v);
        reg::SetValue(key, "Value" + std::to_string(v), REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
      }
      reg::CloseKey(key);
    }
  }
  Machine::Commit();
  std::string hive = reg::HiveHostPath(reg::Hive::kSoftware);
  std::printf("built a hive of %.1f MB in %.2f s\n", SizeOf(hive) / 1e6, Seconds(start));
  Machine::Shutdown();

  start = Clock::now();
  Boot(dir.path(), false);
  std::printf("boot with it (open and read the hive): %.3f s\n", Seconds(start));
  reg::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Group7\\Key3", "Changed", 1);
  start = Clock::now();
  Machine::Commit();
  double commit = Seconds(start);
  double copy = CopyFile(hive, dir.path() + "/copy.hiv");
  double copy2 = CopyFile(hive, dir.path() + "/copy2.hiv");
  if (copy2 < copy) copy = copy2;
  std::printf("commit of one changed value: %.3f s; plain copy of the hive file: %.3f s; ratio %.2f (goal <= 3)\n",
              commit, copy, commit / copy);
  Machine::Shutdown();
  bool exportOk = ExportPeak(dir.path(), SizeOf(hive));
  std::printf("export goal %s\n", exportOk ? "met" : "MISSED");
  return commit <= 3 * copy;
}

bool NoBloat() {
  ScratchDir dir;
  Boot(dir.path(), true);
  std::string hive = reg::HiveHostPath(reg::Hive::kUser);
  HKEY key = nullptr;
  reg::CreateKey(HKEY_CURRENT_USER, "Software\\Zor\\Settings", nullptr, 0, KEY_ALL_ACCESS, &key, nullptr);
  off_t first = 0, largest = 0;
  auto start = Clock::now();
  int commits = 0;
  for (int round = 0; round < 10000; ++round) {
    for (int v = 0; v < 100; ++v) {
      std::string data = "setting " + std::to_string(v) + " round " + std::to_string(round);
      // The terminating null is part of the REG_SZ data, so data.size() has to count it.
      data.push_back('\0');
      reg::SetValue(key, "Value" + std::to_string(v), REG_SZ, data.data(), static_cast<DWORD>(data.size()));
    }
    // Commits fall on rounds 0, 97, 194 and so on up to 9991, plus the last round, 9999: 105 in
    // all. Between two regular ones each value is overwritten 97 times.
    if (round % 97 == 0 || round == 9999) {
      Machine::Commit();
      ++commits;
      off_t size = SizeOf(hive);
      // Round 0 always commits, so first is set before the ratio divides by it.
      if (round == 0) first = size;
      if (size > largest) largest = size;
    }
  }
  off_t last = SizeOf(hive);
  std::printf("100 values set 10,000 times, %d commits in %.2f s: first commit %lld bytes, largest %lld, last %lld; "
              "ratio %.2f (goal <= 2)\n",
              commits, Seconds(start), static_cast<long long>(first), static_cast<long long>(largest),
              static_cast<long long>(last), static_cast<double>(largest) / static_cast<double>(first));
  reg::CloseKey(key);
  Machine::Shutdown();
  // The largest size seen is judged, not the last, so a hive that swells and later shrinks still
  // misses the goal.
  return largest <= 2 * first;
}

// The cost of many small commits in place (one value changed each time) on a small hive,
// the case of a setup and its programs: each is a flush of the log and one of the hive. No
// goal; beside it, a floor: 4 KB appended to a file and fsynced, as a commit's hive flush.
void SmallCommits() {
  constexpr int kCommits = 200;
  ScratchDir dir;
  Boot(dir.path(), true);
  HKEY key = nullptr;
  reg::CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Small", nullptr, 0, KEY_ALL_ACCESS, &key, nullptr);
  std::vector<double> commits;
  for (int i = 0; i < kCommits; ++i) {
    std::string data = "value " + std::to_string(i);
    data.push_back('\0');
    reg::SetValue(key, "Value" + std::to_string(i % 10), REG_SZ, data.data(), static_cast<DWORD>(data.size()));
    auto start = Clock::now();
    Machine::Commit();
    commits.push_back(Seconds(start));
  }
  reg::CloseKey(key);
  Machine::Shutdown();
  std::vector<double> appends;
  std::string block(4096, 'a');
  std::string file = dir.path() + "/append";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (int i = 0; i < kCommits && fd >= 0; ++i) {
    auto start = Clock::now();
    if (::pwrite(fd, block.data(), block.size(), static_cast<off_t>(i) * 4096) < 0) break;
    ::fsync(fd);
    appends.push_back(Seconds(start));
  }
  if (fd >= 0) ::close(fd);
  std::sort(commits.begin(), commits.end());
  std::printf("%d small commits in place: median %.3f ms, 90th percentile %.3f ms (no goal; 4 KB appended and "
              "fsynced: median %.3f ms)\n",
              kCommits, qx7::bench::Median(commits) * 1e3, commits[commits.size() * 9 / 10] * 1e3,
              appends.empty() ? 0.0 : qx7::bench::Median(appends) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak-of") return PeakOf(std::vector<std::string>(argv + 2, argv + argc));
  bool commitOk = BigHiveCommit();
  bool bloatOk = NoBloat();
  SmallCommits();
  std::printf("commit goal %s, growth goal %s\n", commitOk ? "met" : "MISSED", bloatOk ? "met" : "MISSED");
  return 0;
}
