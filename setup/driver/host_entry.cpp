// qx7setup: boots a machine image (creating the default one on first use, with the built
// CD in D:) and runs the setup program in it, as if started from the medium: from the CD's
// NT\DISK1 folder when D: holds the CD, from D:'s root when it holds the bare disk.
//
//   qx7setup [--machine DIR] [--dialogs tui|script:FILE] [setup options]
//
// Host paths given to the setup's -r and -l options are reached through a drive of their
// own for this run only; the machine stays confined to its drives.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "setup/base/install_state.h"
#include "setup/base/result_codes.h"
#include "setup/driver/record.h"
#include "setup/driver/setup_driver.h"
#include "dialogs/front_end.h"
#include "image/image_create.h"
#include "image/image_lock.h"
#include "image/paths.h"
#include "image/machine_error.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"

namespace fs = std::filesystem;
using qx7::machine::Machine;

namespace {

// The medium's folder that holds the setup and its script: the product's CD keeps them in
// NT\DISK1, a bare medium at the root of D:.
constexpr const char* kCdSetupFolder = "D:\\NT\\DISK1\\";
constexpr const char* kBareSetupFolder = "D:\\";

constexpr const char* kUsage =
    "usage: qx7setup [--machine DIR] [--medium DIR] [--dialogs tui|script:FILE[,transcript=FILE]]\n"
    "                [setup options]\n"
    "\n"
    "Runs the QX7 setup program inside a machine image, as if started from the installation\n"
    "medium in drive D: (D:\\NT\\DISK1\\SETUP.EXE on the product's CD, D:\\SETUP.EXE on a bare\n"
    "disk).\n"
    "\n"
    "Host options (before the setup's own):\n"
    "  --machine DIR     the machine image (default: machine-image beside the build's bin\n"
    "                    folder, build/machine-image, the image scripts/run.sh uses); a\n"
    "                    folder that does not exist yet is created as Windows NT 4.0, logged\n"
    "                    on as the administrator QX7ADMIN, with the built CD in D:\n"
    "  --medium DIR      the installation medium in D: for this run only (the image keeps\n"
    "                    its own), e.g. build/medium-WR08117 to apply the corrective service\n"
    "  --dialogs tui     dialogs in this terminal (the default)\n"
    "  --dialogs script:FILE\n"
    "                    dialogs answered from a dialog script; a transcript of every dialog\n"
    "                    is written (see docs/dialogs.md)\n"
    "  --record FILE     writes the run's answers (editions, components, directories) to the\n"
    "                    host file FILE as a response file; its first line is the command\n"
    "                    that replays them unattended (-r FILE and the -p codes)\n"
    "  --help            this text\n"
    "\n"
    "Setup options (each also as -X, /x or /X):\n"
    "  -r FILE           unattended run from the response file FILE (KEY = VALUE lines)\n"
    "  -p EDITION        the edition to install: QX7SRV (Server), QX7SU (Single-User),\n"
    "                    HXGTMU (Multi-User Gateway), HXGTSU (HXGT Single-User), SDK\n"
    "                    (Software Developer's Kit), QX7WWW (Web Connection); may be given\n"
    "                    more than once. Windows 95 takes QX7SU, HXGTSU and SDK only\n"
    "  -l PATH           the install log: a writable directory (the log is PATH\\QX7.LOG) or\n"
    "                    a writable file (appended to)\n"
    "  -e                keep the setup's frame visible in an unattended run (needs a\n"
    "                    terminal or --dialogs script:FILE)\n"
    "FILE and PATH may be Windows paths of the image (C:\\answers.rsp) or host paths (starting\n"
    "with /, ./ or ../, or an existing host file named without drive or backslash), which the\n"
    "run reaches through a drive of its own (a response file's folder is read-only there).\n"
    "\n"
    "Response-file keywords: FILE (install directory), REBOOT (Y restarts Windows at the end),\n"
    "WWW_DIR, CGI_BIN_DIR, HTML_DIR (web server directories), COMP (a component by its title,\n"
    "once per component), DOCS (CDROM: books used from the medium), ODBC_DM (N: no ODBC\n"
    "driver manager), the environment keywords QX7BQTIME ... QX7NBSESSIONS and the database\n"
    "manager parameters AGENTPRI ... UDF_MEM_SZ. The sample response files on the medium\n"
    "(sample-*.rsp) comment every keyword.\n"
    "\n"
    "Examples (Windows paths in single quotes, so the shell keeps their backslashes):\n"
    "  qx7setup --machine /tmp/m -r build/medium/sample-server.rsp -p QX7SRV\n"
    "  qx7setup --machine /tmp/m -r build/medium/sample-sdk.rsp -p SDK -l 'C:\\SDK.LOG'\n"
    "  qx7setup --machine /tmp/m --medium build/medium-WR08117 -r build/medium/sample-server.rsp -p QX7SRV\n"
    "  qx7setup --machine /tmp/m --dialogs script:answers.txt\n"
    "  qx7setup --machine /tmp/m --record answers.rsp      (then, on another image:)\n"
    "  qx7setup --machine /tmp/m2 -r answers.rsp -p QX7SRV\n"
    "\n"
    "The exit status is 0 for a successful run; a failed run ends with the low byte of the\n"
    "setup's result code (1 when that byte is 0), 75 when the setup cannot start, 2 when this\n"
    "program refuses to start it (a bad option, no terminal, an image in use or without a\n"
    "medium). At the end one line on standard error tells the outcome, the reason and where\n"
    "the install log is on this computer.\n";

// A host path starts with "/", "./" or "../", or names an existing host file or folder and
// has neither a drive letter nor a backslash (so it cannot be meant as a Windows path).
bool IsHostPath(const std::string& value) {
  if (value.empty()) return false;
  if (value[0] == '/' || value.rfind("./", 0) == 0 || value.rfind("../", 0) == 0) return true;
  bool windowsLike = value.find('\\') != std::string::npos || (value.size() >= 2 && value[1] == ':');
  std::error_code ec;
  return !windowsLike && fs::exists(value, ec);
}

// The folder of the running program (build/bin).
fs::path ProgramFolder() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// Gives the host folder a drive letter of its own for this run and returns the letter. A
// read-only folder is mounted as a CD-ROM drive, so it can never become an install target.
// Message texts name the drive's files under shownAs, the folder as the user wrote it.
char MountHostFolder(const fs::path& folder, bool readOnly, const std::string& shownAs) {
  auto& config = Machine::Current().mutableConfig();
  for (char letter = 'R'; letter <= 'Z'; ++letter) {
    if (config.FindDrive(letter)) continue;
    qx7::machine::DriveConfig drive;
    drive.letter = letter;
    drive.kind = readOnly ? qx7::machine::DriveKind::kCdrom : qx7::machine::DriveKind::kRemote;
    drive.hostFolder = fs::absolute(folder).lexically_normal().string();
    config.drives.push_back(drive);
    config.shownDrives[letter] = shownAs;
    return letter;
  }
  throw qx7::machine::MachineError("no free drive letter for the host folder '" + folder.string() + "'");
}

// The folder part of a host path as the user wrote it ("./answers.rsp" -> "."), for names.
std::string ShownFolder(const std::string& typed) {
  size_t slash = typed.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : typed.substr(0, slash);
}

// Rewrites host paths of -r and -l into Windows paths of drives mounted for this run.
std::vector<std::string> MapHostPaths(std::vector<std::string> words) {
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    const std::string& w = words[i];
    bool response = w == "-r" || w == "-R" || w == "/r" || w == "/R";
    bool log = w == "-l" || w == "-L" || w == "/l" || w == "/L";
    if (!response && !log) continue;
    std::string& value = words[++i];
    if (!IsHostPath(value)) continue;
    fs::path host = fs::absolute(value).lexically_normal();
    std::error_code ec;
    if (log && fs::is_directory(host, ec)) {
      value = std::string(1, MountHostFolder(host, false, value)) + ":\\";
    } else {
      value = std::string(1, MountHostFolder(host.parent_path(), response, ShownFolder(value))) + ":\\" +
              host.filename().string();
    }
  }
  return words;
}

