#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "toolkit/script.h"
#include "toolkit/symbols.h"
#include "toolkit_state.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

using qx7::machine::ApiCall;
using qx7::toolkit::State;

namespace {

constexpr DWORD kReadChunk = 1 << 16;

// Reads a whole file of the image. False with the last error set when it cannot.
bool ReadImageFile(LPCSTR path, std::string& out) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string data;
  char buffer[kReadChunk];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      // CloseHandle may change the last error, so the read's code is saved and put back for the
      // caller.
      DWORD e = GetLastError();
      CloseHandle(file);
      SetLastError(e);
      return false;
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    data.append(buffer, got);
  }
  CloseHandle(file);
  // The caller's string changes only after a complete read; on failure it keeps its old content.
  out.swap(data);
  return true;
}

// Gives the drive letter in upper case, or 0 for a path without one: "c:\x" gives 'C', "\x" gives
// 0.
char DriveOf(const std::string& path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char c = path[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

// Changes only a to z, whatever the locale, so other bytes still compare exactly.
std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

struct DriveSpace {
  bool exists = false;
  uint64_t cluster = 4096;
  uint64_t freeBytes = 0;
  DWORD error = ERROR_SUCCESS;  // why GetDiskFreeSpaceA failed, when it did
};

DriveSpace SpaceOf(char letter) {
  DriveSpace d;
  char root[4] = {letter, ':', '\\', 0};
  DWORD sectors = 0, bytes = 0, freeClusters = 0;
  // No total asked for: only the free space counts here.
  if (GetDiskFreeSpaceA(root, &sectors, &bytes, &freeClusters, nullptr)) {
    d.exists = true;
    d.cluster = static_cast<uint64_t>(sectors) * bytes;
    if (d.cluster == 0) d.cluster = 1;
    d.freeBytes = d.cluster * freeClusters;
  } else {
    d.error = GetLastError();
  }
  return d;
}

// Costs are sums of sizes the setup script gives, up to 2^64 - 1 each: they saturate at the
// largest int64 instead of wrapping round to a small or negative cost.
constexpr int64_t kMaxCost = std::numeric_limits<int64_t>::max();

int64_t RoundUp(uint64_t size, uint64_t cluster) {
  uint64_t clusters = size / cluster + (size % cluster != 0);
  if (clusters > static_cast<uint64_t>(kMaxCost) / cluster) return kMaxCost;
  return static_cast<int64_t>(clusters * cluster);
}

int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMaxCost : std::numeric_limits<int64_t>::min();
  return sum;
}

// The sizes of the files already at the copy's targets, each folder listed once: a folder
// whose listing says it does not exist takes every folder below it along, unlisted, and has
// its parent looked at, so that a new install folder is found missing once for all of its
// folders. Keys are
// upper-case names, long and short, within upper-case folder paths.
class ExistingFiles {
 public:
  // Size of an existing file at path (a target "X:\...\NAME"), or false when there is none.
  bool SizeOf(const std::string& path, uint64_t& size) {
    size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) return false;
    const Folder& folder = Listed(UpperAscii(path.substr(0, cut)));
    auto it = folder.sizes.find(UpperAscii(path.substr(cut + 1)));
    if (it == folder.sizes.end()) return false;
    size = it->second;
    return true;
  }

 private:
  struct Folder {
    bool missing = false;  // the folder (or one above it) does not exist
    std::map<std::string, uint64_t> sizes;
  };

  const Folder& Listed(const std::string& folder) {
    auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
    Folder f;
    for (size_t up = folder.find_last_of('\\'); up != std::string::npos && up > 2; up = folder.find_last_of('\\', up - 1)) {
      auto above = folders_.find(folder.substr(0, up));
      if (above != folders_.end()) {
        f.missing = above->second.missing;
        break;
      }
    }
    if (!f.missing) {
      List(folder, f);
      // A missing folder's parent is looked at too, so that its other folders (the siblings
      // of this one in a new install folder) need no look-up of their own.
      size_t up = folder.find_last_of('\\');
      if (f.missing && up != std::string::npos && up > 2) Listed(folder.substr(0, up));
    }
    return folders_.emplace(folder, std::move(f)).first->second;
  }

  static void List(const std::string& folder, Folder& f) {
    WIN32_FIND_DATAA data;
    std::string pattern = folder + "\\*";
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
      f.missing = GetLastError() == ERROR_PATH_NOT_FOUND;
      return;
    }
    do {
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      f.sizes.emplace(UpperAscii(data.cFileName), size);
      if (data.cAlternateFileName[0]) f.sizes.emplace(UpperAscii(data.cAlternateFileName), size);
    } while (FindNextFileA(find, &data));
    FindClose(find);
  }

  std::map<std::string, Folder> folders_;
};

