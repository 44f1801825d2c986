// QX7PERFI.EXE /i | /u: registers (/i) or removes (/u) the performance counters of the
// product's database manager with Windows NT.
//
// /i writes the performance extension's key
//   HKLM\SYSTEM\CurrentControlSet\Services\QX7_NT_Performance\Performance
// with the library (qx7perf.dll beside this program), its Open, Collect and Close entry
// points and the counter and help indices it was given, and adds the counters' names and
// help texts to the system's counter texts (HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion
// \Perflib: "Last Counter", "Last Help" and the 009 key's "Counter" and "Help"). A failure
// takes back what it wrote.
// /u removes the texts in the key's index range, lowers Perflib's last indices when they are
// ours, and deletes the Performance key with its subkeys, "Remote Access" among them. Nothing
// registered is no error.
//
// Exit codes: 0 done; ERROR_INVALID_PARAMETER (87) no option, more than one, or another;
// ERROR_NOT_SUPPORTED (50) on Windows 95, which has no performance counters;
// ERROR_ALREADY_EXISTS (183) /i while the counters are registered; ERROR_INVALID_DATA (13)
// indices in the key or in Perflib that make no range; otherwise the code of the registry
// call that failed. docs/product-programs.md describes every key and value.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/product_files.h"
#include "win32/win32.h"

namespace {

using namespace qx7::product;

constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance";
constexpr const char* kPerformanceKey = "SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance\\Performance";
constexpr const char* kPerflibKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib";
constexpr const char* kPerflibTextsKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Perflib\\009";
constexpr const char* kLibraryName = "qx7perf.dll";
// Perflib's last indices when it has given out none, so that the first counter is 2 and its
// help text 3.
constexpr DWORD kBaseLastCounter = 0;
constexpr DWORD kBaseLastHelp = 1;

struct CounterText {
  const char* name;
  const char* help;
};

// The counter object and its counters, in index order.
const CounterText kCounters[] = {
    {"QX7 Database Manager", "The database manager of a QX7 instance."},
    {"Connections", "Applications connected to the instance now."},
    {"Active agents", "Agents working for applications now."},
    {"Sorts/sec", "Sorts the database manager performed per second."},
    {"Lock waits", "Applications waiting for a lock now."},
    {"Buffer pool reads/sec", "Pages read into the buffer pool per second."},
    {"Buffer pool writes/sec", "Pages written from the buffer pool per second."},
};
constexpr DWORD kCounterCount = sizeof kCounters / sizeof kCounters[0];

// A key handle closed when it goes out of scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LONG ReadDword(HKEY key, const char* name, DWORD& value) {
  DWORD data = 0, size = sizeof data, type = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || size != sizeof data) return ERROR_INVALID_DATA;
  value = data;
  return ERROR_SUCCESS;
}

LONG SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// A REG_MULTI_SZ as its strings; a missing value is an empty list (and clears *found).
LONG ReadStrings(HKEY key, const char* name, std::vector<std::string>& strings, bool* found = nullptr) {
  DWORD size = 0, type = 0;
  LONG rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  if (found) *found = rc != ERROR_FILE_NOT_FOUND;
  if (rc == ERROR_FILE_NOT_FOUND) {
    strings.clear();
    return ERROR_SUCCESS;
  }
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_MULTI_SZ) return ERROR_INVALID_DATA;
  std::string data(size, '\0');
  rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
  if (rc != ERROR_SUCCESS) return rc;
  data.resize(size);
  std::vector<std::string> out;
  size_t at = 0;
  while (at < data.size()) {
    size_t end = data.find('\0', at);
    if (end == std::string::npos) end = data.size();
    if (end == at) break;  // the empty string that ends the list
    out.push_back(data.substr(at, end - at));
    at = end + 1;
  }
  strings = std::move(out);
  return ERROR_SUCCESS;
}

LONG WriteStrings(HKEY key, const char* name, const std::vector<std::string>& strings) {
  std::string data;
  for (const std::string& s : strings) data += s + '\0';
  data += '\0';
  return RegSetValueExA(key, name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                        static_cast<DWORD>(data.size()));
}

// Drops the index/text pairs whose index lies in [first, last].
std::vector<std::string> WithoutRange(const std::vector<std::string>& pairs, DWORD first, DWORD last) {
  std::vector<std::string> out;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    char* end = nullptr;
    unsigned long index = std::strtoul(pairs[i].c_str(), &end, 10);
    bool ours = end && *end == '\0' && !pairs[i].empty() && index >= first && index <= last;
    if (!ours) {
      out.push_back(pairs[i]);
      out.push_back(pairs[i + 1]);
    }
  }
  if (pairs.size() % 2) out.push_back(pairs.back());  // a text without its pair stays as found
  return out;
}

