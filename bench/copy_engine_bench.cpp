// Copy figures: the Setup Toolkit's LcbGetCopyListCost for the full mask and its
// GrcCopyFilesInCopyList of the whole payload, each against `cp -r` of exactly the files it
// copies (hard links to the medium's files in the engine's layout) into a fresh folder of the
// same file system, rounds alternating (goal: the copy within 1.1x of cp -r, 1.05x with files
// ten times larger, as the median of the rounds' ratios); and the copy engine's peak memory for the built payload and for payloads ten
// times larger, in larger files and in more files (goal: the peak does not grow with the
// payload, a few MB at most).
//
// Every engine run is a child process of this program (the same executable, started with
// --engine-run), so each has its own fresh image and its own peak RSS.
//
//   bench_copy_engine_bench [MEDIUM_DIR] [--rounds N]
//
// MEDIUM_DIR defaults to the build's medium: ../medium beside the executable's bin folder.
// `--generate MEDIUM_DIR OUT SIZE_FACTOR COUNT_FACTOR` only writes one of the generated media
// into OUT, to look into one case with --engine-run MEDIUM IMAGE_DIR (a single engine run).
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_figures.h"
#include "image/image_create.h"
#include "toolkit/script.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

extern char** environ;

namespace fs = std::filesystem;
using qx7::bench::Clock;
using qx7::bench::Median;
using qx7::bench::Seconds;

namespace {

// Peak resident set of this process so far, in KiB.
long PeakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string ExeDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::string MakeTempDir(const std::string& tag) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qx7bench-" + tag + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp " + tmpl + ": " + std::strerror(errno));
  return buf.data();
}

// Removes a folder and settles the file system, so that no write-back of one run's files
// falls into the next run's time.
void RemoveTree(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  ::sync();
}

using qx7::bench::CpuSeconds;

// CPU time (user and system) this process has used so far.
double ProcessCpu() { return qx7::bench::CpuSecondsOf(RUSAGE_SELF); }

// Wall and CPU time of one measured piece. On a busy host the CPU time is the steadier one.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

// Runs argv and times it; its standard output goes to out when given.
Timing Run(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out) {
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  }
  auto start = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
  if (out) {
    ::close(pipeFds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Timing t{Seconds(start), CpuSeconds(usage)};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(args[0] + " failed");
  return t;
}

Timing CopyWithCp(const std::string& source, const std::string& workRoot) {
  std::string target = workRoot + "/cp-target";
  RemoveTree(target);
  Timing t = Run({"/bin/cp", "-r", source, target});
  RemoveTree(target);
  return t;
}

// The sections of a setup script on the host, header left out: the full mask.
std::vector<std::string> ScriptSections(const std::string& infHost) {
  std::ifstream in(infHost);
  std::vector<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos || line[b] != '[') continue;
    size_t e = line.find(']', b);
    if (e == std::string::npos) continue;
    std::string name = line.substr(b + 1, e - b - 1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
    if (strcasecmp(name.c_str(), "Setup") != 0) names.push_back(name);
  }
  return names;
}

std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// What the engine copies for the full mask, laid out as it lays it out under C:\ZEDEDI\:
// each file line of the script's sections ("TARGET = SOURCE, SIZE ...") as a hard link at
// TARGET to the medium's SOURCE (a copy where the work folder is on another file system).
// cp -r of this tree reads the very files the engine reads and writes what it writes.
void ReferenceTree(const std::string& medium, const std::string& out) {
  std::ifstream in(medium + "/qx7mrv.inf");
  std::string line;
  bool inSetup = true;
  while (std::getline(in, line)) {
    std::string t = Trimmed(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      inSetup = strncasecmp(t.c_str(), "[Setup]", 7) == 0;
      continue;
    }
    size_t eq = t.find('='), comma = t.find(',', eq == std::string::npos ? 0 : eq);
    if (inSetup || eq == std::string::npos || comma == std::string::npos) continue;
    std::string target = Trimmed(t.substr(0, eq)), source = Trimmed(t.substr(eq + 1, comma - eq - 1));
    std::replace(target.begin(), target.end(), '\\', '/');
    std::replace(source.begin(), source.end(), '\\', '/');
    fs::path to = fs::path(out) / target;
    fs::create_directories(to.parent_path());
    std::error_code ec;
    fs::create_hard_link(fs::path(medium) / source, to, ec);
    if (ec) fs::copy_file(fs::path(medium) / source, to, fs::copy_options::overwrite_existing);
  }
}

// What one engine run measured.
struct EngineFigures {
  double cost = 0;          // LcbGetCopyListCost, the install folder absent
  double costPresent = 0;   // the same once the copy has made it
  double copy = 0;          // GrcCopyFilesInCopyList
  double copyCpu = 0;       // its CPU time
  long peakBeforeKb = 0;    // peak RSS with the copy list filled and costed
  long peakAfterKb = 0;     // peak RSS after the copy
  long files = 0;
  long long bytes = 0;
  long logLines = 0;        // call log lines the machine holds after the run
  long long logBytes = 0;   // their approximate heap
};

