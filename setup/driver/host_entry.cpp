// qx7setup: boots a machine image (creating the default one on first use, with the built
// medium in D:) and runs the setup program in it, as if started from the medium's root.
//
//   qx7setup [--machine DIR] [--dialogs tui|script:FILE] [setup options]
//
// Host paths given to the setup's -r and -l options are reached through a drive of their
// own for this run only; the machine stays confined to its drives.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "setup/base/install_state.h"
#include "setup/driver/setup_driver.h"
#include "image/image_create.h"
#include "image/machine_error.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"

namespace fs = std::filesystem;
using qx7::machine::Machine;

namespace {

constexpr const char* kUsage =
    "usage: qx7setup [--machine DIR] [--dialogs tui|script:FILE[,transcript=FILE]] [setup options]\n"
    "\n"
    "Runs the QX7 setup program inside a machine image, as if started from the root of the\n"
    "installation medium in drive D:.\n"
    "\n"
    "Host options (before the setup's own):\n"
    "  --machine DIR     the machine image (default ./machine; created on first use as\n"
    "                    Windows NT 4.0, logged on as the administrator QX7ADMIN, with the\n"
    "                    built medium in D:)\n"
    "  --dialogs tui     dialogs in this terminal (the default)\n"
    "  --dialogs script:FILE\n"
    "                    dialogs answered from a dialog script; a transcript of every dialog\n"
    "                    is written (see docs/dialogs.md)\n"
    "  --help            this text\n"
    "\n"
    "Setup options (each also as -X, /x or /X):\n"
    "  -r FILE           unattended run from the response file FILE (KEY = VALUE lines)\n"
    "  -p EDITION        the edition to install: QX7SRV (Server), HXGTMU (Multi-User\n"
    "                    Gateway), SDK (Software Developer's Kit), QX7WWW (Web Connection);\n"
    "                    may be given more than once\n"
    "  -l PATH           the install log: a writable directory (the log is PATH\\QX7.LOG) or\n"
    "                    a writable file (appended to)\n"
    "  -e                keep the setup's frame visible in an unattended run\n"
    "FILE and PATH may be Windows paths of the image (C:\\answers.rsp) or host paths (starting\n"
    "with /, ./ or ../, or an existing host file named without drive or backslash), which the\n"
    "run reaches through a drive of its own.\n"
    "\n"
    "Response-file keywords: FILE (install directory), REBOOT (Y restarts Windows at the end),\n"
    "WWW_DIR, CGI_BIN_DIR, HTML_DIR (web server directories), COMP (a component by its title,\n"
    "once per component), DOCS (CDROM: books used from the medium), ODBC_DM (N: no ODBC\n"
    "driver manager), the environment keywords QX7BQTIME ... QX7NBSESSIONS and the database\n"
    "manager parameters AGENTPRI ... UDF_MEM_SZ. The sample response files on the medium\n"
    "(sample-*.rsp) comment every keyword.\n"
    "\n"
    "The exit status is 0 for a successful run; a failed run ends with the low byte of the\n"
    "setup's result code (1 when that byte is 0), 75 when the setup cannot start.\n";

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

// Gives the host folder a drive letter of its own for this run and returns the letter.
char MountHostFolder(const fs::path& folder) {
  auto& config = Machine::Current().mutableConfig();
  for (char letter = 'R'; letter <= 'Z'; ++letter) {
    if (config.FindDrive(letter)) continue;
    qx7::machine::DriveConfig drive;
    drive.letter = letter;
    drive.kind = qx7::machine::DriveKind::kRemote;
    drive.hostFolder = fs::absolute(folder).lexically_normal().string();
    config.drives.push_back(drive);
    return letter;
  }
  throw qx7::machine::MachineError("no free drive letter for the host folder '" + folder.string() + "'");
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
      value = std::string(1, MountHostFolder(host)) + ":\\";
    } else {
      value = std::string(1, MountHostFolder(host.parent_path())) + ":\\" + host.filename().string();
    }
  }
  return words;
}

