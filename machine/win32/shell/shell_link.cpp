// COM's apartment calls and the shell-link object. The object keeps a link's fields in
// memory; IPersistFile::Save writes them as a .lnk file and Load reads one back, both
// through the machine's own file calls, so the fault plan and the call log see every open,
// read and write. The format itself is link_format.h's.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/text_util.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"
#include "win32/shell.h"
#include "win32/shell/link_format.h"
#include "win32/ui.h"
#include "win32/text/chars_internal.h"

using namespace qx7::machine;

namespace {

// A link file is a few hundred bytes; one past this is not a link and is not read.
constexpr DWORD kMaxLinkFileBytes = 1u << 20;
// Texts of a link: paths within MAX_PATH, the others within what a StringData entry holds.
constexpr size_t kMaxLinkText = shell::kMaxStringChars;

// Counts the successful CoInitialize calls of this thread not yet matched by CoUninitialize.
// CoCreateInstance refuses a thread whose count is zero, whatever other threads have done.
thread_local int t_apartmentDepth = 0;

// The planned error of a faulted call as an HRESULT: a plan may give either kind of code.
HRESULT FaultResult(const ApiCall& call) {
  // The top bit is an HRESULT's failure bit, so a code that has it passes unchanged.
  // ERROR_DISK_FULL, 112, lacks it and becomes 0x80070070.
  DWORD e = call.faultError();
  return (e & 0x80000000u) ? static_cast<HRESULT>(e) : HRESULT_FROM_WIN32(e);
}

HRESULT FailWith(ApiCall& call, HRESULT hr) { return static_cast<HRESULT>(call.FailCode(hr)); }
HRESULT SucceedWith(ApiCall& call, HRESULT hr) { return call.Succeed(hr); }

// Must run right after the failing call, since another file call may replace the last error. Error
// 0 is turned into ERROR_GEN_FAILURE because HRESULT_FROM_WIN32(0) is S_OK, and a caller would
// then take the failure for success.
HRESULT LastErrorResult() {
  DWORD e = GetLastError();
  return HRESULT_FROM_WIN32(e ? e : ERROR_GEN_FAILURE);
}

// The view is built by scanning for the closing zero, so wide must not be null; Load and Save test
// the pointer first.
std::string Narrow(LPCOLESTR wide) {
  std::u16string_view w(reinterpret_cast<const char16_t*>(wide));
  return EncodeCodePage(MachineAnsiCodePage(), w, '?', true, nullptr);
}

std::string ClsidText(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// The string getters' rule: the text cut to size - 1 characters and a zero.
HRESULT CopyOut(const std::string& text, LPSTR buffer, int size) {
  if (!buffer || size < 0) return E_INVALIDARG;
  // Size 0 succeeds without touching the buffer, as there is no room even for the zero. With size
  // 4, "QX7 Command Window" gives "QX7" and the zero; the cut is not reported, the result is S_OK
  // either way.
  if (size == 0) return S_OK;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return S_OK;
}

bool IsDriveAbsolute(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  for (auto& part : Split(path, '\\'))
    if (!part.empty()) out.push_back(part);
  return out;
}

// The target as seen from the folder of the file `from` ("..\BIN\PROG.EXE", ".\PROG.EXE"),
// or "" when they lie on different drives or either is not a drive path.
std::string RelativeTo(const std::string& from, const std::string& target) {
  if (!IsDriveAbsolute(from) || !IsDriveAbsolute(target) || std::toupper(from[0]) != std::toupper(target[0]))
    return "";
  auto a = Components(from.substr(2));
  auto b = Components(target.substr(2));
  if (a.empty() || b.empty()) return "";
  a.pop_back();  // the link file itself
  // The walk stops before the target's last component, so its file name stays in the result. For
  // the link C:\QX7\BIN\Item.lnk and the target C:\QX7\BIN\PROG.EXE, a is QX7 and BIN, common ends
  // at 2 and the answer is .\PROG.EXE.
  size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && EqualsNoCase(a[common], b[common])) ++common;
  std::string out;
  // One step up for each folder of the link below the shared part: from C:\Other\Deep\x.lnk to
  // C:\QX7\BIN\PROG.EXE nothing is shared, which gives ..\..\QX7\BIN\PROG.EXE.
  for (size_t i = common; i < a.size(); ++i) out += "..\\";
  if (out.empty()) out = ".\\";
  for (size_t i = common; i < b.size(); ++i) out += b[i] + (i + 1 < b.size() ? "\\" : "");
  return out;
}

// One object behind two interfaces with a common reference count. The setters change link_, path_
// or relativeBase_ and mark the object dirty; nothing reaches the disk before Save, which builds a
// fresh record from these fields and leaves them as they are. The methods that ask for a planned
// fault do so before they change a field, so a faulted call leaves the object's state untouched.
class ShellLink final : public IShellLinkA, public IPersistFile {
 public:
  // ---- IUnknown
  HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
    ApiCall call("IUnknown::QueryInterface", {{"riid", ClsidText(riid)}});
    // A null object pointer is refused before anything is written through it. Past this point each
    // failure leaves the caller with a null interface pointer.
    if (!object) return FailWith(call, E_POINTER);
    *object = nullptr;
    if (call.faulted()) return FailWith(call, FaultResult(call));
    // IUnknown is answered through the IShellLinkA base. Each of the two interfaces brings its own
    // IUnknown base, and COM tells objects apart by this pointer, so the answer must be the same
    // one whichever interface is asked.
    if (riid == IID_IUnknown || riid == IID_IShellLinkA) {
      *object = static_cast<IShellLinkA*>(this);
    } else if (riid == IID_IPersistFile || riid == IID_IPersist) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      return FailWith(call, E_NOINTERFACE);
    }
    AddRef();
    return SucceedWith(call, S_OK);
  }
  ULONG WINAPI AddRef() override { return ++references_; }
  ULONG WINAPI Release() override {
    // The count is kept in a local because the members are gone once delete has run.
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // ---- IShellLinkA
  HRESULT WINAPI GetPath(LPSTR file, int size, WIN32_FIND_DATAA* findData, DWORD flags) override {
    ApiCall call("IShellLinkA::GetPath", {{"size", size}, {"flags", flags}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    if (!file || size < 0) return FailWith(call, E_INVALIDARG);
    std::string path = path_;
    if ((flags & SLGP_SHORTPATH) && !path.empty()) {
      // The short form of a target that exists; a missing one keeps its long form.
      char shortPath[MAX_PATH];
      DWORD n = GetShortPathNameA(path.c_str(), shortPath, MAX_PATH);
      // GetShortPathNameA returns 0 on failure and the needed size when the buffer is too small;
      // in both cases path keeps its long form.
      if (n > 0 && n < MAX_PATH) path = shortPath;
    }
    if (findData) {
      std::memset(findData, 0, sizeof *findData);
      // These values come from link_, which Load fills. The fresh ones that Save takes from the
      // disk go into its own copy and do not show up here.
      findData->dwFileAttributes = link_.fileAttributes;
      findData->ftCreationTime = ToFileTime(link_.creationTime);
      findData->ftLastAccessTime = ToFileTime(link_.accessTime);
      findData->ftLastWriteTime = ToFileTime(link_.writeTime);
      findData->nFileSizeLow = link_.fileSize;
      // The name is cut from path_, not from path, so it stays long when the short form was asked
      // for. Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, which takes the
      // whole text.
      std::string name = path_.substr(path_.find_last_of('\\') + 1);
      CopyOut(name, findData->cFileName, MAX_PATH);
    }
    CopyOut(path, file, size);
    // S_FALSE tells the caller that the link has no target. A path that was cut to the buffer
    // still answers S_OK.
    return SucceedWith(call, path.empty() ? S_FALSE : S_OK);
  }
  HRESULT WINAPI GetIDList(LPITEMIDLIST* list) override {
    ApiCall call("IShellLinkA::GetIDList");
    if (list) *list = nullptr;
    return FailWith(call, E_NOTIMPL);
  }
  HRESULT WINAPI SetIDList(LPCITEMIDLIST) override {
    ApiCall call("IShellLinkA::SetIDList");
    return FailWith(call, E_NOTIMPL);
  }
  HRESULT WINAPI GetDescription(LPSTR name, int size) override {
    return GetText("IShellLinkA::GetDescription", link_.description, name, size);
  }
  HRESULT WINAPI SetDescription(LPCSTR name) override {
    return SetText("IShellLinkA::SetDescription", link_.description, name, kMaxLinkText);
  }
  HRESULT WINAPI GetWorkingDirectory(LPSTR dir, int size) override {
    return GetText("IShellLinkA::GetWorkingDirectory", link_.workingDirectory, dir, size);
  }
  HRESULT WINAPI SetWorkingDirectory(LPCSTR dir) override {
    return SetText("IShellLinkA::SetWorkingDirectory", link_.workingDirectory, dir, MAX_PATH - 1);
  }
  HRESULT WINAPI GetArguments(LPSTR args, int size) override {
    return GetText("IShellLinkA::GetArguments", link_.arguments, args, size);
  }
  HRESULT WINAPI SetArguments(LPCSTR args) override {
    return SetText("IShellLinkA::SetArguments", link_.arguments, args, kMaxLinkText);
  }
  HRESULT WINAPI GetHotkey(WORD* hotkey) override {
    ApiCall call("IShellLinkA::GetHotkey");
    if (!hotkey) return FailWith(call, E_INVALIDARG);
    *hotkey = link_.hotKey;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI SetHotkey(WORD hotkey) override {
    ApiCall call("IShellLinkA::SetHotkey", {{"hotkey", unsigned{hotkey}}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    link_.hotKey = hotkey;
    dirty_ = true;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI GetShowCmd(int* showCmd) override {
    ApiCall call("IShellLinkA::GetShowCmd");
    if (!showCmd) return FailWith(call, E_INVALIDARG);
    *showCmd = static_cast<int>(link_.showCommand);
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI SetShowCmd(int showCmd) override {
    ApiCall call("IShellLinkA::SetShowCmd", {{"showCmd", showCmd}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    // A link keeps normal, maximized or minimized; anything else is shown normally.
    link_.showCommand = showCmd == SW_SHOWMAXIMIZED || showCmd == SW_SHOWMINNOACTIVE
                            ? static_cast<uint32_t>(showCmd)
                            : shell::kShowNormal;
    dirty_ = true;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI GetIconLocation(LPSTR iconPath, int size, int* iconIndex) override {
    ApiCall call("IShellLinkA::GetIconLocation", {{"size", size}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    if (!iconPath || size < 0 || !iconIndex) return FailWith(call, E_INVALIDARG);
    CopyOut(link_.iconLocation, iconPath, size);
    *iconIndex = link_.iconIndex;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI SetIconLocation(LPCSTR iconPath, int iconIndex) override {
    ApiCall call("IShellLinkA::SetIconLocation", {{"iconPath", iconPath}, {"iconIndex", iconIndex}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    // A null icon path is taken as the empty text and clears the icon, unlike SetPath and the text
    // setters, which refuse null.
    std::string path = iconPath ? iconPath : "";
    if (path.size() >= MAX_PATH) return FailWith(call, E_INVALIDARG);
    link_.iconLocation = path;
    link_.iconIndex = iconIndex;
    dirty_ = true;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI SetRelativePath(LPCSTR pathRelative, DWORD reserved) override {
    ApiCall call("IShellLinkA::SetRelativePath", {{"path", pathRelative}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    if (!pathRelative) return FailWith(call, E_INVALIDARG);
    char full[MAX_PATH];
    // The name is only made absolute here; Prepared later takes the relative path from its folder.
    // A result of MAX_PATH or more is a needed size and means that full was not filled.
    DWORD n = GetFullPathNameA(pathRelative, MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return FailWith(call, E_INVALIDARG);
    relativeBase_ = full;
    dirty_ = true;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI Resolve(HWND window, DWORD flags) override {
    ApiCall call("IShellLinkA::Resolve", {{"flags", flags}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    // The machine does not track moved targets: a target that is there resolves, one that
    // is not leaves the link as it is (S_FALSE), with or without SLR_NO_UI.
    if (path_.empty()) return SucceedWith(call, S_FALSE);
    if (GetFileAttributesA(path_.c_str()) == 0xFFFFFFFF) return SucceedWith(call, S_FALSE);
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI SetPath(LPCSTR file) override {
    ApiCall call("IShellLinkA::SetPath", {{"file", file}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    if (!file) return FailWith(call, E_INVALIDARG);
    std::string path = file;
    if (path.size() >= MAX_PATH) return FailWith(call, E_INVALIDARG);
    // A relative target is taken from the current directory; a drive path is kept as it is
    // written, even one no file system would accept, as links of old programs hold.
    if (!path.empty() && !IsDriveAbsolute(path)) {
      char full[MAX_PATH];
      // "BIN\PROG.EXE" with the current directory C:\QX7 is stored as C:\QX7\BIN\PROG.EXE. If the
      // call fails or the result does not fit, the text is stored as given.
      DWORD n = GetFullPathNameA(file, MAX_PATH, full, nullptr);
      if (n > 0 && n < MAX_PATH) path = full;
    }
    path_ = path;
    dirty_ = true;
    return SucceedWith(call, S_OK);
  }

  // ---- IPersistFile
  HRESULT WINAPI GetClassID(CLSID* classId) override {
    ApiCall call("IPersistFile::GetClassID");
    if (!classId) return FailWith(call, E_INVALIDARG);
    *classId = CLSID_ShellLink;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI IsDirty() override {
    ApiCall call("IPersistFile::IsDirty");
    return SucceedWith(call, dirty_ ? S_OK : S_FALSE);
  }
  HRESULT WINAPI Load(LPCOLESTR fileName, DWORD mode) override {
    std::string path = fileName ? Narrow(fileName) : std::string();
    ApiCall call("IPersistFile::Load", {{"file", path}, {"mode", mode}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    if (!fileName || path.empty()) return FailWith(call, E_INVALIDARG);
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWhole(path, bytes);
    if (FAILED(hr)) return FailWith(call, hr);
    // Parsing goes into a local record, and link_ is replaced only once ReadLink returns no error
    // text. A file that is missing or cannot be parsed therefore leaves the fields and the dirty
    // state as they were.
    shell::LinkData link;
    if (!shell::ReadLink(bytes, MachineAnsiCodePage(), link).empty()) return FailWith(call, E_FAIL);
    link_ = std::move(link);
    path_ = shell::LinkTarget(link_);
    // A base given to SetRelativePath does not outlive a Load; the next Save measures from the
    // link file itself again.
    relativeBase_.clear();
    file_ = path;
    dirty_ = false;
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI Save(LPCOLESTR fileName, BOOL remember) override {
    // Null means the current file, set by the last Load or remembered Save. Without one the path
    // is empty and is refused below.
    std::string path = fileName ? Narrow(fileName) : file_;
    ApiCall call("IPersistFile::Save", {{"file", path}, {"remember", remember}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    if (path.empty()) return FailWith(call, E_INVALIDARG);
    char full[MAX_PATH];
    // Prepared needs the full path, since RelativeTo gives "" for a link path without a drive.
    // file_ keeps this form too, so a later change of the current directory does not move it.
    DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) return FailWith(call, E_INVALIDARG);
    shell::LinkData link = Prepared(full);
    HRESULT hr = WriteWhole(full, shell::WriteLink(link, MachineAnsiCodePage()));
    if (FAILED(hr)) return FailWith(call, hr);
    // A copy saved with remember false neither becomes the current file nor clears dirty_, since
    // the current file still lacks the changes.
    if (!fileName || remember) {
      file_ = full;
      dirty_ = false;
    }
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI SaveCompleted(LPCOLESTR) override {
    ApiCall call("IPersistFile::SaveCompleted");
    return SucceedWith(call, S_OK);
  }
  HRESULT WINAPI GetCurFile(LPOLESTR* fileName) override {
    ApiCall call("IPersistFile::GetCurFile");
    if (!fileName) return FailWith(call, E_POINTER);
    *fileName = nullptr;
    // Without a current file the answer is the default prompt and S_FALSE.
    std::string text = file_.empty() ? "*.lnk" : file_;
    std::u16string wide;
    DecodeCodePage(MachineAnsiCodePage(), text, wide, false);
    // The caller owns this block and frees it with CoTaskMemFree. The extra unit is for the
    // closing zero, which c_str() supplies to the copy below.
    auto copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!copy) return FailWith(call, E_OUTOFMEMORY);
    std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *fileName = copy;
    return SucceedWith(call, file_.empty() ? S_FALSE : S_OK);
  }

 private:
  ~ShellLink() = default;

  HRESULT GetText(const char* name, const std::string& value, LPSTR buffer, int size) {
    ApiCall call(name, {{"size", size}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    HRESULT hr = CopyOut(value, buffer, size);
    return FAILED(hr) ? FailWith(call, hr) : SucceedWith(call, hr);
  }
  HRESULT SetText(const char* name, std::string& field, LPCSTR value, size_t maxChars) {
    ApiCall call(name, {{"text", value}});
    if (call.faulted()) return FailWith(call, FaultResult(call));
    if (!value) return FailWith(call, E_INVALIDARG);
    // The length is tested before the assignment, so a refused text leaves the old one in place
    // and does not set dirty_.
    if (std::strlen(value) > maxChars) return FailWith(call, E_INVALIDARG);
    field = value;
    dirty_ = true;
    return SucceedWith(call, S_OK);
  }

  // The record to write for a link file at linkPath: the target's attributes, times and
  // size as they are now, its volume, and its path relative to the link (or to the path
  // given to SetRelativePath).
  shell::LinkData Prepared(const std::string& linkPath) const {
    shell::LinkData link = link_;
    link.unicode = IsWindowsNt(Machine::Current().config().os);
    // Fields that describe the target are cleared first, so the ones reset here keep no value from
    // an earlier Load when the target is gone or is not a drive path.
    link.fileAttributes = 0;
    link.creationTime = link.accessTime = link.writeTime = 0;
    link.fileSize = 0;
    link.hasLinkInfo = false;
    link.localBasePath.clear();
    link.commonPathSuffix.clear();
    link.volumeLabel.clear();
    link.relativePath.clear();
    if (path_.empty()) return link;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path_.c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
      FindClose(find);
      link.fileAttributes = found.dwFileAttributes;
      link.creationTime = Ticks(found.ftCreationTime);
      link.accessTime = Ticks(found.ftLastAccessTime);
      link.writeTime = Ticks(found.ftLastWriteTime);
      link.fileSize = found.nFileSizeLow;
    }
    if (IsDriveAbsolute(path_)) {
      // The first three characters are the drive's root, "C:\" for C:\QX7\BIN\PROG.EXE, which is
      // the form the two drive calls take.
      std::string root = path_.substr(0, 3);
      link.hasLinkInfo = true;
      link.localBasePath = path_;
      link.driveType = GetDriveTypeA(root.c_str());
      char label[MAX_PATH] = "";
      DWORD serial = 0;
      if (GetVolumeInformationA(root.c_str(), label, MAX_PATH, &serial, nullptr, nullptr, nullptr, 0)) {
        link.driveSerial = serial;
        link.volumeLabel = label;
      }
    }
    link.relativePath = RelativeTo(relativeBase_.empty() ? linkPath : relativeBase_, path_);
    return link;
  }

  static uint64_t Ticks(const FILETIME& ft) {
    // The cast comes first, because shifting a 32-bit DWORD by 32 is undefined. High 1 and low 5
    // give 4294967301.
    return static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  }
  static FILETIME ToFileTime(uint64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
  }

  static HRESULT ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastErrorResult();
    DWORD high = 0;
    DWORD size = GetFileSize(h, &high);
    HRESULT hr = S_OK;
    // 0xFFFFFFFF can also be the low half of a true size, so only the last error tells a failure
    // from it.
    if (size == 0xFFFFFFFF && GetLastError() != NO_ERROR) {
      hr = LastErrorResult();
    } else if (high != 0 || size > kMaxLinkFileBytes) {
      hr = E_FAIL;
    } else {
      std::vector<uint8_t> bytes(size);
      DWORD done = 0;
      // An empty file skips the read and counts as read whole, which leaves the verdict on zero
      // bytes to ReadLink. A short read is an error, and out is filled only when every byte has
      // arrived.
      if (size && !ReadFile(h, bytes.data(), size, &done, nullptr)) hr = LastErrorResult();
      else if (done != size) hr = E_FAIL;
      else out = std::move(bytes);
    }
    CloseHandle(h);
    return hr;
  }

  // Writes the file whole. A write that fails leaves no half link behind: the file is
  // deleted and the error returned.
  static HRESULT WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastErrorResult();
    DWORD done = 0;
    HRESULT hr = S_OK;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) hr = LastErrorResult();
    else if (done != bytes.size()) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    // The handle is closed in every case, and a failed close counts as a failed write. An error
    // from the write itself is kept, as it came first and is already in hr.
    if (!CloseHandle(h) && SUCCEEDED(hr)) hr = LastErrorResult();
    // Comes after the close, because the handle was opened without sharing and would stand in the
    // way of the delete.
    if (FAILED(hr)) DeleteFileA(path.c_str());
    return hr;
  }

  std::atomic<ULONG> references_{1};
  // Holds the texts, the icon, the hot key and the show command in use. The target in use is
  // path_; Prepared derives the record's target fields from it at each Save.
  shell::LinkData link_;
  std::string path_;          // the target as SetPath made it absolute, or as loaded
  std::string relativeBase_;  // SetRelativePath's file, "" for the link file itself
  std::string file_;          // the current file (IPersistFile)
  bool dirty_ = false;
};

}  // namespace

extern "C" {

HRESULT WINAPI CoInitialize(LPVOID reserved) {
  ApiCall call("CoInitialize");
  if (call.faulted()) return FailWith(call, FaultResult(call));
  if (reserved) return FailWith(call, E_INVALIDARG);
  // The first call on a thread gets S_OK and a nested one S_FALSE; both raise the count and need
  // their own CoUninitialize. The refusals above leave the count alone.
  return SucceedWith(call, t_apartmentDepth++ == 0 ? S_OK : S_FALSE);
}

void WINAPI CoUninitialize() {
  ApiCall call("CoUninitialize");
  // A call without a matching CoInitialize is ignored, so the count never goes below zero.
  if (t_apartmentDepth > 0) --t_apartmentDepth;
  call.Succeed(0);
}

HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object) {
  ApiCall call("CoCreateInstance", {{"clsid", ClsidText(classId)}, {"context", context}, {"riid", ClsidText(riid)}});
  if (!object) return FailWith(call, E_POINTER);
  *object = nullptr;
  if (call.faulted()) return FailWith(call, FaultResult(call));
  if (t_apartmentDepth == 0) return FailWith(call, CO_E_NOTINITIALIZED);
  // The shell link is an in-process server of the shell of Windows NT 4.0 and Windows 95.
  OsVersion os = Machine::Current().config().os;
  bool shellHasLinks = os == OsVersion::kNt40 || os == OsVersion::kWin95;
  // A class other than the shell link, any other system and a context without the in-process bit
  // get the same answer. Only that bit is tested, so a context that allows other kinds of server
  // as well is accepted.
  if (!(classId == CLSID_ShellLink) || !shellHasLinks || !(context & CLSCTX_INPROC_SERVER))
    return FailWith(call, REGDB_E_CLASSNOTREG);
  if (outer) return FailWith(call, CLASS_E_NOAGGREGATION);
  auto* link = new ShellLink();
  // When the interface is refused, the creation reference is the only one, so the Release below
  // deletes the object and the caller keeps a null pointer.
  HRESULT hr = static_cast<IShellLinkA*>(link)->QueryInterface(riid, object);
  static_cast<IShellLinkA*>(link)->Release();  // the creation reference; the interface holds its own
  return FAILED(hr) ? FailWith(call, hr) : SucceedWith(call, hr);
}

// malloc(0) may return null, which a caller would read as out of memory, so at least one byte is
// asked for.
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

void WINAPI CoTaskMemFree(LPVOID memory) { std::free(memory); }

}
