#include "sweep.h"

#include <fcntl.h>
#include <hivex.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "../e2e_support.h"
#include "image/host_file.h"
#include "image/image_create.h"
#include "setup_script.h"

extern char** environ;

namespace qx7::faults {

namespace fs = std::filesystem;

const Edition kEditions[] = {
    {"QX7SRV", "sample-server.rsp"},
    {"HXGTMU", "sample-hxgtmu.rsp"},
    {"SDK", "sample-sdk.rsp"},
    {"QX7WWW", "sample-www.rsp"},
};
const size_t kEditionCount = sizeof kEditions / sizeof kEditions[0];

const Edition* FindEdition(const std::string& code) {
  for (const auto& e : kEditions)
    if (code == e.code) return &e;
  return nullptr;
}

std::string BuildDir() { return e2e::BuildDir(); }

namespace {

// The first line of a difference list whose every entry is a program item.
constexpr const char* kOnlyProgramItems = "only the program items differ\n";

std::string ReadFile(const std::string& path) {
  std::string text;
  machine::ReadHostFile(path, text);
  return text;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// 64-bit FNV-1a of a file's bytes.
uint64_t Hash(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Drive C: of an image, and the parts of it the comparison leaves aside: the hives and their
// logs (compared through the registry instead), the install log and the status file (they
// carry the run's own account), and the machine's volume bookkeeping.
std::string DriveC(const std::string& imageDir) { return imageDir + "/drives/C"; }

bool LeftAside(const std::string& relative) {
  std::string u = Upper(relative);
  if (u.rfind("WINNT/SYSTEM32/CONFIG/", 0) == 0) return true;
  if (u.find("NTUSER.DAT") != std::string::npos) return true;
  if (u.rfind("QX7LOG/", 0) == 0) return true;
  return u == "WINNT/QX7.MIF";
}

// The hive files of an image: those of the system's config folder and the users' NTUSER.DAT.
std::vector<std::string> HiveFiles(const std::string& imageDir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(DriveC(imageDir), ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = Upper(it->path().filename().string());
    std::string parent = Upper(it->path().parent_path().filename().string());
    bool configHive = parent == "CONFIG" && name.find('.') == std::string::npos;
    if (configHive || name == "NTUSER.DAT") out.push_back(it->path().string());
  }
  return out;
}

}  // namespace

RunEnd RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extra,
                  const std::string& outputPath, int timeoutSeconds) {
  RunEnd end;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string item = *e;
    std::string name = item.substr(0, item.find('='));
    bool replaced = false;
    for (const auto& x : extra)
      if (x.substr(0, x.find('=')) == name) replaced = true;
    if (!replaced && name != "QX7_FAULTS" && name != "QX7_CALL_LOG") env.push_back(item);
  }
  for (const auto& x : extra) env.push_back(x);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    end.output = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return end;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  int status = 0;
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      end.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end.output = ReadFile(outputPath);
  if (end.timedOut) return end;
  if (WIFEXITED(status)) {
    end.exited = true;
    end.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.signal = WTERMSIG(status);
  }
  return end;
}

namespace {

// The process a call log line names at its end (" [process N]"), taken off the line; "" for
// a line that names none.
std::string TakeProcess(std::string& line) {
  static const std::string kTag = " [process ";
  size_t at = line.rfind(kTag);
  if (at == std::string::npos || line.back() != ']') return "";
  std::string process = line.substr(at + kTag.size(), line.size() - 1 - at - kTag.size());
  line.erase(at);
  return process;
}

}  // namespace

std::vector<CallSite> ReadCallLog(const std::string& text) {
  std::vector<CallSite> calls;
  std::map<std::string, uint32_t> counts;
  std::string lastPath;
  // The first line is the setup's own: it writes before it starts any program. A fault plan
  // holds for that process alone and counts its calls alone.
  std::optional<std::string> planned;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    at = nl + 1;
    size_t paren = line.find('(');
    if (paren == std::string::npos || paren == 0) continue;
    std::string process = TakeProcess(line);
    if (!planned) planned = process;
    if (process != *planned) continue;
    CallSite site;
    site.function = line.substr(0, paren);
    site.occurrence = ++counts[site.function];
    site.line = line;
    site.lastPath = lastPath;
    if (size_t p = line.find("path=\""); p != std::string::npos) {
      size_t close = line.find('"', p + 6);
      if (close != std::string::npos) lastPath = line.substr(p + 6, close - p - 6);
    }
    calls.push_back(std::move(site));
  }
  for (auto& c : calls) c.total = counts[c.function];
  return calls;
}

