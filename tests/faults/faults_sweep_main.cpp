// faults_sweep: the full fault sweep. For each edition named (all by default) it records the
// call log of a clean silent install, then fails every call of it once, each in a fresh
// image, and prints the figures: calls failed, outcomes by class, and every finding with the
// call, the rule and why. Exit status 0 when every finding is a known one, 1 otherwise.
//
//   faults_sweep [--jobs N] [--sample] [--only FUNCTION] [--work DIR] [EDITION ...]
//
// --sample fails only each function's first, middle and last call (what ctest runs);
// --only fails only the calls of FUNCTION (repeatable), and a known finding is shown too.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sweep.h"

namespace fs = std::filesystem;
using namespace qx7::faults;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: faults_sweep [--jobs N] [--sample] [--only FUNCTION] [--work DIR] [EDITION ...]\n"
                       "  EDITION: QX7SRV, HXGTMU, SDK or QX7WWW (default: all)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  bool sample = false;
  std::string work;
  std::vector<std::string> only;
  std::vector<const Edition*> editions;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--jobs" && i + 1 < argc) {
      jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (a == "--sample") {
      sample = true;
    } else if (a == "--only" && i + 1 < argc) {
      only.push_back(argv[++i]);
    } else if (a == "--work" && i + 1 < argc) {
      work = argv[++i];
    } else if (const Edition* e = FindEdition(a)) {
      editions.push_back(e);
    } else {
      return Usage();
    }
  }
  if (editions.empty())
    for (size_t i = 0; i < kEditionCount; ++i) editions.push_back(&kEditions[i]);
  bool ownWork = work.empty();
  if (ownWork) {
    char pattern[] = "/tmp/qx7-sweep-XXXXXX";
    if (!::mkdtemp(pattern)) {
      std::perror("mkdtemp");
      return 1;
    }
    work = pattern;
  }
  SweepMachine machine(work);

  std::map<Outcome, unsigned> totals;
  unsigned failedCalls = 0, unexplained = 0;
  for (const Edition* edition : editions) {
    CleanRun clean = RunClean(machine, *edition, work + "/clean-" + edition->code);
    if (!clean.error.empty()) {
      std::printf("%s: %s\n", edition->code, clean.error.c_str());
      ++unexplained;
      continue;
    }
    std::vector<CallSite> sites;
    if (sample) {
      sites = SampleCalls(clean.calls);
    } else {
      for (const auto& c : clean.calls)
        if (!CannotFail(c.function)) sites.push_back(c);
    }
    if (!only.empty())
      std::erase_if(sites, [&](const CallSite& c) { return std::find(only.begin(), only.end(), c.function) == only.end(); });
    std::vector<Verdict> verdicts(sites.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < jobs; ++w) {
      workers.emplace_back([&, w] {
        std::string dir = work + "/run-" + std::to_string(w);
        for (size_t i; (i = next++) < sites.size();) verdicts[i] = RunFaulted(machine, clean, sites[i], dir);
      });
    }
    for (auto& t : workers) t.join();

    std::map<Outcome, unsigned> counts;
    std::map<std::string, unsigned> knownCounts;
    for (size_t i = 0; i < sites.size(); ++i) {
      const Verdict& v = verdicts[i];
      ++counts[v.outcome];
      ++totals[v.outcome];
      ++failedCalls;
      if (!IsFinding(v.outcome)) continue;
      if (const Known* k = FindKnown(sites[i])) {
        if (!only.empty())
          std::printf("KNOWN %s %s#%u (%s)\n  call: %s\n  after: %s\n  %s\n", edition->code, sites[i].function.c_str(),
                      sites[i].occurrence, OutcomeName(v.outcome), sites[i].line.c_str(), sites[i].lastPath.c_str(),
                      v.detail.c_str());
        ++knownCounts[std::string(k->call.function) + (*k->call.holds ? std::string(" [") + k->call.holds + "]" : "") + ": " + k->finding];
        continue;
      }
      ++unexplained;
      std::printf("UNEXPLAINED %s %s#%u=%u (%s)\n  call: %s\n  after: %s\n  %s\n", edition->code,
                  sites[i].function.c_str(), sites[i].occurrence, ErrorFor(sites[i].function), OutcomeName(v.outcome),
                  sites[i].line.c_str(), sites[i].lastPath.c_str(), v.detail.c_str());
    }
    std::printf("%s: %zu calls failed\n", edition->code, sites.size());
    for (const auto& [o, n] : counts) std::printf("  %-26s %u\n", OutcomeName(o), n);
    for (const auto& [k, n] : knownCounts) std::printf("  known (%u): %s\n", n, k.c_str());
    std::fflush(stdout);
  }
  std::printf("all: %u calls failed\n", failedCalls);
  for (const auto& [o, n] : totals) std::printf("  %-26s %u\n", OutcomeName(o), n);
  std::printf("unexplained: %u\n", unexplained);
  if (ownWork) {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  return unexplained == 0 ? 0 : 1;
}
