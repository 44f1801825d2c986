/*
 * Chooses and opens the install log, writes to it, and records the run's outcome in the status
 * file. OfferLogDrive is called for drives first and OpenInstallLog afterwards, which settles the
 * place and sets logOpened. WriteLogLine and TellFailure leave lastLogLine and failureReason in
 * SetupRun, and WriteStatusFile draws on them for the reason of a failed run.
 */
#include "setup/base/install_log.h"
#include "setup/base/result_codes.h"

#include "setup/base/crt_file.h"
#include "setup/base/messages.h"
#include "setup/base/set_line.h"
#include "setup/base/toolkit_calls.h"
#include "toolkit/detection.h"
#include "toolkit/log.h"
#include "win32/crt.h"
#include "win32/win32.h"
#include "setup/base/path_helpers.h"

namespace qx7::setup {

namespace {

bool LogPlaceFromOption(const InstallState& s) { return s.LogOptionValid && !s.LogPathOption.empty(); }

}  // namespace

void OfferLogDrive(SetupRun& run, char letter) {
  InstallState& s = run.state;
  if (run.logDirectoryChosen || LogPlaceFromOption(s)) return;
  // Only the drive letter changes: "C:\QX7LOG" offered 'D' becomes "D:\QX7LOG". A refused letter
  // stays in place until the next offer or OpenInstallLog replaces it; the first accepted drive
  // ends the search.
  s.LogDirectory[0] = letter;
  if (FDirExists(s.LogDirectory.c_str()) && FIsDirWritable(s.LogDirectory.c_str())) run.logDirectoryChosen = true;
}

void OpenInstallLog(SetupRun& run) {
  InstallState& s = run.state;
  if (LogPlaceFromOption(s)) {
    run.logDirectoryChosen = true;
    if (s.LogPathIsDirectory) s.LogDirectory = s.LogPathOption;
  }
  if (!run.logDirectoryChosen) {
    std::string windows = FullWindowsDirectory(run);
    // No drive was accepted, so the directory goes on the Windows drive: "D:\WINNT" gives
    // "D:\QX7LOG".
    s.LogDirectory[0] = windows[0];
    RequireToolkit(run, FCreateDir(s.LogDirectory.c_str(), 0));
  }
  if (LogPlaceFromOption(s) && !s.LogPathIsDirectory) {
    run.logFileName = s.LogPathOption;
  } else {
    run.logFileName = s.LogDirectory + "\\QX7.LOG";
  }
  RequireToolkit(run, FOpenLogFile(run.logFileName.c_str(), 1));
  // Set only after the open succeeded. If it fails, TellFailure keeps its lines in failureReason
  // alone and the status file's description names no log.
  run.logOpened = true;
  if (!s.LogOptionValid) {
    WriteLogLine(run, run.kept.logOption);
    LogMessage(run, 0xC0000069, run.logFileName.c_str());
  }
  if (!s.ResponseFileValid) {
    WriteLogLine(run, run.kept.responseFile);
    LogMessage(run, 0xC000006A);
  }
  if (!run.kept.unknownOption.empty()) WriteLogLine(run, run.kept.unknownOption);
  for (const auto& note : run.truncationNotes) WriteLogLine(run, note);
}

void WriteLogLine(SetupRun& run, const std::string& text) {
  RequireToolkit(run, FWriteToLogFile(text.c_str(), 1));
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A blank line leaves lastLogLine as it was, so it still holds the last line with text.
  if (!line.empty()) run.lastLogLine = line;
}

void TellFailure(SetupRun& run, std::initializer_list<std::string> lines) {
  for (const auto& text : lines) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Lines are joined by one blank without their line ends, so "A\r\n" and "B" give "A B". Later
    // calls append to the same text.
    if (!line.empty()) run.failureReason += (run.failureReason.empty() ? "" : " ") + line;
  }
  if (!run.logOpened) return;
  for (const auto& text : lines)
    if (!text.empty()) WriteLogLine(run, text);
}

void TellFailureMessage(SetupRun& run, uint32_t number, std::initializer_list<const char*> args) {
  std::string text;
  if (FetchMessageArgs(run, text, number, args).produced) TellFailure(run, {text});
}

