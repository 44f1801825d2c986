#include "setup/registration/product_registry.h"

#include <cstdio>
#include <cstring>

#include "setup/base/install_log.h"
#include "setup/base/message_library.h"
#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "setup/base/dialog_runner.h"
#include "setup/base/small_dialogs.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr const char* kProductKey = "SOFTWARE\\ZOR\\QX7";
constexpr const char* kComponentsKey = "SOFTWARE\\ZOR\\QX7\\Components";
constexpr const char* kNoValue = " ";
constexpr char kKeyClass[] = "REG_SZ";
constexpr REGSAM kWriteAccess = KEY_QUERY_VALUE | KEY_SET_VALUE;
constexpr uint32_t kDateUnreadableMessage = 0x40000211;  // no date for an edition's values

// Reads a value through a fixed buffer of size bytes; whatever the value's type.
LONG QueryInto(HKEY key, const char* name, void* buffer, DWORD size) {
  DWORD type = 0;
  return RegQueryValueExA(key, name, nullptr, &type, static_cast<BYTE*>(buffer), &size);
}

LONG SetText(HKEY key, const char* name, const std::string& text) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>(text.size() + 1));
}

LONG SetDwordValue(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Both halves of a reported failure: the dialog, then the log line.
void Report(SetupRun& run, const std::string& key, const std::string& subkey, const std::string& value,
            const std::string& operation, LONG code, bool goOn, const std::string& logName) {
  ReportRegistryFailure(run, key, subkey, value, operation, static_cast<int32_t>(code), goOn);
  LogRegistryFailure(run, operation, logName, static_cast<int32_t>(code));
}

// Key creation for WriteProductRegistry. The operation word of a failed create is "CREATE"
// when the last successful creation of this operation made a new key, else "OPEN".
class KeyWriter {
 public:
  LONG Create(const std::string& path, HKEY* key) {
    DWORD disposition = 0;
    LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, const_cast<char*>(kKeyClass),
                             REG_OPTION_NON_VOLATILE, kWriteAccess, nullptr, key, &disposition);
    status_ = e;
    if (e == ERROR_SUCCESS) lastCreatedNew_ = disposition == REG_CREATED_NEW_KEY;
    return e;
  }
  LONG Set(LONG e) {
    if (e != ERROR_SUCCESS && firstFailure_ == ERROR_SUCCESS) firstFailure_ = e;
    return status_ = e;
  }
  const char* FailedCreateWord() const { return lastCreatedNew_ ? "CREATE" : "OPEN"; }
  LONG status() const { return status_; }
  // The first value that could not be written: the tree is written on past it, but the
  // product is then not registered as it must be.
  LONG firstFailure() const { return firstFailure_; }

 private:
  bool lastCreatedNew_ = false;
  LONG status_ = ERROR_SUCCESS;
  LONG firstFailure_ = ERROR_SUCCESS;
};

// The local date as "MM/DD/YY", or "" when the clock cannot be read: a SYSTEMTIME left
// with month 0 was never filled, and a date made of it would read "00/00/00".
std::string TodayText() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (now.wMonth == 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%02u", static_cast<unsigned>(now.wMonth) % 100,
                static_cast<unsigned>(now.wDay) % 100, static_cast<unsigned>(now.wYear) % 100);
  return text;
}

bool InEdition(const ProductRecord& edition, uint32_t bit) {
  return ((edition.baseMask | edition.optionalMask) & bit) != 0;
}

