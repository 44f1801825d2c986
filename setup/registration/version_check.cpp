/*
 * Compares each installed edition's level with the one this setup brings. CheckVersionDowngrade
 * can stop the run: its first scope judges version and release, its second modification and
 * service level, and a refusal returns from the first offending row. CompareInstalledLevels never
 * stops anything; it walks the same table to set SameLevelInstalled, log the levels of chosen
 * editions and warn about those left behind. Both depend on the levels and the installed and
 * selected marks being filled in beforehand.
 */
#include "setup/registration/version_check.h"

#include <cstring>
#include <string>

#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/registration/product_registry.h"
#include "toolkit/dialogs.h"

namespace qx7::setup {

namespace {

// The last four hex digits form the identifier seen in the log: 0x4000010A appears as QX7010AI.
constexpr uint32_t kVersionLowered = 0x40000009;
constexpr uint32_t kReleaseLowered = 0x4000000A;
constexpr uint32_t kModificationLowered = 0x4000000B;
constexpr uint32_t kServiceLevelLowered = 0x40000058;
constexpr uint32_t kOtherModificationHigher = 0x40000109;
constexpr uint32_t kOtherServiceLevelHigher = 0x4000010A;
constexpr uint32_t kInstalledLevel = 0x40000095;

// Header (information box, once per call) and per-edition message (logged) of the cases
// of an installed edition left behind: version, release, modification, service level.
constexpr uint32_t kHeaders[4] = {0x4000008F, 0x40000090, 0x40000091, 0x4000009F};
// Indexed, like the headers, by the result of LeftBehindCase, so the order of the two arrays must
// match its return values.
constexpr uint32_t kLeftBehind[4] = {0x40000092, 0x40000093, 0x40000094, 0x40000100};

bool SameTriple(const Level& a, const Level& b) {
  return a.version == b.version && a.release == b.release && a.modification == b.modification;
}

// strcmp of the installed service level with the setup's: > 0 installed higher.
int CompareServiceLevels(const ProductRecord& edition, const std::string& setupLevel) {
  // A byte comparison, not a numeric one: WR081170 is higher than WR08117 because it is longer,
  // and wr08117 is higher because small letters sort after capitals.
  return std::strcmp(edition.installedServiceLevel.c_str(), setupLevel.c_str());
}

// An information box unless silent; only a fallback text reaches the log.
void ShowInformation(SetupRun& run, uint32_t number) {
  FetchResult r = FetchMessage(run, number);
  if (!r.produced) return;
  if (r.fallback) {
    WriteLogLine(run, run.state.MessageText);
    return;
  }
  if (!run.state.Silent)
    DoMsgBox(run.state.MessageText.c_str(), run.state.InfoCaption.c_str(), run.state.InfoStyle);
}

// The case of an installed, not chosen edition that this run leaves at a lower level:
// 0 version, 1 release, 2 modification, 3 service level; -1 when none holds.
int LeftBehindCase(const ProductRecord& e, const std::string& setupLevel) {
  const Level& now = e.installedLevel;
  const Level& next = e.newLevel;
  // The first part that differs decides alone. From 1.9.9 to 2.1.2 the result is 0, although the
  // old release and modification are higher; from 2.1.3 to 2.1.2 it is -1, whatever the service
  // levels.
  if (next.version != now.version) return next.version > now.version ? 0 : -1;
  if (next.release != now.release) return next.release > now.release ? 1 : -1;
  if (next.modification != now.modification) return next.modification > now.modification ? 2 : -1;
  return CompareServiceLevels(e, setupLevel) < 0 ? 3 : -1;
}

// The Runtime Kit is never warned about; the other two are passed over only while the chosen
// edition named beside them is part of the run.
bool SkippedWhenNotChosen(const SetupRun& run, int row) {
  return row == kRuntimeKit || (row == kDevelopersKit && run.EditionSelected(kSingleUser)) ||
         (row == kGatewaySingleUser && run.EditionSelected(kGatewayMultiUser));
}

}  // namespace

int CheckVersionDowngrade(SetupRun& run, DowngradeScope scope) {
  const std::string& setupLevel = run.state.ServiceLevel;
  bool modificationLogged = false;
  bool serviceLevelLogged = false;
  for (const ProductRecord& e : run.editions) {
    if (!e.installed) continue;
    const Level& now = e.installedLevel;
    const Level& next = e.newLevel;
    if (scope == DowngradeScope::kInstalled) {
      if (next.version < now.version) {
        ReportMessage(run, kVersionLowered, nullptr, nullptr, true);
        return kVersionLoweredRefused;
      }
      if (next.version == now.version && next.release < now.release) {
        ReportMessage(run, kReleaseLowered, nullptr, nullptr, true);
        return kReleaseLoweredRefused;
      }
      // Keeps the scopes apart: before the choice, modification and service level are not looked
      // at.
      continue;
    }
    const bool sameRelease = next.version == now.version && next.release == now.release;
    if (sameRelease && next.modification < now.modification) {
      if (e.selected) {
        ReportMessage(run, kModificationLowered, e.name, nullptr, true);
        return kLevelLoweredRefused;
      }
      if (!modificationLogged) {
        modificationLogged = true;
        LogMessage(run, kOtherModificationHigher);
      }
    }
    // With an empty setup level, strcmp would rank every non-empty installed level higher, so the
    // check is left out.
    if (!setupLevel.empty() && SameTriple(now, next) && CompareServiceLevels(e, setupLevel) > 0) {
      if (e.selected) {
        ReportMessage(run, kServiceLevelLowered, e.name, nullptr, true);
        return kLevelLoweredRefused;
      }
      if (!serviceLevelLogged) {
        // Only the first edition of this kind is named in the log; later ones pass silently.
        serviceLevelLogged = true;
        LogMessage(run, kOtherServiceLevelHigher, e.name);
      }
    }
  }
  return 0;
}

void CompareInstalledLevels(SetupRun& run) {
  InstallState& s = run.state;
  bool headerShown[4] = {false, false, false, false};
  for (int row = 0; row < kEditionCount; ++row) {
    const ProductRecord& e = run.editions[row];
    // Once set, the flag stays set for the rows that follow, so the table order affects the line
    // logged for chosen editions below.
    if (!s.SameLevelInstalled && SameTriple(e.installedLevel, e.newLevel)) s.SameLevelInstalled = 1;
    if (!e.installed) continue;
    if (e.selected) {
      // The flag may come from an earlier row, so an edition at 2.0.0 is passed over too if its
      // service level equals the setup's.
      if (s.SameLevelInstalled && CompareServiceLevels(e, s.ServiceLevel) == 0) continue;
      const std::string v = std::to_string(e.installedLevel.version);
      const std::string r = std::to_string(e.installedLevel.release);
      const std::string m = std::to_string(e.installedLevel.modification);
      if (FetchMessageArgs(run, s.MessageText, kInstalledLevel,
                           {e.name, v.c_str(), r.c_str(), m.c_str(), e.installedServiceLevel.c_str()})
              .produced)
        WriteLogLine(run, s.MessageText);
      continue;
    }
    if (SkippedWhenNotChosen(run, row)) continue;
    int c = LeftBehindCase(e, s.ServiceLevel);
    if (c < 0) continue;
    // One header for each case, shown ahead of its first edition; further editions of that case
    // add only their log line.
    if (!headerShown[c]) {
      headerShown[c] = true;
      ShowInformation(run, kHeaders[c]);
    }
    LogMessage(run, kLeftBehind[c], e.name);
  }
}

}  // namespace qx7::setup
