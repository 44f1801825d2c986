#include "setup/files/boot_files.h"

#include <string>
#include <utility>
#include <vector>

#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "setup/base/set_line.h"
#include "win32/crt.h"
#include "win32/files.h"
#include "win32/registry.h"
#include "win32/system.h"

namespace qx7::setup {

namespace {

constexpr int kPiece = 256;  // the file reader's pieces: at most 255 characters and the zero
constexpr const char* kSetupKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";

constexpr uint32_t kVariableNotSetMessage = 0x40000038;  // a variable not set in the process
constexpr uint32_t kBootDirMessage = 0x40000018;         // the boot directory cannot be read

std::string Upper(std::string s) { return UpperAscii(std::move(s)); }

// The code of a failed file call: its system error, or kFileOpenFailed when it left none.
int32_t FileError() {
  DWORD e = GetLastError();
  return e != 0 ? static_cast<int32_t>(e) : kFileOpenFailed;
}

// Reads a text file as whole lines without their line feeds. kFileOpenFailed when it
// cannot be opened (missing, when given, tells whether it is not there at all); a read that
// fails before the end is the call's error, so a file is never taken for shorter than it is.
int32_t ReadLines(const std::string& path, std::vector<std::string>& lines, bool* missing = nullptr) {
  CrtFile* file = CrtFOpen(path.c_str(), "r");
  if (!file) {
    DWORD e = GetLastError();
    if (missing) *missing = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    return kFileOpenFailed;
  }
  lines.clear();
  std::string line;
  bool open = false;  // a line has begun and not yet ended
  char piece[kPiece];
  while (CrtFGets(piece, kPiece, file)) {
    line += piece;
    open = true;
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      lines.push_back(line);
      line.clear();
      open = false;
    }
  }
  bool complete = CrtFEof(file) != 0;
  int32_t error = complete ? 0 : FileError();
  CrtFClose(file);
  if (!complete) return error;
  if (open) lines.push_back(line);
  return 0;
}

// Writes lines, each with its line feed, to a new file; on any failure the partial file is
// deleted again.
int32_t WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  CrtFile* file = CrtFOpen(path.c_str(), "w");
  if (!file) return kFileOpenFailed;
  int32_t error = 0;
  for (const std::string& line : lines) {
    if (CrtFPuts(line.c_str(), file) < 0 || CrtFPuts("\n", file) < 0) {
      error = FileError();
      break;
    }
  }
  if (CrtFClose(file) != 0 && error == 0) error = FileError();
  if (error != 0) DeleteFileA(path.c_str());
  return error;
}