// The selected web connection's listing "SOFTWARE\ZOR\QX7\" + its name + "\Components" of
// the base components it counts, one empty value each, through one key. 0, or the code of
// the key that cannot be created.
int WriteWebListing(SetupRun& run, KeyWriter& w) {
  const ProductRecord& web = run.editions[kWebConnection];
  if (!web.selected) return 0;
  HKEY key = nullptr;
  if (LONG e = w.Create(std::string(kProductKey) + "\\" + web.name + "\\Components", &key); e != ERROR_SUCCESS) {
    Report(run, kProductKey, web.name, "Components", w.FailedCreateWord(), e, false, "Components");
    return static_cast<int>(e);
  }
  for (int r = 0; r < kRowDbnav; ++r) {
    const ComponentRecord& c = run.components[r];
    if (!(run.state.InstallMask & c.bit) || !InEdition(web, c.bit)) continue;
    if (LONG e = w.Set(SetText(key, c.description, "")); e != ERROR_SUCCESS)
      Report(run, kProductKey, "Components", c.description, "SET VALUE", e, true, "Components");
  }
  RegCloseKey(key);
  return 0;
}

}  // namespace

void LogRegistryFailure(SetupRun& run, const std::string& operation, const std::string& name, int32_t code) {
  std::string text;
  std::string codeText = std::to_string(code);
  if (FetchMessageArgs(run, text, kRegistryFailureMessage, {operation.c_str(), name.c_str(), codeText.c_str()})
          .produced)
    WriteLogLine(run, text);
}

void ReportRegistryFailure(SetupRun& run, const std::string& key, const std::string& subkey,
                           const std::string& value, const std::string& operation, int32_t code, bool goOn) {
  if (run.state.Silent) return;
  WriteSymbol(run, "KeyName", key);
  WriteSymbol(run, "SubkeyName", subkey);
  WriteSymbol(run, "ValueName", value);
  WriteSymbol(run, "LastOp", operation);
  WriteSymbol(run, "ReturnCode", std::to_string(code));
  WriteSymbol(run, "Continue", goOn ? "TRUE" : "FALSE");
  for (;;) {
    uint16_t e = EventCode(RunDialog(run, 1100, "FRegInfo0DlgProc", 15));
    if (e == kEventCancel || e == kEventContinue) break;
    if (e == kEventExit) ConfirmQuit(run);
  }
  PopDialogs(run, 1);
  for (const char* name : {"KeyName", "ValueName", "SubkeyName", "LastOp", "ReturnCode", "Continue"})
    DeleteSymbol(run, name);
}

int ReadInstalledProducts(SetupRun& run, int odbcRow, int docsRow) {
  InstallState& s = run.state;
  for (int r = 0; r < kComponentCount; ++r) {
    ComponentRecord& c = run.components[r];
    std::string path = std::string(kComponentsKey) + "\\" + c.description;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
    DWORD count = c.referenceCount;
    LONG e = QueryInto(key, "RefCount", &count, sizeof count);
    if (e != ERROR_SUCCESS) {
      Report(run, kComponentsKey, c.description, "RefCount", "QUERY VALUE", e, false, "RefCount");
      RegCloseKey(key);
      return static_cast<int>(e);
    }
    c.referenceCount = count;
    DWORD mark = 0;
    if (r == odbcRow) {
      if (QueryInto(key, "DriverManager", &mark, sizeof mark) == ERROR_SUCCESS) s.ODBCDriverManagerFound = 1;
    } else if (r == docsRow) {
      if (QueryInto(key, "CDROM", &mark, sizeof mark) == ERROR_SUCCESS) s.DocsFromMediumFound = 1;
    }
    RegCloseKey(key);
  }

  for (int row = 0; row < kEditionCount; ++row) {
    ProductRecord& edition = run.editions[row];
    HKEY key = nullptr;
    if (row == kWebConnection) {
      // Never found installed; its listing of counted components is all it leaves.
      std::string listing = std::string(kProductKey) + "\\" + edition.name + "\\Components";
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, listing.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
      edition.counted = 1;
      RegCloseKey(key);
      continue;
    }
    std::string path = std::string(kProductKey) + "\\" + edition.name + "\\CurrentVersion";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
    edition.installed = 1;
    s.NoProductInstalled = 0;
    struct Field {
      const char* name;
      uint32_t* target;
    };
    const Field fields[] = {{"Version", &edition.installedLevel.version},
                            {"Release", &edition.installedLevel.release},
                            {"Modification", &edition.installedLevel.modification}};
    LONG e = ERROR_SUCCESS;
    const char* failed = nullptr;
    for (const Field& f : fields) {
      DWORD value = *f.target;
      e = QueryInto(key, f.name, &value, sizeof value);
      if (e != ERROR_SUCCESS) {
        failed = f.name;
        break;
      }
      *f.target = value;
    }
    if (!failed) {
      char level[10] = "";  // up to nine characters and the terminating zero
      e = QueryInto(key, "Service Level", level, sizeof level);
      if (e == ERROR_SUCCESS)
        edition.installedServiceLevel.assign(level, strnlen(level, sizeof level - 1));
      else
        failed = "Service Level";
    }
    if (failed) {
      Report(run, kProductKey, edition.name, std::string("CurrentVersion\\") + failed, "QUERY VALUE", e, false,
             failed);
      RegCloseKey(key);
      return static_cast<int>(e);
    }
    RegCloseKey(key);
  }
  return 0;
}

