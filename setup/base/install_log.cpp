#include "setup/base/install_log.h"
#include "setup/base/result_codes.h"

#include "setup/base/messages.h"
#include "setup/base/set_line.h"
#include "setup/base/toolkit_calls.h"
#include "toolkit/detection.h"
#include "toolkit/log.h"
#include "win32/crt.h"
#include "setup/base/path_helpers.h"

namespace qx7::setup {

namespace {

bool LogPlaceFromOption(const InstallState& s) { return s.LogOptionValid && !s.LogPathOption.empty(); }

}  // namespace

void OfferLogDrive(SetupRun& run, char letter) {
  InstallState& s = run.state;
  if (run.logDirectoryChosen || LogPlaceFromOption(s)) return;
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
    s.LogDirectory[0] = windows[0];
    RequireToolkit(run, FCreateDir(s.LogDirectory.c_str(), 0));
  }
  if (LogPlaceFromOption(s) && !s.LogPathIsDirectory) {
    run.logFileName = s.LogPathOption;
  } else {
    run.logFileName = s.LogDirectory + "\\QX7.LOG";
  }
  RequireToolkit(run, FOpenLogFile(run.logFileName.c_str(), 1));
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
  if (!line.empty()) run.lastLogLine = line;
}

int WriteStatusFile(SetupRun& run, const std::string& directory, bool failed) {
  InstallState& s = run.state;
  CrtFile* in = CrtFOpen((s.SourceDirectory + "\\template.mif").c_str(), "r");
  if (!in) return kFileOpenFailed;
  CrtFile* out = CrtFOpen((directory + "\\qx7.mif").c_str(), "w");
  if (!out) {
    CrtFClose(in);
    return kFileOpenFailed;
  }
  std::string status = failed ? "FAILED" : "SUCCESS";
  std::string description;
  // The description names the log only when one was written.
  std::string fetched;
  int code = !failed         ? FetchMessageOnly(run, fetched, 0x40000074)
             : run.logOpened ? FetchMessageOnly(run, fetched, 0x40000112, run.logFileName.c_str())
                             : FetchMessageOnly(run, fetched, 0x40000205);
  // No fallback here: without the library's text the description stays empty.
  if (code == 0 && fetched.size() >= 2) description = fetched.substr(0, fetched.size() - 2);
  if (code == 0) s.MessageText = fetched;
  const std::string* replacements[] = {&status, &description};
  size_t used = 0;
  char buffer[256];
  while (CrtFGets(buffer, sizeof buffer, in)) {
    std::string line = buffer, parsed = line, name, value;
    if (used < 2 && ParseSetLine(parsed, name, value) && UpperAscii(name) == "VALUE") {
      std::string replaced = "       VALUE = \"" + *replacements[used++] + "\"\n";
      CrtFPuts(replaced.c_str(), out);
    } else {
      CrtFPuts(line.c_str(), out);
    }
  }
  CrtFClose(in);
  CrtFClose(out);
  if (!run.outcomeRecorded) {
    run.outcomeRecorded = true;
    run.outcomeFailed = failed;
    run.outcomeReason = failed ? run.lastLogLine : description;
  }
  LogMessage(run, 0x4000008B, status.c_str(), description.c_str());
  return 0;
}

}  // namespace qx7::setup
