#include "setup/driver/setup_driver.h"
#include "setup/base/result_codes.h"

#include <cstdio>
#include <vector>

#include "setup/driver/finish.h"
#include "setup/base/fatal_exit.h"
#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/driver/options.h"
#include "setup/driver/product_programs.h"
#include "setup/driver/silent_selection.h"
#include "setup/driver/web_setup.h"
#include "setup/files/boot_files.h"
#include "setup/files/config_parameters.h"
#include "setup/files/copy_payload.h"
#include "setup/files/installed_file_lists.h"
#include "setup/files/system_files.h"
#include "setup/files/product_in_use.h"
#include "setup/files/program_groups.h"
#include "setup/base/path_helpers.h"
#include "setup/base/toolkit_calls.h"
#include "setup/registration/accounts.h"
#include "setup/registration/environment_nt.h"
#include "setup/registration/old_product_key.h"
#include "setup/registration/shell_entries.h"
#include "setup/registration/system_configuration.h"
#include "setup/registration/product_registry.h"
#include "setup/base/registry_binding.h"
#include "setup/registration/version_check.h"
#include "toolkit/detection.h"
#include "toolkit/dialogs.h"
#include "toolkit/frame.h"
#include "toolkit/log.h"
#include "toolkit/script.h"
#include "toolkit/symbols.h"
#include "win32/win32.h"
#include "setup/wizard/custom_page.h"
#include "setup/base/dialog_runner.h"
#include "setup/wizard/edition_page.h"
#include "setup/wizard/install_type_page.h"
#include "setup/base/small_dialogs.h"
#include "setup/base/splash.h"
#include "setup/wizard/summary_page.h"
#include "setup/wizard/target_directory_page.h"
#include "setup/wizard/target_path.h"
#include "setup/wizard/web_directories_page.h"
#include "setup/wizard/welcome_page.h"