int CommitRegistry(SetupRun& run) {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    // RegFlushKey returns its error code directly; GetLastError plays no part. The first root that
    // fails ends the loop, so HKEY_CURRENT_USER is not tried after HKEY_LOCAL_MACHINE failed.
    LONG e = RegFlushKey(root);
    if (e == ERROR_SUCCESS) continue;
    std::string code = std::to_string(e);
    LogMessageArgs(run, kRegistryFailureMessage,
                   {"FLUSH", root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER", code.c_str()});
    return static_cast<int>(e);
  }
  return 0;
}

int WriteStatusFile(SetupRun& run, const std::string& directory, bool failed) {
  InstallState& s = run.state;
  std::string status = failed ? "FAILED" : "SUCCESS";
  // The description names the log only when one was written.
  std::string fetched, description;
  int code = !failed         ? FetchMessageOnly(run, fetched, 0x40000074)
             : run.logOpened ? FetchMessageOnly(run, fetched, 0x40000112, run.logFileName.c_str())
                             : FetchMessageOnly(run, fetched, 0x40000205);
  // No fallback here: without the library's text the description stays empty.
  if (code == 0 && fetched.size() >= 2) description = fetched.substr(0, fetched.size() - 2);
  if (code == 0) s.MessageText = fetched;
  // The first call fixes the outcome the host reports; a later call can rewrite the file but not
  // these fields. They are set before any file work, so they hold even when the status file cannot
  // be written. A failed run gives failureReason, or the last log line when that is empty.
  if (!run.outcomeRecorded) {
    run.outcomeRecorded = true;
    run.outcomeFailed = failed;
    run.outcomeReason = !failed ? description : run.failureReason.empty() ? run.lastLogLine : run.failureReason;
  }
  // Without the Windows directory there is no place for the status file (never the root of
  // the current drive).
  if (directory.empty()) return kFileOpenFailed;
  const std::string target = directory + "\\qx7.mif";
  const std::string temp = directory + "\\qx7mif.tmp";
  // A status file that cannot be written for this run must not leave an older run's
  // outcome standing; one that is written goes in whole, through a complete copy.
  CrtFilePtr in(CrtFOpen((s.SourceDirectory + "\\template.mif").c_str(), "r"));
  // Opened only when the template is open, so a missing template creates no temporary file.
  CrtFilePtr out(in ? CrtFOpen(temp.c_str(), "w") : nullptr);
  if (!in || !out) {
    DeleteFileA(target.c_str());
    return kFileOpenFailed;
  }
  const std::string* replacements[] = {&status, &description};
  size_t used = 0;
  bool complete = true;
  char buffer[256];
  while (CrtFGets(buffer, sizeof buffer, in.get())) {
    std::string line = buffer, parsed = line, name, value;
    // Only the first two VALUE lines are replaced, the first by the status and the second by the
    // description; later ones are copied unchanged. Parsing works on a copy so that line can be
    // written out as it was read.
    if (used < 2 && ParseSetLine(parsed, name, value) && UpperAscii(name) == "VALUE") {
      std::string replaced = "       VALUE = \"" + *replacements[used++] + "\"\n";
      if (CrtFPuts(replaced.c_str(), out.get()) < 0) complete = false;
    } else if (CrtFPuts(line.c_str(), out.get()) < 0) {
      complete = false;
    }
  }
  if (!CrtFEof(in.get())) complete = false;  // a read that failed before the end
  in.reset();
  // Buffered output may reach the disk only at the close, so a full disk can show up first here.
  // The file must also be closed before it can be renamed.
  if (!CloseCrtFile(out)) complete = false;
  if (!complete) {
    DeleteFileA(temp.c_str());
    DeleteFileA(target.c_str());
    return kFileOpenFailed;
  }
  // MoveFileA fails when the target exists, so the old file goes first. If the move then fails, no
  // status file is left rather than an outdated one.
  DeleteFileA(target.c_str());
  if (!MoveFileA(temp.c_str(), target.c_str())) {
    DeleteFileA(temp.c_str());
    return kFileOpenFailed;
  }
  LogMessage(run, 0x4000008B, status.c_str(), description.c_str());
  return 0;
}

}  // namespace qx7::setup