// The child: a fresh image over the medium, the full mask into C:\ZEDEDI\, cost then copy.
int EngineRun(const std::string& medium, const std::string& imageDir) {
  qx7::machine::CreateOptions options;
  options.mediumHostDir = medium;
  qx7::machine::CreateImage(imageDir, options);
  qx7::machine::Machine::Boot(imageDir);
  if (!FOpenInf("D:\\qx7mrv.inf", TRUE, FALSE)) {
    std::fprintf(stderr, "FOpenInf failed: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  ResetCopyList();
  for (const auto& section : ScriptSections(medium + "/qx7mrv.inf")) {
    if (!FAddSectionFilesToCopyList(section.c_str(), "D:\\", "C:\\ZEDEDI\\")) {
      std::fprintf(stderr, "FAddSectionFilesToCopyList(%s) failed\n", section.c_str());
      return 1;
    }
  }
  EngineFigures f;
  auto start = Clock::now();
  LONG total = LcbGetCopyListCost("", "CopyCost", "Delta");
  f.cost = Seconds(start);
  if (total < 0) {
    std::fprintf(stderr, "LcbGetCopyListCost failed\n");
    return 1;
  }
  f.peakBeforeKb = PeakKb();
  double cpu = ProcessCpu();
  start = Clock::now();
  INT grc = GrcCopyFilesInCopyList(nullptr);
  f.copy = Seconds(start);
  f.copyCpu = ProcessCpu() - cpu;
  f.peakAfterKb = PeakKb();
  start = Clock::now();
  if (LcbGetCopyListCost("", "CopyCost", "Delta") < 0) {
    std::fprintf(stderr, "LcbGetCopyListCost failed\n");
    return 1;
  }
  f.costPresent = Seconds(start);
  // The machine keeps every call log line in memory; its share of the peak, roughly.
  for (const auto& line : qx7::machine::CallLogLines()) {
    ++f.logLines;
    f.logBytes += static_cast<long long>(sizeof(std::string) + (line.capacity() > 15 ? line.capacity() + 1 : 0));
  }
  if (grc != kGrcOkay) {
    std::fprintf(stderr, "GrcCopyFilesInCopyList = %d\n", grc);
    return 1;
  }
  qx7::machine::Machine::Shutdown();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(imageDir + "/drives/C/ZEDEDI", ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    ++f.files;
    f.bytes += static_cast<long long>(it->file_size());
  }
  std::printf("%.9f %.9f %.9f %.9f %ld %ld %ld %lld %ld %lld\n", f.cost, f.costPresent, f.copy, f.copyCpu, f.peakBeforeKb, f.peakAfterKb,
              f.files, f.bytes, f.logLines, f.logBytes);
  return 0;
}

EngineFigures CopyWithEngine(const std::string& self, const std::string& medium, const std::string& workRoot) {
  std::string image = workRoot + "/image";
  RemoveTree(image);
  std::string out;
  Run({self, "--engine-run", medium, image}, &out);
  RemoveTree(image);
  EngineFigures f;
  std::istringstream in(out);
  if (!(in >> f.cost >> f.costPresent >> f.copy >> f.copyCpu >> f.peakBeforeKb >> f.peakAfterKb >> f.files >> f.bytes >> f.logLines >>
        f.logBytes))
    throw std::runtime_error("engine run printed no figures: " + out);
  return f;
}

struct PayloadFile {
  std::string path;  // relative, '/' separated
  uint64_t size = 0;
};

// Every file of the medium's payload (the script itself left out).
std::vector<PayloadFile> PayloadOf(const std::string& medium) {
  std::vector<PayloadFile> files;
  for (auto& e : fs::recursive_directory_iterator(medium)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), medium).string();
    if (rel == "qx7mrv.inf") continue;
    files.push_back({rel, static_cast<uint64_t>(e.file_size())});
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return files;
}

std::string Backslashed(std::string s) {
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

// Writes a medium of generated content in dir: the files of payload, each sizeFactor times
// its size, countFactor times over (copy n under the folder Pn), and a qx7mrv.inf with one
// section per copy listing them.
void WriteGeneratedMedium(const std::string& dir, const std::vector<PayloadFile>& payload, int sizeFactor,
                          int countFactor) {
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  std::string inf = "[Setup]\nProduct = QX7\nVersion = 2.1.2\nServiceLevel =\n";
  for (int c = 0; c < countFactor; ++c) {
    std::string prefix = "P" + std::to_string(c) + "/";
    inf += "\n[part" + std::to_string(c) + "]\n";
    for (const auto& f : payload) {
      std::string rel = prefix + f.path;
      fs::path host = fs::path(dir) / rel;
      fs::create_directories(host.parent_path());
      uint64_t size = f.size * static_cast<uint64_t>(sizeFactor);
      int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) throw std::runtime_error("cannot write " + host.string());
      for (uint64_t done = 0; done < size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), size - done));
        block[0] = static_cast<char>(done >> 20);  // no two pieces alike
        if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) throw std::runtime_error("short write " + rel);
        done += n;
      }
      ::close(fd);
      std::string win = Backslashed(rel);
      inf += win + " = " + win + ", " + std::to_string(size) + "\n";
    }
  }
  std::ofstream(dir + "/qx7mrv.inf", std::ios::binary) << inf;
}

