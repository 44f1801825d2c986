/*
 * Converts between the text of machine.ini and a MachineConfig. Reading runs from
 * ReadMachineConfig through ParseMachineConfig, which looks up each key in an IniFile, fills in
 * defaults for missing keys and throws MachineError on values it cannot accept. Writing runs
 * through FormatMachineConfig, which builds a new IniFile from the struct. The two directions
 * share the name tables and must agree on section names, key names and value syntax, so a new
 * setting needs a change in both.
 */
#include "image/machine_config.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <fstream>

#include "image/host_file.h"
#include "image/ini_file.h"
#include "image/machine_error.h"
#include "image/text_util.h"

namespace qx7::machine {

namespace {

// One table serves both directions. A version without a row here is written as "nt40" by
// OsVersionName and refused by ParseOsVersion.
struct OsName { OsVersion os; const char* name; };
constexpr OsName kOsNames[] = {{OsVersion::kNt350, "nt350"}, {OsVersion::kNt351, "nt351"},
                               {OsVersion::kNt40, "nt40"}, {OsVersion::kWin95, "win95"}};
// Works like the table above; a kind without a row is written as "fixed".
struct KindName { DriveKind kind; const char* name; };
constexpr KindName kKindNames[] = {{DriveKind::kFixed, "fixed"}, {DriveKind::kCdrom, "cdrom"},
                                   {DriveKind::kRemovable, "removable"},
                                   {DriveKind::kRamdisk, "ramdisk"}, {DriveKind::kRemote, "remote"}};

// An empty value is an error too: "administrator=" throws, while leaving the key out gives the
// default.
bool ParseBool(const std::string& v, const std::string& what) {
  std::string l = ToLowerAscii(v);
  if (l == "yes" || l == "true" || l == "1") return true;
  if (l == "no" || l == "false" || l == "0") return false;
  throw MachineError(what + ": expected yes or no, got '" + v + "'");
}

// Accepts decimal or 0x-prefixed hex, so "0x1F" gives 31. Signs, spaces, trailing text and values
// beyond 64 bits all throw, with `what` naming the setting in the message.
uint64_t ParseNumber(const std::string& v, const std::string& what) {
  uint64_t n = 0;
  int base = 10;
  const char* b = v.data();
  const char* e = v.data() + v.size();
  // from_chars does not accept a 0x prefix, so it is skipped by hand. A bare "0x" stays decimal,
  // stops at the x and is refused below.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    b += 2;
  }
  auto r = std::from_chars(b, e, n, base);
  if (v.empty() || r.ec != std::errc() || r.ptr != e)
    throw MachineError(what + ": expected a number, got '" + v + "'");
  return n;
}

std::string JoinComma(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

}  // namespace

const char* OsVersionName(OsVersion os) {
  for (const auto& n : kOsNames)
    if (n.os == os) return n.name;
  return "nt40";
}

std::optional<OsVersion> ParseOsVersion(const std::string& name) {
  for (const auto& n : kOsNames)
    if (EqualsNoCase(n.name, name)) return n.os;
  return std::nullopt;
}

const char* DriveKindName(DriveKind kind) {
  for (const auto& n : kKindNames)
    if (n.kind == kind) return n.name;
  return "fixed";
}

std::optional<DriveKind> ParseDriveKind(const std::string& name) {
  for (const auto& n : kKindNames)
    if (EqualsNoCase(n.name, name)) return n.kind;
  return std::nullopt;
}

// "CreateFileA#3+=5@*.dll" gives function CreateFileA, nth 3, fromThenOn set, error 5 and pattern
// "*.dll". Malformed text returns nullopt rather than throwing, which lets the caller quote the
// whole rule in its own message.
std::optional<FaultRule> ParseFaultRule(const std::string& text) {
  // Function#N[+]=ERROR[@PATTERN]
  FaultRule rule;
  auto hash = text.find('#');
  // The search starts at the '#', so the '=' found is the one that closes the count.
  auto eq = text.find('=', hash == std::string::npos ? 0 : hash);
  if (hash == std::string::npos || eq == std::string::npos || hash == 0) return std::nullopt;
  rule.function = Trim(text.substr(0, hash));
  std::string count = Trim(text.substr(hash + 1, eq - hash - 1));
  if (!count.empty() && count.back() == '+') {
    rule.fromThenOn = true;
    count.pop_back();
  }
  std::string rest = text.substr(eq + 1);
  auto at = rest.find('@');
  // With no '@', `at` is npos and substr takes the whole rest. Otherwise the first '@' splits, so
  // the pattern itself may hold '@' or '='.
  std::string error = Trim(rest.substr(0, at));
  if (at != std::string::npos) rule.pattern = Trim(rest.substr(at + 1));
  try {
    rule.nth = static_cast<uint32_t>(ParseNumber(count, "fault count"));
    rule.error = static_cast<uint32_t>(ParseNumber(error, "fault error"));
  } catch (const MachineError&) {
    return std::nullopt;
  }
  // Counting starts at 1, so zero names no call.
  if (rule.nth == 0) return std::nullopt;
  return rule;
}

// Gives text that ParseFaultRule can read back. The error comes out in decimal, so a rule entered
// with 0x20 is written as 32.
std::string FormatFaultRule(const FaultRule& r) {
  std::string out = r.function + "#" + std::to_string(r.nth) + (r.fromThenOn ? "+" : "") + "=" +
                    std::to_string(r.error);
  if (!r.pattern.empty()) out += "@" + r.pattern;
  return out;
}

// Folds only the argument, so the letters in `drives` must be upper case already;
// ParseMachineConfig stores them that way. For 'c', 99 - 32 gives 67, which is 'C'.
const DriveConfig* MachineConfig::FindDrive(char letter) const {
  char up = (letter >= 'a' && letter <= 'z') ? static_cast<char>(letter - 32) : letter;
  for (const auto& d : drives)
    if (d.letter == up) return &d;
  return nullptr;
}

std::vector<std::string> DefaultPrivileges(bool administrator) {
  if (administrator)
    return {"SeShutdownPrivilege", "SeBackupPrivilege", "SeRestorePrivilege",
            "SeSystemtimePrivilege", "SeTakeOwnershipPrivilege"};
  return {"SeShutdownPrivilege"};
}

MachineConfig ParseMachineConfig(const std::string& text, const std::string& origin) {
  IniFile ini = IniFile::Parse(text, origin);
  MachineConfig c;
  auto where = [&](const std::string& key) { return origin + ": " + key; };
  std::string os = ini.GetOr("session", "os", "nt40");
  auto parsedOs = ParseOsVersion(os);
  if (!parsedOs) throw MachineError(where("os") + ": unknown system '" + os + "' (nt350, nt351, nt40, win95)");
  c.os = *parsedOs;
  // The field's own initial value is the fallback, so the default for this key lives in
  // MachineConfig and not here.
  c.computerName = ini.GetOr("session", "computer", c.computerName);
  c.userName = ini.GetOr("session", "user", c.userName);
  c.administrator = ParseBool(ini.GetOr("session", "administrator", "yes"), where("administrator"));
  // A missing key and an empty one differ: without the key the defaults for the administrator
  // setting apply, while "privileges=" adds none. FormatMachineConfig always writes the key, so an
  // empty list survives a round trip.
  if (auto p = ini.Get("session", "privileges")) {
    for (auto& item : Split(*p, ','))
      if (!Trim(item).empty()) c.privileges.push_back(Trim(item));
  } else {
    c.privileges = DefaultPrivileges(c.administrator);
  }
  c.codePage = static_cast<unsigned>(ParseNumber(ini.GetOr("session", "codepage", "1252"), where("codepage")));
  std::string screen = ini.GetOr("display", "screen", "800x600");
  auto x = screen.find('x');
  if (x == std::string::npos) throw MachineError(where("screen") + ": expected WIDTHxHEIGHT, got '" + screen + "'");
  // ParseNumber does not trim, so "800x600" passes but "800 x 600" throws.
  c.screenWidth = static_cast<unsigned>(ParseNumber(screen.substr(0, x), where("screen")));
  c.screenHeight = static_cast<unsigned>(ParseNumber(screen.substr(x + 1), where("screen")));

  for (const IniFile::Section* s : ini.SectionsWithPrefix("drive ")) {
    // 6 is the length of "drive ", so "drive c" leaves "c".
    std::string letter = Trim(s->name.substr(6));
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
      throw MachineError(origin + ": [" + s->name + "]: a drive section names one letter");
    DriveConfig d;
    d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    std::string section = s->name;
    std::string kind = ini.GetOr(section, "type", "fixed");
    auto parsedKind = ParseDriveKind(kind);
    if (!parsedKind) throw MachineError(origin + ": [" + section + "] type: unknown drive type '" + kind + "'");
    d.kind = *parsedKind;
    // The file counts in megabytes and the struct in bytes: 64 becomes 67108864. A missing key
    // gives 0.
    d.capacityBytes = ParseNumber(ini.GetOr(section, "capacity_mb", "0"), where("capacity_mb")) * 1024 * 1024;
    d.clusterBytes = static_cast<uint32_t>(ParseNumber(ini.GetOr(section, "cluster", "4096"), where("cluster")));
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 3000 & 2999
    // is not. Zero would pass that test, so it is refused separately.
    if (d.clusterBytes == 0 || (d.clusterBytes & (d.clusterBytes - 1)) != 0)
      throw MachineError(origin + ": [" + section + "] cluster: a power of two is required");
    // Without a host key, drive C maps to "drives/C".
    d.hostFolder = ini.GetOr(section, "host", std::string("drives/") + d.letter);
    // Checked before the push, as FindDrive would otherwise find the drive just added.
    if (c.FindDrive(d.letter)) throw MachineError(origin + ": drive " + std::string(1, d.letter) + " is listed twice");
    c.drives.push_back(d);
  }

  std::string mode = ToLowerAscii(ini.GetOr("clock", "mode", "real"));
  if (mode != "real" && mode != "fast") throw MachineError(where("clock mode") + ": expected real or fast");
  c.fastClock = mode == "fast";
  c.clockStart = ini.GetOr("clock", "start", c.clockStart);
  uint64_t resolution = ParseNumber(ini.GetOr("clock", "resolution", std::to_string(kDefaultTimerResolutionMs)),
                                    where("clock resolution"));
  // Tested while still 64 bits wide. After narrowing, 4294967297 would have become 1 and passed.
  if (resolution < 1 || resolution > kMaxTimerResolutionMs)
    throw MachineError(where("clock resolution") + ": expected 1 to " + std::to_string(kMaxTimerResolutionMs) +
                       " ms, got " + std::to_string(resolution));
  c.timerResolutionMs = static_cast<uint32_t>(resolution);

  for (const auto& f : ini.GetAll("faults", "fault")) {
    auto rule = ParseFaultRule(f);
    // One malformed rule rejects the whole configuration instead of being skipped.
    if (!rule) throw MachineError(where("fault") + ": expected Function#N[+]=ERROR[@PATTERN], got '" + f + "'");
    c.faults.push_back(*rule);
  }
  c.lockedFiles = ini.GetAll("locked", "file");
  c.hiddenExports = ini.GetAll("exports", "hide");
  c.callLog = ini.GetOr("calls", "log", "");
  c.softwareHive = ini.GetOr("registry", "software", "");
  c.systemHive = ini.GetOr("registry", "system", "");
  c.userHive = ini.GetOr("registry", "user", "");
  return c;
}

// Keys come out in the order they are set here, whatever order an earlier file had.
std::string FormatMachineConfig(const MachineConfig& c) {
  IniFile ini;
  ini.Set("session", "os", OsVersionName(c.os));
  ini.Set("session", "computer", c.computerName);
  ini.Set("session", "user", c.userName);
  ini.Set("session", "administrator", c.administrator ? "yes" : "no");
  ini.Set("session", "privileges", JoinComma(c.privileges));
  ini.Set("session", "codepage", std::to_string(c.codePage));
  ini.Set("display", "screen", std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight));
  for (const auto& d : c.drives) {
    std::string section = std::string("drive ") + d.letter;
    ini.Set(section, "type", DriveKindName(d.kind));
    // Zero is left out because parsing gives 0 for a missing key. The division keeps whole
    // megabytes only.
    if (d.capacityBytes) ini.Set(section, "capacity_mb", std::to_string(d.capacityBytes / (1024 * 1024)));
    ini.Set(section, "cluster", std::to_string(d.clusterBytes));
    ini.Set(section, "host", d.hostFolder);
  }
  ini.Set("clock", "mode", c.fastClock ? "fast" : "real");
  ini.Set("clock", "start", c.clockStart);
  ini.Set("clock", "resolution", std::to_string(c.timerResolutionMs));
  // Add creates the section and RemoveKey then takes away just the dummy entry, which leaves a
  // bare header for Format to print.
  ini.Add("faults", "", "");  // keep the section present so people see where faults go
  ini.RemoveKey("faults", "");
  // Add and not Set, because the key repeats; Set would keep only the last rule. The lists below
  // need the same.
  for (const auto& f : c.faults) ini.Add("faults", "fault", FormatFaultRule(f));
  ini.Add("locked", "", "");
  ini.RemoveKey("locked", "");
  for (const auto& f : c.lockedFiles) ini.Add("locked", "file", f);
  for (const auto& e : c.hiddenExports) ini.Add("exports", "hide", e);
  // Empty paths are omitted, and parsing turns the missing keys back into empty strings.
  if (!c.callLog.empty()) ini.Set("calls", "log", c.callLog);
  if (!c.softwareHive.empty()) ini.Set("registry", "software", c.softwareHive);
  if (!c.systemHive.empty()) ini.Set("registry", "system", c.systemHive);
  if (!c.userHive.empty()) ini.Set("registry", "user", c.userHive);
  // Both lines start with ';', so IniFile::Parse skips them when the file is read back.
  return "; QX7 machine image: the session and hardware of one Windows computer.\n"
         "; See docs/machine-image.md for every key.\n" + ini.Format();
}

MachineConfig ReadMachineConfig(const std::string& imageDir) {
  std::string path = imageDir + "/machine.ini";
  std::string text;
  if (!ReadHostFile(path, text)) ThrowHostError("open machine image", path, errno);
  // The path doubles as the origin, so parse errors name the file.
  return ParseMachineConfig(text, path);
}

// The text is built from the struct alone, so comments added by hand and keys that
// ParseMachineConfig does not read are absent from the result.
void WriteMachineConfig(const std::string& imageDir, const MachineConfig& config) {
  WriteHostFileAtomic(imageDir + "/machine.ini", FormatMachineConfig(config));
}

}  // namespace qx7::machine