std::vector<CallSite> SampleCalls(const std::vector<CallSite>& calls, bool firstOnly) {
  std::vector<CallSite> out;
  for (const auto& c : calls) {
    uint32_t middle = (c.total + 1) / 2;
    if (CannotFail(c.function)) continue;
    bool chosen = c.occurrence == 1 || (!firstOnly && (c.occurrence == middle || c.occurrence == c.total));
    if (chosen) out.push_back(c);
  }
  return out;
}

uint32_t ErrorFor(const std::string& function) {
  // Writes fail as a full disk would; opening a script or a template as a missing file; the
  // toolkit's calls that answer only true or false as a machine short of memory; the rest,
  // the registry first of all, as access denied.
  static const std::set<std::string> kDiskFull = {"WriteFile", "CopyFileA", "FWriteToLogFile", "CreateDirectoryA",
                                                  "FCreateDir", "MoveFileA", "GrcCopyFilesInCopyList"};
  static const std::set<std::string> kNotFound = {"FOpenInf", "fopen", "FindFirstFileA", "LoadLibraryA"};
  if (kDiskFull.count(function)) return 112;
  if (kNotFound.count(function)) return 2;
  bool toolkit = function.size() > 1 && function[0] == 'F' && function[1] >= 'A' && function[1] <= 'Z';
  if (toolkit) return 8;
  return 5;
}

// A shell link records its target's times (three FILETIMEs from byte 28 of its header) and
// the serial number of its target's volume (in the VolumeID of its LinkInfo): they differ
// between any two installs and images, as dates do, so they are left out of the comparison.
void LeaveOutLinkStamps(std::string& bytes) {
  auto u32 = [&](size_t at) -> uint32_t {
    if (at + 4 > bytes.size()) return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  if (bytes.size() < 76) return;
  std::fill(bytes.begin() + 28, bytes.begin() + 52, '\0');
  uint32_t flags = u32(20);
  size_t at = 76;
  if (flags & 0x1) at += 2 + (u32(76) & 0xFFFF);  // the target's ID list
  if (!(flags & 0x2)) return;                        // no LinkInfo
  size_t serial = at + u32(at + 12) + 8;
  if (serial + 4 <= bytes.size()) std::fill(bytes.begin() + static_cast<long>(serial), bytes.begin() + static_cast<long>(serial) + 4, '\0');
}

Snapshot TakeSnapshot(const std::string& imageDir) {
  Snapshot snap;
  std::string root = DriveC(imageDir);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string relative = fs::relative(it->path(), root, ec).string();
    if (LeftAside(relative)) continue;
    std::string bytes = ReadFile(it->path().string());
    std::string name = Upper(relative);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LNK") == 0) LeaveOutLinkStamps(bytes);
    snap.files[name] = {bytes.size(), Hash(bytes)};
  }
  for (const auto& hive : HiveFiles(imageDir)) {
    hive_h* h = hivex_open(hive.c_str(), 0);
    if (!h) {
      snap.hiveError += "hivex cannot open " + hive + ": " + std::strerror(errno) + "\n";
      continue;
    }
    if (hivex_root(h) == 0) snap.hiveError += "hivex finds no root in " + hive + "\n";
    hivex_close(h);
  }
  // Our own reader, in a process of its own, as the next program booting the image would.
  static std::atomic<unsigned> serial{0};
  std::string out = imageDir + ".export" + std::to_string(serial++);
  // Without a key the export holds HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER whole.
  RunEnd end = RunProgram({BuildDir() + "/bin/qx7machine", "reg", "export", imageDir}, {}, out, 60);
  if (!end.exited || end.status != 0)
    snap.hiveError += "reg export failed: " + end.output + "\n";
  else
    snap.registry["HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER"] = end.output;
  fs::remove(out, ec);
  return snap;
}

