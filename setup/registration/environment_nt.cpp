/*
 * Takes an earlier installation's variables out of the Windows NT system environment and writes
 * this run's variables in, both driven row by row by the table SetupRun::environment. A row either
 * owns its whole variable (setWhole) or contributes one entry to a ";"-separated list that it
 * shares with other programs. Both functions build a row's text with RowEntry, so removal finds
 * what writing added as long as the directory is the same. They differ in the source of that
 * directory: removal reads it from the registry, writing takes it from InstallState. Failures pass
 * through Report, which feeds both the dialog and the log.
 */
#include "setup/registration/environment_nt.h"

#include <cstring>
#include <vector>

#include "setup/base/install_log.h"
#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "setup/registration/product_registry.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

// Positions in SetupRun::environment, used as plain indexes below: reordering the table without
// changing these two would attach their special handling to other variables.
constexpr size_t kBookshelfRow = 6;
constexpr size_t kProductPathRow = 4;
constexpr char kKeyClass[] = "REG_SZ";

// The dialog (unless silent) and the log line of one failed registry call.
void Report(SetupRun& run, const std::string& valueName, const char* operation, const std::string& logName,
            LONG code, bool goOn) {
  // valueName goes to the dialog and logName to the log line; they differ when the key itself
  // fails to open, where no value is involved and valueName is a blank.
  ReportRegistryFailure(run, "HKEY_LOCAL_MACHINE", "Environment", valueName, operation, static_cast<int32_t>(code),
                        goOn);
  std::string text;
  std::string codeText = std::to_string(static_cast<int32_t>(code));
  if (FetchMessageArgs(run, text, kEnvironmentFailureMessage, {operation, logName.c_str(), codeText.c_str()})
          .produced)
    WriteLogLine(run, text);
}

// A value's text read whole: the bytes up to the first zero, at most the size read.
struct ReadValue {
  LONG status = ERROR_SUCCESS;
  DWORD type = REG_NONE;
  std::string text;
};

LONG QueryTypeAndSize(HKEY key, const std::string& name, DWORD* type, DWORD* size) {
  return RegQueryValueExA(key, name.c_str(), nullptr, type, nullptr, size);
}

// Reads a value whose size is known, through a buffer of twice that size and 2 bytes.
ReadValue ReadText(HKEY key, const std::string& name, DWORD size) {
  ReadValue r;
  // The buffer is zero-filled and larger than the reported size (7 bytes give 16), so a value that
  // grew a little since the size query still fits. Registry text need not end in a zero, hence
  // strnlen bounded by the count read.
  std::vector<char> buffer(2 * static_cast<size_t>(size) + 2, '\0');
  DWORD got = static_cast<DWORD>(buffer.size());
  r.status = RegQueryValueExA(key, name.c_str(), nullptr, &r.type, reinterpret_cast<BYTE*>(buffer.data()), &got);
  if (r.status == ERROR_SUCCESS) r.text.assign(buffer.data(), strnlen(buffer.data(), got));
  return r;
}

LONG SetTextValue(HKEY key, const std::string& name, DWORD type, const std::string& text) {
  // The size passed to the registry includes the closing zero: "A;B" is stored as 4 bytes.
  return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

// The text a row stands for under prefix (a directory ending with a backslash).
std::string RowEntry(const EnvironmentSetting& row, const std::string& prefix) {
  if (!row.underInstallDir) return row.value;
  if (row.value.empty()) {
    std::string bare = prefix;
    RemoveTrailingBackslash(bare);
    return bare;
  }
  return prefix + row.value;
}

}  // namespace

