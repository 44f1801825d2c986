// qx7machine create DIR [options]
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.h"
#include "image/image_create.h"
#include "image/machine_error.h"
#include "image/text_util.h"

namespace qx7::tools {

namespace {

// At most nine digits are allowed, so the largest value is 999999999; it fits a 32-bit unsigned
// and std::stoul cannot overflow. Leading zeros count towards the nine. The parameter what names
// the option in the message.
unsigned ParseUnsigned(const std::string& text, const std::string& what) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    throw UsageError(what + ": '" + text + "' is not a number");
  return static_cast<unsigned>(std::stoul(text));
}

// LETTER=TYPE[,SIZE_MB[,HOSTDIR]]
machine::DriveConfig ParseDrive(const std::string& text) {
  auto eq = text.find('=');
  // The '=' must be at index 1, which means exactly one character before it: "C:=fixed" has it at
  // 2 and is refused, as is text with no '='. This also ensures text[0] exists. The casts are
  // needed because isalpha and toupper are undefined for negative char values.
  if (eq != 1 || !std::isalpha(static_cast<unsigned char>(text[0])))
    throw UsageError("--drive '" + text + "': expected LETTER=TYPE[,SIZE_MB[,HOSTDIR]]");
  machine::DriveConfig d;
  d.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  std::string rest = text.substr(2);
  std::string type = rest, size, host;
  // Only the first two commas separate fields, so the host folder may contain commas.
  // "D=cdrom,,/mnt/cd" leaves "cdrom,,/mnt/cd" in rest, which gives type "cdrom", an empty size
  // and host "/mnt/cd".
  if (auto c1 = rest.find(','); c1 != std::string::npos) {
    type = rest.substr(0, c1);
    size = rest.substr(c1 + 1);
    if (auto c2 = size.find(','); c2 != std::string::npos) {
      host = size.substr(c2 + 1);
      size = size.substr(0, c2);
    }
  }
  auto kind = machine::ParseDriveKind(type);
  if (!kind) throw UsageError("--drive '" + text + "': unknown drive type '" + type + "' (fixed, cdrom, removable, ramdisk, remote)");
  d.kind = *kind;
  // Widened to 64 bits before multiplying, since 4096 MB is already 4294967296 bytes, one more
  // than 32 bits hold. An empty size keeps the default capacity of DriveConfig.
  if (!size.empty()) d.capacityBytes = uint64_t{ParseUnsigned(size, "--drive " + text + " size")} * 1024 * 1024;
  d.hostFolder = host;
  return d;
}

const char* SystemTitle(machine::OsVersion os) {
  switch (os) {
    case machine::OsVersion::kNt350: return "Windows NT 3.50";
    case machine::OsVersion::kNt351: return "Windows NT 3.51";
    case machine::OsVersion::kNt40: return "Windows NT 4.0";
    case machine::OsVersion::kWin95: return "Windows 95";
  }
  // Reached only by a value outside the cases above. With no default case, a compiler that checks
  // enum switches can point at a newly added system.
  return "?";
}

}  // namespace

int CreateCommand(const Args& args) {
  machine::CreateOptions o;
  std::string dir;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (IsOption(a, "--os")) {
      std::string v = OptionValue(args, i, "--os");
      auto os = machine::ParseOsVersion(v);
      if (!os) throw UsageError("--os: unknown system '" + v + "' (nt350, nt351, nt40, win95)");
      o.os = *os;
    } else if (IsOption(a, "--user")) {
      o.userName = OptionValue(args, i, "--user");
    } else if (a == "--not-admin") {
      o.administrator = false;
    } else if (IsOption(a, "--medium")) {
      o.mediumHostDir = OptionValue(args, i, "--medium");
      if (o.mediumHostDir.empty()) throw UsageError("--medium needs a folder");
    } else if (IsOption(a, "--drive")) {
      o.drives.push_back(ParseDrive(OptionValue(args, i, "--drive")));
    } else if (IsOption(a, "--codepage")) {
      o.codePage = ParseUnsigned(OptionValue(args, i, "--codepage"), "--codepage");
    } else if (a == "--fast-clock") {
      o.fastClock = true;
    } else if (IsOption(a, "--timer-resolution")) {
      o.timerResolutionMs = ParseUnsigned(OptionValue(args, i, "--timer-resolution"), "--timer-resolution");
    } else if (IsOption(a, "--computer")) {
      o.computerName = OptionValue(args, i, "--computer");
    } else if (IsOption(a, "--screen")) {
      std::string v = OptionValue(args, i, "--screen");
      auto x = v.find('x');
      if (x == std::string::npos) throw UsageError("--screen: expected WIDTHxHEIGHT, got '" + v + "'");
      o.screenWidth = ParseUnsigned(v.substr(0, x), "--screen width");
      o.screenHeight = ParseUnsigned(v.substr(x + 1), "--screen height");
    } else if (IsOption(a, "--system-programs")) {
      o.systemProgramsDir = OptionValue(args, i, "--system-programs");
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option '" + a + "'");
    } else if (dir.empty()) {
      dir = a;
    } else {
      throw UsageError("unexpected word '" + a + "' (the image folder is '" + dir + "')");
    }
  }
  if (dir.empty()) throw UsageError("no image folder given");
  // --medium is --drive D=cdrom,,DIR; naming D: both ways is a contradiction.
  if (!o.mediumHostDir.empty())
    for (const auto& d : o.drives)
      if (d.letter == 'D') throw UsageError("--medium and --drive D=... both name drive D:");

  machine::CreateReport report;
  try {
    report = machine::CreateImage(dir, o);
  } catch (const machine::MachineError& e) {
    throw CommandError(e.what());
  }
  const machine::MachineConfig& c = report.config;
  std::printf("created %s: %s, user %s (%s), code page %u\n", dir.c_str(), SystemTitle(o.os), o.userName.c_str(),
              o.administrator ? "administrator" : "not an administrator", o.codePage);
  for (const auto& d : c.drives) {
    std::string capacity = d.capacityBytes ? std::to_string(d.capacityBytes / (1024 * 1024)) + " MB" : "no limit";
    std::printf("  %c: %-9s %-9s %s\n", d.letter, machine::DriveKindName(d.kind), capacity.c_str(),
                d.kind == machine::DriveKind::kCdrom && d.hostFolder[0] != '/' ? "(no disc)" : d.hostFolder.c_str());
  }
  for (const auto& n : report.notes) std::printf("note: %s\n", n.c_str());
  return kExitOk;
}

}  // namespace qx7::tools