int HostStatus(uint32_t code) {
  if (code == 0) return 0;
  return (code & 0xFF) ? static_cast<int>(code & 0xFF) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string machineDir = "machine";
  std::string dialogs;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--machine" || a == "--dialogs") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qx7setup: %s needs a value\n%s", a.c_str(), kUsage);
        return 2;
      }
      (a == "--machine" ? machineDir : dialogs) = argv[++i];
      continue;
    }
    words.push_back(a);
  }
  if (!dialogs.empty() && dialogs != "tui" && dialogs.rfind("script:", 0) != 0) {
    std::fprintf(stderr, "qx7setup: --dialogs takes tui or script:FILE, not '%s'\n", dialogs.c_str());
    return 2;
  }
  bool silent = false;
  for (const auto& w : words)
    if (w == "-r" || w == "-R" || w == "/r" || w == "/R") silent = true;
  if (!silent && dialogs.rfind("script:", 0) != 0 && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
    std::fputs("qx7setup: an interactive run needs a terminal. Run it in one, or install unattended:\n"
               "  qx7setup --machine DIR -r RESPONSEFILE -p QX7SRV\n",
               stderr);
    return 2;
  }
  if (dialogs.rfind("script:", 0) == 0) {
    std::string rest = dialogs.substr(7);
    fs::path script = fs::absolute(rest.substr(0, rest.find(',')));
    setenv("QX7_DIALOGS", ("script:" + script.string() + rest.substr(std::min(rest.size(), rest.find(',')))).c_str(), 1);
  } else if (!dialogs.empty()) {
    setenv("QX7_DIALOGS", dialogs.c_str(), 1);
  }

  try {
    std::error_code ec;
    if (!fs::exists(machineDir, ec)) {
      qx7::machine::CreateOptions options;
      // The product takes user names of at most eight characters; the built-in
      // "Administrator" would be refused, so the default image logs on as an administrator
      // of a name the product accepts.
      options.userName = "QX7ADMIN";
      fs::path medium = ProgramFolder() / ".." / "medium";
      if (fs::exists(medium / "qx7mrv.inf", ec)) options.mediumHostDir = fs::canonical(medium).string();
      qx7::machine::CreateImage(machineDir, options);
      std::fprintf(stderr, "qx7setup: created the machine image %s (Windows NT 4.0%s)\n", machineDir.c_str(),
                   options.mediumHostDir.empty() ? ", no medium found" : ", the built medium in D:");
    } else if (!fs::exists(fs::path(machineDir) / "machine.ini", ec)) {
      std::fprintf(stderr, "qx7setup: %s exists but is not a machine image (it has no machine.ini); name another "
                           "folder with --machine\n",
                   machineDir.c_str());
      return 2;
    }
    Machine::Boot(machineDir);
  } catch (const qx7::machine::MachineError& e) {
    std::fprintf(stderr, "qx7setup: %s\n", e.what());
    return 2;
  }

  uint32_t code = 0;
  try {
    words = MapHostPaths(words);
    std::string tail;
    for (const auto& w : words) tail += (tail.empty() ? "" : " ") + w;
    // The setup runs as the medium's own program, so its directory is the medium's root.
    qx7::machine::SetProcessStartup({"D:\\SETUP.EXE", "D:\\SETUP.EXE" + (tail.empty() ? "" : " " + tail)});
    qx7::setup::SetupRun run;
    code = static_cast<uint32_t>(qx7::setup::SetupDriver(run, tail));
  } catch (const qx7::machine::ProcessExit& exit) {
    code = exit.code;
  } catch (const qx7::machine::MachineError& e) {
    std::fprintf(stderr, "qx7setup: %s\n", e.what());
    Machine::Shutdown();
    return 2;
  }
  try {
    Machine::Shutdown();
  } catch (const qx7::machine::MachineError& e) {
    std::fprintf(stderr, "qx7setup: %s\n", e.what());
    return 2;
  }
  return HostStatus(code);
}