// Puts the finished file written under temporary in place of target.
int32_t ReplaceWith(const std::string& temporary, const std::string& target) {
  if (MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  DWORD e = GetLastError();
  if (e != ERROR_CALL_NOT_IMPLEMENTED) return static_cast<int32_t>(e);
  // Windows 95: the backup taken before the first change covers the moment between the two.
  if (!DeleteFileA(target.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return FileError();
  if (!MoveFileA(temporary.c_str(), target.c_str())) return FileError();
  return 0;
}

int32_t Rewrite(const std::string& temporary, const std::string& target, const std::vector<std::string>& lines) {
  if (int32_t e = WriteLines(temporary, lines); e != 0) return e;
  return ReplaceWith(temporary, target);
}

// The process's value of a variable, whole; empty when it is not set.
std::string ProcessVariable(const std::string& name) {
  char small[1] = "";
  DWORD needed = GetEnvironmentVariableA(name.c_str(), small, sizeof small);
  if (needed == 0) return "";
  std::string value(needed, '\0');
  DWORD n = GetEnvironmentVariableA(name.c_str(), value.data(), needed);
  if (n == 0 || n >= needed) return "";
  value.resize(n);
  return value;
}

// 0, or the system error code of a failed SetEnvironmentVariableA.
int32_t SetProcessVariable(const std::string& name, const std::string& value) {
  if (SetEnvironmentVariableA(name.c_str(), value.c_str())) return 0;
  DWORD e = GetLastError();
  return e != 0 ? static_cast<int32_t>(e) : -1;
}

// The text a whole-value row gives: under the install directory, or the value itself.
std::string WholeText(const EnvironmentSetting& row, const std::string& installDirectory) {
  if (!row.underInstallDir) return row.value;
  return row.value.empty() ? installDirectory : installDirectory + "\\" + row.value;
}

bool Books(const SetupRun& run, size_t row) { return row == kBookshelfRow && run.state.DocsFromMedium; }

}  // namespace

void RemoveListEntry(std::string& value, const std::string& entry) {
  size_t at = value.find(entry);
  if (at == std::string::npos) return;
  size_t semicolon = value.find(';', at);
  std::string rest = semicolon == std::string::npos ? std::string() : value.substr(semicolon + 1);
  value = value.substr(0, at) + rest;
  while (!value.empty() && value.back() == ';') value.pop_back();
}

int32_t LocateBootFiles(SetupRun& run, BootFileNames& names) {
  HKEY key = nullptr;
  LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSetupKey, 0, KEY_QUERY_VALUE, &key);
  if (e != ERROR_SUCCESS) {
    LogMessageArgs(run, kBootDirMessage, {"OPEN", "CurrentVersion\\Setup", std::to_string(e).c_str()});
    return e;
  }
  DWORD type = 0, size = 0;
  e = RegQueryValueExA(key, "BootDir", nullptr, &type, nullptr, &size);
  std::string boot;
  if (e == ERROR_SUCCESS) {
    std::vector<char> buffer(size * 2 + 2, '\0');
    DWORD length = static_cast<DWORD>(buffer.size());
    e = RegQueryValueExA(key, "BootDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &length);
    if (e == ERROR_SUCCESS) boot = buffer.data();
    // An empty boot directory names no file: it counts as a missing value.
    if (e == ERROR_SUCCESS && boot.empty()) e = ERROR_FILE_NOT_FOUND;
  }
  RegCloseKey(key);
  if (e != ERROR_SUCCESS) {
    LogMessageArgs(run, kBootDirMessage, {"QUERY VALUE", "CurrentVersion\\Setup", std::to_string(e).c_str()});
    return e;
  }
  if (boot.back() != '\\') boot += '\\';

  BootFileNames found{boot + "autoexec.bat", boot + "autoexec.tmp", boot + "config.sys", boot + "config.tmp", boot};
  // The backups come before any change. A boot file that is there but cannot be backed up
  // is not edited: on Windows 95 its backup is what covers the rewrite.
  for (const auto& [file, backup] : {std::pair{found.autoexec, boot + "autoexec.qx7"},
                                     std::pair{found.configSys, boot + "config.qx7"}}) {
    if (CopyFileA(file.c_str(), backup.c_str(), FALSE)) continue;
    DWORD copyError = GetLastError();
    if (copyError != ERROR_FILE_NOT_FOUND && copyError != ERROR_PATH_NOT_FOUND) return static_cast<int32_t>(copyError);
  }
  names = found;
  return 0;
}

int32_t ReadOldProductPath(std::string& oldDirectory, const std::string& autoexec) {
  std::vector<std::string> lines;
  if (int32_t e = ReadLines(autoexec, lines); e != 0) return e;
  for (std::string line : lines) {
    std::string name, value;
    if (ParseWholeSetLine(line, name, value) && Upper(name) == "QX7PATH" && !value.empty()) {
      oldDirectory = value;
      return 0;
    }
  }
  return kEntryMissing;
}

int32_t RemoveOldSettings(const std::vector<EnvironmentSetting>& table, const std::string& oldDirectory,
                          const BootFileNames& names) {
  std::vector<std::string> lines, out;
  if (int32_t e = ReadLines(names.autoexec, lines); e != 0) return e;
  const std::string oldUpper = Upper(oldDirectory);
  for (const std::string& original : lines) {
    std::string line = original, name, value;
    if (!ParseWholeSetLine(line, name, value)) {
      out.push_back(original);
      continue;
    }
    const std::string nameUpper = Upper(name);
    bool matched = false, dropped = false;
    for (const EnvironmentSetting& row : table) {
      if (Upper(row.name) != nameUpper) continue;
      matched = true;
      value = Upper(value);
      std::string oldText = row.underInstallDir
                                ? (row.value.empty() ? oldUpper : oldUpper + "\\" + Upper(row.value))
                                : Upper(row.value);
      if (oldText.empty() || value.find(oldText) == std::string::npos) continue;
      if (row.setWhole) {
        dropped = true;
        break;
      }
      RemoveListEntry(value, oldText);
    }
    if (!matched) {
      out.push_back(original);
    } else if (!dropped && value != "%" + nameUpper + "%") {
      out.push_back("SET " + nameUpper + "=" + value);
    }
  }
  return Rewrite(names.autoexecTmp, names.autoexec, out);
}

int32_t AppendWholeSettings(SetupRun& run, const std::string& installDirectory, const BootFileNames& names) {
  std::vector<std::string> lines;
  if (int32_t e = ReadLines(names.autoexec, lines); e != 0) return e;
  std::vector<const EnvironmentSetting*> whole;
  for (const EnvironmentSetting& row : run.environment) {
    if (!row.setWhole) continue;
    lines.push_back("SET " + Upper(row.name) + "=" + WholeText(row, installDirectory));
    whole.push_back(&row);
  }
  if (int32_t e = Rewrite(names.autoexecTmp, names.autoexec, lines); e != 0) return e;
  for (const EnvironmentSetting* row : whole) {
    std::string name = Upper(row->name);
    if (int32_t e = SetProcessVariable(name, WholeText(*row, installDirectory)); e != 0)
      ReportMessage(run, kVariableNotSetMessage, name.c_str(), std::to_string(e).c_str(), true);
  }
  return 0;
}

int32_t MergeListSetting(SetupRun& run, size_t row, const std::string& installDirectory, const BootFileNames& names) {
  if (row >= run.environment.size()) return ERROR_INVALID_PARAMETER;
  const EnvironmentSetting& setting = run.environment[row];
  const std::string name = Upper(setting.name);
  std::string directory;
  if (Books(run, row))
    directory = Upper(run.state.CdBookDirectory);
  else if (setting.underInstallDir)
    directory = Upper(installDirectory) + "\\" + setting.value;
  else
    directory = setting.value;

  std::vector<std::string> lines;
  if (int32_t e = ReadLines(names.autoexec, lines); e != 0) return e;
  size_t last = lines.size();  // the last line that sets the variable; none yet
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i], lineName, value;
    if (!ParseWholeSetLine(line, lineName, value) || Upper(lineName) != name) continue;
    if (last == lines.size() && setting.prepend)
      lines[i] = "SET " + Upper(lineName) + "=" + directory + ";" + value;
    last = i;
  }
  if (last == lines.size())
    lines.push_back("SET " + name + "=" + directory);
  else if (!setting.prepend)
    lines[last] += ";" + directory;  // the line that wins at boot
  if (int32_t e = Rewrite(names.autoexecTmp, names.autoexec, lines); e != 0) return e;

  std::string current = ProcessVariable(name);
  std::string merged = setting.prepend ? directory + ";" + current : current + ";" + directory;
  if (int32_t e = SetProcessVariable(name, merged); e != 0) {
    LogMessage(run, kVariableNotSetMessage, name.c_str(), std::to_string(e).c_str());
    return e;
  }
  return 0;
}

