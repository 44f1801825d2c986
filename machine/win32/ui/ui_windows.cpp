// Windows, window classes, the per-thread message queues and the system metrics.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "image/text_util.h"
#include "win32/text/chars_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/kernel/system_clock.h"
#include "win32/ui/ui_state.h"

namespace qx7::machine {

namespace {

// Returned when WS_CHILD is asked for without a parent.
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
// The desktop's fixed handle lies below 0x10020, where created windows start, so the two cannot
// collide.
constexpr uintptr_t kDesktop = 0x10010;

LRESULT CALLBACK BuiltinProc(HWND, UINT, WPARAM, LPARAM);

// A window as the machine keeps it, guarded by the mutex in UiState. The procedure is copied from
// the class at creation, so calling it needs no class lookup.
struct Window {
  HWND handle = nullptr;
  HWND parent = nullptr;
  std::string className;
  std::string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool visible = false;
  // The window needs painting. TakeMessage makes WM_PAINT out of this mark for as long as it is
  // set; BeginPaint, ValidateRect without a rectangle and the default WM_PAINT handling clear it.
  bool dirty = false;
  WNDPROC proc = nullptr;
  // The thread that created the window. It decides whose queue gets the window's posted messages
  // and WM_PAINT.
  DWORD thread = 0;
  RECT rect{};
  std::vector<BlitRecord> blits;
};

// One thread's messages. WM_QUIT from PostQuitMessage is held as a flag and a code, so it can wait
// behind everything posted; a second PostQuitMessage before it is fetched only replaces the code.
struct Queue {
  std::deque<MSG> posted;
  bool quit = false;
  int quitCode = 0;
};

struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
  ATOM atom = 0;
};

// All state of the window half under one mutex. The mutex is not recursive, and window procedures
// call back into these functions, so no procedure may be called while it is held.
struct UiState {
  std::mutex mutex;
  // Shared by the threads waiting in GetMessageA. Wakers use notify_all, as notify_one might wake
  // a thread whose queue has nothing new.
  std::condition_variable wake;
  // Holds the desktop as well as the created windows.
  std::map<uintptr_t, Window> windows;
  // Holds each created window and not the desktop. An id here must also be in windows: the loops
  // use operator[], which would otherwise insert an empty window.
  std::vector<uintptr_t> order;       // creation order, for snapshots and broadcasts
  uintptr_t next = 0x10020;
  std::vector<WindowClass> classes;
  ATOM nextAtom = 0xC000;
  // An entry appears when a thread looks for messages, creates a window or posts to itself.
  // PostThreadMessageA takes a present entry as proof that the thread has a queue.
  std::map<DWORD, Queue> queues;
  HWND foreground = nullptr;
  unsigned beeps = 0;
};

UiState& Ui() {
  static UiState state;
  return state;
}

// The thread's id is asked of the host once per thread (every message call names its queue
// by it); the thread of a forked child asks again, its id being its own.
thread_local DWORD t_threadId = 0;
void ForgetThreadId() { t_threadId = 0; }

DWORD CurrentThread() {
  // The static makes the registration happen once for the process. The handler runs in the child,
  // in the thread that called fork, and clears the copied id there.
  static const bool kForgottenInForks = ::pthread_atfork(nullptr, nullptr, &ForgetThreadId) == 0;
  (void)kForgottenInForks;
  if (t_threadId == 0) t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
  return t_threadId;
}

// Resets everything to a fresh state, so handles and atoms start at the same values on each boot.
// The screen size is read here for the desktop rectangle.
void BootUi() {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  u.windows.clear();
  u.order.clear();
  u.queues.clear();
  u.classes.clear();
  u.next = 0x10020;
  u.nextAtom = 0xC000;
  u.foreground = nullptr;
  u.beeps = 0;
  // The seven built-in classes take the atoms 0xC000 to 0xC006, so the first class a program
  // registers gets 0xC007.
  for (const char* builtin : {"STATIC", "BUTTON", "EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR", "#32770"})
    u.classes.push_back({builtin, BuiltinProc, u.nextAtom++});
  const MachineConfig& cfg = Machine::Current().config();
  Window desktop;
  desktop.handle = reinterpret_cast<HWND>(kDesktop);
  desktop.className = "#32769";
  desktop.visible = true;
  desktop.proc = BuiltinProc;
  desktop.rect = {0, 0, static_cast<LONG>(cfg.screenWidth), static_cast<LONG>(cfg.screenHeight)};
  // Only the map gets the desktop, not order, which keeps it out of snapshots, broadcasts and the
  // search for WM_PAINT.
  u.windows[kDesktop] = desktop;
  UiBootGdi();
}

void ShutdownUi() {
  // GDI is closed before the window mutex is taken.
  UiShutdownGdi();
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  u.windows.clear();
  u.order.clear();
  u.queues.clear();
  u.classes.clear();
  u.foreground = nullptr;
  u.wake.notify_all();
}

// Hands BootUi and ShutdownUi over during static initialisation; no code here calls them by name.
SubsystemRegistrar g_uiHooks({"user interface", 40, BootUi, nullptr, ShutdownUi});

// Callers hold the mutex.
Window* FindWindow(UiState& u, HWND h) {
  auto it = u.windows.find(reinterpret_cast<uintptr_t>(h));
  return it == u.windows.end() ? nullptr : &it->second;
}

// Climbs the parent links from candidate. The limit of 64 steps keeps the climb finite; a null or
// unknown window ends it with false.
bool IsSelfOrDescendant(UiState& u, HWND candidate, HWND ancestor) {
  for (int depth = 0; candidate && depth < 64; ++depth) {
    if (candidate == ancestor) return true;
    Window* w = FindWindow(u, candidate);
    candidate = w ? w->parent : nullptr;
  }
  return false;
}

// Takes a name or an atom, told apart as Win32 does: a value below 0x10000 is an atom, anything
// else points to text. The result leads into the classes vector, and registering another class may
// move it.
const WindowClass* FindClass(UiState& u, LPCSTR name) {
  uintptr_t v = reinterpret_cast<uintptr_t>(name);
  for (const auto& c : u.classes) {
    if (v >> 16 == 0 ? c.atom == v : EqualsNoCase(c.name, name)) return &c;
  }
  return nullptr;
}

// Copies the procedure out under the lock, so the caller can run it after the lock is gone.
WNDPROC ProcOf(HWND h) {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Window* w = FindWindow(u, h);
  return w ? w->proc : nullptr;
}

// Calls a window's procedure without holding the lock: the procedure calls back into us.
LRESULT CallProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = ProcOf(h);
  // A window that no longer exists gives 0, so handles gathered earlier can be passed in even if a
  // procedure has destroyed some of them since.
  return proc ? proc(h, message, wParam, lParam) : 0;
}