namespace qx7::setup {

namespace {

// Signals that the run goes to the ending with RunResult as it stands.
struct GoToEnding {};

[[noreturn]] void EndWith(SetupRun& run, int32_t result) {
  run.RunResult = result;
  throw GoToEnding{};
}

// The service level the medium's setup script delivers: its [Setup] ServiceLevel entry, or
// "WR08117" when the section names none. A script without a readable [Setup] section is a
// damaged medium: 0 then, with why in `problem`, so the run fails instead of taking the
// medium for a service update.
bool ScriptServiceLevel(std::string& level, std::string& problem) {
  FRemoveSymbol("QX7SetupKeys");
  FRemoveSymbol("QX7SetupValues");
  bool read = FMakeListInfSectionField("QX7SetupKeys", "Setup", 1) &&
              FMakeListInfSectionField("QX7SetupValues", "Setup", 2);
  USHORT n = read ? UsGetListLength("QX7SetupKeys") : 0;
  if (!read) {
    problem = "it has no [Setup] section";
  } else if (n == 0) {
    problem = "its [Setup] section is empty";
    read = false;
  }
  level = "WR08117";
  for (USHORT i = 1; read && i <= n; ++i) {
    char key[64] = "";
    if (CbGetListItem("QX7SetupKeys", i, key, sizeof key) == 0) {
      problem = "its [Setup] section cannot be read";
      read = false;
      break;
    }
    if (UpperAscii(key) != "SERVICELEVEL") continue;
    char value[64] = "";
    CbGetListItem("QX7SetupValues", i, value, sizeof value);
    level = value;
    break;
  }
  FRemoveSymbol("QX7SetupKeys");
  FRemoveSymbol("QX7SetupValues");
  return read;
}

void StartUp(SetupRun& run, const std::string& tail) {
  InstallState& s = run.state;
  // 1. The dialog library, kept for string resources; whether it loaded is not checked.
  s.DialogLibrary = LoadLibraryA("mscuistf.DLL");
  // 2. Options and response file.
  if (!tail.empty()) {
    ParseCommandLine(run, tail);
    if (s.Silent) {
      if (s.ShowFrameWhenSilent) FSetSilent(0);
      for (const auto& row : run.environmentKeywords)
        if (!row.value.empty() && run.environment.size() < kEnvironmentRowsMax)
          run.environment.push_back({row.name, row.value, 1, 0, 1, 0});
    }
  }
}

// The edition page, then the wizard's page loop until a page finishes it; every page moves
// InstallState::Page itself.
void RunWizard(SetupRun& run) {
  InstallState& s = run.state;
  if (int r = EditionPage(run); r != 0) EndWith(run, r);
  if (int r = CheckVersionDowngrade(run, DowngradeScope::kChosen); r != 0) EndWith(run, r);
  while (!s.WizardDone) {
    int r = 0;
    switch (s.Page) {
      case WizardPage::kWelcome:
        ShowWelcomePage(run, s.SourceDirectory);
        break;
      case WizardPage::kEdition:
        if ((r = EditionPage(run)) != 0) EndWith(run, r);
        if ((r = CheckVersionDowngrade(run, DowngradeScope::kChosen)) != 0) EndWith(run, r);
        break;
      case WizardPage::kInstallType:
        if ((r = InstallTypePage(run)) != 0) EndWith(run, r);
        break;
      case WizardPage::kTargetDirectory:
        if ((r = TargetDirectoryPage(run)) != 0) EndWith(run, r);
        if (s.Page == WizardPage::kDone) s.WizardDone = 1;
        break;
      case WizardPage::kCustomComponents:
        if ((r = CustomComponentsPage(run)) != 0) EndWith(run, r);
        break;
      case WizardPage::kSummary:
        if ((r = SummaryPage(run)) != 0) EndWith(run, r);
        if (s.Page == WizardPage::kDone) s.WizardDone = 1;
        break;
      case WizardPage::kWebDirectories:
        if ((r = WebDirectoriesPage(run)) != 0) EndWith(run, r);
        if (s.Page == WizardPage::kDone) s.WizardDone = 1;
        break;
      case WizardPage::kDone:
        s.WizardDone = 1;
        break;
    }
  }
  RemoveWizardSymbols(run);
}

}  // namespace

int SetupDriver(SetupRun& run, const std::string& commandLineTail) {
  InstallState& s = run.state;
  StartUp(run, commandLineTail);

  // 3. The toolkit frame and installation engine.
  INT frame = InitializeFrame("");
  if (frame == 0 || frame == -1 || !FInitializeInstall(HinstFrame(), HwndFrame())) {
    if (frame != -1) ShutDown(run);
    return kFrameFailed;
  }
  {
    UINT previous = SetErrorMode(1);  // no critical-error boxes while the directory is read
    char current[256] = "";
    GetCurrentDirectoryA(255, current);
    SetErrorMode(previous);
    char ansi[256] = "";
    OemToCharA(current, ansi);
    s.StartDirectory = ansi;
    AddTrailingBackslash(s.StartDirectory);
  }

  try {
    // 4. The registry entry points. Without them nothing can be installed: the run ends as
    // failed (status file "FAILED", the code of a missing entry point), so that nobody takes
    // it for a success.
    if (!BindRegistryFunctions(run)) {
      s.SourceDirectory = ReadSymbol(run, "STF_SRCDIR", 260);
      EndWith(run, static_cast<int32_t>(ERROR_PROC_NOT_FOUND));
    }

    // 5-8. Frame, title, splash, about box and captions.
    bool showFrame = !s.Silent || s.ShowFrameWhenSilent;
    if (showFrame) {
      ShowWindow(HwndFrame(), 3);
      RequireToolkit(run, FSetBitmap(kDialogLibrary, 77));
      SetWindowTextA(HwndFrame(), LoadDialogString(run, 25).c_str());
    }
    // The splash: on a small screen the setup waits first and paints it at the top left.
    RECT splash{235, 175, 1000, 1000};
    if (!(GetSystemMetrics(0) >= 1024 && GetSystemMetrics(1) >= 728)) {
      SleepEx(2000, FALSE);
      splash.left = 0;
      splash.top = 0;
    }
    if (!s.Silent) {
      HBITMAP bitmap = nullptr;
      PaintSplash(static_cast<HINSTANCE>(s.DialogLibrary), kSplashBitmap, HwndFrame(), splash, bitmap);
      SleepEx(3500, FALSE);
      RECT painted{splash.left, splash.top, splash.left + 1000, splash.top + 1000};
      InvalidateRect(HwndFrame(), &painted, FALSE);
      if (bitmap) DeleteObject(bitmap);
    }
    s.MessageText = LoadDialogString(run, 27);
    s.AboutText = LoadDialogString(run, 3);
    if (!s.Silent) RequireToolkit(run, FSetAbout(s.MessageText.c_str(), s.AboutText.c_str()));
    s.ErrorCaption = LoadDialogString(run, 13, 50);
    s.InfoCaption = LoadDialogString(run, 12, 50);

    // 9. The medium.
    s.SourceDirectory = ReadSymbol(run, "STF_SRCDIR", 260);

    // 10. The drive survey.
    RequireToolkit(run, FGetLocalHardDrivesList("LocalDrives"));
    std::string drives = ReadSymbol(run, "LocalDrives", 260);
    for (char c : drives) {
      if (c == '"' || c == ',' || c == '{' || c == '}') continue;
      if (!DriveExists(c)) continue;
      char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      long freeMb = LcbFreeDrive(upper - 'A' + 1) / 1048576;
      char lower = (upper >= 'A' && upper <= 'Z') ? static_cast<char>(upper + 32) : upper;
      char item[64];
      std::snprintf(item, sizeof item, "%c: %ld  MB", lower, freeMb);
      if (!FAddListItem("CDriveListIn", item)) {
        // The log is not open yet: the cause goes to the status file's reason and the host.
        std::string record = FailedCallRecord(run);
        ReportToolkitFailure(run, GetLastError(), record);
        EndWith(run, kListFailed);
      }
      OfferLogDrive(run, upper);
    }

    // 11. The log.
    OpenInstallLog(run);
    DeleteSymbol(run, "LocalDrives");

    // 12. A silent run needs an edition.
    if (s.Silent && !s.ValidEditionGiven) {
      WriteLogLine(run, run.kept.editionValue);
      EndWith(run, 1);
    }

    // 13. Interactive: the welcome page.
    if (!s.Silent) ShowWelcomePage(run, s.SourceDirectory);

    // 14. The default install directory.
    const KeywordRow* file = run.ResponseKeyword("FILE");
    if (s.Silent && file && !file->value.empty()) {
      int ok = 1;
      int r = ValidateTargetPath(run, ok, file->value);
      if (r != 0) EndWith(run, r);
      s.InstallDirectory = TargetDirectoryForm(file->value);
    } else {
      s.InstallDirectory = "C:\\ZEDEDI\\";
    }

    // 15-17. The version.
    s.Windows95 = 0;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = 148;
    if (!GetVersionExA(&version)) {
      std::string record = FailedCallRecord(run);
      ShowInfoDialog(run, 2800);
      TellFailedCall(run, record);
      EndWith(run, kVersionQueryFailed);
    }
    if (version.dwMajorVersion < 3 || (version.dwMajorVersion == 3 && version.dwMinorVersion < 50)) {
      ReportMessage(run, 0x40000003, nullptr, nullptr, true);
    } else {
      std::string major = std::to_string(version.dwMajorVersion), minor = std::to_string(version.dwMinorVersion);
      LogMessage(run, 0x40000004, major.c_str(), minor.c_str());
    }
    if (version.dwMajorVersion == 4 && version.dwMinorVersion == 0) {
      s.Version40 = 1;
    } else if (version.dwMajorVersion == 3 && version.dwMinorVersion == 50) {
      s.WindowsNT350 = 1;
    }
    if (version.dwPlatformId == 1) {
      s.Windows95 = 1;
      WriteSymbol(run, "W95", "Y");
    }

    // 18. A silent run on Windows 95: the editions it can take.
    if (s.Silent && s.Windows95 && CheckSilentWindows95Editions(run) != 0) EndWith(run, 1);

    // 19. Windows NT: administrator and user name.
    if (!s.Windows95) {
      std::string record;  // a call of the check that failed, when the membership could not be read
      int admin = CheckAdministrator([&] { record = FailedCallRecord(run); });
      if (admin != 0) {
        if (!s.Silent) ShowInfoDialog(run, 1400);
        LogMessage(run, 0x40000005);
        TellFailedCall(run, record);
        EndWith(run, admin);
      }
      LogMessage(run, 0x40000006);
      int name = CheckUserName();
      if (name != 0) {
        ReportMessage(run, 0x40000118, nullptr, nullptr, true);
        EndWith(run, name);
      }
    }

    // 20. The product must not be running.
    if (CheckProductInUse(run) == kProductInUse) {
      ReportMessage(run, 0x40000117, nullptr, nullptr, true);
      EndWith(run, kProductInUse);
    }

    // 21. Windows NT: the older registry tree.
    if (!s.Windows95) {
      s.RegistryBackupFile[0] = s.InstallDirectory[0];
      MigrateOldProductKey(run, s.RegistryBackupFile);
    }

    // 22. The setup script.
    s.SourceDirectory = ReadSymbol(run, "STF_SRCDIR", 260);
    RequireToolkit(run, FOpenInf((s.SourceDirectory + "qx7mrv.inf").c_str(), 1, 0));
    {
      std::string level, problem;
      if (!ScriptServiceLevel(level, problem)) {
        std::string script = s.SourceDirectory + "qx7mrv.inf";
        ReportMessage(run, 0x40000206, script.c_str(), problem.c_str(), true);
        EndWith(run, static_cast<int32_t>(ERROR_BAD_FORMAT));
      }
      s.ServiceLevel = level;
    }
    // The product keeps a service level of at most 9 characters; a medium with a longer one
    // would register a level that every later run fails to read back.
    if (s.ServiceLevel.size() > kServiceLevelMax) {
      ReportMessage(run, 0x40000203, s.ServiceLevel.c_str(), nullptr, true);
      EndWith(run, static_cast<int32_t>(ERROR_INVALID_DATA));
    }

    // 23-25. What is installed.
    int read = ReadInstalledProducts(run, kRowOdbc, kRowDocs);
    if (read != 0) EndWith(run, read);
    {
      // The product tree may name another directory for the installed copy than the one
      // checked at step 20: the copy that can be running is that one.
      const std::string checked = s.InstallDirectory;
      ReadInstalledPath(run);
      if (s.ExistingPathFound) {
        std::string installed = s.InstallDirectory;
        AddTrailingBackslash(installed);
        if (UpperAscii(installed) != UpperAscii(checked)) {
          std::string path = s.InstallDirectory;
          s.InstallDirectory = installed;
          int inUse = CheckProductInUse(run);
          s.InstallDirectory = path;
          if (inUse == kProductInUse) {
            ReportMessage(run, 0x40000117, nullptr, nullptr, true);
            EndWith(run, kProductInUse);
          }
        }
      }
    }
    if (s.NoProductInstalled && !s.ServiceLevel.empty()) {
      ReportMessage(run, 0x40000116, nullptr, nullptr, true);
      EndWith(run, 0);
    }
    if (int r = CheckVersionDowngrade(run, DowngradeScope::kInstalled); r != 0) EndWith(run, r);

    // 26-27. The choice.
    if (!s.Silent) {
      RunWizard(run);
    } else {
      if (int r = ResolveSilentSelection(run); r != 0) EndWith(run, r);
    }

    // 28. The summary and the level comparison.
    WriteSummaryToLog(run);
    if (int r = CheckVersionDowngrade(run, DowngradeScope::kChosen); r != 0) EndWith(run, r);
    CompareInstalledLevels(run);

    // 29. SNA support puts its folder on the path.
    if ((s.InstallMask & run.components[kRowSna].bit) && run.environment.size() < kEnvironmentRowsMax)
      run.environment.push_back({"PATH", "SNA\\SYSTEM", 1, 1, 0, 0});

    // 30. The copy.
    AddTrailingBackslash(s.InstallDirectory);
    if (run.EditionSelected(kGatewaySingleUser)) AddCopyBillboards(run);
    run.RunResult = CopyPayload(run);

    std::string installWithoutBackslash = s.InstallDirectory;
    RemoveTrailingBackslash(installWithoutBackslash);
    if (run.RunResult == 0) {
      // 31. The short form of the install directory.
      char shortPath[260] = "";
      DWORD n = GetShortPathNameA(installWithoutBackslash.c_str(), shortPath, sizeof shortPath);
      if (n == 0 || n >= sizeof shortPath) {
        // The file lists, counts and registry all follow the short form: without it the run
        // ends here, before anything is registered, so that a later run can still install.
        DWORD e = n == 0 ? GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER);
        if (e == 0) e = ERROR_INVALID_FUNCTION;
        LogMessageArgs(run, 0x40000200, {installWithoutBackslash.c_str(), SystemErrorText(e).c_str()});
        EndWith(run, static_cast<int32_t>(e));
      } else {
        installWithoutBackslash = shortPath;
        s.InstallDirectory = shortPath;
      }
      AddTrailingBackslash(s.InstallDirectory);

      // 32. Function folder, substitutions and system files.
      if (run.EditionSelected(kServer) || run.EditionSelected(kSingleUser))
        RequireToolkit(run, FCreateDir((s.InstallDirectory + "FUNCTION\\UNFENCED").c_str(), 0));
      if (int r = ApplyFileSubstitutions(run); r != 0) EndWith(run, r);
      // The shared system files while RunResult is 0; none of their failures fails the run.
      if (run.RunResult == 0) InstallSystemFiles(run);
    }

    // 33. Interactive: the wait dialog.
    void* cursor = nullptr;
    if (!s.Silent) {
      RunDialog(run, 2900, "FModelessDlgProc", 16);
      cursor = ShowWaitCursor(run);
    }

    // 34. File lists, books and program items.
    if (run.RunResult == 0) {
      // The increments follow what this run installs; the registry tree records them later.
      ComputeRefCountIncrements(run);
      // The lists are what the counts and a later removal rely on: a list that cannot be
      // written whole ends the run before anything is registered.
      if (int r = WriteInstalledFileLists(run); r != 0) EndWith(run, r);
      MakeProgramGroups(run, installWithoutBackslash);
    }

    // 35. Interactive: the wait dialog again.
    if (!s.Silent) {
      RestoreCursor(run, cursor);
      PopDialogs(run, 1);
      RunDialog(run, 2900, "FModelessDlgProc", 16);
    }

    // 36. The environment and the configuration file.
    if (run.RunResult == 0) {
      bool environmentSet = false;
      if (!s.Windows95) {
        char instance[260] = "";
        DWORD n = GetEnvironmentVariableA("QX7INSTANCE", instance, sizeof instance);
        if (n >= sizeof instance) instance[0] = '\0';
        RemoveOldEnvironment(run);
        run.RunResult = WriteEnvironment(run, instance);
        environmentSet = run.RunResult == 0;
      } else {
        run.RunResult = EditBootFiles(run, installWithoutBackslash);
        environmentSet = run.RunResult == 0;
      }
      if (run.RunResult == 0) {
        if (environmentSet) LogMessage(run, 0x4000004A);
        s.EngineEditionAdded = 0;
        if (int r = ReplaceSystemConfiguration(run); r != 0) EndWith(run, r);
      }
    }

    // 37-38. The default instance and the performance counters.
    if (s.NoProductInstalled && run.RunResult == 0) CreateInstance(run);
    if ((run.EditionSelected(kServer) || run.EditionSelected(kSingleUser)) && !s.Windows95) {
      // The counters' account could not be given back: the process ends with the key's code.
      if (int32_t c = ReregisterCounters(run); c != 0) return c;
    }

    // 39.
    run.RunResult = 0;

    // 40. The security service of a first installation on Windows NT.
    // Also over an installed product whose service is missing: the product tree and the
    // services live in two hives, and a first run cut short between their commits left the
    // product without its service; this run puts it back.
    if (!s.Windows95 && (s.NoProductInstalled || !SecurityServiceRegistered())) {
      s.MessageText.clear();
      s.AboutText = LoadDialogStringOr(run, kSecurityServiceDisplayNameId, kSecurityServiceDisplayName);
      std::string errorLine;
      if (RegisterSecurityService(s.AboutText, s.InstallDirectory, errorLine) != 0) {
        s.MessageText = errorLine;
        if (!s.Silent) DoMsgBox(s.MessageText.c_str(), s.ErrorCaption.c_str(), s.ErrorStyle);
        WriteLogLine(run, s.MessageText);
      } else {
        LogMessage(run, 0x40000044);
      }
    }

    // 41. Existing instances follow a changed configuration or a new engine edition.
    if (!s.NoProductInstalled && (s.ConfigurationReplaced || s.EngineEditionAdded)) MigrateInstance(run);

    // 42. Registration.
    RegisterShellEntries(run);
    // A product tree that cannot be written leaves the product unregistered: the run fails.
    if (int r = WriteProductRegistry(run); r == 0) {
      LogMessage(run, 0x4000004C);
    } else {
      EndWith(run, r);
    }

    // 43. The response file's configuration parameters go to the installed product.
    if (s.Silent) ApplyConfigParameters(run);

    // 44. The web component's own setup; no completion file outlives the run.
    if (run.EditionSelected(kWebConnection)) RunWebSetup(run);
    if (!s.Silent) PopDialogs(run, 1);
    // A silent run without -e never shows the frame, so it does not bring it forward either.
    if (HwndFrame() && (!s.Silent || s.ShowFrameWhenSilent)) SetForegroundWindow(HwndFrame());
    DeleteFileA(WebCompletionFile(run).c_str());

    // 45. The restart decision, then the registry library is released.
    DecideRestart(run);
    ReleaseRegistryFunctions(run);
  } catch (const GoToEnding&) {
  }

  // 46-48. The ending.
  char windows[260] = "";
  GetWindowsDirectoryA(windows, sizeof windows);
  if (run.RunResult == 0) run.RunResult = CommitRegistry(run);
  if (run.RunResult != 0) {
    WriteStatusFile(run, windows, true);
    // The step that failed has told why; no toolkit call failed here, so the fatal exit
    // only ends the run.
    run.fatalCauseLogged = true;
    FatalExit(run, kReasonToolkitFailed);
  }
  WriteStatusFile(run, windows, false);
  if (s.DialogLibrary) FreeLibrary(static_cast<HMODULE>(s.DialogLibrary));
  s.DialogLibrary = nullptr;
  RequireToolkit(run, FCloseLogFile());
  ShutDown(run);
  return run.RunResult;
}

}  // namespace qx7::setup