// Deletes subKey of parent with everything below it (NT deletes only keys without subkeys).
LONG DeleteTree(HKEY parent, const std::string& subKey) {
  Key key;
  LONG rc = RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE, key.out());
  if (rc != ERROR_SUCCESS) return rc;
  char name[256];
  while ((rc = RegEnumKeyA(key.get(), 0, name, sizeof name)) == ERROR_SUCCESS) {
    rc = DeleteTree(key.get(), name);
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (rc != ERROR_NO_MORE_ITEMS) return rc;
  return RegDeleteKeyA(parent, subKey.c_str());
}

// Perflib's counter texts as they were, so that a failed registration can put them back.
struct PerflibState {
  bool hadLastCounter = false, hadLastHelp = false, hadCounters = false, hadHelps = false;
  DWORD lastCounter = kBaseLastCounter, lastHelp = kBaseLastHelp;
  std::vector<std::string> counters, helps;
};

LONG ReadPerflib(HKEY perflib, HKEY texts, PerflibState& state) {
  LONG rc = ReadDword(perflib, "Last Counter", state.lastCounter);
  if (rc == ERROR_SUCCESS) state.hadLastCounter = true;
  else if (rc != ERROR_FILE_NOT_FOUND) return rc;
  rc = ReadDword(perflib, "Last Help", state.lastHelp);
  if (rc == ERROR_SUCCESS) state.hadLastHelp = true;
  else if (rc != ERROR_FILE_NOT_FOUND) return rc;
  rc = ReadStrings(texts, "Counter", state.counters, &state.hadCounters);
  if (rc == ERROR_SUCCESS) rc = ReadStrings(texts, "Help", state.helps, &state.hadHelps);
  return rc;
}

void RestorePerflib(HKEY perflib, HKEY texts, const PerflibState& state) {
  if (state.hadCounters) WriteStrings(texts, "Counter", state.counters);
  else RegDeleteValueA(texts, "Counter");
  if (state.hadHelps) WriteStrings(texts, "Help", state.helps);
  else RegDeleteValueA(texts, "Help");
  if (state.hadLastCounter) SetDword(perflib, "Last Counter", state.lastCounter);
  else RegDeleteValueA(perflib, "Last Counter");
  if (state.hadLastHelp) SetDword(perflib, "Last Help", state.lastHelp);
  else RegDeleteValueA(perflib, "Last Help");
}

std::string ProgramDirectory() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return std::string();
  return ParentPath(std::string(path, n));
}

LONG WritePerformanceValues(HKEY key, DWORD firstCounter, DWORD lastCounter, DWORD firstHelp, DWORD lastHelp) {
  LONG rc = SetStringValue(key, "Library", JoinPath(ProgramDirectory(), kLibraryName));
  if (rc == ERROR_SUCCESS) rc = SetStringValue(key, "Open", "OpenQX7PerformanceData");
  if (rc == ERROR_SUCCESS) rc = SetStringValue(key, "Collect", "CollectQX7PerformanceData");
  if (rc == ERROR_SUCCESS) rc = SetStringValue(key, "Close", "CloseQX7PerformanceData");
  if (rc == ERROR_SUCCESS) rc = SetDword(key, "First Counter", firstCounter);
  if (rc == ERROR_SUCCESS) rc = SetDword(key, "Last Counter", lastCounter);
  if (rc == ERROR_SUCCESS) rc = SetDword(key, "First Help", firstHelp);
  if (rc == ERROR_SUCCESS) rc = SetDword(key, "Last Help", lastHelp);
  return rc;
}

LONG Register() {
  Key existing;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPerformanceKey, 0, KEY_QUERY_VALUE, existing.out()) == ERROR_SUCCESS) {
    DWORD first = 0;
    if (ReadDword(existing.get(), "First Counter", first) != ERROR_FILE_NOT_FOUND) return ERROR_ALREADY_EXISTS;
  }
  Key perflib, texts;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPerflibKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, perflib.out(), nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPerflibTextsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, texts.out(), nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  PerflibState before;
  rc = ReadPerflib(perflib.get(), texts.get(), before);
  if (rc != ERROR_SUCCESS) return rc;

  // Counter indices are even, each help index is its counter's plus one.
  DWORD last = before.lastCounter > before.lastHelp - 1 ? before.lastCounter : before.lastHelp - 1;
  if (before.lastHelp == 0 || last > 0x7FFFFFFF - 2 * kCounterCount - 2) return ERROR_INVALID_DATA;
  const DWORD firstCounter = (last + 2) & ~DWORD{1};
  const DWORD lastCounter = firstCounter + 2 * (kCounterCount - 1);
  std::vector<std::string> counters = before.counters, helps = before.helps;
  for (DWORD i = 0; i < kCounterCount; ++i) {
    counters.push_back(std::to_string(firstCounter + 2 * i));
    counters.push_back(kCounters[i].name);
    helps.push_back(std::to_string(firstCounter + 2 * i + 1));
    helps.push_back(kCounters[i].help);
  }

  Key service, performance;
  DWORD serviceDisposition = 0, performanceDisposition = 0;
  rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, service.out(), &serviceDisposition);
  if (rc == ERROR_SUCCESS)
    rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPerformanceKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                         KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, performance.out(), &performanceDisposition);
  if (rc == ERROR_SUCCESS)
    rc = WritePerformanceValues(performance.get(), firstCounter, lastCounter, firstCounter + 1, lastCounter + 1);
  if (rc == ERROR_SUCCESS) rc = WriteStrings(texts.get(), "Counter", counters);
  if (rc == ERROR_SUCCESS) rc = WriteStrings(texts.get(), "Help", helps);
  if (rc == ERROR_SUCCESS) rc = SetDword(perflib.get(), "Last Counter", lastCounter);
  if (rc == ERROR_SUCCESS) rc = SetDword(perflib.get(), "Last Help", lastCounter + 1);
  if (rc == ERROR_SUCCESS) return ERROR_SUCCESS;

  // Take back what was written; the key keeps what it held before (a saved account).
  RestorePerflib(perflib.get(), texts.get(), before);
  if (performance.get()) {
    for (const char* name : {"Library", "Open", "Collect", "Close", "First Counter", "Last Counter", "First Help",
                             "Last Help"})
      RegDeleteValueA(performance.get(), name);
  }
  if (performanceDisposition == REG_CREATED_NEW_KEY) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kPerformanceKey);
  if (serviceDisposition == REG_CREATED_NEW_KEY) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kServiceKey);
  return rc;
}

