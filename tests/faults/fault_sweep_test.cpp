// The bounded fault sweep: for a silent install of each edition, each function's first,
// middle and last call failed once, each run judged as sweep.h says. A finding fails the
// test unless the known list in sweep.cpp holds it. The checks themselves are shown to catch
// what they look for on a damaged copy of a clean install.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "image/host_file.h"
#include "sweep.h"
#include "test_machine.h"

namespace qx7::faults {
namespace {

namespace fs = std::filesystem;

unsigned Jobs() {
  if (const char* j = std::getenv("QX7_SWEEP_JOBS"); j && std::atoi(j) > 0) return static_cast<unsigned>(std::atoi(j));
  return std::max(2u, std::thread::hardware_concurrency());
}

// Under the sanitizers a run costs several times as much, so that build fails each
// function's first call only, for the editions of the two setups (the product's and the
// web component's); the optimised build takes the whole sample of every edition.
#ifdef QX7_SWEEP_UNDER_SANITIZERS
constexpr bool kFirstCallsOnly = true;
const Edition kSwept[] = {{"QX7SRV", "sample-server.rsp"}, {"QX7WWW", "sample-www.rsp"}};
#else
constexpr bool kFirstCallsOnly = false;
const Edition* const kSwept = kEditions;
#endif
size_t SweptCount() {
#ifdef QX7_SWEEP_UNDER_SANITIZERS
  return sizeof kSwept / sizeof kSwept[0];
#else
  return kEditionCount;
#endif
}

class SampleSweep : public ::testing::TestWithParam<Edition> {
 protected:
  testing::TempDir dir_;
};

TEST_P(SampleSweep, EveryFailedCallEndsInAnAcceptedOutcome) {
  const Edition& edition = GetParam();
  SweepMachine machine(dir_.path());
  CleanRun clean = RunClean(machine, edition, dir_.path() + "/clean");
  ASSERT_EQ(clean.error, "");
  ASSERT_FALSE(clean.calls.empty());
  std::vector<CallSite> sites = SampleCalls(clean.calls, kFirstCallsOnly);
  std::vector<Verdict> verdicts(sites.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < Jobs(); ++w) {
    workers.emplace_back([&, w] {
      std::string runDir = dir_.path() + "/run-" + std::to_string(w);
      for (size_t i; (i = next++) < sites.size();) verdicts[i] = RunFaulted(machine, clean, sites[i], runDir);
    });
  }
  for (auto& t : workers) t.join();

  std::map<Outcome, unsigned> counts;
  unsigned reached = 0;
  for (size_t i = 0; i < sites.size(); ++i) {
    const CallSite& s = sites[i];
    const Verdict& v = verdicts[i];
    ++counts[v.outcome];
    if (v.outcome != Outcome::kNotReached) ++reached;
    if (!IsFinding(v.outcome) || FindKnown(s)) continue;
    ADD_FAILURE() << s.function << "#" << s.occurrence << "=" << ErrorFor(s.function) << " ended "
                  << OutcomeName(v.outcome) << "\n  call: " << s.line << "\n  " << v.detail;
  }
  // Most of the sample is the setup's own calls; a plan that fires nowhere tests nothing.
  EXPECT_GT(reached, sites.size() / 2);
  std::string figures;
  for (const auto& [o, n] : counts) figures += std::string(" ") + OutcomeName(o) + "=" + std::to_string(n);
  RecordProperty("outcomes", figures);
  std::printf("%s: %zu calls failed:%s\n", edition.code, sites.size(), figures.c_str());
}

std::string EditionName(const ::testing::TestParamInfo<Edition>& p) { return p.param.code; }
INSTANTIATE_TEST_SUITE_P(Editions, SampleSweep, ::testing::ValuesIn(kSwept, kSwept + SweptCount()), EditionName);

// ---- the checks, on a damaged copy of a clean install -------------------------------------

struct Damage {
  const char* name;
  void (*apply)(const std::string& imageDir);
  int exitStatus;
  Outcome outcome;
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

std::string C(const std::string& imageDir, const std::string& relative) { return imageDir + "/drives/C/" + relative; }

void Nothing(const std::string&) {}
void CutAPayloadFile(const std::string& image) { fs::resize_file(C(image, "ZEDEDI/BIN/qx7app.dll"), 100); }
void LeaveAStrayFile(const std::string& image) { machine::WriteHostFileAtomic(C(image, "ZEDEDI/BIN/~qx7.tmp"), "x"); }
void ChangeAFileByOneByte(const std::string& image) {
  std::fstream f(C(image, "ZEDEDI/BIN/qx7app.dll"), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(10);
  f.put('\x5A');
}
void DamageTheSoftwareHive(const std::string& image) {
  std::string path = C(image, "WINNT/system32/config/SOFTWARE");
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.write("XXXX", 4);  // the regf signature
}
void StatusSaysFailed(const std::string& image) {
  std::string path = C(image, "WINNT/qx7.mif");
  std::string text;
  machine::ReadHostFile(path, text);
  const std::string success = "VALUE = \"SUCCESS\"";
  size_t at = text.find(success);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, success.size(), "VALUE = \"FAILED\"");
  machine::WriteHostFileAtomic(path, text);
}
void NoStatusFile(const std::string& image) { fs::remove(C(image, "WINNT/qx7.mif")); }
void FailedLogWithoutCause(const std::string& image) {
  StatusSaysFailed(image);
  machine::WriteHostFileAtomic(C(image, "QX7LOG/QX7.LOG"),
                               "QX70004I Windows version 4.0 found.\r\nQX7008BI The status file was written with the "
                               "status FAILED: QX70112I The installation of QX7 failed.\r\n");
}
void FailedLogWithCause(const std::string& image) {
  StatusSaysFailed(image);
  machine::WriteHostFileAtomic(C(image, "QX7LOG/QX7.LOG"),
                               "QX70019I The registry operation SET VALUE on Components failed with code 5.\r\n"
                               "QX7008BI The status file was written with the status FAILED.\r\n");
}

// A failed run whose file list was cut while it was written, and one that put its list back
// (this run made it, so it is gone): the first is half-written, the second an accepted end.
std::string AFileList(const std::string& image) {
  for (const auto& e : fs::directory_iterator(C(image, "ZEDEDI/INSTALL")))
    if (e.path().extension() == ".fls") return e.path().string();
  ADD_FAILURE() << "no file list in " << image;
  return "";
}
void FailedWithAFileListCut(const std::string& image) {
  FailedLogWithCause(image);
  std::string list = AFileList(image);
  if (!list.empty()) fs::resize_file(list, fs::file_size(list) / 2);
}
void FailedWithoutItsFileList(const std::string& image) {
  FailedLogWithCause(image);
  std::string list = AFileList(image);
  if (!list.empty()) fs::remove(list);
}

const Damage kDamages[] = {
    {"UntouchedIsEqual", Nothing, 0, Outcome::kSuccessEqual},
    {"FileCutShort", CutAPayloadFile, 0, Outcome::kHalfWritten},
    {"StrayFileInTheTarget", LeaveAStrayFile, 0, Outcome::kHalfWritten},
    {"ContentsDiffer", ChangeAFileByOneByte, 0, Outcome::kSuccessDiffers},
    {"HiveUnreadable", DamageTheSoftwareHive, 0, Outcome::kHalfWritten},
    {"SuccessExitWithFailedStatus", StatusSaysFailed, 0, Outcome::kStatusDisagrees},
    {"FailureExitWithSuccessStatus", Nothing, 1, Outcome::kStatusDisagrees},
    {"SuccessExitWithoutStatus", NoStatusFile, 0, Outcome::kStatusDisagrees},
    {"FailedWithoutCause", FailedLogWithoutCause, 1, Outcome::kFailedWithoutCause},
    {"FailedWithCause", FailedLogWithCause, 1, Outcome::kFailedWithCause},
    {"FailedWithAFileListCut", FailedWithAFileListCut, 1, Outcome::kHalfWritten},
    {"FailedWithoutItsFileList", FailedWithoutItsFileList, 1, Outcome::kFailedWithCause},
};

class SweepChecks : public ::testing::TestWithParam<Damage> {
 protected:
  // One clean install for every row, copied for each.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir;
    machine_ = new SweepMachine(dir_->path());
    clean_ = new CleanRun(RunClean(*machine_, *FindEdition("QX7WWW"), dir_->path() + "/clean"));
    std::string image = dir_->path() + "/installed";
    machine_->FreshImage(image);
    RunEnd end = RunProgram(SetupWords(image, *FindEdition("QX7WWW")), {}, dir_->path() + "/out.txt", 300);
    installedOk_ = end.exited && end.status == 0;
  }
  static void TearDownTestSuite() {
    delete clean_;
    delete machine_;
    delete dir_;
  }
  static testing::TempDir* dir_;
  static SweepMachine* machine_;
  static CleanRun* clean_;
  static bool installedOk_;
};

testing::TempDir* SweepChecks::dir_ = nullptr;
SweepMachine* SweepChecks::machine_ = nullptr;
CleanRun* SweepChecks::clean_ = nullptr;
bool SweepChecks::installedOk_ = false;

TEST_P(SweepChecks, TellTheOutcome) {
  const Damage& d = GetParam();
  ASSERT_EQ(clean_->error, "");
  ASSERT_TRUE(installedOk_);
  std::string image = dir_->path() + "/" + d.name;
  fs::copy(dir_->path() + "/installed", image, fs::copy_options::recursive);
  d.apply(image);
  if (HasFatalFailure()) return;
  RunEnd end;
  end.exited = true;
  end.status = d.exitStatus;
  Outcome outcome;
  bool succeeded;
  std::string why = JudgeEnd(end, image, clean_->image, &outcome, &succeeded);
  EXPECT_EQ(OutcomeName(outcome), std::string(OutcomeName(d.outcome))) << why;
  EXPECT_EQ(why.empty(), !IsFinding(d.outcome)) << why;
}

std::string DamageName(const ::testing::TestParamInfo<Damage>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Damages, SweepChecks, ::testing::ValuesIn(kDamages), DamageName);

// A signal or a sanitizer's report is a crash whatever the image holds.
TEST(SweepEnds, SignalAndSanitizerReportAreCrashes) {
  testing::TempDir dir;
  Outcome outcome;
  bool succeeded;
  RunEnd killed;
  killed.signal = 11;
  EXPECT_NE(JudgeEnd(killed, dir.path(), Snapshot{}, &outcome, &succeeded), "");
  EXPECT_EQ(outcome, Outcome::kCrashOrHang);
  RunEnd reported;
  reported.exited = true;
  reported.status = 0;
  reported.output = "==1==ERROR: AddressSanitizer: heap-use-after-free";
  EXPECT_NE(JudgeEnd(reported, dir.path(), Snapshot{}, &outcome, &succeeded), "");
  EXPECT_EQ(outcome, Outcome::kCrashOrHang);
}

// The sample holds every function, at its first, middle and last call.
TEST(SweepSample, TakesFirstMiddleAndLastOfEachFunction) {
  std::string log;
  for (int i = 0; i < 5; ++i) log += "ReadFile(file=\"x\") = 1\n";
  log += "FOpenInf(file=\"D:\\\\qx7mrv.inf\") = 1\n";
  for (int i = 0; i < 2; ++i) log += "CloseHandle(handle=\"4\") = 1\n";
  std::vector<CallSite> sample = SampleCalls(ReadCallLog(log));
  std::vector<std::string> got;
  for (const auto& s : sample) got.push_back(s.function + "#" + std::to_string(s.occurrence));
  EXPECT_EQ(got, (std::vector<std::string>{"ReadFile#1", "ReadFile#3", "ReadFile#5", "FOpenInf#1", "CloseHandle#1",
                                           "CloseHandle#2"}));
  got.clear();
  for (const auto& s : SampleCalls(ReadCallLog(log), true)) got.push_back(s.function + "#" + std::to_string(s.occurrence));
  EXPECT_EQ(got, (std::vector<std::string>{"ReadFile#1", "FOpenInf#1", "CloseHandle#1"}));
}

// A call whose line names nothing is told apart by the path its caller read last: the ODBC
// installer's look-up of the system directory is explained, another one is not.
TEST(SweepLists, ACallWithoutArgumentsIsExplainedOnlyAfterItsPath) {
  const std::string log =
      "CreateFileA(path=\"C:\\\\ZEDEDI\\\\BIN\\\\odbc.inf\", access=\"1\") = 40\n"
      "ReadFile(handle=\"40\", count=\"4096\") = 1\n"
      "GetSystemDirectoryA(size=\"260\") = 17\n"
      "CreateFileA(path=\"C:\\\\ZEDEDI\\\\README.TXT\", access=\"1\") = 44\n"
      "GetSystemDirectoryA(size=\"260\") = 17\n";
  std::vector<CallSite> calls = ReadCallLog(log);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].lastPath, "");
  EXPECT_EQ(calls[2].lastPath, "C:\\\\ZEDEDI\\\\BIN\\\\odbc.inf");
  EXPECT_NE(FindExplained(calls[2]), nullptr);
  EXPECT_EQ(FindExplained(calls[4]), nullptr);
}

