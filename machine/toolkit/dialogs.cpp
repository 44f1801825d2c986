/*
 * Runs the setup's dialogs, message boxes and wait cursor by handing each request to the front end
 * or to a procedure exported by a dialog library. FDoDialogExt and the billboard hook both go
 * through CallProcedure, which builds the library path, takes the module from the cache in State()
 * or loads it, and calls the export. The copy engine gets here through two observers stored in
 * State(); a gauge they open is closed at the end of the copy or by the next dialog. Silent mode
 * skips the boxes, gauge and billboards, but FDoDialogExt still calls its procedure.
 */
#include "toolkit/dialogs.h"

#include <cctype>
#include <string>

#include "dialogs/dialog_call.h"
#include "dialogs/front_end.h"
#include "toolkit_state.h"
#include "win32/process/module_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/ui/ui_state.h"

using qx7::machine::ApiCall;

namespace qx7::toolkit {

namespace {

// Whether the copy gauge is open; reset with the machine.
struct GaugeState {
  bool open = false;
};
GaugeState g_gauge;

// Yields a reference, so callers need no null check. The copy hooks use ActiveFrontEnd() instead,
// which can be null, and then show nothing.
dialogs::FrontEnd& Ui() { return dialogs::CurrentFrontEnd(); }

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values,
  // such as accented letters.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A colon counts as well, so "A:UI.DLL" is used as given.
bool HasDirectory(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// The Windows path a dialog library is loaded from: beside the setup (STF_SRCDIR).
std::string LibraryPath(const std::string& dll) {
  if (HasDirectory(dll)) return dll;
  const auto& src = SymbolItems("STF_SRCDIR");
  std::string dir = src.empty() ? std::string() : src.front();
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + dll;
}

// Loads a dialog library once per machine. Returns a Win32 code.
DWORD LoadDialogLibrary(const std::string& path, HMODULE& module) {
  auto& libraries = State().dialogLibraries;
  // The upper-case key lets "ui.dll" and "UI.DLL" share one module; the loader still gets the path
  // as written.
  std::string key = Upper(path);
  auto it = libraries.find(key);
  if (it != libraries.end()) {
    module = static_cast<HMODULE>(it->second);
    return ERROR_SUCCESS;
  }
  DWORD error = machine::LoadModule(path, module);
  // A failed load is not cached, so the next call tries again.
  if (error == ERROR_SUCCESS) libraries[key] = module;
  return error;
}

DWORD CallProcedure(const std::string& dll, const std::string& procedure, Qx7DialogCall& call) {
  HMODULE module = nullptr;
  DWORD error = LoadDialogLibrary(LibraryPath(dll), module);
  if (error != ERROR_SUCCESS) return error;
  void* address = machine::ModuleExport(module, procedure, error);
  // A missing export must not come back as ERROR_SUCCESS, so a null address with a zero code gets
  // a code of its own.
  if (!address) return error ? error : ERROR_PROC_NOT_FOUND;
  auto run = reinterpret_cast<Qx7DialogProc>(address);
  // Borrows the string's buffer. In FDoDialogExt that string is a temporary that ends when
  // CallProcedure returns, so the procedure must not keep the pointer.
  call.procedure = procedure.c_str();
  return run(&call) ? ERROR_SUCCESS : ERROR_RESOURCE_NAME_NOT_FOUND;
}

void CloseGauge() {
  if (!g_gauge.open) return;
  // Cleared before the front end is called, so a nested CloseGauge returns at once; it is cleared
  // even when no front end is active.
  g_gauge.open = false;
  if (dialogs::FrontEnd* ui = dialogs::ActiveFrontEnd()) {
    ui->EndBillboards();
    ui->CloseGauge();
  }
}

// The copy engine's gauge and billboards go to the front end that shows the run's dialogs
// (never while silent; a copy before any dialog, as in a test of the engine, shows none).
bool OnCopyProgress(const CopyProgress& progress) {
  dialogs::FrontEnd* ui = dialogs::ActiveFrontEnd();
  if (State().silent || !ui) return true;
  if (!g_gauge.open) {
    g_gauge.open = true;
    ui->OpenGauge("Copying files", State().gaugeX, State().gaugeY);
  }
  // Multiplying first keeps the fraction: 1 of 3 gives 33. A total of 0 counts as 100 and avoids a
  // division by zero.
  int percent = progress.total ? static_cast<int>(progress.done * 100 / progress.total) : 100;
  // The answer is taken before the gauge may close, so a stop requested on the last step still
  // reaches the copy engine.
  bool goOn = ui->MoveGauge(percent, progress.file);
  if (progress.done >= progress.total) CloseGauge();
  return goOn;
}

void OnBillboard(const ToolkitState::Billboard& billboard) {
  if (State().silent || !dialogs::ActiveFrontEnd()) return;
  Qx7DialogCall call{};
  call.size = sizeof call;
  call.id = billboard.id;
  // The result is dropped, so a billboard that fails to load is not reported to the caller.
  // Nothing is pushed on the dialog stack.
  CallProcedure(billboard.dll, billboard.procedure, call);
}

// Finds the frame's text by its handle among the window snapshots. Null or an unknown handle gives
// "", which FDoDialogExt takes as leaving the title alone.
std::string FrameTitle(HWND frame) {
  if (!frame) return "";
  for (const auto& w : machine::WindowSnapshots())
    if (w.handle == frame) return w.text;
  return "";
}

// After the toolkit's state is reset (50): the copy engine reports to the front end.
machine::SubsystemRegistrar g_hooks({"toolkit dialogs", 51,
                                     [] {
                                       g_gauge = GaugeState{};
                                       // The observers live in State(), so they have to be set
                                       // after its reset, hence order 51.
                                       State().copyObserver = OnCopyProgress;
                                       State().billboardObserver = OnBillboard;
                                     },
                                     nullptr, [] { g_gauge = GaugeState{}; }});

const char* ErrorDescription(INT grc) {
  switch (grc) {
    case 2: return "a file was not found";
    case 3: return "a directory was not found";
    case 5: return "access was denied";
    case 32: return "a file is in use by another program";
    case 112: return "the disk is full";
    default: return nullptr;
  }
}

}  // namespace

}  // namespace qx7::toolkit

using namespace qx7::toolkit;

extern "C" {

BOOL WINAPI FDoDialogExt(HWND frame, LPCSTR dll, UINT id, LPCSTR procedure, LPCSTR helpDll, UINT helpId,
                         LPCSTR helpProcedure) {
  ApiCall call("FDoDialogExt", {{"dll", dll}, {"id", id}, {"procedure", procedure}, {"helpDll", helpDll},
                                {"helpId", helpId}, {"helpProcedure", helpProcedure}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!dll || !*dll || !procedure || !*procedure) return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  auto& stack = State().dialogStack;
  std::string library = Upper(LibraryPath(dll));
  // Only the top entry is compared. With id 10 on top, asking for 10 again continues it, while 11
  // is pushed above it; the procedure name is compared with case.
  bool continued = !stack.empty() && stack.back().library == library && stack.back().procedure == procedure &&
                   stack.back().id == id;
  // A dialog ends the copy's gauge if the copy left it open.
  if (g_gauge.open) CloseGauge();
  std::string title = FrameTitle(frame);
  if (!State().silent && !title.empty()) Ui().SetFrameTitle(title);
  Qx7DialogCall dialog{};
  dialog.size = sizeof dialog;
  dialog.frame = frame;
  dialog.id = id;
  dialog.helpLibrary = helpDll;
  dialog.helpId = helpId;
  dialog.helpProcedure = helpProcedure;
  dialog.continued = continued ? TRUE : FALSE;
  DWORD error = CallProcedure(dll, procedure, dialog);
  if (error != ERROR_SUCCESS) return call.Fail(FALSE, error);
  // Pushed only after the procedure succeeded, so a failed call leaves the stack as it was.
  if (!continued) stack.push_back({library, procedure, id});
  return call.Succeed(TRUE);
}

BOOL WINAPI FKillNDialogs(INT count) {
  ApiCall call("FKillNDialogs", {{"count", count}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& stack = State().dialogStack;
  // With 2 dialogs on the stack, 3 fails, 0 pops none and -1 pops both. The test comes before the
  // loop, so a refused call pops nothing.
  if (count < -1 || (count > 0 && static_cast<size_t>(count) > stack.size()))
    return call.Fail(FALSE, ERROR_INVALID_PARAMETER);
  size_t n = count == -1 ? stack.size() : static_cast<size_t>(count);
  for (size_t i = 0; i < n; ++i) {
    stack.pop_back();
    // One PopDialog for each entry removed, in silent mode too, keeps the front end in step with
    // the stack.
    Ui().PopDialog();
  }
  return call.Succeed(TRUE);
}

HCURSOR WINAPI HShowWaitCursor() {
  ApiCall call("HShowWaitCursor");
  // Read before the wait cursor replaces it, since this is the handle the caller later gives to
  // FRestoreCursor.
  HCURSOR before = reinterpret_cast<HCURSOR>(State().cursor);
  if (call.faulted()) return call.Fail(static_cast<HCURSOR>(nullptr));
  State().cursor = reinterpret_cast<uintptr_t>(QX7_WAIT_CURSOR);
  if (!State().silent) Ui().SetBusy(true);
  return call.Succeed(before);
}

BOOL WINAPI FRestoreCursor(HCURSOR cursor) {
  ApiCall call("FRestoreCursor", {{"cursor", reinterpret_cast<unsigned long long>(cursor)}});
  if (call.faulted()) return call.Fail(FALSE);
  if (cursor && cursor != QX7_ARROW_CURSOR && cursor != QX7_WAIT_CURSOR)
    return call.Fail(FALSE, ERROR_INVALID_CURSOR_HANDLE);
  State().cursor = reinterpret_cast<uintptr_t>(cursor);
  // Null and the arrow both end the busy state; restoring the wait cursor, as after nested
  // HShowWaitCursor calls, keeps it.
  if (!State().silent) Ui().SetBusy(cursor == QX7_WAIT_CURSOR);
  return call.Succeed(TRUE);
}

INT WINAPI DoMsgBox(LPCSTR text, LPCSTR caption, UINT style) {
  ApiCall call("DoMsgBox", {{"text", text}, {"caption", caption}, {"style", style}});
  // 0 is no button's id, so a faulted call differs from every answer of the box.
  if (call.faulted()) return call.Fail(0);
  if (State().silent) return call.Succeed(IDOK);
  return call.Succeed(Ui().MessageBox(text ? text : "", caption ? caption : "", style));
}

INT WINAPI EercErrorHandler(INT grc, BOOL vital, LPCSTR text1, LPCSTR text2, LPCSTR text3) {
  ApiCall call("EercErrorHandler",
               {{"grc", grc}, {"vital", vital}, {"text1", text1}, {"text2", text2}, {"text3", text3}});
  if (call.faulted()) return call.Fail(EERC_ABORT);
  if (State().silent) return call.Succeed(vital ? EERC_ABORT : EERC_IGNORE);
  std::string what;
  // Null and empty texts are skipped without leaving a separator: "a.txt", null, "C:\X" gives
  // "a.txt: C:\X".
  for (LPCSTR t : {text1, text2, text3})
    if (t && *t) what += (what.empty() ? "" : ": ") + std::string(t);
  std::string text = "Setup could not complete an operation";
  text += what.empty() ? "." : " (" + what + ").";
  text += "\nError " + std::to_string(grc);
  const char* description = ErrorDescription(grc);
  // Code 112 ends as "Error 112: the disk is full."; a code without a description, such as 7, as
  // "Error 7."
  text += description ? std::string(": ") + description + "." : ".";
  text += vital ? "\nRetry tries it again; Cancel ends the operation."
                : "\nRetry tries it again, Ignore goes on without it, Abort ends the operation.";
  UINT style = (vital ? MB_RETRYCANCEL : MB_ABORTRETRYIGNORE) | MB_ICONSTOP;
  int answer = Ui().MessageBox(text, "Setup Toolkit Error", style);
  if (answer == IDRETRY) return call.Succeed(EERC_RETRY);
  if (answer == IDIGNORE) return call.Succeed(EERC_IGNORE);
  // Cancel, Abort and any other answer end here, so only an explicit Retry or Ignore lets the
  // operation go on.
  return call.Succeed(EERC_ABORT);
}

}