int HostStatus(uint32_t code) {
  if (code == 0) return 0;
  return (code & 0xFF) ? static_cast<int>(code & 0xFF) : 1;
}

// Text of a message as the user reads it on a terminal: without its line end.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The host path of a Windows path of the booted image, or "" when it has none.
std::string HostPathOf(const std::string& windowsPath) {
  qx7::machine::ResolvedPath resolved;
  if (windowsPath.empty() || qx7::machine::ResolvePath(windowsPath, resolved) != 0) return "";
  return resolved.host;
}

// A call-log line with each argument value beyond longest characters cut to "...", so the
// call's name, result and error always show.
std::string ShortCallLine(const std::string& line, size_t longest) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line.compare(i, 2, "=\"") != 0) {
      out += line[i++];
      continue;
    }
    size_t end = i + 2;  // the closing quote: a quote not escaped by a backslash
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    std::string value = line.substr(i + 2, std::min(end, line.size()) - (i + 2));
    if (value.size() > longest) value = value.substr(0, longest - 3) + "...";
    out += "=\"" + value + "\"";
    i = end + 1;
  }
  return out;
}

// What the setup's last call left failed, in the machine's call log's words, in at most room
// characters: the call and the call inside it that failed with the same error, their
// argument values cut shorter as needed; the call alone when both do not fit.
std::string FailedCallRecord(size_t room) {
  qx7::machine::FailedCall failed = qx7::machine::LastFailedCall();
  if (failed.call.empty()) return "";
  for (bool withCause : {true, false}) {
    if (withCause && failed.cause.empty()) continue;
    for (size_t longest : {48, 24, 12}) {
      std::string record = ShortCallLine(failed.call, longest);
      if (withCause) record += ", inside it " + ShortCallLine(failed.cause, longest);
      if (record.size() <= room) return record;
    }
  }
  return ShortCallLine(failed.call, 12).substr(0, room);
}