void DestroyTree(HWND h);

// What DefWindowProcA does, without the call log (built-in classes use it directly).
LRESULT DefaultProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& u = Ui();
  switch (message) {
    case WM_NCCREATE: {
      // For this message lParam is the CREATESTRUCTA built by CreateWindowExA. The title is stored
      // here, so a procedure that does not pass WM_NCCREATE on leaves the window without its text.
      const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      std::lock_guard lock(u.mutex);
      if (Window* w = FindWindow(u, h); w && cs && cs->lpszName) w->text = cs->lpszName;
      // TRUE lets creation go on; CreateWindowExA takes 0 as a refusal.
      return TRUE;
    }
    case WM_SETTEXT: {
      std::lock_guard lock(u.mutex);
      Window* w = FindWindow(u, h);
      if (!w) return FALSE;
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard lock(u.mutex);
      Window* w = FindWindow(u, h);
      char* buffer = reinterpret_cast<char*>(lParam);
      if (!w || !buffer || wParam == 0) return 0;
      // wParam is the buffer size with the terminator: with 6 and the text "Zor Setup", n is
      // min(9, 5) = 5. The zero size was turned away above, so the subtraction cannot wrap.
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::memcpy(buffer, w->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(u.mutex);
      Window* w = FindWindow(u, h);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
      std::lock_guard lock(u.mutex);
      if (Window* w = FindWindow(u, h)) w->dirty = false;
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    // No lock is held here, because DestroyTree calls window procedures and takes the mutex
    // itself.
    case WM_CLOSE: DestroyTree(h); return 0;
    default: return 0;
  }
}

LRESULT CALLBACK BuiltinProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefaultProc(h, message, wParam, lParam);
}