int32_t CreateAutoexec(SetupRun& run, const std::string& installDirectory, const BootFileNames& names) {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, int32_t>> failed;  // variable, system error code
  for (size_t r = 0; r < run.environment.size(); ++r) {
    const EnvironmentSetting& row = run.environment[r];
    const std::string name = Upper(row.name);
    std::string text = Books(run, r) ? run.state.CdBookDirectory : WholeText(row, installDirectory);
    std::string current = ProcessVariable(name);
    std::string reference = "%" + name + "%";
    std::string processValue;
    if (row.setWhole) {
      lines.push_back("SET " + name + "=" + text);
      processValue = text;
    } else if (row.prepend) {
      lines.push_back("SET " + name + "=" + text + ";" + reference);
      processValue = text + ";" + current;
    } else {
      lines.push_back("SET " + name + "=" + reference + ";" + text);
      processValue = current + ";" + text;
    }
    // Set at once: a later row of the same variable builds on this value.
    if (int32_t e = SetProcessVariable(name, processValue); e != 0) failed.emplace_back(name, e);
  }
  // The new file goes in place only whole, and never over a file that is there after all
  // (one that could not be read).
  if (int32_t e = WriteLines(names.autoexecTmp, lines); e != 0) return e;
  if (!MoveFileA(names.autoexecTmp.c_str(), names.autoexec.c_str())) {
    int32_t e = FileError();
    DeleteFileA(names.autoexecTmp.c_str());
    return e;
  }
  int32_t result = 0;
  for (const auto& [name, e] : failed) {
    ReportMessage(run, kVariableNotSetMessage, name.c_str(), std::to_string(e).c_str(), true);
    result = e;
  }
  return result;
}

