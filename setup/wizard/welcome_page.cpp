/*
 * Runs the welcome page as a loop: show the dialog, act on the event it returns, and show it again
 * unless that event was Continue. The dialog is popped only on Continue, so help, the quit
 * question and the readme all come back to the same open dialog.
 */
#include "setup/wizard/welcome_page.h"

#include <vector>

#include "setup/base/messages.h"
#include "win32/win32.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/help_dialogs.h"
#include "setup/base/small_dialogs.h"

namespace qx7::setup {

namespace {

constexpr DWORD kDetachedNormalPriority = 0x28;  // DETACHED_PROCESS | NORMAL_PRIORITY_CLASS

void OpenReadme(SetupRun& run, const std::string& sourceDirectory) {
  char windows[260] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string line = ReadmeCommandLine(windows, sourceDirectory);
  // CreateProcessA takes a writable, null-terminated buffer, hence the copy with its own
  // terminator.
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back('\0');
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // With no application name, Windows takes the program from the first word of the command line.
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, kDetachedNormalPriority, nullptr,
                      nullptr, &startup, &process)) {
    ReportMessage(run, kReadmeMessage, nullptr, nullptr, false);
    return;
  }
  // The editor runs on its own; the page keeps no hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

}  // namespace

std::string ReadmeCommandLine(const std::string& windowsDirectory, const std::string& sourceDirectory) {
  return windowsDirectory + "\\notepad.exe " + sourceDirectory + "readme ";
}

void ShowWelcomePage(SetupRun& run, const std::string& sourceDirectory) {
  while (!run.state.Silent) {
    switch (EventCode(RunDialog(run, 6500, "FInfoDlgProc"))) {
      case kEventCancel:
      case kEventExit:
        ConfirmQuit(run);
        break;
      case kEventHelp:
        ShowWelcomeHelp(run);
        break;
      case kEventReadme:
        OpenReadme(run, sourceDirectory);
        break;
      case kEventContinue:
        run.state.Page = WizardPage::kEdition;
        PopDialogs(run, 1);
        return;
      // An event without a case, such as Back, just shows the page again.
      default:
        break;
    }
  }
}

}  // namespace qx7::setup
