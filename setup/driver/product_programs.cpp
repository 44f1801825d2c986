/*
 * Runs the product's own programs as child processes and reports how they ended. RunProductProgram
 * sets the environment, starts the program and waits for its end; the callers build the command
 * line and choose how much it reports by itself. Re-registering the counters also saves an account
 * from the registry before the programs run and writes it back afterwards. The install directory
 * must end in a backslash, since file and folder names are appended to it directly.
 */
#include "setup/driver/product_programs.h"

#include <cstring>
#include <vector>

#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "setup/registration/product_registry.h"
#include "toolkit/dialogs.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kInstanceFailed = 0x4000000C;
constexpr uint32_t kInstanceCreated = 0x4000004F;
constexpr uint32_t kCountersFailed = 0x40000119;
constexpr uint32_t kCountersRegistered = 0x4000011A;
constexpr uint32_t kMigrationFailed = 0x40000015;
constexpr uint32_t kMigrationDone = 0x40000016;
constexpr char kKeyClass[] = "REG_SZ";
constexpr int kWaitAttempts = 3;

// Codes are shown as signed numbers, so 0xFFFFFFFF reads as -1.
std::string Decimal(uint32_t code) { return std::to_string(static_cast<int32_t>(code)); }

void ReportFailure(SetupRun& run, uint32_t message, uint32_t code) {
  std::string text = Decimal(code);
  ReportMessage(run, message, text.c_str(), nullptr, true);
}

// A value of the counters' key read whole, through a buffer of twice its size and 2 bytes.
bool ReadSaved(HKEY key, const char* name, std::vector<BYTE>& out, DWORD& length) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  out.assign(2 * static_cast<size_t>(size) + 2, 0);
  length = static_cast<DWORD>(out.size());
  return RegQueryValueExA(key, name, nullptr, &type, out.data(), &length) == ERROR_SUCCESS;
}

// The saved account's bytes are wiped once written back (or not).
void Wipe(std::vector<BYTE>& bytes) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to a buffer that
  // nobody reads again.
  volatile BYTE* p = bytes.data();
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

std::string WithoutBackslash(std::string dir) {
  RemoveTrailingBackslash(dir);
  return dir;
}

}  // namespace

// A path with a blank must be quoted, or the started program would see C:\PROGRAM FILES\QX7 as two
// words. A path without one is passed on bare.
std::string ProgramWord(const std::string& program) {
  return program.find(' ') == std::string::npos ? program : "\"" + program + "\"";
}