// The warnings and the one line that end every run on standard error: what the setup did,
// why, and where its log is on this computer. The setup's own exit code is not changed.
void ReportRun(const qx7::setup::SetupRun& run, uint32_t code) {
  if (!run.state.ResponseFileValid && !run.kept.responseFile.empty())
    std::fprintf(stderr, "qx7setup: warning: %s\n", OneLine(run.kept.responseFile).c_str());
  if (!run.kept.unknownOption.empty())
    std::fprintf(stderr, "qx7setup: warning: %s\n", OneLine(run.kept.unknownOption).c_str());
  if (!run.unknownKeywords.empty()) {
    std::string names;
    for (const auto& k : run.unknownKeywords) names += (names.empty() ? "" : ", ") + k.substr(0, 40);
    std::fprintf(stderr, "qx7setup: warning: the response file names keywords the setup does not know, "
                         "which it ignored: %s\n", names.c_str());
  }
  std::string log = run.logOpened ? HostPathOf(run.logFileName) : "";
  std::string where = log.empty() ? "No install log was written." : "The install log is " + log + ".";
  int status = HostStatus(code);
  if (code == static_cast<uint32_t>(qx7::setup::kFrameFailed) && !run.logOpened) {
    std::fprintf(stderr, "qx7setup: the setup could not start its frame and installed nothing (exit status %d).\n",
                 status);
  } else if (run.outcomeRecorded && !run.outcomeFailed && code == 0) {
    // What the run reported as errors but went on without (a program of the product that
    // failed, say) is not in the status; the user of a silent run learns it here too.
    constexpr size_t kShown = 5;
    for (size_t i = 0; i < run.reportedErrors.size() && i < kShown; ++i)
      std::fprintf(stderr, "qx7setup: warning: %s\n", OneLine(run.reportedErrors[i]).c_str());
    if (run.reportedErrors.size() > kShown)
      std::fprintf(stderr, "qx7setup: warning: %zu more in the install log\n", run.reportedErrors.size() - kShown);
    std::fprintf(stderr, "qx7setup: SUCCESS: %s %s\n", OneLine(run.outcomeReason).c_str(), where.c_str());
  } else if (code == 0) {
    // Ended by the user (the quit dialog, the finish dialogs) before any status was written.
    std::fprintf(stderr, "qx7setup: the setup ended without installing (exit status 0). %s\n", where.c_str());
  } else {
    std::string reason = OneLine(run.outcomeRecorded    ? run.outcomeReason
                                 : !run.failureReason.empty() ? run.failureReason
                                                              : run.lastLogLine);
    // A silent run without a valid -p logs only the kept -p text (an empty line when none was
    // given): the reason its user needs is which option was missing.
    if (reason.empty() && run.state.Silent && !run.state.ValidEditionGiven)
      reason = run.kept.editionValue.empty()
                   ? "no edition was chosen: a silent run needs -p with an edition code (QX7SRV, QX7SU, HXGTMU, "
                     "HXGTSU, SDK or QX7WWW)"
                   : OneLine(run.kept.editionValue);
    if (reason.empty()) reason = "the setup gave no reason";
    if (reason.back() != '.') reason += '.';
    std::fprintf(stderr, "qx7setup: FAILED (exit status %d): %s %s\n", status, reason.c_str(), where.c_str());
  }
}

