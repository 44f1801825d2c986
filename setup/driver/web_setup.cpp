#include "setup/driver/web_setup.h"

#include <cstdlib>
#include <vector>

#include "setup/base/dialog_runner.h"
#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/driver/product_programs.h"
#include "setup/wizard/web_directories_page.h"
#include "toolkit/detection.h"
#include "toolkit/frame.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr uint32_t kNotFinishedMessage = 0x40000076;
constexpr uint32_t kNotStartedMessage = 0x40000088;
constexpr uint32_t kAnswersNotWrittenMessage = 0x40000213;
constexpr long kDefaultTimeout = 1000000;
constexpr unsigned kWebComponentString = 55;  // the component's name in the dialog library

// Answers a message another thread is waiting on and looks at the frame's queue without
// taking anything from it: the frame is not repainted during the wait, but no sender hangs.
void KeepQueueAlive() {
  if (InSendMessage()) ReplyMessage(0);
  MSG msg{};
  PeekMessageA(&msg, HwndFrame(), 0, 0, PM_NOREMOVE);
}

// Starts the web setup; 0, or the system error of the start.
DWORD StartWebSetup(const std::string& webDirectory) {
  std::string line = ProgramWord(webDirectory + "\\setup.exe") + " -S";
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  char title[1] = "";
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.lpTitle = title;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, CREATE_SEPARATE_WOW_VDM, nullptr, nullptr,
                      &start, &process))
    return GetLastError();
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return 0;
}

}  // namespace

long WebSetupTimeout() {
  char value[260] = "";
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableA("QX7TIMEOUT", value, sizeof value);
  // A variable that cannot be read limits nothing, as one that is not set: a limit of 0
  // would leave the web setup running past the end of this setup.
  if (n == 0 && GetLastError() != ERROR_SUCCESS) return kDefaultTimeout;
  if (n >= sizeof value) value[0] = '\0';  // too long to read: no number
  return std::atol(value);
}

bool PollForCompletion(const std::string& completionFile, long timeout) {
  KeepQueueAlive();
  for (long polls = 0; polls < timeout; ++polls) {
    Sleep(1);
    KeepQueueAlive();
    if (FValidPath(completionFile.c_str()) && FDoesFileExist(completionFile.c_str(), 0)) return true;
  }
  return false;
}

std::string WebCompletionFile(const SetupRun& run) { return run.state.WebRoot + "\\done.out"; }

void RunWebSetup(SetupRun& run) {
  char remembered[260] = "";
  GetCurrentDirectoryA(sizeof remembered, remembered);
  std::string webDirectory = run.state.InstallDirectory + "www";
  SetCurrentDirectoryA(webDirectory.c_str());
  const std::string done = WebCompletionFile(run);
  DeleteFileA(done.c_str());
  // The web setup takes its answers from setup.iss alone: without the chosen directories
  // there it would make others, so it is not started.
  if (UpdateWebResponseFile(run) != 0) {
    const std::string answers = webDirectory + "\\setup.iss";
    ReportMessage(run, kAnswersNotWrittenMessage, answers.c_str(), nullptr, true);
    SetCurrentDirectoryA(remembered);
    return;
  }

  DWORD startError = StartWebSetup(webDirectory);
  MSG msg{};
  PeekMessageA(&msg, HwndFrame(), 0, 0, PM_NOREMOVE);
  if (startError != 0) {
    // Nothing will write the completion file: the user is told now instead of after the wait.
    std::string code = std::to_string(startError);
    ReportMessage(run, kNotStartedMessage, "1", code.c_str(), true);
  } else {
    WriteLogLine(run, "rc = NO_ERRORS");
    const bool finished = PollForCompletion(done, WebSetupTimeout());
    if (!finished) {
      std::string component = LoadDialogString(run, kWebComponentString, 260);
      ReportMessage(run, kNotFinishedMessage, component.c_str(), nullptr, true);
    }
  }
  DeleteFileA(done.c_str());
  SetCurrentDirectoryA(remembered);
}

}  // namespace qx7::setup