// The outcome tells three stages apart: not started, started but not seen to end, and waited for
// with an exit code. kNothing reports none of them, kFailures also reports a non-zero exit code,
// and kStartAndWait leaves the exit code to the caller.
ProgramOutcome RunProductProgram(SetupRun& run, const std::string& application, const std::string& commandLine,
                                 const std::string& directory, uint32_t message, ProgramReport report,
                                 bool setProductPath) {
  ProgramOutcome outcome;
  const bool reportStart = report != ProgramReport::kNothing;
  // The variable is set in the setup's own environment, which the child inherits because
  // CreateProcessA gets no environment block. It must therefore be set before the start, and it
  // stays set afterwards.
  if (setProductPath &&
      !SetEnvironmentVariableA("QX7PATH", WithoutBackslash(run.state.InstallDirectory).c_str())) {
    // Fetched before anything is reported, since a later system call may overwrite the last error.
    outcome.error = GetLastError();
    if (reportStart) ReportFailure(run, message, outcome.error);
    return outcome;
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a non-const command line, so it gets a copy of its own with a closing
  // zero.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back('\0');
  if (!CreateProcessA(application.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | NORMAL_PRIORITY_CLASS, nullptr, directory.c_str(), &start, &process)) {
    outcome.error = GetLastError();
    if (reportStart) ReportFailure(run, message, outcome.error);
    return outcome;
  }
  outcome.started = true;
  DWORD exitCode = 0;
  // A wait that fails has not seen the program end: going on would let the next step run
  // beside it (QX7PERFI /i beside /u) and judge it before it is done. It is tried again.
  bool ended = false;
  for (int attempt = 0; attempt < kWaitAttempts && !ended; ++attempt)
    ended = WaitForSingleObject(process.hProcess, INFINITE) != WAIT_FAILED;
  if (!ended || !GetExitCodeProcess(process.hProcess, &exitCode)) {
    outcome.error = GetLastError();
    if (reportStart) ReportFailure(run, message, outcome.error);
  } else {
    outcome.waited = true;
    outcome.exitCode = exitCode;
    if (exitCode != 0 && report == ProgramReport::kFailures) ReportFailure(run, message, exitCode);
  }
  // Reached on success and on a failed wait alike. The earlier returns come before any handle
  // exists.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return outcome;
}

void CreateInstance(SetupRun& run) {
  const std::string& inst = run.state.InstallDirectory;
  const std::string program = inst + "BIN\\QX7ICRT.EXE";
  // A failure has already been reported by the call under kInstanceFailed, so only the success is
  // left to log.
  if (RunProductProgram(run, program, ProgramWord(program) + " QX7", WithoutBackslash(inst), kInstanceFailed,
                        ProgramReport::kFailures, true)
          .succeeded())
    LogMessage(run, kInstanceCreated);
}

int32_t ReregisterCounters(SetupRun& run) {
  const std::string& inst = run.state.InstallDirectory;
  // Re-registering deletes the key of the counters' remote-access account: keep it first.
  std::vector<BYTE> user, password;
  DWORD userLength = 0, passwordLength = 0;
  bool saved = false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCounterAccountKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    // Both values must have been read; a missing user or password means that nothing is written
    // back.
    saved = ReadSaved(key, "UserId", user, userLength) && ReadSaved(key, "Password", password, passwordLength);
    RegCloseKey(key);
  }

  const std::string program = inst + "BIN\\QX7PERFI.EXE";
  const std::string bin = inst + "BIN";
  // The result of /u is dropped and nothing is reported, which is why the message number is 0. The
  // call still waits, so /i starts after /u has ended, and /i alone decides what is logged.
  RunProductProgram(run, program, ProgramWord(program) + " /u", bin, 0, ProgramReport::kNothing, true);
  bool registered =
      RunProductProgram(run, program, ProgramWord(program) + " /i", bin, kCountersFailed, ProgramReport::kFailures,
                        true)
          .succeeded();
  if (registered) LogMessage(run, kCountersRegistered);

  // The account goes back even when the registration failed: /u has taken it, and the
  // QX7PERFI /i the user is asked to run later keeps what the key holds.
  int32_t result = 0;
  if (saved) {
    DWORD disposition = 0;
    // Opens the key if the registration has made it again and creates it otherwise, so the account
    // can be restored in both cases.
    LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCounterAccountKey, 0, const_cast<char*>(kKeyClass), 0,
                             KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, &disposition);
    if (e != ERROR_SUCCESS) {
      const char* word = disposition == REG_CREATED_NEW_KEY ? "CREATE" : "OPEN";
      ReportRegistryFailure(run, kCounterAccountKey, "UserID", " ", word, static_cast<int32_t>(e), false);
      LogRegistryFailure(run, word, kCounterAccountKey, static_cast<int32_t>(e));
      result = static_cast<int32_t>(e);
    } else {
      const char* text = reinterpret_cast<const char*>(user.data());
      // Registry text need not end in a zero, so the search is bounded by the bytes read. The
      // string is then written with its closing zero counted, as REG_SZ expects.
      DWORD textLength = static_cast<DWORD>(strnlen(text, userLength));
      std::string userText(text, textLength);
      e = RegSetValueExA(key, "UserId", 0, REG_SZ, reinterpret_cast<const BYTE*>(userText.c_str()),
                         static_cast<DWORD>(userText.size() + 1));
      if (e != ERROR_SUCCESS) {
        ReportRegistryFailure(run, kCounterAccountKey, "UserId", " ", "SET VALUE", static_cast<int32_t>(e), true);
        LogRegistryFailure(run, "SET VALUE", kCounterAccountKey, static_cast<int32_t>(e));
      }
      // The password's bytes up to its first zero byte; they are never shown or logged.
      DWORD secretLength = 0;
      while (secretLength < passwordLength && password[secretLength] != 0) ++secretLength;
      // Tried even when the user name could not be written; each value has its own report.
      e = RegSetValueExA(key, "Password", 0, REG_BINARY, password.data(), secretLength);
      if (e != ERROR_SUCCESS) {
        ReportRegistryFailure(run, kCounterAccountKey, "Password", " ", "SET VALUE", static_cast<int32_t>(e), true);
        LogRegistryFailure(run, "SET VALUE", kCounterAccountKey, static_cast<int32_t>(e));
      }
      RegCloseKey(key);
    }
  }
  Wipe(password);
  return result;
}

void MigrateInstance(SetupRun& run) {
  const InstallState& s = run.state;
  const std::string& inst = s.InstallDirectory;
  const std::string dir = WithoutBackslash(inst);
  const std::string program = inst + "INSTALL\\QX7MIGWW.EXE";
  const std::string line =
      ProgramWord(program) + "  " + dir + "  " + dir + (s.EngineEditionAdded ? "  /Q  /R" : "  /Q");
  ProgramOutcome outcome =
      RunProductProgram(run, program, line, inst + "BIN", kMigrationFailed, ProgramReport::kStartAndWait, false);
  // A failed start or wait has been reported by then, and there is no exit code to judge.
  if (!outcome.waited) return;
  if (outcome.exitCode == 0) {
    LogMessage(run, kMigrationDone);
    return;
  }
  // The program's exit code names the message that says what went wrong.
  std::string text;
  std::string code = Decimal(outcome.exitCode);
  // The exit code itself serves as the message number, and a return of 0 means that a text was
  // found. The box is left out in a silent run, but the log gets the line either way. A code
  // without a message of its own falls back to the general failure message, which shows the
  // number.
  if (FetchMessageOnly(run, text, outcome.exitCode, code.c_str()) == 0) {
    if (!s.Silent) DoMsgBox(text.c_str(), s.ErrorCaption.c_str(), s.ErrorStyle);
    WriteLogLine(run, text);
  } else {
    ReportFailure(run, kMigrationFailed, outcome.exitCode);
  }
}

}  // namespace qx7::setup