// The log holds the programs the setup starts too, but a plan counts the setup's calls alone:
// a child's lines are neither numbered nor taken for the path a setup's call worked on.
TEST(SweepCallLog, CountsOnlyTheCallsOfTheProcessThatWroteFirst) {
  const std::string log =
      "CreateFileA(path=\"C:\\\\QX7\\\\A.TXT\") = 40 [process 7]\n"
      "CreateProcessA(commandLine=\"QX7ICRT.EXE\") = 1 [process 7]\n"
      "CreateFileA(path=\"C:\\\\QX7\\\\INIT.ORA\") = 44 [process 9]\n"
      "CloseHandle(handle=\"44\") = 1 [process 9]\n"
      "CloseHandle(handle=\"40\") = 0 error=5 [fault] [process 7]\n"
      "CreateFileA(path=\"C:\\\\QX7\\\\B.TXT\") = 48 [process 7]\n";
  std::vector<CallSite> calls = ReadCallLog(log);
  std::vector<std::string> got;
  for (const auto& c : calls)
    got.push_back(c.function + "#" + std::to_string(c.occurrence) + "/" + std::to_string(c.total) + " " + c.lastPath);
  EXPECT_EQ(got, (std::vector<std::string>{"CreateFileA#1/2 ", "CreateProcessA#1/1 C:\\\\QX7\\\\A.TXT",
                                           "CloseHandle#1/1 C:\\\\QX7\\\\A.TXT",
                                           "CreateFileA#2/2 C:\\\\QX7\\\\A.TXT"}));
  EXPECT_EQ(calls[2].line, "CloseHandle(handle=\"40\") = 0 error=5 [fault]") << "the process is taken off the line";
}

}  // namespace
}  // namespace qx7::faults
