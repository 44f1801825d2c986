// Whole-install figures: a silent Server install of the built medium (the real qx7setup run
// as a child process into a fresh image with the fast clock) against `cp -r` of exactly the
// files it installs (hard links to their sources on the medium, found by a first untimed
// install), rounds alternating (goal: within 1.2x, the median of the rounds' ratios), beside
// the floor of such an install on this host (InstallFloor) and its time above it; the same
// for the full mask: every edition a -p code selects (QX7SRV, HXGTMU, SDK and QX7WWW) with all
// their predefined components, which is every component but the two only the HXGT Single-User
// edition offers (goal: within 1.2x of cp -r of its files); beside them, for the record, `cp -r` of the whole medium (which holds more than is installed), and the same install into an image whose
// SOFTWARE hive is about 50 MB (goal: under 2x the time into a fresh image), and for
// comparison into one whose 50 MB are many small keys. Runs alternate
// so that both sides of a ratio see the same state of the host; figures are medians.
//
//   bench_silent_install_bench [RUNS]     (default 7 runs of each)
//   bench_silent_install_bench --templates DIR
//                                         only makes the images (DIR/small, DIR/big, DIR/many),
//                                         for profiling one install by hand
//
// qx7setup and the medium are taken from beside this program (bin/qx7setup, bin/../medium).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <cctype>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "image/image_create.h"
#include "image/machine_config.h"
#include "win32/registry/regf_cells.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace qx7::machine;
using qx7::bench::Clock;
using qx7::bench::Median;
using qx7::bench::Seconds;