double Mb(long long bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Medians (and bests) of rounds of cp -r and the engine run alternately on one medium, after
// one untimed cp -r that brings the medium into the page cache for both and settles what came
// before; the peaks are the highest seen.
struct Comparison {
  double ratio = 0;  // median of the rounds' engine / cp -r
  double cp = 0;
  double cost = 0;
  double costPresent = 0;
  double copy = 0;
  double bestCp = 0;
  double bestCost = 0;
  double bestCopy = 0;
  double cpCpu = 0;    // medians of the CPU times
  double copyCpu = 0;
  EngineFigures last;
  long peakBeforeKb = 0;
  long peakAfterKb = 0;
};

Comparison Compare(const std::string& self, const std::string& medium, const std::string& work, int rounds) {
  std::string reference = work + "/reference";
  RemoveTree(reference);
  ReferenceTree(medium, reference);
  CopyWithCp(reference, work);
  std::vector<double> cp, cost, costPresent, copy, cpCpu, copyCpu, ratios;
  Comparison c;
  for (int r = 0; r < rounds; ++r) {
    Timing t = CopyWithCp(reference, work);
    cp.push_back(t.wall);
    cpCpu.push_back(t.cpu);
    c.last = CopyWithEngine(self, medium, work);
    cost.push_back(c.last.cost);
    costPresent.push_back(c.last.costPresent);
    copy.push_back(c.last.copy);
    copyCpu.push_back(c.last.copyCpu);
    ratios.push_back(c.last.copy / t.wall);
    c.peakBeforeKb = std::max(c.peakBeforeKb, c.last.peakBeforeKb);
    c.peakAfterKb = std::max(c.peakAfterKb, c.last.peakAfterKb);
  }
  RemoveTree(reference);
  c.ratio = Median(ratios);
  c.cp = Median(cp);
  c.cost = Median(cost);
  c.costPresent = Median(costPresent);
  c.copy = Median(copy);
  c.bestCp = *std::min_element(cp.begin(), cp.end());
  c.bestCost = *std::min_element(cost.begin(), cost.end());
  c.bestCopy = *std::min_element(copy.begin(), copy.end());
  c.cpCpu = Median(cpCpu);
  c.copyCpu = Median(copyCpu);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--engine-run") == 0) {
    try {
      return EngineRun(argv[2], argv[3]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "engine run: %s\n", e.what());
      return 1;
    }
  }
  if (argc == 6 && std::strcmp(argv[1], "--generate") == 0) {
    fs::create_directories(argv[3]);
    WriteGeneratedMedium(argv[3], PayloadOf(argv[2]), std::atoi(argv[4]), std::atoi(argv[5]));
    return 0;
  }
  std::string medium;
  int rounds = 9;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else
      medium = argv[i];
  }
  if (medium.empty()) medium = ExeDir() + "/../medium";
  medium = fs::weakly_canonical(medium).string();
  if (!fs::exists(medium + "/qx7mrv.inf")) {
    std::fprintf(stderr, "no medium at %s (build the target medium, or name the folder)\n", medium.c_str());
    return 2;
  }
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string work = MakeTempDir("copy");
  auto benchStart = Clock::now();
  try {
    // 1. The built medium, full mask.
    Comparison built = Compare(self, medium, work, rounds);
    std::printf("Built medium %s\n%ld files, %.1f MB copied into C:\\ZEDEDI\\ (all sections); "
                "medians of %d rounds, cp -r and engine alternately\n",
                medium.c_str(), built.last.files, Mb(built.last.bytes), rounds);
    std::printf("  %-36s %10s %7s %10s %7s %10s %7s\n", "", "median", "/ cp", "best", "/ cp", "CPU", "/ cp");
    std::printf("  %-36s %7.1f ms %7s %7.1f ms %7s %7.1f ms %7s\n", "cp -r of the copied files", built.cp * 1e3,
                "1.00", built.bestCp * 1e3, "1.00", built.cpCpu * 1e3, "1.00");
    std::printf("  %-36s %7.1f ms %7.2f %7.1f ms %7.2f %10s %7s\n", "LcbGetCopyListCost (full mask)",
                built.cost * 1e3, built.cost / built.cp, built.bestCost * 1e3, built.bestCost / built.bestCp, "", "");
    std::printf("  %-36s %7.2f ms\n", "  ... the install folder present", built.costPresent * 1e3);
    std::printf("  %-36s %7.1f ms %7.2f %7.1f ms %7.2f %7.1f ms %7.2f\n", "GrcCopyFilesInCopyList (full mask)",
                built.copy * 1e3, built.copy / built.cp, built.bestCopy * 1e3, built.bestCopy / built.bestCp,
                built.copyCpu * 1e3, built.copyCpu / built.cpCpu);
    std::printf("  (wall times; CPU: median user+system time, steadier on a busy host)\n");
    bool costMet = built.cost < 0.002 && built.costPresent < 0.002;
    std::printf("  goal: the size measurement of the full mask under 2 ms, the install folder absent and present: "
                "%.2f ms and %.2f ms, %s\n", built.cost * 1e3, built.costPresent * 1e3, costMet ? "met" : "MISSED");
    bool copyMet = built.ratio <= 1.1;
    std::printf("  goal: the copy within 1.1x of cp -r of the files it copies (median of per-round ratios): "
                "%.2fx, %s\n\n", built.ratio, copyMet ? "met" : "MISSED");

    // 2. Generated media of the built payload's files at 1x, with files ten times as large,
    // and with ten times as many files.
    std::vector<PayloadFile> payload = PayloadOf(medium);
    struct Case {
      const char* name;
      int sizeFactor;
      int countFactor;
    };
    const Case cases[] = {{"1x (the built files)", 1, 1}, {"10x larger files", 10, 1}, {"10x more files", 1, 10}};
    const int genRounds = 3;
    std::printf("Generated media of the built payload's file list, medians of %d rounds each\n", genRounds);
    std::printf("  %-22s %6s %7s %10s %10s %6s %8s %10s %10s %9s  %s\n", "payload", "files", "MB", "engine", "cp -r",
                "/ cp", "CPU/cp", "peak RSS", "copy adds", "call log", "goal");
    long basePeak = 0, baseOwn = 0;
    long worstGrowth = 0, worstOwn = 0;
    bool ratiosMet = true;
    for (const auto& c : cases) {
      std::string gen = work + "/medium-gen";
      RemoveTree(gen);
      fs::create_directories(gen);
      WriteGeneratedMedium(gen, payload, c.sizeFactor, c.countFactor);
      ::sync();
      Comparison g = Compare(self, gen, work, genRounds);
      RemoveTree(gen);
      // The engine's own peak: the process's, less the call log the machine holds.
      long own = g.peakAfterKb - static_cast<long>(g.last.logBytes / 1024);
      if (c.sizeFactor == 1 && c.countFactor == 1) {
        basePeak = g.peakAfterKb;
        baseOwn = own;
      }
      worstGrowth = std::max(worstGrowth, g.peakAfterKb - basePeak);
      worstOwn = std::max(worstOwn, own - baseOwn);
      double goal = c.sizeFactor > 1 ? 1.05 : 1.1;
      bool met = g.ratio <= goal;
      ratiosMet = ratiosMet && met;
      std::printf("  %-22s %6ld %7.1f %7.1f ms %7.1f ms %6.2f %8.2f %7.1f MB %7.1f MB %6.1f MB  <= %.2fx %s\n", c.name,
                  g.last.files, Mb(g.last.bytes), g.copy * 1e3, g.cp * 1e3, g.ratio, g.copyCpu / g.cpCpu,
                  g.peakAfterKb / 1024.0, (g.peakAfterKb - g.peakBeforeKb) / 1024.0, Mb(g.last.logBytes), goal,
                  met ? "met" : "MISSED");
    }
    std::printf("  (peak RSS: VmHWM of the engine's process; copy adds: its growth during GrcCopyFilesInCopyList;\n"
                "   call log: the lines the machine keeps in memory for the whole run, part of the peak)\n");
    std::printf("  goal: peak memory flat as the payload grows (at most 4 MB over 1x): %+.1f MB, %s;\n"
                "        without the call log: %+.1f MB, %s\n",
                worstGrowth / 1024.0, worstGrowth <= 4 * 1024 ? "met" : "MISSED", worstOwn / 1024.0,
                worstOwn <= 4 * 1024 ? "met" : "MISSED");
    std::printf("  goal: the copy within 1.1x of cp -r (1.05x at 10x larger files) at every payload: %s\n",
                ratiosMet ? "met" : "MISSED");
    std::printf("(whole run %.1f s)\n", Seconds(benchStart));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    RemoveTree(work);
    return 1;
  }
  RemoveTree(work);
  return 0;
}