int ReadInstalledPath(SetupRun& run) {
  InstallState& s = run.state;
  s.ExistingPathFound = 0;
  HKEY key = nullptr;
  LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key);
  if (e == ERROR_FILE_NOT_FOUND) return 0;
  if (e != ERROR_SUCCESS) {
    Report(run, "SOFTWARE", "ZOR\\QX7", kNoValue, "OPEN", e, false, "QX7");
    return static_cast<int>(e);
  }
  char path[kPathMax + 1] = "";
  e = QueryInto(key, "QX7 Path Name", path, sizeof path);
  if (e == ERROR_SUCCESS) {
    s.InstallDirectory.assign(path, strnlen(path, kPathMax));
    s.ExistingPathFound = 1;
    s.NoProductInstalled = 0;
  } else {
    LogRegistryFailure(run, "QUERY VALUE", "QX7 Path Name", static_cast<int32_t>(e));
  }
  RegCloseKey(key);
  return static_cast<int>(e);
}

void ComputeRefCountIncrements(SetupRun& run) {
  const uint32_t mask = run.state.InstallMask;
  for (auto& c : run.components) c.referenceIncrement = 0;
  for (int r = kRowDbnav; r < kComponentCount; ++r) {
    ComponentRecord& c = run.components[r];
    if ((mask & c.bit) && c.referenceCount == 0) c.referenceIncrement += 1;
  }
  for (int r = 0; r < kRowDbnav; ++r) {
    ComponentRecord& c = run.components[r];
    if (!(mask & c.bit)) continue;
    for (const ProductRecord& edition : run.editions)
      if (edition.selected && !edition.installed && !edition.counted && InEdition(edition, c.bit))
        c.referenceIncrement += 1;
  }
}

