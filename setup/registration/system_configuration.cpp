/*
 * Decides by edition class whether this run's configuration file replaces QX7SYSTM and whether the
 * run adds an engine. Installed and chosen editions are each reduced to a rank in which a smaller
 * number is a higher class, so a copy is due when the chosen rank is the smaller one. The outcome
 * is left in the install state for later steps.
 */
#include "setup/registration/system_configuration.h"

#include <cstring>
#include <string>

#include "setup/base/fatal_exit.h"
#include "setup/base/messages.h"
#include "toolkit/detection.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kSourceMissingMessage = 0x40000014;
constexpr uint32_t kCopyFailedMessage = 0x40000042;

// Installed editions are known by their display names.
constexpr const char* kServerClass[] = {"QX7 Server", "HXGT Multi-User Gateway"};
constexpr const char* kSingleUserClass[] = {"QX7 Single-User"};
constexpr const char* kClientClass[] = {"QX7 Software Developer's Kit", "QX7 Runtime Kit", "HXGT Single-User"};

// N comes from the list itself. Names must match exactly, case included; an edition found in none
// of the lists has no class.
template <size_t N>
bool NamedIn(const char* name, const char* const (&names)[N]) {
  for (const char* n : names)
    if (std::strcmp(name, n) == 0) return true;
  return false;
}

bool InstalledOfClass(const SetupRun& run, int rank) {
  for (const ProductRecord& e : run.editions) {
    if (!e.installed) continue;
    if ((rank == 1 && NamedIn(e.name, kServerClass)) || (rank == 2 && NamedIn(e.name, kSingleUserClass)) ||
        (rank == 3 && NamedIn(e.name, kClientClass)))
      return true;
  }
  return false;
}

struct Chosen {
  int rank;
  const char* file;
};

// Tested from the highest class down, so a server chosen together with the Runtime Kit gives rank
// 1 and QX7SYSSV. With rank 0 the file is null and must not be appended to a path.
Chosen ChosenClass(const SetupRun& run) {
  if (run.EditionSelected(kServer) || run.EditionSelected(kGatewayMultiUser)) return {1, "QX7SYSSV"};
  if (run.EditionSelected(kSingleUser)) return {2, "QX7SYSSR"};
  if (run.EditionSelected(kDevelopersKit) || run.EditionSelected(kRuntimeKit) ||
      run.EditionSelected(kGatewaySingleUser))
    return {3, "QX7SYSRQ"};
  return {0, nullptr};
}

}  // namespace

// The first rank that matches is the highest class. The 4 lies one below the client's 3, so a
// first client installation still counts as a rise.
int InstalledEditionRank(const SetupRun& run) {
  for (int rank = 1; rank <= 3; ++rank)
    if (InstalledOfClass(run, rank)) return rank;
  return 4;
}

int ChosenEditionRank(const SetupRun& run) { return ChosenClass(run).rank; }

int ReplaceSystemConfiguration(SetupRun& run) {
  InstallState& s = run.state;
  const int installed = InstalledEditionRank(run);
  const Chosen chosen = ChosenClass(run);
  std::string source = s.InstallDirectory;
  // back() may not be called on an empty string, hence the order of the two tests.
  if (source.empty() || source.back() != '\\') source += '\\';
  source += "CFG\\";
  if (chosen.file) source += chosen.file;

  s.ConfigurationReplaced = 0;
  // A choice of no class (the Web Connection alone) has no file to bring.
  if (chosen.file && chosen.rank < installed) {
    if (!FValidPath(source.c_str()) || !FDoesFileExist(source.c_str(), 0)) {
      // A check that failed, rather than answered no, is told as the call it was.
      std::string record = FailedCallRecord(run);
      ReportMessage(run, kSourceMissingMessage, nullptr, nullptr, true);
      TellFailedCall(run, record);
      return kConfigFileMissing;
    }
    if (!CopyFileA(source.c_str(), (s.InstallDirectory + "QX7SYSTM").c_str(), FALSE)) {
      // Read at once, before another call can replace the error.
      int error = static_cast<int>(GetLastError());
      ReportMessage(run, kCopyFailedMessage, source.c_str(), nullptr, true);
      return error;
    }
    s.ConfigurationReplaced = 1;
  }

  // An engine counts as present when the last classified edition installed, in table
  // order, is of the server or single-user class.
  bool engineInstalled = false;
  for (const ProductRecord& e : run.editions) {
    if (!e.installed) continue;
    if (NamedIn(e.name, kServerClass) || NamedIn(e.name, kSingleUserClass)) engineInstalled = true;
    if (NamedIn(e.name, kClientClass)) engineInstalled = false;
  }
  const bool engineChosen =
      run.EditionSelected(kServer) || run.EditionSelected(kSingleUser) || run.EditionSelected(kGatewayMultiUser);
  // Not reached after a missing source or a failed copy, which leave EngineEditionAdded as it was.
  s.EngineEditionAdded = engineChosen && !engineInstalled ? 1 : 0;
  return 0;
}

}  // namespace qx7::setup
