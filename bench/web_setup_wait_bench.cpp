// The setup's wait for the web component's setup: the poll for the completion file, run on a
// machine with the real clock for a number of polls that never see the file (the wait of a
// web setup that takes long). Goal: the setup's CPU time stays under 2% of the wall time of
// the wait, i.e. each poll sleeps instead of spinning; the poll's real length is printed too.
// The wait is measured on an image with the default timer resolution (a poll's Sleep(1)
// lasts a tick, as on Windows) and, for comparison, on one whose timer ticks every 1 ms.
//
// The figure is the best of a few rounds, since other work on the computer (builds, tests)
// adds to the CPU time any sleeping process is charged for waking up. Beside it: a bare loop
// of host sleeps of one tick measured the same way (the floor no poll goes below), and the
// CPU each poll costs above that floor (the setup's own work: the queue look, the file
// check, the calls).
//
//   bench_web_setup_wait_bench [POLLS [ROUNDS]]     (default 300 polls, 5 rounds)
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_figures.h"
#include "image/image_create.h"
#include "setup/driver/web_setup.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

using namespace qx7::machine;
using qx7::bench::Clock;

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Round {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds
  double ratio() const { return wall > 0 ? cpu / wall : 0; }
};

template <class Body>
Round Measure(Body body) {
  Round r;
  double cpu = CpuSeconds();
  auto start = Clock::now();
  body();
  r.wall = std::chrono::duration<double>(Clock::now() - start).count();
  r.cpu = CpuSeconds() - cpu;
  return r;
}

struct Figures {
  Round best, floor;
  bool seen = false;
};

// The wait of polls polls on a fresh image whose timer ticks every resolution ms.
Figures MeasureWait(const std::string& dir, uint32_t resolution, long polls, int rounds) {
  CreateOptions options;
  options.fastClock = false;  // the wait must really pass
  options.timerResolutionMs = resolution;
  const std::string image = dir + "/m" + std::to_string(resolution);
  CreateImage(image, options);
  Machine::Boot(image);
  CreateDirectoryA("C:\\qx7www", nullptr);
  Figures f;
  for (int i = 0; i < rounds; ++i) {
    Round wait = Measure([&] { f.seen = qx7::setup::PollForCompletion("C:\\qx7www\\done.out", polls) || f.seen; });
    Round bare = Measure([&] {
      for (long p = 0; p < polls; ++p) std::this_thread::sleep_for(std::chrono::milliseconds(resolution));
    });
    if (i == 0 || wait.ratio() < f.best.ratio()) f.best = wait;
    if (i == 0 || bare.ratio() < f.floor.ratio()) f.floor = bare;
  }
  Machine::Shutdown();
  return f;
}

void Print(const char* title, uint32_t resolution, const Figures& f, long polls, int rounds) {
  double perPoll = f.best.cpu * 1e6 / static_cast<double>(polls);
  double floorPerPoll = f.floor.cpu * 1e6 / static_cast<double>(polls);
  std::printf("%s: a timer tick every %u ms\n", title, resolution);
  std::printf("  wait of %ld polls (best of %d): wall %.3f s (%.3f ms a poll), CPU %.4f s (%.1f us a poll)%s\n",
              polls, rounds, f.best.wall, f.best.wall * 1e3 / static_cast<double>(polls), f.best.cpu, perPoll,
              f.seen ? " (the file was seen: no figure)" : "");
  std::printf("  bare %u ms sleeps: CPU / wall %.2f%% (%.1f us a sleep); the poll's own work %.1f us a poll\n",
              resolution, f.floor.ratio() * 100, floorPerPoll, perPoll - floorPerPoll);
  std::printf("  CPU / wall %.2f%% (goal: under 2%%)  %s\n", f.best.ratio() * 100,
              !f.seen && f.best.ratio() < 0.02 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  long polls = argc > 1 ? std::max(1L, std::atol(argv[1])) : 300;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char tmpl[] = "/tmp/qx7webwait-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  const uint32_t resolution = MachineConfig{}.timerResolutionMs;
  Figures standard = MeasureWait(dir, resolution, polls, rounds);
  Figures fine = MeasureWait(dir, 1, polls, rounds);
  std::filesystem::remove_all(dir);
  Print("the image's default", resolution, standard, polls, rounds);
  Print("for comparison", 1, fine, polls, rounds);
  return 0;
}