int32_t EditConfigSys(SetupRun& run, const BootFileNames& names) {
  std::vector<std::string> lines;
  bool missing = false;
  int32_t e = ReadLines(names.configSys, lines, &missing);
  if (e == kFileOpenFailed && missing) {
    // None yet: make an empty one, so that a CONFIG.SYS that can be neither read nor made
    // ends the edit here.
    CrtFile* created = CrtFOpen(names.configSys.c_str(), "a+");
    if (!created) return kFileOpenFailed;
    if (CrtFClose(created) != 0) return kFileOpenFailed;
    WriteLogLine(run, "New config file");
    lines.clear();
  } else if (e != 0) {
    return kFileOpenFailed;
  }
  const std::string shell =
      "SHELL=" + names.bootDirectory + "COMMAND.COM " + names.bootDirectory + " /P /E:32768";
  bool seen = false;
  for (std::string& line : lines) {
    std::string parsed = line, name, value;
    if (!ParseWholeSetLine(parsed, name, value) || Upper(name) != "SHELL") continue;
    seen = true;
    // A SHELL line without /E: has the smallest environment, too small for the product.
    std::string upper = Upper(value);
    size_t at = upper.find("/E:");
    unsigned long size = 0;
    if (at != std::string::npos) {
      for (size_t i = at + 3; i < upper.size() && upper[i] >= '0' && upper[i] <= '9'; ++i) {
        size = size * 10 + static_cast<unsigned long>(upper[i] - '0');
        if (size > 32768) break;
      }
    }
    if (size <= 32768) line = shell;
  }
  if (!seen) lines.push_back(shell);
  if (Rewrite(names.configTmp, names.configSys, lines) != 0) return kFileOpenFailed;
  return 0;
}

int32_t EditBootFiles(SetupRun& run, const std::string& installDirectory) {
  BootFileNames names;
  int32_t result = LocateBootFiles(run, names);
  if (result == 0) {
    std::string oldDirectory;
    result = ReadOldProductPath(oldDirectory, names.autoexec);
    if (result == kFileOpenFailed) {
      // No AUTOEXEC.BAT: a new one, and CONFIG.SYS stays as it is.
      result = CreateAutoexec(run, installDirectory, names);
      if (result == 0) return 0;
    } else {
      if (result == 0) result = RemoveOldSettings(run.environment, oldDirectory, names);
      else if (result == kEntryMissing) result = 0;
      if (result == 0) result = AppendWholeSettings(run, installDirectory, names);
      for (size_t r = 0; result == 0 && r < run.environment.size(); ++r)
        if (!run.environment[r].setWhole) result = MergeListSetting(run, r, installDirectory, names);
      if (result == 0) {
        if (EditConfigSys(run, names) != 0) ReportMessage(run, 0x4000005A, nullptr, nullptr, true);
        return 0;
      }
    }
  }
  ReportMessage(run, 0x40000023, nullptr, nullptr, true);
  return result;
}

}  // namespace qx7::setup
