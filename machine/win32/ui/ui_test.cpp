/*
 * Exercises the user interface calls as a program would make them, and looks behind them through
 * WindowSnapshots and BeepCount. UiMachine boots a machine with a fixed 1024x768 screen;
 * WindowTest adds a window class whose procedure logs its messages, so that tests can check what
 * was sent and in which order. The message tests rest on the queue rules: posted messages first,
 * then WM_QUIT, then WM_PAINT. Tests that check GetLastError do so straight after the failing
 * call, before another call can change it.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "test_machine.h"
#include "win32/base.h"
#include "win32/ui.h"
#include "win32/ui/ui_state.h"

namespace qx7::machine {
namespace {

// The screen size has to be set before BootMachine, because the desktop window takes its rectangle
// from the configuration at boot.
class UiMachine : public testing::BareMachineTest {
 protected:
  void SetUp() override {
    config_.screenWidth = 1024;
    config_.screenHeight = 768;
    BootMachine();
  }
};

// A window procedure that records what it is sent and leaves the rest to DefWindowProcA.
std::vector<UINT>* g_seen = nullptr;

// Returns 77 for one private message, a value DefWindowProcA would not give for it, so a test can
// tell that the answer came from this procedure.
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_seen) g_seen->push_back(message);
  if (message == WM_USER + 7) return 77;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A window procedure has no argument for the fixture, so the log is reached through the global
// g_seen, set for the length of a test.
class WindowTest : public UiMachine {
 protected:
  void SetUp() override {
    UiMachine::SetUp();
    g_seen = &seen_;
    WNDCLASSA wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "ZorFrame";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void TearDown() override {
    // Cleared before the machine goes down, so teardown messages are not logged and the pointer
    // does not outlive seen_.
    g_seen = nullptr;
    UiMachine::TearDown();
  }
  bool Saw(UINT message) const { return std::find(seen_.begin(), seen_.end(), message) != seen_.end(); }
  std::vector<UINT> seen_;
};

struct MetricCase {
  int index;
  int value;
};

// 9999 stands for an index the function does not know, which gives 0.
const MetricCase kMetrics[] = {{SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXFULLSCREEN, 1024},
                               {SM_MOUSEPRESENT, 1}, {SM_DBCSENABLED, 0}, {SM_CLEANBOOT, 0}, {9999, 0}};

class Metrics : public UiMachine, public ::testing::WithParamInterface<MetricCase> {};

TEST_P(Metrics, ComeFromTheScreenOfMachineIni) {
  EXPECT_EQ(GetSystemMetrics(GetParam().index), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Indexes, Metrics, ::testing::ValuesIn(kMetrics));

// WM_QUIT is a flag on the queue and not a queued message. That is why the message posted after
// PostQuitMessage still comes first, and why the flag is gone once WM_QUIT is removed.
TEST_F(UiMachine, QuitComesAfterPostedMessagesAndOnce) {
  PostQuitMessage(3);
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 1, 11, 0));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1) << "posted messages come before WM_QUIT";
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The posted WM_USER + 2 lies outside the range 5 to 9 and stays queued, while WM_QUIT gets
// through. The later GetMessageA without a filter then finds the message still there.
TEST_F(UiMachine, QuitIgnoresTheFilterAndEndsGetMessage) {
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 2, 0, 0));
  PostQuitMessage(0);
  MSG msg{};
  // The filter passes over the posted message but never over WM_QUIT.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_USER + 2);
  PostQuitMessage(5);
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 5u);
}

TEST_F(UiMachine, AnotherThreadHasItsOwnQueue) {
  std::promise<DWORD> ready;
  auto tid = ready.get_future();
  std::vector<UINT> got;
  std::thread worker([&] {
    MSG msg;
    // Looking at the queue creates it. This must come before the thread id is published, or
    // PostThreadMessageA could find no queue for that id and fail.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread gets its queue
    ready.set_value(static_cast<DWORD>(::syscall(SYS_gettid)));
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) got.push_back(msg.message);
    got.push_back(msg.message);
  });
  DWORD id = tid.get();
  EXPECT_TRUE(PostThreadMessageA(id, WM_USER + 3, 0, 0));
  // WM_QUIT posted this way is an ordinary queued message, so it keeps its place behind WM_USER +
  // 3, and GetMessageA still returns FALSE for it.
  EXPECT_TRUE(PostThreadMessageA(id, WM_QUIT, 0, 0));
  // After the join the worker no longer writes to got, so it can be read without a lock.
  worker.join();
  EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 3, WM_QUIT}));
  MSG mine;
  EXPECT_FALSE(PeekMessageA(&mine, nullptr, 0, 0, PM_REMOVE)) << "nothing arrived in the main thread's queue";
  EXPECT_FALSE(PostThreadMessageA(0x7FFFFFF0, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(WindowTest, CreateSendsCreationAndKeepsTheTitle) {
  // The class was registered as "ZorFrame"; the lower case name shows that class names ignore
  // case.
  HWND frame = CreateWindowExA(0, "zorframe", "Zor Setup", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                               nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(seen_, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  char buf[6];
  // A buffer of 6 holds 5 characters and the terminator, so "Zor Setup" is cut to "Zor S".
  EXPECT_EQ(GetWindowTextA(frame, buf, sizeof buf), 5) << "the text is cut to the buffer";
  EXPECT_STREQ(buf, "Zor S");
  EXPECT_EQ(GetWindowTextLengthA(frame), 9);
  ASSERT_TRUE(SetWindowTextA(frame, "Zor Setup - Copying"));
  EXPECT_TRUE(Saw(WM_SETTEXT));
  auto snapshot = WindowSnapshots();
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot[0].text, "Zor Setup - Copying");
  EXPECT_FALSE(snapshot[0].visible);
  // ShowWindow returns whether the window was visible before the call, not whether the call
  // worked.
  EXPECT_FALSE(ShowWindow(frame, SW_SHOWNORMAL)) << "it was hidden";
  EXPECT_TRUE(ShowWindow(frame, SW_HIDE)) << "it was shown";
  EXPECT_FALSE(IsWindowVisible(frame));
}

// Destroying the frame must also remove the label, clear the foreground window and leave the
// desktop alone.
TEST_F(WindowTest, ChildWindowsGoWithTheirParent) {
  HWND frame = CreateWindowExA(0, "ZorFrame", "Zor", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  HWND label = CreateWindowExA(0, "STATIC", "Copying", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, frame, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(GetParent(label), frame);
  EXPECT_TRUE(IsWindowVisible(label));
  ASSERT_TRUE(SetForegroundWindow(label));
  EXPECT_EQ(GetForegroundWindow(), frame) << "a child brings its top-level window forward";
  EXPECT_TRUE(DestroyWindow(frame));
  // Only the frame uses RecordingProc, as the label belongs to the built-in STATIC class, so this
  // WM_DESTROY is the frame's.
  EXPECT_TRUE(Saw(WM_DESTROY));
  EXPECT_FALSE(IsWindow(frame));
  EXPECT_FALSE(IsWindow(label));
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_FALSE(SetWindowTextA(label, "x"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr)
      << "a child needs a parent";
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_TRUE(IsWindow(GetDesktopWindow()));
}

// The same procedure is reached in two ways, by a posted message through DispatchMessageA and by
// SendMessageA directly, and both hand back its 77.
TEST_F(WindowTest, PostedMessagesAreDispatchedToTheProcedure) {
  HWND frame = CreateWindowExA(0, "ZorFrame", "Zor", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(PostMessageA(frame, WM_USER + 7, 1, 2));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, frame, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, frame);
  EXPECT_EQ(DispatchMessageA(&msg), 77);
  EXPECT_EQ(SendMessageA(frame, WM_USER + 7, 0, 0), 77);
  EXPECT_FALSE(InSendMessage());
  EXPECT_FALSE(ReplyMessage(1));
  EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x4321), WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, PaintStaysQueuedUntilTheWindowIsValidated) {
  HWND frame = CreateWindowExA(0, "ZorFrame", "Zor", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  MSG msg{};
  // A window made without WS_VISIBLE starts with nothing to paint.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_TRUE(InvalidateRect(frame, nullptr, TRUE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  // The second look finds WM_PAINT again, because it is made from the window's dirty mark and
  // PM_REMOVE does not clear that.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "removing WM_PAINT does not validate";
  DispatchMessageA(&msg);  // DefWindowProcA paints and validates
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

// The key code for Y is the capital letter; the character posted for it is lower case. A message
// that is no key message gives FALSE.
TEST_F(WindowTest, TranslateTurnsKeysIntoCharacters) {
  HWND frame = CreateWindowExA(0, "ZorFrame", "Zor", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  MSG key{frame, WM_KEYDOWN, 'Y', 0, 0, {0, 0}};
  EXPECT_TRUE(TranslateMessage(&key));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_CHAR);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('y'));
  MSG other{frame, WM_USER, 0, 0, 0, {0, 0}};
  EXPECT_FALSE(TranslateMessage(&other));
}

// A module that carries one bitmap, LOGO, of 200x100.
bool LogoOnly(HINSTANCE, const std::string& name, int& width, int& height) {
  if (name != "LOGO") return false;
  width = 200;
  height = 100;
  return true;
}

// Follows a bitmap along its whole way: loaded by name, selected into a memory context, copied to
// a window, released and deleted.
TEST_F(WindowTest, BlittedBitmapsAreRecordedOnTheWindow) {
  SetBitmapLookup(LogoOnly);
  // An invented module handle is enough here, since with the hook set the module's own table is
  // not consulted.
  HINSTANCE module = reinterpret_cast<HINSTANCE>(0x400000);
  HBITMAP logo = LoadBitmapA(module, "LOGO");
  EXPECT_EQ(LoadBitmapA(module, "NOPE"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The hook is global and outlasts a boot, so it is taken back before the first ASSERT, which
  // could leave the test early.
  SetBitmapLookup(nullptr);
  ASSERT_NE(logo, nullptr);
  HWND frame = CreateWindowExA(0, "ZorFrame", "Zor", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  HDC screen = GetDC(frame);
  HDC memory = CreateCompatibleDC(screen);
  HDC other = CreateCompatibleDC(screen);
  ASSERT_NE(memory, nullptr);
  HGDIOBJ old = SelectObject(memory, logo);
  ASSERT_NE(old, nullptr) << "a fresh memory context holds the stock bitmap";
  EXPECT_EQ(SelectObject(other, logo), nullptr) << "a bitmap is in one context at a time";
  EXPECT_EQ(SelectObject(screen, logo), nullptr) << "only memory contexts take bitmaps";
  ASSERT_TRUE(BitBlt(screen, 10, 20, 200, 100, memory, 0, 0, SRCCOPY));
  auto windows = WindowSnapshots();
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(windows[0].blits.size(), 1u);
  EXPECT_EQ(windows[0].blits[0].bitmap, "LOGO");
  EXPECT_EQ(windows[0].blits[0].x, 10);
  EXPECT_EQ(windows[0].blits[0].height, 100);
  EXPECT_FALSE(DeleteObject(logo)) << "still selected";
  // Putting the stock bitmap back returns the logo and frees it, so the delete that failed before
  // now works.
  EXPECT_EQ(SelectObject(memory, old), logo);
  EXPECT_TRUE(DeleteObject(logo));
  EXPECT_FALSE(DeleteObject(logo));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_TRUE(DeleteDC(other));
  EXPECT_EQ(ReleaseDC(frame, screen), 1);
  EXPECT_EQ(ReleaseDC(frame, screen), 0);
  EXPECT_FALSE(BitBlt(screen, 0, 0, 1, 1, memory, 0, 0, SRCCOPY));
}

// A context from GetDC(nullptr) belongs to the screen and is released with a null window too.
// Afterwards its handle is unknown.
TEST_F(UiMachine, DeviceCapsFollowTheScreen) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1024);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 768);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(UiMachine, SystemBitmapsNeedNoModule) {
  HBITMAP check = LoadBitmapA(nullptr, MAKEINTRESOURCEA(OBM_CHECK));
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(DeleteObject(check));
  EXPECT_EQ(LoadBitmapA(nullptr, "LOGO"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // A module that cannot be found gives a different error from a name that is missing.
  EXPECT_EQ(LoadBitmapA(reinterpret_cast<HINSTANCE>(0x12340000), "LOGO"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND) << "no module has that handle";
  EXPECT_TRUE(MessageBeep(MB_ICONEXCLAMATION));
  EXPECT_EQ(BeepCount(), 1u);
}

}  // namespace
}  // namespace qx7::machine