// Sends WM_DESTROY to the window before its children and WM_NCDESTROY after they are gone, and
// only then forgets it, so the window can still be looked up during both messages. The procedures
// run without the lock.
void DestroyTree(HWND h) {
  CallProc(h, WM_DESTROY, 0, 0);
  // The children are collected after WM_DESTROY, since its handler may have removed some, and into
  // a list of their own, as each recursive call changes order.
  std::vector<HWND> children;
  {
    auto& u = Ui();
    std::lock_guard lock(u.mutex);
    for (uintptr_t id : u.order) {
      Window* w = FindWindow(u, reinterpret_cast<HWND>(id));
      if (w && w->parent == h) children.push_back(w->handle);
    }
  }
  for (HWND c : children) DestroyTree(c);
  CallProc(h, WM_NCDESTROY, 0, 0);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  // Both containers lose the id in one locked step, which keeps them in agreement. If a handler
  // already destroyed this window, the erasures find nothing.
  u.windows.erase(reinterpret_cast<uintptr_t>(h));
  std::erase(u.order, reinterpret_cast<uintptr_t>(h));
  if (u.foreground == h) u.foreground = nullptr;
}

// A range of 0 to 0 means no limit on the message number. The filter -1 takes only messages
// without a window; a real window also takes those of its descendants but not thread messages.
bool Matches(UiState& u, const MSG& m, HWND filter, UINT min, UINT max) {
  if (min || max) {
    if (m.message < min || m.message > max) return false;
  }
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return m.hwnd == nullptr;
  if (filter) return IsSelfOrDescendant(u, m.hwnd, filter);
  return true;
}

MSG MakeMsg(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{};
  m.hwnd = h;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = static_cast<DWORD>(MachineTickMillis());
  return m;
}

// One look at the calling thread's queue in Windows' order: posted messages, then WM_QUIT,
// then WM_PAINT for a window that needs painting. Callers hold the mutex.
bool TakeMessage(UiState& u, MSG& out, HWND filter, UINT min, UINT max, bool remove) {
  // Creates the queue if the thread has none, so even a look that finds nothing lets other threads
  // post to it afterwards.
  Queue& q = u.queues[CurrentThread()];
  // The first message that matches is taken, and those passed over keep their places.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(u, *it, filter, min, max)) continue;
    out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // The filter is deliberately not applied, so a loop that filters still learns that it should
  // end.
  if (q.quit) {
    out = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
    if (remove) q.quit = false;
    return true;
  }
  DWORD self = CurrentThread();
  // Windows are tried in creation order, and only those of the calling thread, so one thread is
  // not asked to paint another's window.
  for (uintptr_t id : u.order) {
    Window& w = u.windows[id];
    if (!w.dirty || w.thread != self) continue;
    MSG m = MakeMsg(w.handle, WM_PAINT, 0, 0);
    if (!Matches(u, m, filter, min, max)) continue;
    out = m;  // WM_PAINT stays until the window is validated
    return true;
  }
  return false;
}

// Null stands for no filter and -1 for thread messages, so only other values have to be existing
// windows.
bool ValidFilter(UiState& u, HWND filter) {
  return !filter || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) || FindWindow(u, filter);
}

unsigned long long H(const void* p) { return reinterpret_cast<unsigned long long>(p); }

}  // namespace

// Copies the windows under the lock, so the result stays usable while they change or go away.
std::vector<WindowSnapshot> WindowSnapshots() {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  std::vector<WindowSnapshot> out;
  for (uintptr_t id : u.order) {
    const Window& w = u.windows[id];
    out.push_back({w.handle, w.parent, w.className, w.text, w.style, w.visible, w.dirty, w.rect, w.blits});
  }
  return out;
}

HWND ForegroundWindowHandle() {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  return u.foreground;
}

unsigned BeepCount() {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  return u.beeps;
}

bool UiWindowExists(HWND window) {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  return FindWindow(u, window) != nullptr;
}

