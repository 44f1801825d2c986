// COM as far as the shell-link object needs it: the apartment calls, CoCreateInstance of
// CLSID_ShellLink, and the interfaces IShellLinkA and IPersistFile. The interfaces are
// abstract classes whose virtual functions stand in the order of the published interfaces'
// vtables, so a caller written against them works unchanged. Objects are reference
// counted: every interface pointer handed out holds one reference, Release gives it back.
//
// The shell of Windows NT 3.50 and 3.51 has no shell links: there CoCreateInstance of
// CLSID_ShellLink gives REGDB_E_CLASSNOTREG, as it does for any class this machine lacks.
#pragma once

#include "win32/files.h"
#include "win32/types.h"

using HRESULT = LONG;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}

inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// HRESULT values.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// A Win32 error code as an HRESULT of the Win32 facility.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000);
}

// CoCreateInstance contexts.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;

// IPersistFile::Load modes.
constexpr DWORD STGM_READ = 0x00000000;
constexpr DWORD STGM_WRITE = 0x00000001;
constexpr DWORD STGM_READWRITE = 0x00000002;

// IShellLinkA::Resolve and GetPath flags.
constexpr DWORD SLR_NO_UI = 0x0001;
constexpr DWORD SLR_ANY_MATCH = 0x0002;
constexpr DWORD SLR_UPDATE = 0x0004;
constexpr DWORD SLGP_SHORTPATH = 0x0001;
constexpr DWORD SLGP_UNCPRIORITY = 0x0002;
constexpr DWORD SLGP_RAWPATH = 0x0004;

// Item-id lists; this machine keeps none (GetIDList and SetIDList give E_NOTIMPL).
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;

// The destructors are protected and not virtual: an object ends through Release, never
// through delete of an interface pointer.
class IUnknown {
 public:
  virtual HRESULT WINAPI QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG WINAPI AddRef() = 0;
  virtual ULONG WINAPI Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

class IPersist : public IUnknown {
 public:
  virtual HRESULT WINAPI GetClassID(CLSID* classId) = 0;

 protected:
  ~IPersist() = default;
};

class IPersistFile : public IPersist {
 public:
  // S_OK when changed since the last save or load, else S_FALSE.
  virtual HRESULT WINAPI IsDirty() = 0;
  virtual HRESULT WINAPI Load(LPCOLESTR fileName, DWORD mode) = 0;
  // A null fileName saves to the current file; remember makes fileName the current file.
  virtual HRESULT WINAPI Save(LPCOLESTR fileName, BOOL remember) = 0;
  virtual HRESULT WINAPI SaveCompleted(LPCOLESTR fileName) = 0;
  // A copy from CoTaskMemAlloc, which the caller frees with CoTaskMemFree.
  virtual HRESULT WINAPI GetCurFile(LPOLESTR* fileName) = 0;

 protected:
  ~IPersistFile() = default;
};

class IShellLinkA : public IUnknown {
 public:
  virtual HRESULT WINAPI GetPath(LPSTR file, int size, WIN32_FIND_DATAA* findData, DWORD flags) = 0;
  virtual HRESULT WINAPI GetIDList(LPITEMIDLIST* list) = 0;
  virtual HRESULT WINAPI SetIDList(LPCITEMIDLIST list) = 0;
  virtual HRESULT WINAPI GetDescription(LPSTR name, int size) = 0;
  virtual HRESULT WINAPI SetDescription(LPCSTR name) = 0;
  virtual HRESULT WINAPI GetWorkingDirectory(LPSTR dir, int size) = 0;
  virtual HRESULT WINAPI SetWorkingDirectory(LPCSTR dir) = 0;
  virtual HRESULT WINAPI GetArguments(LPSTR args, int size) = 0;
  virtual HRESULT WINAPI SetArguments(LPCSTR args) = 0;
  virtual HRESULT WINAPI GetHotkey(WORD* hotkey) = 0;
  virtual HRESULT WINAPI SetHotkey(WORD hotkey) = 0;
  virtual HRESULT WINAPI GetShowCmd(int* showCmd) = 0;
  virtual HRESULT WINAPI SetShowCmd(int showCmd) = 0;
  virtual HRESULT WINAPI GetIconLocation(LPSTR iconPath, int size, int* iconIndex) = 0;
  virtual HRESULT WINAPI SetIconLocation(LPCSTR iconPath, int iconIndex) = 0;
  virtual HRESULT WINAPI SetRelativePath(LPCSTR pathRelative, DWORD reserved) = 0;
  virtual HRESULT WINAPI Resolve(HWND window, DWORD flags) = 0;
  virtual HRESULT WINAPI SetPath(LPCSTR file) = 0;

 protected:
  ~IShellLinkA() = default;
};

extern "C" {
// S_OK for the thread's first call, S_FALSE for a nested one; reserved must be null.
HRESULT WINAPI CoInitialize(LPVOID reserved);
void WINAPI CoUninitialize();
// Only CLSID_ShellLink, in-process, without aggregation. *object is null on failure.
HRESULT WINAPI CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* object);
LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
void WINAPI CoTaskMemFree(LPVOID memory);
}