std::vector<std::string> Differences(const Snapshot& expected, const Snapshot& actual) {
  std::vector<std::string> out;
  for (const auto& [path, want] : expected.files) {
    auto it = actual.files.find(path);
    if (it == actual.files.end())
      out.push_back("file " + path + " missing");
    else if (it->second.first != want.first)
      out.push_back("file " + path + ": " + std::to_string(it->second.first) + " bytes, not " +
                    std::to_string(want.first));
    else if (it->second.second != want.second)
      out.push_back("file " + path + ": other contents");
  }
  for (const auto& [path, got] : actual.files)
    if (!expected.files.count(path)) out.push_back("file " + path + " not in a clean install");
  for (const auto& [key, want] : expected.registry) {
    auto it = actual.registry.find(key);
    if (it == actual.registry.end()) {
      out.push_back("registry " + key + " unreadable");
      continue;
    }
    if (it->second == want) continue;
    // The first line that differs, so a report says where.
    size_t i = 0;
    while (i < want.size() && i < it->second.size() && want[i] == it->second[i]) ++i;
    size_t from = want.rfind('\n', i);
    from = from == std::string::npos ? 0 : from + 1;
    auto lineAt = [&](const std::string& t) { return t.substr(from, t.find('\n', from) - from); };
    out.push_back("registry " + key + ": \"" + lineAt(it->second) + "\" where a clean install has \"" +
                  lineAt(want) + "\"");
  }
  return out;
}

std::vector<std::string> PartlyWritten(const std::string& imageDir, const Snapshot& clean) {
  // The sizes the setup script gives each file of the target directory (by its path there).
  static const std::map<std::string, std::set<uint64_t>> kScriptSizes = [] {
    std::map<std::string, std::set<uint64_t>> sizes;
    std::string text = ReadFile(BuildDir() + "/medium/qx7mrv.inf");
    auto script = toolkit::SetupScript::Parse(text);
    for (const auto& section : script.sections()) {
      try {
        for (const auto& f : script.SectionFiles(section.name)) {
          std::string target = Upper(f.target);
          for (char& c : target)
            if (c == '\\') c = '/';
          sizes["ZEDEDI/" + target].insert(f.size);
        }
      } catch (const toolkit::ScriptError&) {
        // Not a file section (the header).
      }
    }
    return sizes;
  }();
  std::vector<std::string> out;
  std::string root = DriveC(imageDir);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root + "/ZEDEDI", ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string relative = Upper(fs::relative(it->path(), root, ec).string());
    uint64_t size = it->file_size(ec);
    auto script = kScriptSizes.find(relative);
    auto inClean = clean.files.find(relative);
    bool scriptSize = script != kScriptSizes.end() && script->second.count(size);
    bool cleanSize = inClean != clean.files.end() && inClean->second.first == size;
    if (scriptSize || cleanSize) continue;
    if (script == kScriptSizes.end() && inClean == clean.files.end())
      out.push_back(relative + " (" + std::to_string(size) + " bytes) is neither the script's nor a clean install's");
    else
      out.push_back(relative + " has " + std::to_string(size) + " bytes, not " +
                    (script != kScriptSizes.end() ? std::to_string(*script->second.begin())
                                                  : std::to_string(inClean->second.first)));
  }
  return out;
}

const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kSuccessEqual: return "success-equal";
    case Outcome::kSuccessDiffersExplained: return "success-differs-explained";
    case Outcome::kFailedWithCause: return "failed-with-cause";
    case Outcome::kNotReached: return "not-reached";
    case Outcome::kSuccessDiffers: return "success-differs";
    case Outcome::kFailedWithoutCause: return "failed-without-cause";
    case Outcome::kStatusDisagrees: return "status-disagrees";
    case Outcome::kHalfWritten: return "half-written";
    case Outcome::kCrashOrHang: return "crash/hang";
    case Outcome::kFaultElsewhere: return "fault-elsewhere";
  }
  return "?";
}

bool IsFinding(Outcome o) {
  return o != Outcome::kSuccessEqual && o != Outcome::kSuccessDiffersExplained && o != Outcome::kFailedWithCause &&
         o != Outcome::kNotReached;
}

SweepMachine::SweepMachine(std::string workDir) : work_(std::move(workDir)), template_(work_ + "/template") {
  std::error_code ec;
  fs::remove_all(template_, ec);
  machine::CreateImage(template_, e2e::InstallImageOptions());
}