// Text that does not start with a number, or is out of range, counts as 0 instead of throwing
// through the exported function.
int64_t ParseDecimal(const std::string& text) {
  try {
    return std::stoll(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

BOOL WINAPI FOpenInf(LPCSTR path, BOOL check, BOOL checkSymbols) {
  ApiCall call("FOpenInf", {{"path", path}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!path || !*path) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  std::string text;
  if (!ReadImageFile(path, text)) return call.Fail(FALSE, GetLastError());
  try {
    State().script = qx7::toolkit::SetupScript::Parse(text, path);
  } catch (const qx7::toolkit::ScriptError& e) {
    State().script.reset();
    // The caller learns only FALSE; the log that is open learns where and why.
    qx7::toolkit::WriteToLog(std::string("The setup script cannot be read: ") + e.what());
    return call.Fail(FALSE, ERROR_BAD_FORMAT);
  }
  return call.Succeed(TRUE);
}

BOOL WINAPI FMakeListInfSectionField(LPCSTR symbol, LPCSTR section, INT field) {
  ApiCall call("FMakeListInfSectionField", {{"symbol", symbol}, {"section", section}, {"field", field}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& s = State();
  // Fields count from 1. The sign is tested before the cast to size_t, which would turn -1 into a
  // huge index.
  if (!symbol || !*symbol || !section || field < 1) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  if (!s.script || !s.script->FindSection(section)) return call.Fail(FALSE, ERROR_FILE_NOT_FOUND);
  for (const auto& value : s.script->SectionField(section, static_cast<size_t>(field)))
    qx7::toolkit::AddListItem(symbol, value);
  return call.Succeed(TRUE);
}

void WINAPI ResetCopyList() {
  ApiCall call("ResetCopyList");
  State().copyList.clear();
  call.Succeed(0);
}

BOOL WINAPI FAddSectionFilesToCopyList(LPCSTR section, LPCSTR srcDir, LPCSTR dstDir) {
  ApiCall call("FAddSectionFilesToCopyList", {{"section", section}, {"source", srcDir}, {"target", dstDir}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& s = State();
  if (!section || !srcDir || !dstDir) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  if (!s.script || !s.script->FindSection(section)) return call.Fail(FALSE, ERROR_FILE_NOT_FOUND);
  std::vector<qx7::toolkit::ScriptFile> files;
  try {
    // The whole section is read before anything is queued, so a malformed line adds no entries at
    // all.
    files = s.script->SectionFiles(section);
  } catch (const qx7::toolkit::ScriptError&) {
    return call.Fail(FALSE, ERROR_BAD_FORMAT);
  }
  std::string src = srcDir, dst = dstDir;
  // Adds the separator only where it is missing, so "C:\ZEDEDI" and "C:\ZEDEDI\" give the same
  // targets. An empty directory stays empty and leaves the script's name as it is.
  if (!src.empty() && src.back() != '\\') src += '\\';
  if (!dst.empty() && dst.back() != '\\') dst += '\\';
  for (const auto& f : files) s.copyList.push_back({src + f.source, dst + f.target, f.size});
  return call.Succeed(TRUE);
}

LONG WINAPI LcbGetCopyListCost(LPCSTR extraList, LPCSTR costList, LPCSTR needList) {
  ApiCall call("LcbGetCopyListCost", {{"extra", extraList}, {"cost", costList}, {"need", needList}});
  if (call.faulted()) return call.Fail(static_cast<LONG>(-1));
  if (!costList || !*costList || !needList || !*needList) return call.Fail(static_cast<LONG>(-1), ERROR_INVALID_PARAMETER);
  // The last entry for a target wins, as the copy leaves the last file copied there.
  std::map<std::string, const qx7::toolkit::ToolkitState::CopyItem*> byTarget;
  for (const auto& item : State().copyList) byTarget[UpperAscii(item.target)] = &item;
  DriveSpace drives[26];
  bool probed[26] = {};
  // A letter without a drive has no space to ask for: it keeps the defaults.
  DWORD present = GetLogicalDrives();
  for (int n = 0; n < 26; ++n) probed[n] = !(present & (1u << n));
  int64_t cost[26] = {};
  ExistingFiles existingFiles;
  for (const auto& [key, item] : byTarget) {
    char letter = DriveOf(item->target);
    if (!letter) continue;
    int n = letter - 'A';
    if (!probed[n]) {
      drives[n] = SpaceOf(letter);
      probed[n] = true;
    }
    if (drives[n].error != ERROR_SUCCESS) {
      // A drive the copy writes to whose free space is unknown cannot be judged: saying it
      // has none would read as a shortage. (A letter with no drive keeps no free space.)
      qx7::toolkit::WriteToLog(std::string("The free space of drive ") + letter +
                               ": cannot be read: GetDiskFreeSpaceA failed with " +
                               qx7::toolkit::SystemErrorWords(drives[n].error) + ".");
      return call.Fail(static_cast<LONG>(-1), drives[n].error);
    }
    uint64_t existing = 0;
    cost[n] = SaturatingAdd(cost[n], RoundUp(item->size, drives[n].cluster));
    if (existingFiles.SizeOf(item->target, existing)) cost[n] = SaturatingAdd(cost[n], -RoundUp(existing, drives[n].cluster));
  }
  const auto& extra = extraList && *extraList ? qx7::toolkit::SymbolItems(extraList) : std::vector<std::string>{};
  int64_t total = 0;
  qx7::toolkit::RemoveSymbol(costList);
  qx7::toolkit::RemoveSymbol(needList);
  for (int n = 0; n < 26; ++n) {
    if (static_cast<size_t>(n) < extra.size()) cost[n] = SaturatingAdd(cost[n], ParseDecimal(extra[n]));
    if (!probed[n]) {
      drives[n] = SpaceOf(static_cast<char>('A' + n));
      probed[n] = true;
    }
    const uint64_t freeBytes = std::min<uint64_t>(drives[n].freeBytes, static_cast<uint64_t>(kMaxCost));
    int64_t delta = SaturatingAdd(cost[n], -static_cast<int64_t>(freeBytes));
    qx7::toolkit::AddListItem(costList, std::to_string(cost[n]));
    qx7::toolkit::AddListItem(needList, std::to_string(delta));
    total = SaturatingAdd(total, cost[n]);
  }
  if (total < 0) total = 0;
  return call.Succeed(static_cast<LONG>(total > 0x7FFFFFFF ? 0x7FFFFFFF : total));
}

BOOL WINAPI ProSetPos(INT x, INT y) {
  ApiCall call("ProSetPos", {{"x", x}, {"y", y}});
  if (call.faulted()) return call.Fail(FALSE);
  // The position is read when the first copy progress opens the gauge, so a later call does not
  // move a gauge already on screen.
  State().gaugeX = x;
  State().gaugeY = y;
  return call.Succeed(TRUE);
}

BOOL WINAPI FAddToBillboardList(LPCSTR dll, UINT id, LPCSTR procedure, LONG ticks) {
  ApiCall call("FAddToBillboardList", {{"dll", dll}, {"id", id}, {"procedure", procedure}, {"ticks", static_cast<long>(ticks)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!dll || !*dll || !procedure || !*procedure || ticks <= 0) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  // The library and procedure are stored by name and looked up only when the billboard is shown,
  // so a wrong name is not noticed here.
  State().billboards.push_back({dll, id, procedure, ticks});
  return call.Succeed(TRUE);
}

}