// Writes the run's answers to the host file path (--record); says on standard error what
// could not be recorded, or why nothing was.
void RecordAnswers(const qx7::setup::SetupRun& run, const std::string& path) {
  if (!qx7::setup::RunHasChoices(run)) {
    std::fprintf(stderr, "qx7setup: nothing recorded in %s: the run ended before its choices were made\n", path.c_str());
    return;
  }
  std::vector<std::string> notes;
  std::string text = qx7::setup::RecordedResponseFile(run, path, notes);
  for (const auto& n : notes) std::fprintf(stderr, "qx7setup: --record: %s\n", n.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "qx7setup: cannot write the answers to %s: %s\n", path.c_str(), std::strerror(errno));
  else std::fprintf(stderr, "qx7setup: the answers are in %s\n", path.c_str());
}

bool IsOption(const std::string& w, char letter) {
  return w.size() == 2 && (w[0] == '-' || w[0] == '/') && (w[1] == letter || w[1] == letter - 32);
}

}  // namespace

int main(int argc, char** argv) {
  std::string machineDir;
  std::string dialogs;
  std::string mediumDir;
  std::string recordFile;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--machine" || a == "--dialogs" || a == "--medium" || a == "--record") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qx7setup: %s needs a value\n%s", a.c_str(), kUsage);
        return 2;
      }
      (a == "--machine" ? machineDir : a == "--dialogs" ? dialogs : a == "--medium" ? mediumDir : recordFile) = argv[++i];
      continue;
    }
    words.push_back(a);
  }
  if (!dialogs.empty() && dialogs != "tui" && dialogs.rfind("script:", 0) != 0) {
    std::fprintf(stderr, "qx7setup: --dialogs takes tui or script:FILE, not '%s'\n", dialogs.c_str());
    return 2;
  }
  bool silent = false, frame = false;
  for (const auto& w : words) {
    if (IsOption(w, 'r')) silent = true;
    if (IsOption(w, 'e')) frame = true;
  }
  const bool scripted = dialogs.rfind("script:", 0) == 0;
  const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
  if (!silent && !scripted && !terminal) {
    std::fputs("qx7setup: an interactive run needs a terminal. Run it in one, answer its dialogs from a\n"
               "dialog script (--dialogs script:FILE, see docs/dialogs.md), or install unattended:\n"
               "  qx7setup --machine DIR -r RESPONSEFILE -p QX7SRV\n",
               stderr);
    return 2;
  }
  if (silent && frame && !scripted && !terminal) {
    std::fputs("qx7setup: -e shows the setup's frame, which needs a terminal. Run it in one, answer its\n"
               "dialogs from a dialog script (--dialogs script:FILE), or leave -e out.\n",
               stderr);
    return 2;
  }
  // A run whose dialogs go to this terminal keeps it quiet from here to its end: nothing
  // typed while the image is made, the setup starts or it ends shows up as stray characters.
  const char* chosenDialogs = std::getenv("QX7_DIALOGS");
  const std::string frontEnd = !dialogs.empty() ? dialogs : chosenDialogs ? chosenDialogs : "";
  const bool textUi = !scripted && terminal && (!silent || frame) && (frontEnd.empty() || frontEnd == "tui");
  if (textUi) qx7::dialogs::HoldTerminal();
  if (machineDir.empty()) machineDir = (ProgramFolder() / ".." / "machine-image").lexically_normal().string();
  {
    std::error_code ec;
    fs::path parent = fs::absolute(machineDir).lexically_normal().parent_path();
    if (!fs::is_directory(parent, ec)) {
      std::fprintf(stderr, "qx7setup: the folder %s for the machine image %s does not exist; make it first, or "
                           "name another image with --machine\n",
                   parent.string().c_str(), machineDir.c_str());
      return 2;
    }
  }
  if (!mediumDir.empty()) {
    std::error_code ec;
    if (!fs::is_directory(mediumDir, ec)) {
      std::fprintf(stderr, "qx7setup: the medium %s given to --medium is not a folder\n", mediumDir.c_str());
      return 2;
    }
    mediumDir = fs::canonical(mediumDir, ec).string();
  }
  if (scripted) {
    std::string rest = dialogs.substr(7);
    fs::path script = fs::absolute(rest.substr(0, rest.find(',')));
    setenv("QX7_DIALOGS", ("script:" + script.string() + rest.substr(std::min(rest.size(), rest.find(',')))).c_str(), 1);
  } else if (!dialogs.empty()) {
    setenv("QX7_DIALOGS", dialogs.c_str(), 1);
  }

  std::unique_ptr<qx7::machine::ImageLock> lock;
  try {
    std::error_code ec;
    if (!fs::exists(machineDir, ec)) {
      qx7::machine::CreateOptions options;
      // The product takes user names of at most eight characters; the built-in
      // "Administrator" would be refused, so the default image logs on as an administrator
      // of a name the product accepts.
      options.userName = "QX7ADMIN";
      fs::path cd = ProgramFolder() / ".." / "cd";
      fs::path medium = ProgramFolder() / ".." / "medium";
      if (fs::exists(cd / "NT" / "DISK1" / "qx7mrv.inf", ec))
        options.mediumHostDir = fs::canonical(cd).string();
      else if (fs::exists(medium / "qx7mrv.inf", ec))
        options.mediumHostDir = fs::canonical(medium).string();
      qx7::machine::CreateImage(machineDir, options);
      std::fprintf(stderr, "qx7setup: created the machine image %s (Windows NT 4.0%s)\n", machineDir.c_str(),
                   options.mediumHostDir.empty() ? ", no medium found" : ", the built CD in D:");
    } else if (!fs::exists(fs::path(machineDir) / "machine.ini", ec)) {
      std::fprintf(stderr, "qx7setup: %s exists but is not a machine image (it has no machine.ini); name another "
                           "folder with --machine\n",
                   machineDir.c_str());
      return 2;
    }
    std::string holder;
    lock = qx7::machine::ImageLock::TryAcquire(machineDir, holder);
    if (!lock) {
      std::fprintf(stderr, "qx7setup: another setup is running on the image %s (%s); nothing was changed. "
                           "Run again when it has ended.\n",
                   machineDir.c_str(), holder.c_str());
      return 2;
    }
    Machine::Boot(machineDir);
  } catch (const qx7::machine::MachineError& e) {
    std::fprintf(stderr, "qx7setup: %s\n", e.what());
    return 2;
  }

  // The medium for this run, and the check that the setup has one to start from.
  if (!mediumDir.empty()) {
    auto& config = Machine::Current().mutableConfig();
    qx7::machine::DriveConfig* d = nullptr;
    for (auto& drive : config.drives)
      if (drive.letter == 'D') d = &drive;
    if (!d) {
      config.drives.push_back({});
      d = &config.drives.back();
      d->letter = 'D';
    }
    d->kind = qx7::machine::DriveKind::kCdrom;
    d->hostFolder = mediumDir;
  }
  std::string setupFolder = kBareSetupFolder;
  {
    std::error_code ec;
    std::string onCd = HostPathOf(std::string(kCdSetupFolder) + "qx7mrv.inf");
    if (!onCd.empty() && fs::is_regular_file(onCd, ec)) setupFolder = kCdSetupFolder;
    std::string script = HostPathOf(setupFolder + "qx7mrv.inf");
    if (script.empty() || !fs::is_regular_file(script, ec)) {
      std::fprintf(stderr, "qx7setup: the image %s has no installation medium in D: (no %sqx7mrv.inf). Give it one "
                           "for this run with --medium DIR (e.g. --medium build/medium), or remove the image so "
                           "that the next run makes it anew with the built medium.\n",
                   machineDir.c_str(), kBareSetupFolder);
      Machine::Shutdown();
      return 2;
    }
  }

  uint32_t code = 0;
  qx7::setup::SetupRun run;
  run.failedCallRecord = FailedCallRecord;
  try {
    words = MapHostPaths(words);
    std::string tail;
    for (const auto& w : words) tail += (tail.empty() ? "" : " ") + w;
    // The setup runs as the medium's own program, so its directory is the setup's folder on
    // the medium.
    std::string program = setupFolder + "SETUP.EXE";
    qx7::machine::SetProcessStartup({program, program + (tail.empty() ? "" : " " + tail)});
    // The text UI takes the terminal at once, so the frame shows while the setup starts.
    if (textUi) qx7::dialogs::CurrentFrontEnd();
    code = static_cast<uint32_t>(qx7::setup::SetupDriver(run, tail));
  } catch (const qx7::machine::ProcessExit& exit) {
    code = exit.code;
  } catch (const qx7::machine::MachineError& e) {
    if (textUi) qx7::dialogs::ResetFrontEnd();
    std::fprintf(stderr, "qx7setup: %s\n", e.what());
    Machine::Shutdown();
    return 2;
  }
  // The text UI gives the terminal back first, so that the lines below stay on the screen.
  if (textUi) qx7::dialogs::ResetFrontEnd();
  if (!recordFile.empty()) RecordAnswers(run, recordFile);
  ReportRun(run, code);
  try {
    Machine::Shutdown();
  } catch (const qx7::machine::MachineError& e) {
    std::fprintf(stderr, "qx7setup: %s\n", e.what());
    return 2;
  }
  return HostStatus(code);
}