namespace {

// A scratch folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base && *base ? base : "/tmp") + "/qx7install-XXXXXX";
    if (!::mkdtemp(path_.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Tree {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

Tree Measure(const fs::path& root) {
  Tree t;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec)) {
      t.bytes += it->file_size(ec);
      ++t.files;
    }
  }
  return t;
}

struct ChildRun {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds of the child
  int status = -1;  // exit status, -1 when it did not exit normally
};

// Runs argv[0] with argv, its output into logPath, and waits for it.
ChildRun Run(const std::vector<std::string>& argv, const std::string& logPath) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  ChildRun r;
  auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return r;
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  r.wall = Seconds(start);
  posix_spawn_file_actions_destroy(&actions);
  r.cpu = qx7::bench::CpuSeconds(usage);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A fresh image as qx7setup makes it by default, with the fast clock.
void MakeImage(const std::string& dir, const fs::path& medium) {
  CreateOptions options;
  options.userName = "QX7ADMIN";
  options.mediumHostDir = fs::canonical(medium).string();
  options.fastClock = true;
  CreateImage(dir, options);
}

// Grows the SOFTWARE hive of the image at dir to at least targetBytes on disk with 64 KB
// binary values, four to a key, under a few hundred keys. Returns the hive file's size;
// keys receives how many keys were added.
uint64_t GrowSoftwareHive(const std::string& dir, uint64_t targetBytes, int* keys) {
  constexpr size_t kValue = 64 * 1024;
  constexpr int kValuesPerKey = 4;
  constexpr int kKeysPerCommit = 10;
  Machine::Boot(dir);
  std::string hive = reg::HiveHostPath(reg::Hive::kSoftware);
  std::string blob(kValue, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((i * 131) & 0xFF);
  uint64_t size = 0;
  int k = 0;
  for (; size < targetBytes; ++k) {
    char key[64];
    std::snprintf(key, sizeof key, "SOFTWARE\\Vendor%02d\\Tool%03d", k / 50, k);
    for (int v = 0; v < kValuesPerKey; ++v) {
      blob[0] = static_cast<char>(k);
      blob[1] = static_cast<char>(v);
      if (reg::SetBinary(HKEY_LOCAL_MACHINE, key, "Data" + std::to_string(v), blob) != ERROR_SUCCESS) {
        std::fprintf(stderr, "could not set %s\\Data%d\n", key, v);
        std::exit(1);
      }
    }
    if (k % kKeysPerCommit == kKeysPerCommit - 1) {
      Machine::Commit();
      struct stat st {};
      size = ::stat(hive.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
  }
  Machine::Shutdown();
  *keys = k;
  struct stat st {};
  return ::stat(hive.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Grows the SOFTWARE hive of the image at dir to at least targetBytes with what most of a
// real SOFTWARE hive is: many keys of a dozen short strings each. Returns the file's size;
// keys receives how many keys were added.
uint64_t GrowSoftwareHiveWithSmallKeys(const std::string& dir, uint64_t targetBytes, int* keys) {
  Machine::Boot(dir);
  std::string hive = reg::HiveHostPath(reg::Hive::kSoftware);
  std::string text(120, 'v');
  uint64_t size = 0;
  int k = 0;
  for (; size < targetBytes; ++k) {
    char key[96];
    std::snprintf(key, sizeof key, "SOFTWARE\\Vendor%03d\\Product%05d\\Settings", k / 100, k);
    for (int v = 0; v < 12; ++v)
      if (reg::SetString(HKEY_LOCAL_MACHINE, key, "Option" + std::to_string(v), text + std::to_string(k)) !=
          ERROR_SUCCESS) {
        std::fprintf(stderr, "could not set %s\\Option%d\n", key, v);
        std::exit(1);
      }
    if (k % 500 == 499) {
      Machine::Commit();
      struct stat st {};
      size = ::stat(hive.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
  }
  Machine::Shutdown();
  *keys = k;
  struct stat st {};
  return ::stat(hive.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Every regular file under root, by its path relative to root.
std::map<std::string, uint64_t> FilesUnder(const fs::path& root) {
  std::map<std::string, uint64_t> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file(ec)) files[fs::relative(it->path(), root).string()] = it->file_size(ec);
  return files;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The files an install added to C: as a tree of their sources on the medium, so that cp -r
// of it copies exactly what the install copied, from the same files: each file the install
// wrote whose name (in any case) and size match a medium file becomes a hard link to that
// file (a copy where the scratch folder is on another file system). Files the install made
// itself (its log, the status file, hives) have no source and are left out. Returns the files
// and bytes of the tree.
Tree ReferenceTree(const std::map<std::string, uint64_t>& before, const fs::path& installedC, const fs::path& medium,
                   const std::string& out) {
  std::multimap<std::pair<std::string, uint64_t>, fs::path> sources;
  for (const auto& [rel, size] : FilesUnder(medium))
    sources.emplace(std::make_pair(Upper(fs::path(rel).filename().string()), size), medium / rel);
  Tree t;
  for (const auto& [rel, size] : FilesUnder(installedC)) {
    if (before.count(rel)) continue;
    auto it = sources.find({Upper(fs::path(rel).filename().string()), size});
    if (it == sources.end()) continue;
    fs::path target = fs::path(out) / rel;
    fs::create_directories(target.parent_path());
    std::error_code ec;
    fs::create_hard_link(it->second, target, ec);
    if (ec) fs::copy_file(it->second, target);
    t.bytes += size;
    ++t.files;
  }
  return t;
}

// Copies a template image to a fresh folder (not timed).
void CloneImage(const std::string& from, const std::string& to) {
  fs::copy(from, to, fs::copy_options::recursive);
}

void Drop(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// What the big hive costs a run, measured in this process on a copy of the image: booting
// with it (the hive's structure is read), the commit of a new key with a class (as the
// product's keys have), the commit of one more value, and a plain copy of the file with an
// fsync (what a commit that rewrote the file would cost at least).
struct HiveCosts {
  double boot = 0, classKeyCommit = 0, valueCommit = 0, plainCopy = 0;
};

double CopyWithFsync(const std::string& from, const std::string& to) {
  auto start = Clock::now();
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || out < 0) std::exit(1);
  while (::copy_file_range(in, nullptr, out, nullptr, 1 << 20, 0) > 0) {
  }
  ::fsync(out);
  ::close(in);
  ::close(out);
  return Seconds(start);
}

HiveCosts MeasureHive(const std::string& image, const std::string& work) {
  HiveCosts c;
  Drop(work);
  CloneImage(image, work);
  ::sync();
  auto start = Clock::now();
  Machine::Boot(work);
  reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft");
  c.boot = Seconds(start);
  reg::EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZedEdi\\Bench", "REG_SZ");
  reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZedEdi\\Bench", "One", "1");
  start = Clock::now();
  Machine::Commit();
  c.classKeyCommit = Seconds(start);
  reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZedEdi\\Bench", "Two", "2");
  start = Clock::now();
  Machine::Commit();
  c.valueCommit = Seconds(start);
  std::string hive = reg::HiveHostPath(reg::Hive::kSoftware);
  Machine::Shutdown();
  ::sync();
  c.plainCopy = CopyWithFsync(hive, work + "/plain-copy");
  Drop(work);
  return c;
}

struct Series {
  const char* name;
  std::vector<double> wall;
  std::vector<double> cpu;
};

void PrintRow(const Series& s) {
  std::printf("  %-38s %9.3f s %9.3f s %9.3f s %9.3f s   ", s.name, Median(s.wall),
              *std::min_element(s.wall.begin(), s.wall.end()), *std::max_element(s.wall.begin(), s.wall.end()),
              Median(s.cpu));
  for (double w : s.wall) std::printf(" %.3f", w);
  std::printf("\n");
}

// The commits an install made to the image's hives: the growth of each hive's second
// sequence number (every commit advances it by one), summed over the hive files under C:.
int HiveCommits(const fs::path& beforeC, const fs::path& afterC) {
  auto sequence = [](const fs::path& file) -> long {
    char head[12];
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return -1;
    size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (n != sizeof head || std::string(head, 4) != "regf") return -1;
    return static_cast<long>(reg::Get32(head + reg::kBbSequence2));
  };
  int commits = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(afterC, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    long after = sequence(it->path());
    if (after < 0) continue;
    long before = sequence(beforeC / fs::relative(it->path(), afterC));
    commits += static_cast<int>(after - std::max(before, 0L));
  }
  return commits;
}

// The least any install of these files can take on this host, as one timed step: cp -r of
// exactly its files, four starts of a program that loads the machine library and exits at
// once (the setup and the three product programs it must run as processes), and for each
// hive commit the install made one write of 4 KB in place and its flush (a commit cannot be
// durable with less). Returns the wall seconds, or a negative figure when a part failed.
double InstallFloor(const std::string& copied, const std::string& target, const std::string& self, int commits,
                    const std::string& flushFile, const std::string& log) {
  auto start = Clock::now();
  if (Run({"/bin/cp", "-r", copied, target}, log).status != 0) return -1;
  for (int i = 0; i < 4; ++i)
    if (Run({self, "--exit-at-once"}, log).status != 0) return -1;
  int fd = ::open(flushFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::string block(4096, 'r');
  for (int i = 0; i < commits; ++i) {
    block[0] = static_cast<char>(i);
    if (::pwrite(fd, block.data(), block.size(), 0) != static_cast<ssize_t>(block.size()) || ::fdatasync(fd) != 0) {
      ::close(fd);
      return -1;
    }
  }
  ::close(fd);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  // A bare start for the floor: the machine library is loaded, nothing else happens.
  if (argc == 2 && std::string(argv[1]) == "--exit-at-once") return 0;
  std::string templates = argc > 2 && std::string(argv[1]) == "--templates" ? argv[2] : "";
  int runs = argc > 1 && templates.empty() ? std::max(1, std::atoi(argv[1])) : 7;
  fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  fs::path setup = bin / "qx7setup";
  fs::path medium = bin / ".." / "medium";
  fs::path response = medium / "sample-server.rsp";
  if (!fs::exists(setup) || !fs::exists(response)) {
    std::fprintf(stderr, "needs %s and %s (build everything first)\n", setup.c_str(), response.c_str());
    return 1;
  }
  medium = fs::canonical(medium);
  ScratchDir scratch;
  std::string log = scratch.path() + "/children.log";

  // Templates: a fresh image, and one whose SOFTWARE hive is grown to about 50 MB.
  std::string small = (templates.empty() ? scratch.path() + "/template-" : templates + "/") + "small";
  std::string big = (templates.empty() ? scratch.path() + "/template-" : templates + "/") + "big";
  std::string many = (templates.empty() ? scratch.path() + "/template-" : templates + "/") + "many";
  MakeImage(small, medium);
  MakeImage(big, medium);
  MakeImage(many, medium);
  std::string hiveRel = "drives/C/WINNT/system32/config/SOFTWARE";
  uint64_t smallHive = fs::file_size(small + "/" + hiveRel);
  auto start = Clock::now();
  int keys = 0;
  uint64_t bigHive = GrowSoftwareHive(big, 50ull * 1000 * 1000, &keys);
  std::printf("grew a SOFTWARE hive to %.1f MB (%d keys, 4 values of 64 KB each) in %.2f s; a fresh image's: %llu "
              "bytes\n",
              bigHive / 1e6, keys, Seconds(start), static_cast<unsigned long long>(smallHive));
  start = Clock::now();
  uint64_t manyHive = GrowSoftwareHiveWithSmallKeys(many, 50ull * 1000 * 1000, &keys);
  std::printf("grew another to %.1f MB (%d keys, 12 strings of about 120 characters each) in %.2f s\n",
              manyHive / 1e6, keys, Seconds(start));
  if (!templates.empty()) return 0;

  Tree payload = Measure(medium);
  const std::vector<std::string> server = {"-p", "QX7SRV"};
  const std::vector<std::string> fullMask = {"-p", "QX7SRV", "-p", "HXGTMU", "-p", "SDK", "-p", "QX7WWW"};
  auto installCommand = [&](const std::string& target, const std::vector<std::string>& editions) {
    std::vector<std::string> command = {setup.string(), "--machine", target, "-r", response.string()};
    command.insert(command.end(), editions.begin(), editions.end());
    return command;
  };
  // One untimed install of each kind shows which files it copies; cp -r of their sources is
  // what the install is measured against.
  auto makeReference = [&](const std::vector<std::string>& editions, const std::string& out, Tree* files,
                           int* commits) {
    std::string target = scratch.path() + "/run";
    Drop(target);
    CloneImage(small, target);
    auto before = FilesUnder(target + "/drives/C");
    ChildRun r = Run(installCommand(target, editions), log);
    if (r.status != 0) {
      std::fprintf(stderr, "the first install exited with %d; its output is in %s\n", r.status, log.c_str());
      return false;
    }
    *files = ReferenceTree(before, target + "/drives/C", medium, out);
    *commits = HiveCommits(small + "/drives/C", target + "/drives/C");
    Drop(target);
    return true;
  };
  std::string reference = scratch.path() + "/reference";
  std::string fullReference = scratch.path() + "/reference-full";
  Tree referenceFiles, fullReferenceFiles;
  int serverCommits = 0, fullCommits = 0;
  if (!makeReference(server, reference, &referenceFiles, &serverCommits) ||
      !makeReference(fullMask, fullReference, &fullReferenceFiles, &fullCommits))
    return 1;
  const std::string self = (bin / "bench_silent_install_bench").string();
  Series floor{"floor of the install (see below)", {}, {}};
  Series cp{"cp -r of the medium", {}, {}};
  Series cpInstalled{"cp -r of the installed files", {}, {}};
  Series fresh{"install, fresh image", {}, {}};
  Series cpFull{"cp -r of the full mask's files", {}, {}};
  Series full{"install of the full mask, fresh image", {}, {}};
  Series grown{"install, 50 MB SOFTWARE hive", {}, {}};
  Series grownMany{"install, 50 MB hive of small keys", {}, {}};
  Tree installed, fullInstalled;
  bool failed = false;
  for (int i = 0; i < runs && !failed; ++i) {
    struct Step {
      Series* series;
      const std::string* image;              // the image installed into; null for a copy
      const std::string* copied;             // the tree cp -r copies
      const std::vector<std::string>* editions;
    };
    for (Step step : {Step{&fresh, &small, nullptr, &server}, Step{&cpInstalled, nullptr, &reference, nullptr},
                      Step{&full, &small, nullptr, &fullMask}, Step{&cpFull, nullptr, &fullReference, nullptr},
                      Step{&cp, nullptr, &medium.native(), nullptr}, Step{&grown, &big, nullptr, &server},
                      Step{&grownMany, &many, nullptr, &server}}) {
      std::string target = scratch.path() + "/run";
      Drop(target);
      std::vector<std::string> command;
      Tree before;
      bool install = step.image != nullptr;
      if (install) {
        CloneImage(*step.image, target);
        before = Measure(target + "/drives/C");
        command = installCommand(target, *step.editions);
      } else {
        command = {"/bin/cp", "-r", *step.copied, target};
      }
      ::sync();  // the previous run's writes are not this run's cost
      ChildRun r = Run(command, log);
      if (r.status != 0) {
        std::fprintf(stderr, "%s exited with %d; its output is in %s\n", command[0].c_str(), r.status, log.c_str());
        failed = true;
        break;
      }
      if (install) {
        Tree after = Measure(target + "/drives/C");
        if (step.series == &fresh) installed = Tree{after.bytes - before.bytes, after.files - before.files};
        if (step.series == &full) fullInstalled = Tree{after.bytes - before.bytes, after.files - before.files};
      }
      step.series->wall.push_back(r.wall);
      step.series->cpu.push_back(r.cpu);
    }
    if (failed) break;
    std::string target = scratch.path() + "/run";
    Drop(target);
    ::sync();
    double cpuBefore = qx7::bench::CpuSecondsOf(RUSAGE_SELF) + qx7::bench::CpuSecondsOf(RUSAGE_CHILDREN);
    double wall = InstallFloor(reference, target, self, serverCommits, scratch.path() + "/flushed", log);
    if (wall < 0) {
      std::fprintf(stderr, "the floor's step failed (cp -r, a bare start or a flush)\n");
      failed = true;
      break;
    }
    floor.wall.push_back(wall);
    floor.cpu.push_back(qx7::bench::CpuSecondsOf(RUSAGE_SELF) + qx7::bench::CpuSecondsOf(RUSAGE_CHILDREN) - cpuBefore);
  }
  Drop(scratch.path() + "/run");
  HiveCosts hiveCosts;
  if (!failed) hiveCosts = MeasureHive(big, scratch.path() + "/run");
  if (failed) {
    std::string text;
    std::FILE* f = std::fopen(log.c_str(), "r");
    if (f) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
      std::fclose(f);
    }
    std::fputs(text.c_str(), stderr);
    return 1;
  }

  std::printf("\nsilent Server install (qx7setup -r sample-server.rsp -p QX7SRV, fast clock), %d alternating runs\n",
              runs);
  std::printf("  medium: %.1f MB in %llu files; the install wrote %.1f MB in %llu files into C:\n\n", payload.bytes / 1e6,
              static_cast<unsigned long long>(payload.files), installed.bytes / 1e6,
              static_cast<unsigned long long>(installed.files));
  std::printf("  %-38s %11s %11s %11s %11s    %s\n", "", "median", "min", "max", "cpu (med)", "each run");
  PrintRow(cp);
  PrintRow(cpInstalled);
  PrintRow(floor);
  PrintRow(fresh);
  PrintRow(cpFull);
  PrintRow(full);
  PrintRow(grown);
  PrintRow(grownMany);
  // Both sides of a round ran one after the other: the median of the rounds' ratios.
  auto roundRatio = [](const Series& a, const Series& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.wall.size() && i < b.wall.size(); ++i) ratios.push_back(a.wall[i] / b.wall[i]);
    return Median(ratios);
  };
  double installedRatio = roundRatio(fresh, cpInstalled);
  double fullRatio = roundRatio(full, cpFull);
  std::printf("\n  cp -r of the installed files: %.1f MB in %llu files, hard links to the medium's own\n",
              referenceFiles.bytes / 1e6, static_cast<unsigned long long>(referenceFiles.files));
  std::printf("  install / cp -r of the installed files: %5.2fx  (goal <= 1.2x, median of per-round ratios)  %s\n",
              installedRatio, installedRatio <= 1.2 ? "met" : "MISSED");
  // How much of the gap is the host's: what no install of these files could do without.
  double floorRatio = roundRatio(floor, cpInstalled);
  std::printf("  floor: cp -r of those files, four bare starts of a program loading the machine library (the\n"
              "  setup and the three product programs it runs), one 4 KB write and flush per hive commit the\n"
              "  install made (%d): floor / cp -r %5.2fx; install / floor %5.2fx; the install's time above its\n"
              "  floor %.1f ms (medians)\n",
              serverCommits, floorRatio, roundRatio(fresh, floor), (Median(fresh.wall) - Median(floor.wall)) * 1e3);
  std::printf("  full mask (-p QX7SRV -p HXGTMU -p SDK -p QX7WWW): it wrote %.1f MB in %llu files (%d hive commits);\n"
              "  cp -r of its %.1f MB in %llu files from the medium\n",
              fullInstalled.bytes / 1e6, static_cast<unsigned long long>(fullInstalled.files), fullCommits,
              fullReferenceFiles.bytes / 1e6, static_cast<unsigned long long>(fullReferenceFiles.files));
  std::printf("  full-mask install / cp -r of its files: %5.2fx  (goal <= 1.2x, median of per-round ratios)  %s\n",
              fullRatio, fullRatio <= 1.2 ? "met" : "MISSED");
  double copyRatio = Median(fresh.wall) / Median(cp.wall);
  double hiveRatio = Median(grown.wall) / Median(fresh.wall);
  bool copyOk = copyRatio <= 1.5;
  bool hiveOk = hiveRatio < 2.0;
  std::printf("  install / cp -r of the whole medium: %5.2fx  (goal <= 1.5x; the medium holds more than is installed)  %s\n",
              copyRatio, copyOk ? "met" : "MISSED");
  std::printf("  per byte, install / cp -r:          %5.2fx  (%.0f MB/s against %.0f MB/s)\n",
              (Median(fresh.wall) / static_cast<double>(installed.bytes)) / (Median(cp.wall) / static_cast<double>(payload.bytes)),
              installed.bytes / 1e6 / Median(fresh.wall), payload.bytes / 1e6 / Median(cp.wall));
  std::printf("  50 MB hive / fresh image:           %5.2fx  (goal < 2x)     %s\n", hiveRatio, hiveOk ? "met" : "MISSED");
  std::printf("  same, a hive of small keys:         %5.2fx  (for comparison)\n",
              Median(grownMany.wall) / Median(fresh.wall));
  std::printf("\n  where the 50 MB hive's time goes (one run in this process):\n");
  std::printf("    boot with it (read the hive)           %7.3f s\n", hiveCosts.boot);
  std::printf("    commit of a new key with a class       %7.3f s\n", hiveCosts.classKeyCommit);
  std::printf("    commit of one more value               %7.3f s\n", hiveCosts.valueCommit);
  std::printf("    plain copy of the file with fsync      %7.3f s\n", hiveCosts.plainCopy);
  return 0;
}
