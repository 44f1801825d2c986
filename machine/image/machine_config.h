// machine.ini: the session and the hardware of one machine image. Everything Windows keeps
// in the registry (version, SystemRoot, shell folders) lives in the hives instead; this file
// holds only what a real machine would know from its hardware and its logged-on session.
// The format is documented in docs/machine-image.md.
#pragma once

#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <vector>

namespace qx7::machine {

enum class OsVersion { kNt350, kNt351, kNt40, kWin95 };
enum class DriveKind { kFixed, kCdrom, kRemovable, kRamdisk, kRemote };

const char* OsVersionName(OsVersion os);               // "nt350" ...
std::optional<OsVersion> ParseOsVersion(const std::string& name);
const char* DriveKindName(DriveKind kind);             // "fixed" ...
std::optional<DriveKind> ParseDriveKind(const std::string& name);
inline bool IsWindowsNt(OsVersion os) { return os != OsVersion::kWin95; }

struct DriveConfig {
  char letter = 'C';                // upper case
  DriveKind kind = DriveKind::kFixed;
  uint64_t capacityBytes = 0;       // 0: the host's free space is the limit
  uint32_t clusterBytes = 4096;     // allocation unit, for cost and free-space figures
  std::string hostFolder;           // as written in machine.ini: relative to the image or absolute
  bool readOnly() const { return kind == DriveKind::kCdrom; }
};

// One planned failure: the nth call (1-based) of function fails with error, once or (with
// fromThenOn) for every later call too. A pattern, when given, restricts the counting to
// calls one of whose text arguments matches it (Windows wildcards, case-insensitive).
struct FaultRule {
  std::string function;
  uint32_t nth = 1;
  bool fromThenOn = false;
  uint32_t error = 0;
  std::string pattern;
};

// Text form "Function#N[+]=ERROR[@PATTERN]", used in machine.ini and QX7_FAULTS.
std::optional<FaultRule> ParseFaultRule(const std::string& text);
std::string FormatFaultRule(const FaultRule& rule);

// [clock] resolution: the default and the coarsest period machine.ini may ask for.
inline constexpr uint32_t kDefaultTimerResolutionMs = 10;
inline constexpr uint32_t kMaxTimerResolutionMs = 1000;

struct MachineConfig {
  OsVersion os = OsVersion::kNt40;
  std::string computerName = "QX7TEST";
  std::string userName = "Administrator";
  bool administrator = true;
  std::vector<std::string> privileges;   // held by the session, e.g. "SeShutdownPrivilege"
  unsigned codePage = 1252;
  unsigned screenWidth = 800;
  unsigned screenHeight = 600;
  std::vector<DriveConfig> drives;
  bool fastClock = false;
  std::string clockStart = "1997-06-02 09:00:00";  // where the fast clock starts
  // The system timer's period in ms: a Sleep ends on a tick. Windows NT ticks about every
  // 10 ms on a uniprocessor x86 and Windows 95 no finer, so one default serves every system.
  uint32_t timerResolutionMs = kDefaultTimerResolutionMs;
  std::vector<FaultRule> faults;
  std::vector<std::string> lockedFiles;            // Windows paths held open by a running program
  // Drives mounted from the host for one run only (never written to machine.ini), with the
  // host folder as the user named it. Message texts show such a drive's paths under that
  // name, so a user reads the file name they typed, not a drive letter they never saw.
  std::map<char, std::string> shownDrives;
  std::vector<std::string> hiddenExports;          // "ADVAPI32.DLL!RegQueryInfoKeyA"
  std::string callLog;                             // host path (relative to the image) or empty
  // Where the boot loader finds the hives (Windows paths); empty means the default of the
  // system: %SystemRoot%\system32\config\SOFTWARE and SYSTEM (SYSTEM\config on Windows 95)
  // and the user's profile NTUSER.DAT (USER.DAT on Windows 95).
  std::string softwareHive;
  std::string systemHive;
  std::string userHive;

  const DriveConfig* FindDrive(char letter) const;
};

// Reads imageDir/machine.ini. Throws MachineError naming the file on a missing file or a bad
// line or value.
MachineConfig ReadMachineConfig(const std::string& imageDir);
MachineConfig ParseMachineConfig(const std::string& text, const std::string& origin);
std::string FormatMachineConfig(const MachineConfig& config);
// Writes imageDir/machine.ini atomically.
void WriteMachineConfig(const std::string& imageDir, const MachineConfig& config);

// The privileges a fresh session holds: an administrator of NT holds backup, restore and
// shutdown; other users only shutdown.
std::vector<std::string> DefaultPrivileges(bool administrator);

}  // namespace qx7::machine
