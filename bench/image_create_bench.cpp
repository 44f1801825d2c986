// Image figures: how long CreateImage takes for each system (goal: a second at most, so
// every test can have a fresh image), and how long booting the fresh image takes.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image/image_create.h"
#include "image/machine_config.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

struct Figures {
  double bestCreate = 1e9;
  double meanCreate = 0;
  double worstCreate = 0;
  double meanBoot = 0;
};

Figures Measure(OsVersion os, int rounds) {
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    char tmpl[] = "/tmp/qx7bench-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    CreateOptions options;
    options.os = os;
    auto start = Clock::now();
    CreateImage(dir, options);
    double create = Seconds(start);
    start = Clock::now();
    Machine::Boot(dir);
    Machine::Shutdown();
    double boot = Seconds(start);
    f.bestCreate = std::min(f.bestCreate, create);
    f.worstCreate = std::max(f.worstCreate, create);
    f.meanCreate += create / rounds;
    f.meanBoot += boot / rounds;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  return f;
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
  return 0;
}