// The index range the Performance key holds; false in indexed when it holds none.
LONG ReadRange(bool& indexed, DWORD& firstCounter, DWORD& lastCounter, DWORD& firstHelp, DWORD& lastHelp) {
  Key performance;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPerformanceKey, 0, KEY_QUERY_VALUE, performance.out());
  if (rc != ERROR_SUCCESS) return rc;
  rc = ReadDword(performance.get(), "First Counter", firstCounter);
  indexed = rc == ERROR_SUCCESS;
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc == ERROR_SUCCESS) rc = ReadDword(performance.get(), "Last Counter", lastCounter);
  if (rc == ERROR_SUCCESS) rc = ReadDword(performance.get(), "First Help", firstHelp);
  if (rc == ERROR_SUCCESS) rc = ReadDword(performance.get(), "Last Help", lastHelp);
  if (rc != ERROR_SUCCESS) return rc;
  if (lastCounter < firstCounter || lastHelp < firstHelp || firstCounter < 2 || firstHelp < 2)
    return ERROR_INVALID_DATA;
  return ERROR_SUCCESS;
}

LONG RemoveTexts(DWORD firstCounter, DWORD lastCounter, DWORD firstHelp, DWORD lastHelp) {
  Key perflib, texts;
  LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPerflibKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, perflib.out());
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPerflibTextsKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, texts.out());
  if (rc == ERROR_SUCCESS) {
    std::vector<std::string> counters, helps;
    rc = ReadStrings(texts.get(), "Counter", counters);
    if (rc == ERROR_SUCCESS) rc = ReadStrings(texts.get(), "Help", helps);
    if (rc == ERROR_SUCCESS) rc = WriteStrings(texts.get(), "Counter", WithoutRange(counters, firstCounter, lastCounter));
    if (rc == ERROR_SUCCESS) rc = WriteStrings(texts.get(), "Help", WithoutRange(helps, firstHelp, lastHelp));
    if (rc != ERROR_SUCCESS) return rc;
  } else if (rc != ERROR_FILE_NOT_FOUND) {
    return rc;
  }
  // Our indices were the last ones given out: give them back.
  DWORD systemLast = 0;
  if (ReadDword(perflib.get(), "Last Counter", systemLast) == ERROR_SUCCESS && systemLast == lastCounter) {
    rc = SetDword(perflib.get(), "Last Counter", firstCounter - 2);
    if (rc == ERROR_SUCCESS) rc = SetDword(perflib.get(), "Last Help", firstHelp - 2);
  }
  return rc;
}

LONG Unregister() {
  bool indexed = false;
  DWORD firstCounter = 0, lastCounter = 0, firstHelp = 0, lastHelp = 0;
  LONG rc = ReadRange(indexed, firstCounter, lastCounter, firstHelp, lastHelp);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // nothing registered
  if (rc != ERROR_SUCCESS) return rc;
  if (indexed) {
    rc = RemoveTexts(firstCounter, lastCounter, firstHelp, lastHelp);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return DeleteTree(HKEY_LOCAL_MACHINE, kPerformanceKey);
}

bool Windows95() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

DWORD Run(const std::vector<std::string>& words) {
  if (words.size() != 1) return ERROR_INVALID_PARAMETER;
  const std::string option = UpperAscii(words[0]);
  bool install = option == "/I" || option == "-I";
  bool remove = option == "/U" || option == "-U";
  if (!install && !remove) return ERROR_INVALID_PARAMETER;
  if (Windows95()) return ERROR_NOT_SUPPORTED;
  return static_cast<DWORD>(install ? Register() : Unregister());
}

}  // namespace

int ProgramMain(const char* commandLine) {
  ExitProcess(Run(CommandWords(commandLine)));
}
