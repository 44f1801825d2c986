/*
 * Creates and destroys the setup's frame window, starts and ends the install engine, and records
 * the bitmap, about texts and silent flag. All of it is kept in State(), which the other toolkit
 * calls read. InitializeFrame has to come first, because FInitializeInstall accepts only the
 * window and instance it stored. Paint messages for the frame go through FrameProc, which passes a
 * splash on to the front end.
 */
#include <string>

#include "dialogs/front_end.h"
#include "toolkit/frame.h"
#include "toolkit_state.h"
#include "win32/ui/ui_state.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

using qx7::machine::ApiCall;
using qx7::toolkit::State;

namespace {

constexpr const char* kFrameClass = "QX7SetupFrame";

// A paint after a bitmap was copied into the frame (the setup's splash) shows it through the
// front end; the toolkit's silent mode shows nothing.
LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT && !State().silent) {
    for (const auto& w : qx7::machine::WindowSnapshots()) {
      // Only the newest blit counts, and it must name a bitmap; otherwise no splash is shown.
      if (w.handle != window || w.blits.empty() || w.blits.back().bitmap.empty()) continue;
      qx7::dialogs::CurrentFrontEnd().ShowSplash(w.text);
      break;
    }
  }
  // Reached after a splash too, because the default handling validates the painted area; without
  // it WM_PAINT would keep coming.
  return DefWindowProcA(window, message, wParam, lParam);
}

// The folder of the program this process runs, as a Windows path ending in "\".
std::string ProgramFolder() {
  char path[MAX_PATH] = "";
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A length of 0 means failure and a length equal to the buffer means a cut path; both give ""
  // instead of a wrong folder.
  std::string p(path, n < sizeof path ? n : 0);
  size_t slash = p.find_last_of('\\');
  if (slash == std::string::npos) return "";
  // Keeps the backslash: "D:\SETUP\SETUP.EXE" gives "D:\SETUP\".
  return p.substr(0, slash + 1);
}

}  // namespace

extern "C" {

INT WINAPI InitializeFrame(LPCSTR commandLine) {
  ApiCall call("InitializeFrame", {{"commandLine", commandLine}});
  if (call.faulted()) return call.Fail(0);
  auto& s = State();
  // A second call succeeds and keeps the existing frame and STF_SRCDIR.
  if (s.frame) return call.Succeed(1);
  WNDCLASSA cls{};
  cls.lpfnWndProc = FrameProc;
  cls.hInstance = GetModuleHandleA(nullptr);
  cls.lpszClassName = kFrameClass;
  // The result is not tested: the class can remain from an earlier frame, as TerminateFrame
  // destroys only the window, and CreateWindowExA reports a class that is really missing.
  RegisterClassA(&cls);
  HWND frame = CreateWindowExA(0, kFrameClass, "QX7 Setup", WS_OVERLAPPEDWINDOW, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                               GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, cls.hInstance, nullptr);
  if (!frame) return call.Fail(0, GetLastError());
  s.frame = frame;
  s.instance = cls.hInstance;
  qx7::toolkit::SetSymbol("STF_SRCDIR", ProgramFolder());
  return call.Succeed(1);
}

BOOL WINAPI FInitializeInstall(HINSTANCE instance, HWND frame) {
  ApiCall call("FInitializeInstall", {{"frame", reinterpret_cast<unsigned long long>(frame)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& s = State();
  // The first test matters before InitializeFrame or after TerminateFrame, when a null frame would
  // equal the stored null.
  if (!s.frame || frame != s.frame || instance != s.instance) return call.Fail(FALSE, ERROR_INVALID_HANDLE);
  s.engineStarted = true;
  return call.Succeed(TRUE);
}

HWND WINAPI HwndFrame() { return static_cast<HWND>(State().frame); }

HINSTANCE WINAPI HinstFrame() { return static_cast<HINSTANCE>(State().instance); }

void WINAPI TerminateFrame() {
  ApiCall call("TerminateFrame");
  auto& s = State();
  if (s.frame) DestroyWindow(static_cast<HWND>(s.frame));
  s.frame = nullptr;
  call.Succeed(0);
}

void WINAPI TerminateInstall() {
  ApiCall call("TerminateInstall");
  auto& s = State();
  s.engineStarted = false;
  // The script, copy list and billboards go with the engine, while the frame stays until
  // TerminateFrame.
  s.script.reset();
  s.copyList.clear();
  s.billboards.clear();
  call.Succeed(0);
}

BOOL WINAPI FSetBitmap(LPCSTR dll, UINT id) {
  ApiCall call("FSetBitmap", {{"dll", dll}, {"id", id}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!dll || !*dll) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  auto& s = State();
  std::string path = qx7::toolkit::SymbolItems("STF_SRCDIR").empty() ? "" : qx7::toolkit::SymbolItems("STF_SRCDIR")[0];
  // Loaded only to prove that the library exists; the bitmap id is not checked. The name is
  // appended directly, so STF_SRCDIR must end in a backslash, as ProgramFolder leaves it.
  HMODULE library = LoadLibraryA((path + dll).c_str());
  if (!library) return call.Fail(FALSE, GetLastError());
  FreeLibrary(library);
  s.bitmapLibrary = dll;
  s.bitmapId = id;
  return call.Succeed(TRUE);
}

BOOL WINAPI FSetAbout(LPCSTR text1, LPCSTR text2) {
  ApiCall call("FSetAbout", {{"text1", text1}, {"text2", text2}});
  if (call.faulted()) return call.Fail(FALSE);
  State().aboutText1 = text1 ? text1 : "";
  State().aboutText2 = text2 ? text2 : "";
  return call.Succeed(TRUE);
}

BOOL WINAPI FSetSilent(INT silent) {
  ApiCall call("FSetSilent", {{"silent", silent}});
  if (call.faulted()) return call.Fail(FALSE);
  State().silent = silent != 0;
  return call.Succeed(TRUE);
}

}