int WriteProductRegistry(SetupRun& run) {
  InstallState& s = run.state;
  KeyWriter w;
  HKEY key = nullptr;
  if (LONG e = w.Create(kProductKey, &key); e != ERROR_SUCCESS) {
    Report(run, "SOFTWARE", "ZOR\\QX7", kNoValue, w.FailedCreateWord(), e, false, "QX7");
    return static_cast<int>(e);
  }
  std::string path = s.InstallDirectory;
  RemoveTrailingBackslash(path);
  if (LONG e = w.Set(SetText(key, "QX7 Path Name", path)); e != ERROR_SUCCESS)
    Report(run, kProductKey, "QX7 Path Name", kNoValue, "SET VALUE", e, true, "QX7 Path Name");
  RegCloseKey(key);

  for (int r = 0; r < kComponentCount; ++r) {
    ComponentRecord& c = run.components[r];
    c.referenceCount += c.referenceIncrement;
    if (c.referenceCount == 0) continue;
    if (LONG e = w.Create(std::string(kComponentsKey) + "\\" + c.description, &key); e != ERROR_SUCCESS) {
      Report(run, kComponentsKey, c.description, kNoValue, w.FailedCreateWord(), e, false, "Components");
      return static_cast<int>(e);
    }
    if (LONG e = w.Set(SetDwordValue(key, "RefCount", c.referenceCount)); e != ERROR_SUCCESS)
      Report(run, kComponentsKey, c.description, "RefCount", "SET VALUE", e, true, "Components");
    const char* mark = nullptr;
    if (r == kRowOdbc && s.ODBCDriverManagerWanted)
      mark = "DriverManager";
    else if (r == kRowDocs && s.DocsFromMedium)
      mark = "CDROM";
    if (mark) {
      if (LONG e = w.Set(SetDwordValue(key, mark, 0)); e != ERROR_SUCCESS)
        Report(run, kComponentsKey, c.description, mark, "SET VALUE", e, true, "Components");
    }
    RegCloseKey(key);
  }

  // The web connection never gets a "CurrentVersion" key; the listing of the components it
  // counted, written next to the counts and so in the same commit, keeps a later run from
  // counting them again.
  if (int e = WriteWebListing(run, w); e != 0) return e;

  for (int row = 0; row < kEditionCount; ++row) {
    const ProductRecord& edition = run.editions[row];
    if (!edition.selected || row == kWebConnection) continue;
    const std::string versionKey = std::string(kProductKey) + "\\" + edition.name + "\\CurrentVersion";
    if (LONG e = w.Create(versionKey, &key); e != ERROR_SUCCESS) {
      Report(run, kProductKey, edition.name, "CurrentVersion", w.FailedCreateWord(), e, false, "CurrentVersion");
      return static_cast<int>(e);
    }
    SetLastError(ERROR_SUCCESS);
    const std::string today = TodayText();
    // Without a date the two date values are left as they are (absent on a first
    // installation) rather than written as a date no clock gives; the log says why.
    if (today.empty())
      LogMessageArgs(run, kDateUnreadableMessage, {edition.name, SystemErrorText(GetLastError()).c_str()});
    struct Value {
      const char* name;
      bool text;
      std::string textValue;
      DWORD number;
      bool date = false;
    };
    const Value values[] = {
        {"Description", true, edition.name, 0},
        {"Install Date", true, today, 0, true},
        {"Version", false, "", edition.newLevel.version},
        {"Release", false, "", edition.newLevel.release},
        {"Modification", false, "", edition.newLevel.modification},
        {"Title", true, edition.name, 0},
        {"Service Level", true, s.ServiceLevel, 0},
        {"Last Modified Date", true, today, 0, true},
    };
    for (const Value& v : values) {
      if (v.date && today.empty()) continue;
      LONG e = w.Set(v.text ? SetText(key, v.name, v.textValue) : SetDwordValue(key, v.name, v.number));
      if (e != ERROR_SUCCESS) Report(run, kProductKey, edition.name, v.name, "SET VALUE", e, true, v.name);
    }
    RegCloseKey(key);

    const std::string listingKey = versionKey + "\\Components";
    for (int r = 0; r < kRowDbnav; ++r) {
      const ComponentRecord& c = run.components[r];
      if (!(s.InstallMask & c.bit) || !InEdition(edition, c.bit)) continue;
      if (LONG e = w.Create(listingKey, &key); e != ERROR_SUCCESS) {
        Report(run, kProductKey, edition.name, "CurrentVersion\\Components", w.FailedCreateWord(), e, false,
               "CurrentVersion\\Components");
        return static_cast<int>(e);
      }
      if (LONG e = w.Set(SetText(key, c.description, "")); e != ERROR_SUCCESS)
        Report(run, kProductKey, "CurrentVersion\\Components", c.description, "SET VALUE", e, true,
               "CurrentVersion\\Components");
      RegCloseKey(key);
    }
  }
  return static_cast<int>(w.firstFailure() != ERROR_SUCCESS ? w.firstFailure() : w.status());
}

}  // namespace qx7::setup
