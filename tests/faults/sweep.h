// The fault sweep: silent installs of each edition run with one call failed, and what every
// such run must end as. A run is accepted in two forms only:
//   - SUCCESS with exit code 0, and an image equal to a clean install's (files and their
//     contents, registry keys and values; logs aside), or
//   - FAILED with a non-zero exit code, a line in the log naming the cause, every hive
//     readable and no file of the target directory cut short.
// Anything else is a finding. The bounded sample (fault_sweep_test.cpp), the full sweep
// (faults_sweep) and the kill test (kill_test.cpp) share these pieces.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace qx7::faults {

// An edition as a silent run installs it: its -p code and the medium's sample response file.
struct Edition {
  const char* code;
  const char* response;  // file name in build/medium
};
inline void PrintTo(const Edition& e, std::ostream* os) { *os << e.code; }
extern const Edition kEditions[];
extern const size_t kEditionCount;
const Edition* FindEdition(const std::string& code);

// The build folder (QX7_BUILD_DIR, else the folder above this program's bin/).
std::string BuildDir();

// How one run of qx7setup ended.
struct RunEnd {
  bool exited = false;  // false: killed by a signal or by the time limit
  int status = -1;      // the host exit status when exited
  int signal = 0;       // the signal that ended it, when not exited
  bool timedOut = false;
  std::string output;   // stdout and stderr together
};

// Runs program with args, the environment of this process plus extra ("NAME=VALUE"), and
// output to outputPath; kills it after timeoutSeconds.
RunEnd RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                  const std::string& outputPath, int timeoutSeconds);

// One call of the clean run's call log: the function and which of its calls it was (1-based).
struct CallSite {
  std::string function;
  uint32_t occurrence = 0;
  uint32_t total = 0;  // calls of the function in the clean run
  std::string line;    // the call log line, for reports
  std::string lastPath;  // the path="..." of the nearest earlier call that named one
};

// The calls of a call log the fault plan counts, in order: those of the process that wrote
// the first line (each line ends with " [process N]"; the programs it starts write to the
// same log, but a plan holds for one process).
std::vector<CallSite> ReadCallLog(const std::string& text);
// Each function's first, middle and last call (fewer when it was called less often); with
// firstOnly, each function's first call.
std::vector<CallSite> SampleCalls(const std::vector<CallSite>& calls, bool firstOnly = false);

// The error a failed call of this function reports: ERROR_ACCESS_DENIED for the registry and
// most calls, ERROR_DISK_FULL for writes, ERROR_FILE_NOT_FOUND for opening a script or
// template, ERROR_NOT_ENOUGH_MEMORY for toolkit calls whose only answer is false.
uint32_t ErrorFor(const std::string& function);

// The image as the comparison sees it: every file of drive C: but the hives, the log and the
// status file (path -> size and content hash), and the registry as REGEDIT4 text per root.
struct Snapshot {
  std::map<std::string, std::pair<uint64_t, uint64_t>> files;
  std::map<std::string, std::string> registry;
  std::string hiveError;  // "" when every hive opened with both readers
};
Snapshot TakeSnapshot(const std::string& imageDir);
// What differs, one line each ("file BIN\x.dll: size 10 != 12", "registry HKLM\SOFTWARE: ..."),
// empty when the snapshots are equal.
std::vector<std::string> Differences(const Snapshot& expected, const Snapshot& actual);

// Files of the target directory whose size is neither the setup script's nor the clean
// install's: a file cut short. Paths relative to drive C:.
std::vector<std::string> PartlyWritten(const std::string& imageDir, const Snapshot& clean);

// What a faulted run ended as.
enum class Outcome {
  kSuccessEqual,
  kSuccessDiffersExplained,  // the setup ignores that call's failure by design
  kFailedWithCause,
  kNotReached,               // the fault never fired: the run went another way before the call
  // Findings:
  kSuccessDiffers,
  kFailedWithoutCause,
  kStatusDisagrees,          // exit code and status file tell different outcomes
  kHalfWritten,              // a hive that does not open or a file cut short
  kCrashOrHang,              // a signal, the time limit or a sanitizer report
  kFaultElsewhere,           // the plan failed another call than the one named: no verdict
};
const char* OutcomeName(Outcome o);
bool IsFinding(Outcome o);

struct Verdict {
  Outcome outcome = Outcome::kCrashOrHang;
  std::string detail;  // why, for a finding
};

// A fresh image with the built medium in D: and the fast clock, made once and copied per run.
class SweepMachine {
 public:
  explicit SweepMachine(std::string workDir);
  const std::string& workDir() const { return work_; }
  // Copies the template to imageDir (removing what was there).
  void FreshImage(const std::string& imageDir) const;

 private:
  std::string work_;
  std::string template_;
};

// The clean install of an edition that faulted runs are compared with.
struct CleanRun {
  const Edition* edition = nullptr;
  std::vector<CallSite> calls;
  Snapshot image;
  std::string error;  // "" when the clean run succeeded
};
CleanRun RunClean(const SweepMachine& machine, const Edition& edition, const std::string& runDir);

// Fails site's call once in a fresh image under runDir and judges the run.
Verdict RunFaulted(const SweepMachine& machine, const CleanRun& clean, const CallSite& site,
                   const std::string& runDir);

// The words of qx7setup for a silent install of edition in imageDir.
std::vector<std::string> SetupWords(const std::string& imageDir, const Edition& edition);

// Why a run's end is not acceptable in itself, whatever it was faulted with: "" when the
// exit code and the status file agree, the log of a failed run names the cause, the hives
// open and no file is cut short. outcome gets the class of a first finding, or
// kSuccessEqual / kFailedWithCause.
std::string JudgeEnd(const RunEnd& end, const std::string& imageDir, const Snapshot& clean, Outcome* outcome,
                     bool* succeeded);

// ---- the lists the test keeps -------------------------------------------------------------

// A call named by its function and a text its call log line holds ("" for any), and for a
// call whose line tells nothing of its use, a text of the path its caller worked on last.
struct CallPattern {
  const char* function;
  const char* holds;
  const char* afterPath = "";
  bool Matches(const CallSite& site) const;
};

// Functions that cannot fail on Windows (GetLocalTime returns nothing); the sweep leaves
// their calls alone.
bool CannotFail(const std::string& function);

// A call whose failure the setup ignores by design: the run ends SUCCESS, and its image may
// differ from a clean install's (or it has no status file), as why says.
struct Explained {
  CallPattern call;
  const char* why;
};
const Explained* FindExplained(const CallSite& site);

// An outcome still wrong: the call and the finding in a line.
struct Known {
  CallPattern call;
  const char* finding;
};
const Known* FindKnown(const CallSite& site);
// Both lists, for reports.
const std::vector<Explained>& ExplainedCalls();
const std::vector<Known>& KnownFindings();

}  // namespace qx7::faults