// A window destroyed since the blit began is passed over without an error.
void UiRecordBlit(HWND window, const BlitRecord& blit) {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Window* w = FindWindow(u, window);
  if (!w) return;
  w->blits.push_back(blit);
  // Drops the oldest record when a 65th arrives.
  if (w->blits.size() > 64) w->blits.erase(w->blits.begin());
}

bool UiValidate(HWND window, RECT& client) {
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Window* w = FindWindow(u, window);
  if (!w) return false;
  w->dirty = false;
  // The rectangle is moved to the origin: a window at 10,10 to 210,30 gives 0,0,200,20. No border
  // or caption is taken off.
  client = {0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return true;
}

}  // namespace qx7::machine

using namespace qx7::machine;

extern "C" {

// Answers from the configured screen size and fixed values.
int WINAPI GetSystemMetrics(int index) {
  ApiCall call("GetSystemMetrics", {{"index", index}});
  if (call.faulted()) return call.Fail(0);
  const MachineConfig& cfg = Machine::Current().config();
  int cx = static_cast<int>(cfg.screenWidth), cy = static_cast<int>(cfg.screenHeight);
  int v = 0;
  switch (index) {
    case SM_CXSCREEN: v = cx; break;
    case SM_CYSCREEN: v = cy; break;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: v = 16; break;
    case SM_CYCAPTION: v = 19; break;
    case SM_CXBORDER:
    case SM_CYBORDER: v = 1; break;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: v = 3; break;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: v = 32; break;
    case SM_CYMENU: v = 19; break;
    case SM_CXFULLSCREEN: v = cx; break;
    // A screen 768 high gives 749.
    case SM_CYFULLSCREEN: v = cy - 19; break;     // less the caption
    case SM_MOUSEPRESENT: v = 1; break;
    case SM_CXMIN: v = 112; break;
    case SM_CYMIN: v = 27; break;
    case SM_CXFRAME:
    case SM_CYFRAME: v = 4; break;
    case SM_DBCSENABLED: v = IsDbcsCodePage(MachineAnsiCodePage()) ? 1 : 0; break;
    case SM_CMOUSEBUTTONS: v = 2; break;
    // 8 is twice the 4 reported for the frame, one on each side: 1024 gives 1032.
    case SM_CXMAXIMIZED: v = cx + 8; break;
    case SM_CYMAXIMIZED: v = cy + 8; break;
    case SM_NETWORK: v = 1; break;
    default: v = 0; break;                       // unknown and "no" answers: 0, no error
  }
  return call.Succeed(v);
}

// The class name has to be text; null or a value below 0x10000 is refused, because the atom is
// given out here. A name that differs only in case counts as already registered, and the built-in
// names are taken too.
ATOM WINAPI RegisterClassA(const WNDCLASSA* windowClass) {
  ApiCall call("RegisterClassA", {{"className", windowClass && reinterpret_cast<uintptr_t>(windowClass->lpszClassName) >> 16
                                                    ? windowClass->lpszClassName : ""}});
  if (call.faulted()) return call.Fail(ATOM{0});
  if (!windowClass || !windowClass->lpszClassName || reinterpret_cast<uintptr_t>(windowClass->lpszClassName) >> 16 == 0)
    return call.Fail(ATOM{0}, ERROR_INVALID_PARAMETER);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  if (FindClass(u, windowClass->lpszClassName)) return call.Fail(ATOM{0}, ERROR_CLASS_ALREADY_EXISTS);
  // A class without a procedure gets the default behaviour, so windows have a procedure to call.
  WindowClass c{windowClass->lpszClassName, windowClass->lpfnWndProc ? windowClass->lpfnWndProc : BuiltinProc, u.nextAtom++};
  u.classes.push_back(c);
  return call.Succeed(c.atom);
}

// Works in three steps: enter the window in the tables under the lock, send WM_NCCREATE and
// WM_CREATE without it, then mark the window visible. The window must be in the tables before the
// messages go out, since its procedure is found there and may already use the handle.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  // An atom must not be read as a string, neither for the call log nor for the structure below.
  bool classIsText = reinterpret_cast<uintptr_t>(className) >> 16 != 0;
  ApiCall call("CreateWindowExA", {{"className", classIsText ? className : ""}, {"windowName", windowName},
                                   {"style", style}, {"parent", H(parent)}});
  HWND none = nullptr;
  if (call.faulted()) return call.Fail(none);
  auto& u = Ui();
  HWND handle = nullptr;
  CREATESTRUCTA cs{};
  {
    std::lock_guard lock(u.mutex);
    const WindowClass* c = className ? FindClass(u, className) : nullptr;
    if (!c) return call.Fail(none, ERROR_CANNOT_FIND_WND_CLASS);
    if (parent && !FindWindow(u, parent)) return call.Fail(none, ERROR_INVALID_WINDOW_HANDLE);
    if ((style & WS_CHILD) && !parent) return call.Fail(none, ERROR_TLW_WITH_WSCHILD);
    const MachineConfig& cfg = Machine::Current().config();
    // The default in x settles y as well, and the default in width settles height. On a 1024x768
    // screen the default size is 768x576.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
      width = static_cast<int>(cfg.screenWidth * 3 / 4);
      height = static_cast<int>(cfg.screenHeight * 3 / 4);
    }
    Window w;
    w.handle = reinterpret_cast<HWND>(u.next);
    // The first window gets 0x10020 and the second 0x10024.
    u.next += 4;
    w.parent = (style & WS_CHILD) ? parent : nullptr;  // an owner is not a parent
    w.className = c->name;
    w.style = style;
    w.exStyle = exStyle;
    w.proc = c->proc;
    w.thread = CurrentThread();
    w.rect = {x, y, x + width, y + height};
    handle = w.handle;
    u.windows[reinterpret_cast<uintptr_t>(handle)] = w;
    u.order.push_back(reinterpret_cast<uintptr_t>(handle));
    u.queues[w.thread];  // the creating thread has a queue from now on
    // CREATESTRUCTA lists its sizes and positions in reverse, height before width and y before x.
    cs = {param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
          classIsText ? className : c->name.c_str(), exStyle};
  }
  // WM_CREATE is sent only if WM_NCCREATE was accepted. A refusal by either removes the window
  // again, along with children its procedure may have made, and the caller gets null without an
  // error code.
  if (!CallProc(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) ||
      CallProc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyTree(handle);
    return call.Fail(none, ERROR_SUCCESS);
  }
  if (style & WS_VISIBLE) {
    std::lock_guard lock(u.mutex);
    // Looked up anew, because the procedure may have destroyed the window while handling the
    // creation messages.
    if (Window* w = FindWindow(u, handle)) {
      w->visible = true;
      w->dirty = true;
    }
  }
  return call.Succeed(handle);
}