int RemoveOldEnvironment(SetupRun& run) {
  HKEY key = nullptr;
  LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) {
    Report(run, " ", "OPEN", "Environment", status, false);
    return static_cast<int>(status);
  }
  // The earlier installation's directory, from its QX7PATH.
  const std::string& pathName = run.environment[kProductPathRow].name;
  DWORD type = 0, size = 0;
  status = QueryTypeAndSize(key, pathName, &type, &size);
  // A system without the product ends here with ERROR_FILE_NOT_FOUND, with no dialog or log line.
  // Without the old directory, no list entry could be recognised as the product's.
  if (status != ERROR_SUCCESS) {
    RegCloseKey(key);
    return static_cast<int>(status);
  }
  ReadValue old = ReadText(key, pathName, size);
  status = old.status;
  if (status != ERROR_SUCCESS) {
    RegCloseKey(key);
    return static_cast<int>(status);
  }
  // Copied out before the loop, because the loop may delete the very value it came from. The
  // stored directory may lack the closing backslash that RowEntry counts on.
  std::string prefix = old.text;
  AddTrailingBackslash(prefix);

  bool stop = false;
  for (const EnvironmentSetting& row : run.environment) {
    if (row.setWhole) {
      // A variable that is already gone is as good as deleted, so ERROR_FILE_NOT_FOUND is not
      // reported.
      status = RegDeleteValueA(key, row.name.c_str());
      if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
        Report(run, row.name, "DELETE SUBKEY", row.name, status, true);
      continue;
    }
    DWORD valueType = 0, valueSize = 0;
    status = QueryTypeAndSize(key, row.name, &valueType, &valueSize);
    if (status != ERROR_SUCCESS) continue;  // the variable is not set
    ReadValue value = ReadText(key, row.name, valueSize);
    status = value.status;
    if (status != ERROR_SUCCESS) {
      Report(run, row.name, "QUERY VALUE", row.name, status, true);
      break;
    }
    // No result means the list does not hold the entry and nothing is written. An empty result
    // means it was the only entry, and the variable is deleted instead of being left empty.
    std::optional<std::string> cut = RemoveListEntry(value.text, RowEntry(row, prefix));
    if (!cut) continue;
    if (cut->empty()) {
      status = RegDeleteValueA(key, row.name.c_str());
      if (status != ERROR_SUCCESS) Report(run, row.name, "DELETE SUBKEY", row.name, status, true);
    } else {
      // Written back with the type just read: a REG_EXPAND_SZ Path turned into REG_SZ would no
      // longer have its %SystemRoot% expanded.
      status = SetTextValue(key, row.name, value.type, *cut);
      if (status != ERROR_SUCCESS) {
        Report(run, row.name, "SET VALUE", row.name, status, true);
        stop = true;
      }
    }
    if (stop) break;
  }
  RegCloseKey(key);
  // Can be ERROR_FILE_NOT_FOUND merely because the last row's variable was not set.
  return static_cast<int>(status);
}

int WriteEnvironment(SetupRun& run, const std::string& instance) {
  const InstallState& s = run.state;
  HKEY key = nullptr;
  DWORD disposition = 0;
  LONG status = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, 0, const_cast<char*>(kKeyClass),
                                REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, &disposition);
  if (status != ERROR_SUCCESS) {
    Report(run, " ", "OPEN", "Environment", status, false);
    return static_cast<int>(status);
  }
  bool stop = false;
  // stop is tested only between rows, so a row whose registry write failed still reaches
  // SetEnvironmentVariableA before the loop ends.
  for (size_t r = 0; r < run.environment.size() && !stop; ++r) {
    const EnvironmentSetting& row = run.environment[r];
    std::string text;
    // Books left on the medium are not under the install directory, so BOOKSHELF then points at
    // the medium instead.
    if (row.underInstallDir && r == kBookshelfRow && s.DocsFromMedium)
      text = s.CdBookDirectory;
    else
      text = RowEntry(row, s.InstallDirectory);
    if (row.name == "QX7INSTANCE" && !instance.empty()) text = instance;

    DWORD type = static_cast<DWORD>(row.valueType);
    std::string data = text;
    // Several rows may extend the same variable; each reads the value again and so builds on what
    // the row before it wrote. When the variable does not exist yet, the entry alone becomes its
    // value, with the row's own type.
    if (!row.setWhole) {
      DWORD oldType = 0, oldSize = 0;
      status = QueryTypeAndSize(key, row.name, &oldType, &oldSize);
      if (status == ERROR_SUCCESS) {
        ReadValue old = ReadText(key, row.name, oldSize);
        status = old.status;
        if (status != ERROR_SUCCESS) {
          Report(run, row.name, "QUERY VALUE", row.name, status, true);
          break;
        }
        // Already there: the value and the process environment stay as they are.
        if (ListHoldsEntry(old.text, text)) continue;
        data = AddListEntry(old.text, text, row.prepend != 0);
        type = old.type;
      } else if (status != ERROR_FILE_NOT_FOUND) {
        Report(run, row.name, "QUERY VALUE", row.name, status, true);
        continue;
      }
    }
    status = SetTextValue(key, row.name, type, data);
    if (status != ERROR_SUCCESS) {
      stop = true;
      Report(run, row.name, "SET VALUE", row.name, status, true);
    }
    // The setup's own process gets the variable whether or not the registry took it.
    if (!SetEnvironmentVariableA(row.name.c_str(), data.c_str())) {
      stop = true;
      std::string code = std::to_string(GetLastError());
      ReportMessage(run, kProcessEnvironmentMessage, row.name.c_str(), code.c_str(), true);
    }
  }
  RegCloseKey(key);
  return static_cast<int>(status);
}

}  // namespace qx7::setup