void SweepMachine::FreshImage(const std::string& imageDir) const {
  std::error_code ec;
  fs::remove_all(imageDir, ec);
  fs::create_directories(fs::path(imageDir).parent_path(), ec);
  fs::copy(template_, imageDir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::vector<std::string> SetupWords(const std::string& imageDir, const Edition& edition) {
  return {BuildDir() + "/bin/qx7setup", "--machine", imageDir, "-r", BuildDir() + "/medium/" + edition.response,
          "-p", edition.code};
}

namespace {

// A line of a failed run's log that names why: a line that speaks of a failure, an error or
// something that could not be done, other than the status line and the closing sentence
// that only point at the log.
bool NamesACause(const std::string& log) {
  size_t at = 0;
  while (at < log.size()) {
    size_t nl = log.find('\n', at);
    if (nl == std::string::npos) nl = log.size();
    std::string line = log.substr(at, nl - at);
    at = nl + 1;
    if (Contains(line, "QX7008BI") || Contains(line, "QX70112I") || line.rfind("=====", 0) == 0) continue;
    std::string u = Upper(line);
    if (Contains(u, "FAIL") || Contains(u, "ERROR") || Contains(u, "COULD NOT") || Contains(u, "CANNOT") ||
        Contains(u, "NOT ENOUGH") || Contains(u, "IS NOT") || Contains(u, "REFUSED") || Contains(u, "DAMAGED"))
      return true;
  }
  return false;
}

bool SanitizerReport(const std::string& output) {
  return Contains(output, "AddressSanitizer") || Contains(output, "LeakSanitizer") ||
         Contains(output, "runtime error:") || Contains(output, "UndefinedBehaviorSanitizer");
}

}  // namespace

std::string JudgeEnd(const RunEnd& end, const std::string& imageDir, const Snapshot& clean, Outcome* outcome,
                     bool* succeeded) {
  *succeeded = false;
  if (!end.exited || SanitizerReport(end.output)) {
    *outcome = Outcome::kCrashOrHang;
    if (end.timedOut) return "did not end within the time limit";
    if (!end.exited) return "ended by signal " + std::to_string(end.signal) + ": " + end.output;
    return "sanitizer report: " + end.output;
  }
  std::string mif = ReadFile(DriveC(imageDir) + "/WINNT/qx7.mif");
  bool statusSuccess = Contains(mif, "VALUE = \"SUCCESS\"");
  bool statusFailed = Contains(mif, "VALUE = \"FAILED\"");
  // A failure before the medium is known leaves no status file; nothing then claims success.
  bool agree = end.status == 0 ? statusSuccess : !statusSuccess;
  *succeeded = end.status == 0;
  // A success without a status file is judged on its image first: it may be an explained one.
  bool successWithoutStatus = end.status == 0 && !statusSuccess && !statusFailed;
  if (!agree && !successWithoutStatus) {
    *outcome = Outcome::kStatusDisagrees;
    return "exit status " + std::to_string(end.status) + " with " +
           (statusSuccess ? "status SUCCESS" : statusFailed ? "status FAILED" : "no status file");
  }
  Snapshot now = TakeSnapshot(imageDir);
  if (!now.hiveError.empty()) {
    *outcome = Outcome::kHalfWritten;
    return now.hiveError;
  }
  auto cut = PartlyWritten(imageDir, clean);
  if (!cut.empty()) {
    *outcome = Outcome::kHalfWritten;
    std::string text;
    for (const auto& c : cut) text += c + "\n";
    return text;
  }
  if (!*succeeded) {
    std::string log = ReadFile(DriveC(imageDir) + "/QX7LOG/QX7.LOG");
    // Before the log is open, the host's last words are all there is.
    bool named = log.empty() ? NamesACause(end.output) && !Contains(end.output, "gave no reason") : NamesACause(log);
    if (!named) {
      *outcome = Outcome::kFailedWithoutCause;
      return log.empty() ? "no log; the host says: " + end.output : "log: " + log.substr(log.size() > 600 ? log.size() - 600 : 0);
    }
    *outcome = Outcome::kFailedWithCause;
    return "";
  }
  auto diffs = Differences(clean, now);
  if (!diffs.empty()) {
    *outcome = Outcome::kSuccessDiffers;
    std::string text;
    bool items = std::all_of(diffs.begin(), diffs.end(), [](const std::string& d) {
      return d.find("START MENU/") != std::string::npos || d.find("PROGMAN.INI") != std::string::npos;
    });
    if (items) text += kOnlyProgramItems;
    for (size_t i = 0; i < diffs.size() && i < 5; ++i) text += diffs[i] + "\n";
    if (diffs.size() > 5) text += "... " + std::to_string(diffs.size() - 5) + " more\n";
    return text;
  }
  if (successWithoutStatus) {
    *outcome = Outcome::kStatusDisagrees;
    return "exit status 0 with no status file";
  }
  *outcome = Outcome::kSuccessEqual;
  return "";
}

CleanRun RunClean(const SweepMachine& machine, const Edition& edition, const std::string& runDir) {
  CleanRun clean;
  clean.edition = &edition;
  std::string image = runDir + "/m";
  machine.FreshImage(image);
  std::string log = runDir + "/calls.log";
  std::error_code ec;
  fs::remove(log, ec);
  RunEnd end = RunProgram(SetupWords(image, edition), {"QX7_CALL_LOG=" + log}, runDir + "/out.txt", 300);
  if (!end.exited || end.status != 0) {
    clean.error = "the clean install of " + std::string(edition.code) + " did not succeed: " + end.output;
    return clean;
  }
  clean.calls = ReadCallLog(ReadFile(log));
  clean.image = TakeSnapshot(image);
  if (!clean.image.hiveError.empty()) clean.error = clean.image.hiveError;
  fs::remove_all(image, ec);
  return clean;
}

bool OnlyProgramItemsDiffer(const std::string& detail);

// A call log line without its result, each run of hex digits that holds a decimal one or is
// four long made "#": what stays the same from run to run of a call (a handle, a pointer, a
// temporary name such as VER2F1A.TMP or VERFBFD.TMP differ).
std::string CallOf(const std::string& line) {
  std::string call = line.substr(0, line.rfind(") = ") + 1), out;
  auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i < call.size();) {
    size_t end = i;
    while (end < call.size() && hex(call[end])) ++end;
    if (end == i) {
      out += call[i++];
      continue;
    }
    bool digit = std::any_of(call.begin() + i, call.begin() + end, [](char c) { return c >= '0' && c <= '9'; });
    out += digit || end - i >= 4 ? std::string("#") : call.substr(i, end - i);
    i = end;
  }
  return out;
}

Verdict RunFaulted(const SweepMachine& machine, const CleanRun& clean, const CallSite& site,
                   const std::string& runDir) {
  Verdict v;
  std::string image = runDir + "/m";
  machine.FreshImage(image);
  std::string log = runDir + "/calls.log";
  std::error_code ec;
  fs::remove(log, ec);
  std::string rule = site.function + "#" + std::to_string(site.occurrence) + "=" + std::to_string(ErrorFor(site.function));
  RunEnd end = RunProgram(SetupWords(image, *clean.edition), {"QX7_FAULTS=" + rule, "QX7_CALL_LOG=" + log},
                          runDir + "/out.txt", 300);
  const CallSite* hit = nullptr;
  std::vector<CallSite> faultedCalls = ReadCallLog(ReadFile(log));
  for (const CallSite& c : faultedCalls)
    if (Contains(c.line, " [fault]")) {
      hit = &c;
      break;
    }
  bool fired = hit != nullptr;
  bool succeeded = false;
  v.detail = JudgeEnd(end, image, clean.image, &v.outcome, &succeeded);
  if (hit && (hit->occurrence != site.occurrence || CallOf(hit->line) != CallOf(site.line))) {
    // The run tells nothing of the call the sweep names.
    v.outcome = Outcome::kFaultElsewhere;
    v.detail = "the plan failed " + hit->function + "#" + std::to_string(hit->occurrence) + ": " + hit->line;
  } else if (!fired && !IsFinding(v.outcome)) {
    v.outcome = Outcome::kNotReached;
  } else if ((v.outcome == Outcome::kSuccessDiffers || v.outcome == Outcome::kStatusDisagrees) && succeeded &&
             (FindExplained(site) || OnlyProgramItemsDiffer(v.detail))) {
    v.outcome = Outcome::kSuccessDiffersExplained;
  }
  fs::remove_all(image, ec);
  return v;
}

// ---- the lists ------------------------------------------------------------------------------

// The program items (Start-menu links, Program Manager groups) are made as far as they can
// be: the setup ignores the result of that step by design, so a run whose only differences
// are there succeeds rightly.
bool OnlyProgramItemsDiffer(const std::string& detail) { return detail.rfind(kOnlyProgramItems, 0) == 0; }

bool CallPattern::Matches(const CallSite& site) const {
  return site.function == function && site.line.find(holds) != std::string::npos &&
         site.lastPath.find(afterPath) != std::string::npos;
}

bool CannotFail(const std::string& function) {
  // No failure value at all, or a pseudo handle, or a text step that always succeeds.
  static const std::set<std::string> kNever = {"GetLocalTime", "GetCurrentProcess", "CharNextA", "CharUpperA",
                                               "SetErrorMode", "ExitProcess",       "OemToCharA", "FreeSid"};
  return kNever.count(function) != 0;
}

const std::vector<Explained>& ExplainedCalls() {
  static const std::vector<Explained> kExplained = {
      // The security service is registered near the end of a first installation; its failure
      // is written to the log and the run goes on as if it had succeeded.
      {{"OpenSCManagerA", ""}, "the security service is not registered; the log says why, the run goes on"},
      {{"CreateServiceA", ""}, "the security service is not registered; the log says why, the run goes on"},
      {{"RegCreateKeyA", "EventLog"}, "the event-log source is not registered; the log says why, the run goes on"},
      {{"RegSetValueExA", "EventMessageFile"}, "the event-log source has no message file; the log says why"},
      {{"RegSetValueExA", "TypesSupported"}, "the event-log source has no event types; the log says why"},
      // The system environment: one that cannot be read or written skips the configuration
      // file and the default instance, and the run still registers and succeeds.
      {{"RegCreateKeyExA", "Session Manager\\\\Environment"}, "the system environment is not written; no default instance"},
      {{"RegSetValueExA", "Session Manager\\\\Environment"}, "the system environment is not written; no default instance"},
      {{"RegQueryValueExA", "Session Manager\\\\Environment"}, "the system environment is not read; no default instance"},
      {{"SetEnvironmentVariableA", ""}, "the setup's own environment is not set; no default instance"},
      // The ODBC driver: a driver that cannot be registered is reported and the run goes on.
      // The ODBC installer asks for the system directory right after reading the driver's
      // description; other uses of the call are not explained by it.
      {{"GetSystemDirectoryA", "", "odbc.inf"}, "the ODBC driver is not registered; the log says why, the run goes on"},
      {{"RegCreateKeyExA", "ODBCINST.INI"}, "the ODBC driver is not registered; the log says why, the run goes on"},
      {{"RegSetValueExA", "ODBCINST.INI"}, "the ODBC driver is not registered; the log says why, the run goes on"},
      {{"RegQueryValueExA", "ODBCINST.INI"}, "the ODBC driver is not registered; the log says why, the run goes on"},
      {{"RegOpenKeyExA", "ODBCINST.INI"}, "the ODBC driver is not registered; the log says why, the run goes on"},
      {{"LoadLibraryA", "odbccp32"}, "the ODBC installer cannot be loaded: 0x40000110 and 0x40000111, the run goes on"},
      {{"CreateFileA", "odbc.inf"}, "the ODBC installer cannot read its description file: 0x40000111, the run goes on"},
      // It reads odbc.inf in blocks of 4096 bytes (the copy of the file reads larger ones).
      {{"ReadFile", "count=\"4096\"", "BIN\\\\odbc.inf"},
       "the ODBC installer cannot read its description file: 0x40000111, the run goes on"},
      {{"GetProcAddress", "SQLInstallDriver"}, "the ODBC driver is not registered; the log says why, the run goes on"},
      {{"DeleteFileA", "qx7odbc"}, "the ODBC driver's file is left in BIN when it cannot be moved; the run goes on"},
      {{"MoveFileA", "qx7odbc"}, "the ODBC driver's file is left in BIN when it cannot be moved; the run goes on"},
      {{"CopyFileA", "qx7odbc"}, "the ODBC driver's file is left in BIN when it cannot be moved; the run goes on"},
      {{"MoveFileA", "qx7cli"}, "the ODBC driver's file is left in BIN when it cannot be moved; the run goes on"},
      {{"CopyFileA", "qx7cli"}, "the ODBC driver's file is left in BIN when it cannot be moved; the run goes on"},
      {{"DeleteFileA", "qx7cli"}, "the ODBC driver's file is left in BIN when it cannot be moved; the run goes on"},
      // The product's programs: a failure is reported (0x4000000C, 0x40000119 with the
      // system error) and the run goes on without what the program would have made.
      {{"CreateProcessA", "QX7ICRT"}, "the default instance is not created; the log says why, the run goes on"},
      {{"CreateProcessA", "QX7PERFI"}, "the performance counters are not registered; the log says why"},
      // A Java sample that cannot be renamed keeps its old name alone; the log says why.
      {{"CopyFileA", "SAMPLES"}, "a Java sample keeps its old name; the log says why, the run goes on"},
      {{"DeleteFileA", "SAMPLES"}, "a Java sample keeps its old name; the log says why, the run goes on"},
      // A response file that cannot be read: the run goes on with the defaults for what it
      // could not read; the log says so (0xC000006A) and qx7setup warns on standard error.
      {{"fopen", ".rsp"}, "the response file cannot be opened: the run goes on with the defaults, as the log says"},
      {{"fgets", ".rsp"}, "the response file cannot be read to its end: the run goes on with the defaults, as the log says"},
      // The web setup's answers that cannot be written: it is not started, the log says why.
      {{"fopen", "setup.iss"}, "the web setup is not started without its answers; the log says why"},
      {{"fopen", "temp.iss"}, "the web setup is not started without its answers; the log says why"},
      {{"fgets", "setup.iss"}, "the web setup is not started without its answers; the log says why"},
      {{"MoveFileExA", "temp.iss"}, "the web setup is not started without its answers; the log says why"},
      // The shared system files: a file the version library cannot place stays out of the
      // system directory, 0x40000011 reports it and the run goes on.
      {{"VerFindFileA", ""}, "a shared system file is not installed; 0x40000011 reports it, the run goes on"},
      {{"VerInstallFileA", ""}, "a shared system file is not installed; 0x40000011 reports it, the run goes on"},
      // The uninstall entry and App Paths: their result is ignored by design.
      {{"RegSetValueExA", "App Paths"}, "an App Paths value is not written; the run goes on"},
      {{"RegCreateKeyExA", "App Paths"}, "an App Paths key is not made; the run goes on"},
      {{"RegSetValueExA", "Uninstall"}, "an uninstall entry value is not written; the run goes on"},
      {{"RegCreateKeyExA", "Uninstall"}, "the uninstall entry is not made; the run goes on"},
      // The status file is written last: when it cannot be, the run's outcome stands and the
      // log says so (no status file is left half-written).
      // The same call names the Windows directory for the C runtime, which is then reported
      // with 0x4000003A and 0x40000011 and left out.
      {{"GetWindowsDirectoryA", "size=\"260\""},
       "the status file's folder, or the C runtime's, is unknown: the run ends without a status file, or without "
       "the C runtime and with 0x40000011"},
      {{"fopen", "qx7mif.tmp"}, "the status file cannot be written; the run ends without one"},
      {{"MoveFileA", "qx7.mif"}, "the status file cannot be put in place; the run ends without one"},
      {{"fgets", "template.mif"}, "the status file's template cannot be read; the run ends without a status file"},
      {{"fopen", "template.mif"}, "the status file's template cannot be read; the run ends without a status file"},
  };
  return kExplained;
}

const Explained* FindExplained(const CallSite& site) {
  for (const auto& e : ExplainedCalls())
    if (e.call.Matches(site)) return &e;
  return nullptr;
}

const std::vector<Known>& KnownFindings() {
  // Outcomes still wrong in the setup, a row each; none is left.
  static const std::vector<Known> kKnown = {};
  return kKnown;
}

const Known* FindKnown(const CallSite& site) {
  for (const auto& k : KnownFindings())
    if (k.call.Matches(site)) return &k;
  return nullptr;
}

}  // namespace qx7::faults
