// The kill test: a silent install killed (SIGKILL) at every fsync, every rename and every
// write of a hive or of the version library's temporary copy, and at a few random moments;
// then a second run must complete, and its image must equal an uninterrupted install's
// (logs aside). The kill comes from strace's syscall injection on the setup process alone:
// the tracee is stopped as it enters the Nth call of that kind and dies before the call
// runs. Without strace (or where tracing is not allowed) the test is skipped and says why.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "image/host_file.h"
#include "sweep.h"
#include "test_machine.h"

namespace qx7::faults {
namespace {

namespace fs = std::filesystem;

// One moment to die at: the Nth call of a system call, or a delay after the start.
struct KillPoint {
  std::string syscall;  // "" for a delay
  unsigned nth = 0;
  unsigned delayMs = 0;
  std::string what;     // the call as the trace showed it, for reports
};

std::string Read(const std::string& path) {
  std::string text;
  machine::ReadHostFile(path, text);
  return text;
}

const char* const kKillCalls = "fsync,fdatasync,rename,renameat,renameat2,pwrite64";

bool IsHiveFile(const std::string& path) {
  std::string u = path;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u.find("/SYSTEM32/CONFIG/") != std::string::npos || u.find("NTUSER.DAT") != std::string::npos;
}

// Whether a host path is one of the version library's temporary copies (VERxxxx.TMP), which
// a kill in the middle of its writes leaves cut short beside a shared system file.
bool IsVersionCopy(const std::string& path) {
  std::string leaf = path.substr(path.find_last_of('/') + 1);
  return leaf.size() == 11 && leaf.compare(0, 3, "VER") == 0 && leaf.compare(7, 4, ".TMP") == 0;
}

// The kill points of a traced clean run (strace -y output): each fsync and rename, each
// pwrite of a hive, a hive's log or a version library's copy, and `randomWrites` other
// writes chosen by seed.
std::vector<KillPoint> KillPoints(const std::string& trace, unsigned randomWrites, unsigned seed) {
  std::vector<KillPoint> points, others;
  std::map<std::string, unsigned> counts;
  size_t at = 0;
  while (at < trace.size()) {
    size_t nl = trace.find('\n', at);
    if (nl == std::string::npos) nl = trace.size();
    std::string line = trace.substr(at, nl - at);
    at = nl + 1;
    size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    std::string name = line.substr(0, paren);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) continue;
    KillPoint p{name, ++counts[name], 0, line.substr(0, 160)};
    if (name == "pwrite64") {
      size_t open = line.find('<'), close = line.find('>');
      std::string path = open != std::string::npos && close > open ? line.substr(open + 1, close - open - 1) : "";
      (IsHiveFile(path) || IsVersionCopy(path) ? points : others).push_back(p);
    } else {
      points.push_back(p);
    }
  }
  std::mt19937 random(seed);
  std::shuffle(others.begin(), others.end(), random);
  for (unsigned i = 0; i < randomWrites && i < others.size(); ++i) points.push_back(others[i]);
  return points;
}

// LeakSanitizer cannot run under ptrace; a traced run leaves leaks to the untraced second run.
const std::vector<std::string> kTracedEnvironment = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};

// True when strace can trace a child here.
bool CanTrace(std::string* why) {
  testing::TempDir dir;
  RunEnd end = RunProgram({"/usr/bin/strace", "-o", "/dev/null", "/bin/true"}, kTracedEnvironment, dir.path() + "/out", 30);
  if (end.exited && end.status == 0) return true;
  *why = "strace cannot trace here: " + end.output;
  return false;
}

