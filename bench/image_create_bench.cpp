// Image figures: how long CreateImage takes for each system (goal: a second at most, so
// every test can have a fresh image), how long booting the fresh image takes, and
// `qx7machine create` against `cp -a` of the image it makes, rounds alternating (goal: at
// most 2x, the median of the rounds' ratios).
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>

#include "bench_figures.h"
#include "image/image_create.h"
#include "image/machine_config.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;
using qx7::bench::Clock;
using qx7::bench::Median;
using qx7::bench::Seconds;
extern char** environ;

namespace {

// bestCreate starts far above any real time so that the first round replaces it; worstCreate
// starts at 0 for the same reason.
struct Figures {
  double bestCreate = 1e9;
  double meanCreate = 0;
  double worstCreate = 0;
  double meanBoot = 0;
};

Figures Measure(OsVersion os, int rounds) {
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    // The template is set up anew each round because mkdtemp overwrites its X's.
    char tmpl[] = "/tmp/qx7bench-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    CreateOptions options;
    options.os = os;
    auto start = Clock::now();
    CreateImage(dir, options);
    double create = Seconds(start);
    start = Clock::now();
    Machine::Boot(dir);
    // Shutdown is inside the timed span, so the boot figure is for a boot and shutdown together.
    Machine::Shutdown();
    double boot = Seconds(start);
    f.bestCreate = std::min(f.bestCreate, create);
    f.worstCreate = std::max(f.worstCreate, create);
    // Each round adds its share of the mean: ten rounds of 0.2 s add 0.02 s each and end at 0.2 s.
    // This needs rounds to be at least 1, which main ensures.
    f.meanCreate += create / rounds;
    f.meanBoot += boot / rounds;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return f;
}

// Runs argv to its end; its time in seconds, or -1 when it failed.
double TimeRun(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  double t = Seconds(start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// qx7machine create (from beside this program) of a default image, then cp -a of it.
void CompareWithCp(int rounds) {
  std::string tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qx7machine";
  char tmpl[] = "/tmp/qx7bench-XXXXXX";
  std::string work = ::mkdtemp(tmpl);
  std::vector<double> ratios, creates, copies;
  for (int i = 0; i < rounds; ++i) {
    std::error_code ec;
    std::filesystem::remove_all(work + "/image", ec);
    std::filesystem::remove_all(work + "/copy", ec);
    ::sync();
    double create = TimeRun({tool, "create", work + "/image"});
    ::sync();
    double copy = TimeRun({"/bin/cp", "-a", work + "/image", work + "/copy"});
    if (create < 0 || copy < 0) {
      std::printf("qx7machine create or cp -a failed\n");
      break;
    }
    creates.push_back(create);
    copies.push_back(copy);
    ratios.push_back(create / copy);
  }
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  if (ratios.empty()) return;
  double ratio = Median(ratios);
  std::printf("\nqx7machine create against cp -a of the image it makes, %d rounds\n", rounds);
  std::printf("  create %.1f ms, cp -a %.1f ms (medians); create / cp -a %.2fx (goal <= 2x, median of per-round "
              "ratios)  %s\n", Median(creates) * 1e3, Median(copies) * 1e3, ratio, ratio <= 2.0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::printf("CreateImage, %d rounds per system (goal: at most 1 s each)\n", rounds);
  std::printf("%-8s %12s %12s %12s %14s  %s\n", "system", "best", "mean", "worst", "boot (mean)", "goal");
  bool met = true;
  for (OsVersion os : {OsVersion::kNt350, OsVersion::kNt351, OsVersion::kNt40, OsVersion::kWin95}) {
    Figures f = Measure(os, rounds);
    bool ok = f.worstCreate <= 1.0;
    met = met && ok;
    std::printf("%-8s %10.1f ms %10.1f ms %10.1f ms %12.1f ms  %s\n", OsVersionName(os), f.bestCreate * 1e3,
                f.meanCreate * 1e3, f.worstCreate * 1e3, f.meanBoot * 1e3, ok ? "met" : "MISSED");
  }
  std::printf("%s\n", met ? "goal met" : "goal missed");
  CompareWithCp(rounds);
  return 0;
}