BOOL WINAPI DestroyWindow(HWND window) {
  ApiCall call("DestroyWindow", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(FALSE);
  // The desktop exists as a window too, so it needs its own test to be kept from destruction.
  if (!UiWindowExists(window) || window == reinterpret_cast<HWND>(kDesktop))
    return call.Fail(FALSE, window == reinterpret_cast<HWND>(kDesktop) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  DestroyTree(window);
  return call.Succeed(TRUE);
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ApiCall call("DefWindowProcA", {{"window", H(window)}, {"message", message}});
  if (call.faulted()) return call.Fail(LRESULT{0});
  return call.Succeed(DefaultProc(window, message, wParam, lParam));
}

// Returns the earlier visibility, so FALSE is the normal answer when a hidden window is shown.
BOOL WINAPI ShowWindow(HWND window, int command) {
  ApiCall call("ShowWindow", {{"window", H(window)}, {"command", command}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Window* w = FindWindow(u, window);
  if (!w) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
  bool was = w->visible;
  w->visible = command != SW_HIDE;
  // Only the change from hidden to shown asks for painting; showing a visible window again does
  // not.
  if (w->visible && !was) w->dirty = true;
  // The commands listed here leave the foreground window as it is, and a child never takes it.
  if (command != SW_HIDE && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_MINIMIZE &&
      !w->parent)
    u.foreground = window;
  u.wake.notify_all();
  return call.Succeed(was ? TRUE : FALSE);
}

BOOL WINAPI IsWindow(HWND window) {
  ApiCall call("IsWindow", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(FALSE);
  return call.Succeed(UiWindowExists(window) ? TRUE : FALSE);
}

BOOL WINAPI IsWindowVisible(HWND window) {
  ApiCall call("IsWindowVisible", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  // Visible means this window and every parent are shown.
  for (Window* w = FindWindow(u, window); w; w = w->parent ? FindWindow(u, w->parent) : nullptr)
    if (!w->visible) return call.Succeed(FALSE);
  // The loop also ends at once for an unknown window, so existence is checked again; such a handle
  // gives FALSE without an error.
  return call.Succeed(FindWindow(u, window) ? TRUE : FALSE);
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  ApiCall call("SetWindowTextA", {{"window", H(window)}, {"text", text}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!UiWindowExists(window)) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
  // Goes through the window's procedure and does not write the text directly, so a program can see
  // or change WM_SETTEXT. The text is stored when the message reaches the default handling.
  LRESULT r = CallProc(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  return call.Succeed(r ? TRUE : FALSE);
}

int WINAPI GetWindowTextA(HWND window, LPSTR buffer, int size) {
  ApiCall call("GetWindowTextA", {{"window", H(window)}, {"size", size}});
  if (call.faulted()) return call.Fail(0);
  if (!UiWindowExists(window)) return call.Fail(0, ERROR_INVALID_WINDOW_HANDLE);
  if (!buffer || size <= 0) return call.Succeed(0);
  // If the procedure answers WM_GETTEXT without writing, the caller still gets a terminated, empty
  // string.
  buffer[0] = '\0';
  LRESULT n = CallProc(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer));
  return call.Succeed(static_cast<int>(n));
}

int WINAPI GetWindowTextLengthA(HWND window) {
  ApiCall call("GetWindowTextLengthA", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(0);
  if (!UiWindowExists(window)) return call.Fail(0, ERROR_INVALID_WINDOW_HANDLE);
  return call.Succeed(static_cast<int>(CallProc(window, WM_GETTEXTLENGTH, 0, 0)));
}

HWND WINAPI GetParent(HWND window) {
  ApiCall call("GetParent", {{"window", H(window)}});
  HWND none = nullptr;
  if (call.faulted()) return call.Fail(none);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Window* w = FindWindow(u, window);
  if (!w) return call.Fail(none, ERROR_INVALID_WINDOW_HANDLE);
  // A window created with an owner but without WS_CHILD reports null here, as only children keep a
  // parent.
  return call.Succeed(w->parent);
}

BOOL WINAPI SetForegroundWindow(HWND window) {
  ApiCall call("SetForegroundWindow", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Window* w = FindWindow(u, window);
  if (!w) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
  // A child brings its top-level window to the front.
  while (w->parent) w = FindWindow(u, w->parent);
  u.foreground = w->handle;
  return call.Succeed(TRUE);
}

HWND WINAPI GetForegroundWindow() {
  ApiCall call("GetForegroundWindow");
  if (call.faulted()) return call.Fail(static_cast<HWND>(nullptr));
  return call.Succeed(ForegroundWindowHandle());
}

HWND WINAPI GetDesktopWindow() {
  ApiCall call("GetDesktopWindow");
  if (call.faulted()) return call.Fail(static_cast<HWND>(nullptr));
  return call.Succeed(reinterpret_cast<HWND>(kDesktop));
}

// Sends WM_PAINT straight to the procedure, ahead of anything queued, when the window is both
// visible and dirty. The mark is cleared by the procedure's own painting, not here.
BOOL WINAPI UpdateWindow(HWND window) {
  ApiCall call("UpdateWindow", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(FALSE);
  bool dirty = false;
  {
    auto& u = Ui();
    std::lock_guard lock(u.mutex);
    Window* w = FindWindow(u, window);
    if (!w) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
    dirty = w->dirty && w->visible;
  }
  if (dirty) CallProc(window, WM_PAINT, 0, 0);
  return call.Succeed(TRUE);
}

// There is one dirty mark per window, so a rectangle makes the whole window due for painting. A
// null window marks those of the calling thread; the desktop has thread 0 and is not among them.
BOOL WINAPI InvalidateRect(HWND window, LPCRECT rect, BOOL erase) {
  ApiCall call("InvalidateRect", {{"window", H(window)}, {"erase", erase}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  if (!window) {
    DWORD self = CurrentThread();
    for (auto& [id, w] : u.windows)
      if (w.thread == self) w.dirty = true;
  } else {
    Window* w = FindWindow(u, window);
    if (!w) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
    w->dirty = true;
  }
  // WM_PAINT can now be made for a thread that sits waiting in GetMessageA.
  u.wake.notify_all();
  return call.Succeed(TRUE);
}

BOOL WINAPI ValidateRect(HWND window, LPCRECT rect) {
  ApiCall call("ValidateRect", {{"window", H(window)}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Window* w = FindWindow(u, window);
  if (!w) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
  if (!rect) w->dirty = false;  // part of a window validated leaves the rest to paint
  return call.Succeed(TRUE);
}

// Never waits. When nothing matches, it returns FALSE and leaves the caller's structure untouched.
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  ApiCall call("PeekMessageA", {{"window", H(window)}, {"filterMin", filterMin}, {"filterMax", filterMax},
                                {"remove", removeFlags}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!msg) return call.Fail(FALSE, ERROR_NOACCESS);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  if (!ValidFilter(u, window)) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
  MSG m;
  if (!TakeMessage(u, m, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)) return call.Succeed(FALSE);
  *msg = m;
  return call.Succeed(TRUE);
}

// Returns -1 for a bad argument, 0 for WM_QUIT and 1 for other messages, so loops should test for
// a result above 0.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  ApiCall call("GetMessageA", {{"window", H(window)}, {"filterMin", filterMin}, {"filterMax", filterMax}});
  if (call.faulted()) return call.Fail(BOOL{-1});
  if (!msg) return call.Fail(BOOL{-1}, ERROR_NOACCESS);
  auto& u = Ui();
  std::unique_lock lock(u.mutex);
  if (!ValidFilter(u, window)) return call.Fail(BOOL{-1}, ERROR_INVALID_WINDOW_HANDLE);
  MSG m;
  // The condition does the work itself: when TakeMessage succeeds it has already filled m and
  // taken the message off the queue. The wait releases the mutex, so other threads can post
  // meanwhile.
  u.wake.wait(lock, [&] { return TakeMessage(u, m, window, filterMin, filterMax, true); });
  *msg = m;
  return call.Succeed(m.message == WM_QUIT ? FALSE : TRUE);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ApiCall call("PostMessageA", {{"window", H(window)}, {"message", message}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  if (!window) {
    // Without a window the message goes to the caller's own queue, and DispatchMessageA will
    // deliver it to no window.
    u.queues[CurrentThread()].posted.push_back(MakeMsg(nullptr, message, wParam, lParam));
  } else if (window == HWND_BROADCAST) {
    // A broadcast puts one copy per top-level window into the queue of the thread that made that
    // window; children get none.
    for (uintptr_t id : u.order) {
      Window& w = u.windows[id];
      if (!w.parent) u.queues[w.thread].posted.push_back(MakeMsg(w.handle, message, wParam, lParam));
    }
  } else {
    Window* w = FindWindow(u, window);
    if (!w) return call.Fail(FALSE, ERROR_INVALID_WINDOW_HANDLE);
    u.queues[w->thread].posted.push_back(MakeMsg(window, message, wParam, lParam));
  }
  u.wake.notify_all();
  return call.Succeed(TRUE);
}

// Its messages carry no window. WM_QUIT can be posted this way too and then waits its turn like
// any other.
BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  ApiCall call("PostThreadMessageA", {{"threadId", threadId}, {"message", message}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  auto it = u.queues.find(threadId);
  if (it == u.queues.end()) {
    // A thread has a queue once it made a user-interface call; the caller always may post
    // to itself.
    if (threadId != CurrentThread()) return call.Fail(FALSE, ERROR_INVALID_THREAD_ID);
    it = u.queues.emplace(threadId, Queue{}).first;
  }
  it->second.posted.push_back(MakeMsg(nullptr, message, wParam, lParam));
  u.wake.notify_all();
  return call.Succeed(TRUE);
}

void WINAPI PostQuitMessage(int exitCode) {
  ApiCall call("PostQuitMessage", {{"exitCode", exitCode}});
  if (call.faulted()) {
    call.Fail(0);
    return;
  }
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  Queue& q = u.queues[CurrentThread()];
  // Sets the flag instead of queueing, so messages posted later are still delivered before
  // WM_QUIT.
  q.quit = true;
  q.quitCode = exitCode;
  u.wake.notify_all();
  call.Succeed(0);
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
  ApiCall call("TranslateMessage", {{"message", msg ? msg->message : 0u}});
  if (call.faulted()) return call.Fail(FALSE);
  if (!msg) return call.Fail(FALSE, ERROR_NOACCESS);
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  // Key releases are accepted with TRUE but produce no character.
  if (!key && msg->message != WM_KEYUP && msg->message != WM_SYSKEYUP) return call.Succeed(FALSE);
  if (key) {
    // Keys that stand for a character post it (letters lower case: no shift state here).
    WPARAM vk = msg->wParam;
    WPARAM ch = 0;
    // Moves a capital into lower case by the distance of 32 in ASCII: 'Y' is 89 and gives 121,
    // 'y'.
    if (vk >= 'A' && vk <= 'Z') ch = vk + ('a' - 'A');
    else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_ESCAPE || vk == VK_TAB)
      ch = vk;
    if (ch) {
      auto& u = Ui();
      std::lock_guard lock(u.mutex);
      MSG c = MakeMsg(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam);
      Queue& q = u.queues[CurrentThread()];
      // Put at the front, so the character is read before messages that were already waiting
      // behind its key press.
      q.posted.push_front(c);
    }
  }
  return call.Succeed(TRUE);
}

// Calls the procedure of the message's window and returns its result; the lookup releases the lock
// before the call.
LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  ApiCall call("DispatchMessageA", {{"message", msg ? msg->message : 0u}, {"window", H(msg ? msg->hwnd : nullptr)}});
  if (call.faulted()) return call.Fail(LRESULT{0});
  if (!msg) return call.Fail(LRESULT{0}, ERROR_NOACCESS);
  if (!msg->hwnd) return call.Succeed(LRESULT{0});  // a thread message goes to no window
  if (!UiWindowExists(msg->hwnd)) return call.Fail(LRESULT{0}, ERROR_INVALID_WINDOW_HANDLE);
  return call.Succeed(CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam));
}

// Runs the procedure at once on the calling thread, whichever thread created the window, and does
// not touch the queues.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ApiCall call("SendMessageA", {{"window", H(window)}, {"message", message}});
  if (call.faulted()) return call.Fail(LRESULT{0});
  if (window == HWND_BROADCAST) {
    // The top-level windows are listed first and called after the lock is released, since their
    // procedures may create or destroy windows. One destroyed in the meantime is skipped by
    // CallProc.
    std::vector<HWND> tops;
    {
      auto& u = Ui();
      std::lock_guard lock(u.mutex);
      for (uintptr_t id : u.order)
        if (!u.windows[id].parent) tops.push_back(u.windows[id].handle);
    }
    for (HWND t : tops) CallProc(t, message, wParam, lParam);
    return call.Succeed(LRESULT{0});
  }
  if (!UiWindowExists(window)) return call.Fail(LRESULT{0}, ERROR_INVALID_WINDOW_HANDLE);
  return call.Succeed(CallProc(window, message, wParam, lParam));
}

BOOL WINAPI InSendMessage() {
  ApiCall call("InSendMessage");
  if (call.faulted()) return call.Fail(FALSE);
  return call.Succeed(FALSE);  // messages are never sent across threads here
}

BOOL WINAPI ReplyMessage(LRESULT result) {
  ApiCall call("ReplyMessage", {{"result", static_cast<long long>(result)}});
  if (call.faulted()) return call.Fail(FALSE);
  return call.Succeed(FALSE);  // not processing a message sent by another thread
}

BOOL WINAPI MessageBeep(UINT type) {
  ApiCall call("MessageBeep", {{"type", type}});
  if (call.faulted()) return call.Fail(FALSE);
  auto& u = Ui();
  std::lock_guard lock(u.mutex);
  // Only counts, so that BeepCount can tell how often a program beeped; the kind of beep goes to
  // the call log.
  ++u.beeps;
  return call.Succeed(TRUE);
}

}