std::vector<std::string> Traced(const std::vector<std::string>& words, const std::vector<std::string>& strace) {
  std::vector<std::string> argv = {"/usr/bin/strace", "-qq"};
  argv.insert(argv.end(), strace.begin(), strace.end());
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

unsigned Seed() {
  if (const char* s = std::getenv("QX7_KILL_SEED"); s && *s) return static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  return 1997;
}

// Outcomes after a kill that are still wrong: the edition, a text of the failure, the finding.
struct KnownKill {
  const char* edition;
  const char* holds;
  const char* finding;
};
// None is left; a row names what is still wrong until it is mended.
const std::vector<KnownKill> kKnownKills = {};

const KnownKill* FindKnownKill(const std::string& edition, const std::string& failure) {
  for (const auto& k : kKnownKills)
    if (edition == k.edition && failure.find(k.holds) != std::string::npos) return &k;
  return nullptr;
}

class KillTest : public ::testing::TestWithParam<Edition> {
 protected:
  testing::TempDir dir_;
};

TEST_P(KillTest, ARunAfterAKillEndsLikeAnUninterruptedInstall) {
  if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
  std::string why;
  if (!CanTrace(&why)) GTEST_SKIP() << why;
  const Edition& edition = GetParam();
  SweepMachine machine(dir_.path());
  CleanRun clean = RunClean(machine, edition, dir_.path() + "/clean");
  ASSERT_EQ(clean.error, "");

  std::string traceDir = dir_.path() + "/trace";
  fs::create_directories(traceDir);
  machine.FreshImage(traceDir + "/m");
  auto start = std::chrono::steady_clock::now();
  RunEnd traced = RunProgram(Traced(SetupWords(traceDir + "/m", edition),
                                    {"-y", "-o", traceDir + "/trace.txt", "-e", std::string("trace=") + kKillCalls}),
                             kTracedEnvironment, traceDir + "/out.txt", 300);
  unsigned cleanMs = static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  ASSERT_TRUE(traced.exited && traced.status == 0) << traced.output;
  std::vector<KillPoint> points = KillPoints(Read(traceDir + "/trace.txt"), 3, Seed());
  ASSERT_FALSE(points.empty());
  std::mt19937 random(Seed());
  for (int i = 0; i < 2; ++i) points.push_back({"", 0, 1 + static_cast<unsigned>(random() % std::max(1u, cleanMs)), ""});

  std::vector<std::string> failures(points.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  unsigned jobs = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < jobs; ++w) {
    workers.emplace_back([&, w] {
      std::string runDir = dir_.path() + "/kill-" + std::to_string(w);
      std::string image = runDir + "/m";
      for (size_t i; (i = next++) < points.size();) {
        const KillPoint& p = points[i];
        machine.FreshImage(image);
        RunEnd killed;
        if (!p.syscall.empty()) {
          std::string inject = "inject=" + p.syscall + ":signal=KILL:when=" + std::to_string(p.nth);
          killed = RunProgram(Traced(SetupWords(image, edition),
                                     {"-o", runDir + "/kill.txt", "-e", "trace=" + p.syscall, "-e", inject}),
                              kTracedEnvironment, runDir + "/kill-out.txt", 300);
          if (Read(runDir + "/kill.txt").find("killed by SIGKILL") == std::string::npos) {
            failures[i] = "the run was not killed";
            continue;
          }
        } else {
          // A moment by the clock: the run may have ended already, which is fine.
          std::vector<std::string> words = SetupWords(image, edition);
          std::string command = "exec";
          for (const auto& word : words) command += " '" + word + "'";
          std::string shell = "(" + command + ") & sleep " + std::to_string(p.delayMs / 1000.0) + "; kill -KILL $! 2>/dev/null; wait";
          killed = RunProgram({"/bin/sh", "-c", shell}, {}, runDir + "/kill-out.txt", 300);
        }
        RunEnd again = RunProgram(SetupWords(image, edition), {}, runDir + "/again.txt", 300);
        Outcome outcome;
        bool succeeded = false;
        std::string bad = JudgeEnd(again, image, clean.image, &outcome, &succeeded);
        if (!bad.empty() || !succeeded) {
          failures[i] = std::string("the second run ended ") + OutcomeName(outcome) + ": " + bad + again.output;
        }
      }
    });
  }
  for (auto& t : workers) t.join();
  std::map<std::string, unsigned> known;
  for (size_t i = 0; i < points.size(); ++i) {
    if (failures[i].empty()) continue;
    if (const KnownKill* k = FindKnownKill(edition.code, failures[i])) {
      ++known[k->finding];
      continue;
    }
    const KillPoint& p = points[i];
    ADD_FAILURE() << "killed at " << (p.syscall.empty() ? std::to_string(p.delayMs) + " ms" : p.syscall + " #" + std::to_string(p.nth))
                  << (p.what.empty() ? "" : " (" + p.what + ")") << ": " << failures[i];
  }
  std::printf("%s: killed at %zu moments\n", edition.code, points.size());
  for (const auto& [finding, n] : known) std::printf("  known (%u): %s\n", n, finding.c_str());
}

const Edition kKilled[] = {{"QX7SRV", "sample-server.rsp"}, {"QX7WWW", "sample-www.rsp"}};
std::string EditionName(const ::testing::TestParamInfo<Edition>& p) { return p.param.code; }
INSTANTIATE_TEST_SUITE_P(Editions, KillTest, ::testing::ValuesIn(kKilled), EditionName);

// The kill points of a trace: every fsync and rename, the writes of hives and version copies,
// and only the chosen number of other writes.
TEST(KillPoints, AreTheSyncsRenamesAndWritesOfHivesAndVersionCopies) {
  std::string trace =
      "fsync(9</m/volumes/C.names.tmp1>) = 0\n"
      "pwrite64(4</m/drives/C/QX7LOG/QX7.LOG>, \"x\", 1, 0) = 1\n"
      "pwrite64(8</m/drives/C/WINNT/system32/config/SOFTWARE>, \"hbin\", 4096, 8192) = 4096\n"
      "rename(\"a\", \"b\") = 0\n"
      "pwrite64(9</m/drives/C/WINNT/system32/config/SOFTWARE.LOG>, \"regf\", 512, 0) = 512\n"
      "pwrite64(5</m/drives/C/ZEDEDI/BIN/a.dll>, \"x\", 1, 0) = 1\n"
      "pwrite64(6</m/drives/C/WINNT/system32/VER1C0C.TMP>, \"MZ\", 2, 0) = 2\n"
      "pwrite64(6</m/drives/C/WINNT/system32/VERSION.TXT>, \"x\", 1, 0) = 1\n"
      "+++ exited with 0 +++\n";
  std::vector<std::string> got;
  for (const auto& p : KillPoints(trace, 0, 1)) got.push_back(p.syscall + "#" + std::to_string(p.nth));
  EXPECT_EQ(got, (std::vector<std::string>{"fsync#1", "pwrite64#2", "rename#1", "pwrite64#3", "pwrite64#5"}));
  EXPECT_EQ(KillPoints(trace, 1, 1).size(), 6u);
}

}  // namespace
}  // namespace qx7::faults
