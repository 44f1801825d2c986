#include "tui_front_end.h"

#include <newt.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dialogs/event_words.h"
#include "screen.h"
#include "win32/ui/desktop.h"

namespace qx7::dialogs {

namespace {

constexpr int kMinCols = 80;
constexpr int kMinRows = 24;
constexpr int kCtrlC = 3;  // arrives as a key: the terminal's interrupt is not ^C under newt

// newt has one global screen: whether it is running, for the exit and signal handlers.
volatile sig_atomic_t g_newtActive = 0;

void FinishNewt() {
  // The flag is cleared before newtFinished, so a signal arriving during that call does not start
  // it a second time. The destructor, the exit handler and the signal handler can all come here,
  // and the first one does the work.
  if (g_newtActive) {
    g_newtActive = 0;
    newtFinished();
  }
}

// The terminal as the process found it, while HoldTerminal keeps it quiet.
struct termios g_heldFrom {};
volatile sig_atomic_t g_held = 0;

// Ends the hold: what was typed and never read is dropped (so it does not reach the shell),
// then the terminal's own settings come back. Safe in a signal handler.
void ReleaseHeldTerminal() {
  if (!g_held) return;
  g_held = 0;
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &g_heldFrom);
}

void GiveTerminalBack() {
  FinishNewt();
  ReleaseHeldTerminal();
}

// Both requests to end and crashes are listed, since either would leave the terminal in newt's
// mode.
const int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnFatalSignal(int signal) {
  // Give the terminal back, then die of the signal as the process would have.
  GiveTerminalBack();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(GiveTerminalBack);
  for (int s : kFatalSignals) {
    struct sigaction old{};
    sigaction(s, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction sa{};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(s, &sa, nullptr);
  }
}

// A button of a dialog: its label without '&' and its hot key (lower case, 0 for none).
struct Button {
  std::string label;
  int hotKey = 0;
  std::string event;  // the event word (dialogs) ...
  int answer = 0;     // ... or the message box answer
};

Button MakeButton(const char* marked) {
  Button b;
  for (const char* p = marked; *p; ++p) {
    // '&Yes' gives the label 'Yes' and the hot key 'y': only the mark is skipped, and the letter
    // is added on the next pass. An '&' at the very end marks nothing and stays in the label. With
    // several marks the last one sets the key.
    if (*p == '&' && p[1]) {
      b.hotKey = std::tolower(static_cast<unsigned char>(p[1]));
      continue;
    }
    b.label += *p;
  }
  return b;
}

Button EventButton(const std::string& word) {
  const EventWord* e = FindEventWord(word);
  // A word that is not in the event table serves as its own label, so the dialog still gets a
  // button for it.
  Button b = MakeButton(e ? e->label : word.c_str());
  b.event = word;
  return b;
}

Button AnswerButton(int answer) {
  static const struct {
    int id;
    const char* label;
  } kLabels[] = {{kIdOk, "&OK"},       {kIdCancel, "&Cancel"}, {kIdAbort, "&Abort"}, {kIdRetry, "&Retry"},
                 {kIdIgnore, "&Ignore"}, {kIdYes, "&Yes"},     {kIdNo, "&No"}};
  for (const auto& l : kLabels)
    if (l.id == answer) {
      Button b = MakeButton(l.label);
      b.answer = answer;
      return b;
    }
  // An answer without a label still gets a button, with no hot key, and choosing it returns that
  // answer.
  return Button{"?", 0, "", answer};
}

// The help line: the function keys, the buttons' hot keys (named by the buttons' own
// labels) and the hint on moving about.
std::string HotKeyLine(const std::vector<Button>& buttons, bool letters, const std::string& hint) {
  int cols = 0, rows = 0;
  newtGetScreenSize(&cols, &rows);
  std::string help, cancel;
  for (const auto& b : buttons) {
    if (b.event == kEventHelp) help = b.label;
    if (b.event == kEventCancel || b.answer == kIdCancel) cancel = b.label;
  }
  bool anyHotKey = false;
  for (const auto& b : buttons) anyHotKey = anyHotKey || b.hotKey;
  auto line = [&](bool full) {
    std::string text;
    if (full && !help.empty()) text += "F1=" + help + " ";
    if (full && !cancel.empty()) text += "Esc=" + cancel + " ";
    for (const auto& b : buttons) {
      if (!b.hotKey || !letters) continue;
      text += static_cast<char>(std::toupper(b.hotKey));
      text += "=" + (full ? b.label : b.label.substr(0, b.label.find(' '))) + " ";
    }
    // Letters typed on a page with a text entry go into the entry.
    if (!letters && anyHotKey) text += full ? "| Letters type text, no hot keys " : "Tab=buttons ";
    return full ? text + "| " + hint : text;
  };
  // A narrow screen gets the letters alone (F1 and Esc still work).
  std::string text = line(true);
  if (static_cast<int>(text.size()) > cols) text = line(false);
  return text.substr(0, static_cast<size_t>(std::max(cols, 1)));
}

// Lines of text wrapped at width (words kept whole where they fit).
std::vector<std::string> Wrap(const std::string& raw, size_t width) {
  // The catalogue's texts end in CR LF; the screen shows line breaks, never a CR.
  std::string text;
  for (char c : raw)
    if (c != '\r') text += c;
  std::vector<std::string> lines;
  if (width == 0) width = 1;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string para = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (para.empty()) lines.emplace_back();
    while (!para.empty()) {
      if (para.size() <= width) {
        lines.push_back(para);
        break;
      }
      size_t cut = para.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
      lines.push_back(para.substr(0, cut));
      para = para.substr(cut);
      if (!para.empty() && para[0] == ' ') para.erase(0, 1);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// The button Enter presses from a list, a radio choice or an entry: Continue, else
// Description (a help window's topics), else the first.
int DefaultButton(const std::vector<Button>& buttons) {
  for (const char* word : {kEventContinue, kEventDescription})
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].event == word) return static_cast<int>(i);
  return 0;
}

// While a field can be typed into, ShowDialog turns the letter hot keys off; otherwise typing a
// letter could press a button.
bool HasEditableEntry(const std::vector<ControlState>& states) {
  for (const auto& s : states)
    if (s.shown && s.control.kind == DialogControl::Kind::kEntry && !s.readOnly) return true;
  return false;
}

// The symbols of a window that is not a dialog of the library (a program's window on the
// desktop): they live only while it is shown.
class WindowSymbols : public SymbolStore {
 public:
  bool Exists(const std::string& name) const override { return values_.count(name) != 0; }
  std::vector<std::string> Items(const std::string& name) const override {
    auto it = values_.find(name);
    return it == values_.end() ? std::vector<std::string>() : it->second;
  }
  void Assign(const std::string& name, std::vector<std::string> items) override { values_[name] = std::move(items); }
  void Remove(const std::string& name) override { values_.erase(name); }

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

constexpr const char* kWindowTextSymbol = "WindowText";

// A program's text window as a dialog of the text UI: the text, scrolling, and Close.
DialogRequest DesktopWindowRequest(const std::string& title) {
  DialogRequest r;
  r.procedure = "desktop window";
  r.title = title;
  r.events = {kEventCancel};
  r.eventLabels = {"&Close"};
  r.keysHint = "Down, PgDn and PgUp scroll the text; Enter or Esc closes it";
  r.screen = true;
  r.wide = true;
  DialogControl text;
  text.kind = DialogControl::Kind::kText;
  text.symbol = kWindowTextSymbol;
  r.controls.push_back(text);
  return r;
}

// A file's text as the window shows it: tabs as blanks to the next column of eight, no CR.
std::string ShownText(const std::string& raw) {
  std::string text;
  size_t column = 0;
  for (char c : raw) {
    if (c == '\r') continue;
    if (c == '\t') {
      do text += ' ';
      while (++column % 8 != 0);
      continue;
    }
    text += c;
    column = c == '\n' ? 0 : column + 1;
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class TextUi : public FrontEnd {
 public:
  TextUi() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
      throw NoTerminalError(
          "the text UI needs a terminal; give the dialogs a script instead (QX7_DIALOGS=script:FILE)");
    if (g_newtActive) throw std::runtime_error("the text UI is running already");
    InstallTerminalGuards();
    newtInit();
    g_newtActive = 1;
    // Keys typed before the first screen answer nothing.
    tcflush(STDIN_FILENO, TCIFLUSH);
    newtGetScreenSize(&cols_, &rows_);
    newtCls();
    newtPushHelpLine("");
    DrawRoot();
    newtRefresh();
    // The programs this process starts draw their windows here.
    machine::SetDesktopShown(true);
  }
  ~TextUi() override {
    machine::SetDesktopShown(false);
    for (auto& w : windows_)
      if (w.form) newtFormDestroy(w.form);
    FinishNewt();
  }

  void SetFrameTitle(const std::string& title) override {
    if (title == title_) return;
    title_ = title;
    DrawRoot();
    newtRefresh();
  }

  std::string ShowDialog(const DialogRequest& request, SymbolStore& symbols) override {
    EnsureScreen();
    EndSplash();
    if (request.continued) RemoveTopDialog(request);
    std::vector<Button> buttons;
    std::vector<std::string> labels = ButtonLabels(request, symbols);
    for (size_t i = 0; i < labels.size(); ++i) {
      Button b = MakeButton(labels[i].c_str());
      b.event = request.events[i];
      buttons.push_back(std::move(b));
    }
    if (buttons.empty()) buttons.push_back(EventButton(kEventContinue));
    std::string title = Title(request);
    std::string body = DialogBody(request, symbols);
    const std::vector<ControlState> shown = ReadControls(request, symbols);
    std::vector<ControlState> controls = shown;
    if (!request.keysHint.empty()) hint_ = request.keysHint;
    const bool wide = request.wide;
    while (true) {
      OpenWindow(title, body, buttons, false, &controls, &shown, wide);
      int chosen = RunButtons(buttons, -1, DefaultButton(buttons), !HasEditableEntry(controls), &controls);
      if (chosen == kResized) {
        // What the user typed and chose stays; the whole screen is drawn at the new size.
        newtPopWindow();
        EnsureScreen(true);
        continue;
      }
      if (chosen == kDesktopWindow) {
        // The dialog stays beneath the program's window, inert, and goes on when it closes.
        newtPopWindow();
        auto inert = [this, title, body, buttons, controls, wide]() mutable {
          OpenWindow(title, body, buttons, false, &controls, nullptr, wide);
          DrawInert();
        };
        inert();
        Push(Window::Kind::kDialog, Key(request), inert);
        size_t beneath = windows_.size() - 1;
        ShowDesktopWindows();
        Remove(beneath);
        continue;
      }
      SettleControls(controls, shown);
      std::string event = buttons[static_cast<size_t>(chosen)].event;
      // Cancel in a sub-dialog gives back what it was shown with.
      if (!(request.cancelKeepsSymbols && event == kEventCancel)) WriteControls(shown, controls, event, symbols);
      // The dialog stays on screen, inert, until it is popped.
      Push(Window::Kind::kDialog, Key(request), [this, title, body, buttons, controls, wide]() mutable {
        OpenWindow(title, body, buttons, false, &controls, nullptr, wide);
        DrawInert();
      });
      return event;
    }
  }

  void ShowModeless(const DialogRequest& request, SymbolStore& symbols) override {
    EnsureScreen();
    EndSplash();
    if (request.continued) RemoveTopDialog(request);
    std::string title = Title(request);
    std::string body = DialogBody(request, symbols);
    auto draw = [this, title, body] { Note(title, body, 4); };
    draw();
    Push(Window::Kind::kDialog, Key(request), draw);
  }

  void PopDialog() override {
    // Looks for the topmost dialog, not the topmost window: a gauge or billboard above it stays
    // and is drawn again by Remove. Without a dialog nothing happens.
    for (size_t i = windows_.size(); i-- > 0;)
      if (windows_[i].kind == Window::Kind::kDialog) {
        Remove(i);
        return;
      }
  }

  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    EnsureScreen();
    EndSplash();
    std::vector<Button> buttons;
    for (int answer : MessageBoxButtons(style)) buttons.push_back(AnswerButton(answer));
    size_t def = 0;
    int defAnswer = DefaultMessageBoxAnswer(style);
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].answer == defAnswer) def = i;
    std::string title = caption.empty() ? "Message" : caption;
    while (true) {
      OpenWindow(title, text, buttons, true, nullptr, nullptr);
      int chosen = RunButtons(buttons, static_cast<int>(def), static_cast<int>(def), true, nullptr);
      newtPopWindow();
      if (chosen == kResized) {
        EnsureScreen(true);
        continue;
      }
      if (chosen == kDesktopWindow) {
        // The box goes while the program's window shows and comes back when it closes.
        ShowDesktopWindows();
        continue;
      }
      newtRefresh();
      return buttons[static_cast<size_t>(chosen)].answer;
    }
  }

  void OpenGauge(const std::string& title, int x, int y) override {
    EnsureScreen();
    EndSplash();
    gaugeTitle_ = title;
    gaugeX_ = x;
    gaugeY_ = y;
    gaugeFile_.clear();
    DrawGauge();
    Push(Window::Kind::kGauge, "gauge", [this] { DrawGauge(); });
    windows_.back().form = gaugeForm_;
    lastPoll_ = std::chrono::steady_clock::now();
  }

  bool MoveGauge(int percent, const std::string& file) override {
    percent = std::clamp(percent, 0, 100);
    // The copy reports every block: draw and look at the keyboard only now and then.
    auto now = std::chrono::steady_clock::now();
    if (percent == percent_ && file == gaugeFile_ && now - lastPoll_ < std::chrono::milliseconds(200)) return true;
    percent_ = percent;
    gaugeFile_ = file;
    // Without an open gauge the values are just remembered; DrawGauge uses them when it next
    // draws.
    if (!gaugeForm_) return true;
    newtScaleSet(gaugeScale_, static_cast<unsigned long long>(percent_));
    newtLabelSetText(gaugeLabel_, Fit(file, kGaugeWidth).c_str());
    newtRefresh();
    // Esc or F3 asks whether to stop the copy.
    if (now - lastPoll_ < std::chrono::milliseconds(200)) return true;
    lastPoll_ = now;
    newtExitStruct es{};
    // The one millisecond timer makes newtFormRun return almost at once when no key is waiting, so
    // the copy is not held up. The poll happens at most every 200 ms, though a new percentage or
    // file name is drawn right away.
    newtFormSetTimer(gaugeForm_, 1);
    newtFormRun(gaugeForm_, &es);
    if (es.reason == newtExitStruct::NEWT_EXIT_HOTKEY &&
        (es.u.key == NEWT_KEY_ESCAPE || es.u.key == NEWT_KEY_F3)) {
      int answer = MessageBox("Do you want to stop copying the files? The setup ends if you do.", "Copying files",
                              4 | 0x20 | 0x100);
      // Only Yes stops the copy. The message box may have redrawn the screen and replaced
      // gaugeForm_, so a form pointer taken before it would be stale.
      return answer != kIdYes;
    }
    return true;
  }

  void CloseGauge() override {
    for (size_t i = windows_.size(); i-- > 0;)
      if (windows_[i].kind == Window::Kind::kGauge) {
        Remove(i);
        break;
      }
  }

  void ShowBillboard(const DialogRequest& request) override {
    EnsureScreen();
    EndSplash();
    EndBillboards();
    std::string title = Title(request);
    std::string body = request.text;
    auto draw = [this, title, body] { Note(title, body, 2); };
    draw();
    Push(Window::Kind::kBillboard, Key(request), draw);
  }

  void EndBillboards() override {
    // Goes from the top down, so that removing an entry does not shift those still to be looked
    // at.
    for (size_t i = windows_.size(); i-- > 0;)
      if (windows_[i].kind == Window::Kind::kBillboard) Remove(i);
  }

  void ShowSplash(const std::string& title) override {
    EnsureScreen();
    EndSplash();
    std::string name = title.empty() ? std::string("Setup") : title;
    auto draw = [name] {
      int cols = 0, rows = 0;
      newtGetScreenSize(&cols, &rows);
      std::string text = "Setup is starting. Please wait ...";
      int width = std::max(static_cast<int>(std::max(name.size(), text.size())) + 8, 44);
      newtOpenWindow((cols - width) / 2, rows / 2 - 4, static_cast<unsigned>(width), 5, nullptr);
      newtComponent form = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
      newtFormAddComponent(form, newtLabel((width - static_cast<int>(name.size())) / 2, 1, name.c_str()));
      newtFormAddComponent(form, newtLabel((width - static_cast<int>(text.size())) / 2, 3, text.c_str()));
      newtDrawForm(form);
      newtFormDestroy(form);
    };
    draw();
    Push(Window::Kind::kSplash, "splash", draw);
  }

  void SetBusy(bool busy) override {
    // Repeated calls are dropped, which keeps each pushed help line matched by one pop.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) newtPushHelpLine("Please wait ...");
    else newtPopHelpLine();
    newtRefresh();
  }

 private:
  static constexpr int kResized = -1;
  static constexpr int kDesktopWindow = -2;  // a program put a window on the desktop
  static constexpr int kDesktopPollMs = 250;
  static constexpr int kWideWidth = 88;  // a text of 80 columns and the window's frame
  static constexpr int kGaugeWidth = 60;
  static constexpr int kDescriptionLines = 3;

  struct Window {
    enum class Kind { kDialog, kGauge, kBillboard, kSplash };
    Kind kind;
    std::string key;
    std::function<void()> draw;  // opens the window again and draws what it shows
    newtComponent form = nullptr;  // kept for the gauge only
  };

  // Shows the windows programs put on the desktop, oldest first, each until the user closes
  // it; one posted meanwhile follows.
  void ShowDesktopWindows() {
    std::string hint = hint_;
    while (!desktop_.empty()) {
      machine::DesktopWindow window = std::move(desktop_.front());
      desktop_.pop_front();
      WindowSymbols symbols;
      symbols.Assign(kWindowTextSymbol, {ShownText(window.text)});
      ShowDialog(DesktopWindowRequest(window.title), symbols);
      PopDialog();
      if (desktop_.empty())
        if (auto next = machine::TakeDesktopWindow()) desktop_.push_back(std::move(*next));
    }
    hint_ = hint;
  }

  // The splash goes as soon as anything else is shown; keys typed while it waited are
  // dropped, so that none of them answers the first dialog.
  void EndSplash() {
    for (size_t i = windows_.size(); i-- > 0;)
      if (windows_[i].kind == Window::Kind::kSplash) {
        Remove(i);
        newtClearKeyBuffer();
      }
  }

  static std::string Key(const DialogRequest& r) { return r.procedure + " " + std::to_string(r.id); }
  static std::string Title(const DialogRequest& r) {
    return r.title.empty() ? r.procedure + " " + std::to_string(r.id) : r.title;
  }
  // Gives exactly width characters. Padding lets a short text cover a longer one drawn before it;
  // a long text keeps its end, so 'abcdefghij' at width 8 becomes '...fghij'. A text that must be
  // cut needs a width of at least 3.
  static std::string Fit(const std::string& s, size_t width) {
    if (s.size() <= width) return s + std::string(width - s.size(), ' ');
    return "..." + s.substr(s.size() - (width - 3));
  }

  void DrawRoot() {
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    std::string line = " " + (title_.empty() ? std::string("Setup") : title_);
    // Padding to the full row wipes out what a longer title left behind.
    if (static_cast<int>(line.size()) < cols) line += std::string(static_cast<size_t>(cols) - line.size(), ' ');
    newtDrawRootText(0, 0, line.substr(0, static_cast<size_t>(std::max(cols, 1))).c_str());
  }

  // Waits, with a clear request, until the terminal is at least 80x24. A terminal whose
  // size changed (resized is set after newt reported it) gets the whole stack drawn again
  // at its new size.
  void EnsureScreen(bool resized = false) {
    while (true) {
      newtResizeScreen(0);
      int cols = 0, rows = 0;
      newtGetScreenSize(&cols, &rows);
      if (cols >= kMinCols && rows >= kMinRows) {
        if (tooSmall_ || resized || cols != cols_ || rows != rows_) {
          // newt keeps its screen buffer at the size it started with: start it again. Its
          // windows and help lines go first, so that newt frees them.
          tooSmall_ = false;
          PopAll();
          if (busy_) newtPopHelpLine();
          newtPopHelpLine();
          newtFinished();
          newtInit();
          newtCls();
          newtPushHelpLine("");
          if (busy_) newtPushHelpLine("Please wait ...");
          newtGetScreenSize(&cols_, &rows_);
          DrawAll();
        }
        return;
      }
      tooSmall_ = true;
      newtCls();
      std::string msg = "The terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
                        "; setup needs at least 80x24. Enlarge it to go on.";
      std::vector<std::string> lines = Wrap(msg, static_cast<size_t>(std::max(cols, 1)));
      for (size_t i = 0; i < lines.size() && static_cast<int>(i) < std::max(rows, 1); ++i)
        newtDrawRootText(0, static_cast<int>(i), lines[i].c_str());
      newtRefresh();
      newtComponent form = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
      newtFormAddHotKey(form, NEWT_KEY_RESIZE);
      newtFormSetTimer(form, 500);
      newtExitStruct es{};
      newtFormRun(form, &es);
      newtFormDestroy(form);
    }
  }

  // Draws the whole stack again (after the screen was cleared or resized).
  void Redraw() {
    PopAll();
    DrawAll();
  }
  // Takes every window of the stack off newt's screen; windows_ keeps them to draw again.
  void PopAll() {
    for (auto& w : windows_) {
      if (w.form) newtFormDestroy(w.form);
      w.form = nullptr;
      newtPopWindowNoRefresh();
    }
    gaugeForm_ = nullptr;
  }
  void DrawAll() {
    std::vector<Window> all = std::move(windows_);
    windows_.clear();
    newtCls();
    DrawRoot();
    for (auto& w : all) {
      if (w.kind == Window::Kind::kGauge) gaugeForm_ = nullptr;
      w.draw();
      if (w.kind == Window::Kind::kGauge) w.form = gaugeForm_;
      windows_.push_back(std::move(w));
    }
    newtRefresh();
  }

  void Push(Window::Kind kind, std::string key, std::function<void()> draw) {
    // Call this after the window has been drawn: the entry stands for newt's current top window,
    // and Remove depends on both stacks having the same order.
    windows_.push_back(Window{kind, std::move(key), std::move(draw), nullptr});
    newtRefresh();
  }

  // Removes window i of the stack; the windows above it are drawn again over what remains.
  void Remove(size_t i) {
    // For the stack dialog, gauge, note with i = 1, the note and then the gauge are popped, the
    // gauge entry is erased, and the note is drawn again at index 1. A gauge above i loses its
    // form here and takes a new one in the loop below.
    for (size_t k = windows_.size(); k-- > i;) {
      newtPopWindowNoRefresh();
      if (windows_[k].form) {
        newtFormDestroy(windows_[k].form);
        windows_[k].form = nullptr;
        if (windows_[k].kind == Window::Kind::kGauge) gaugeForm_ = nullptr;
      }
    }
    windows_.erase(windows_.begin() + static_cast<long>(i));
    for (size_t k = i; k < windows_.size(); ++k) {
      windows_[k].draw();
      if (windows_[k].kind == Window::Kind::kGauge) windows_[k].form = gaugeForm_;
    }
    newtRefresh();
  }

  void RemoveTopDialog(const DialogRequest& request) {
    for (size_t i = windows_.size(); i-- > 0;)
      if (windows_[i].kind == Window::Kind::kDialog) {
        // Only the topmost dialog is considered. If it is a different one, nothing is removed and
        // the continued dialog opens above it.
        if (windows_[i].key == Key(request)) Remove(i);
        return;
      }
  }

  // Lines a control takes in a window of the given width.
  static int ControlHeight(const ControlState& c, int width) {
    // These heights must agree with what AddControl draws, or controls would overlap. With 14
    // checks and a description the result is 10 list rows, a blank row and 3 lines, so 14. Hidden
    // controls and empty lists take no rows, and AddControl draws nothing for them.
    if (!c.shown) return 0;
    int caption = c.caption.empty() ? 0 : 1;
    switch (c.control.kind) {
      case DialogControl::Kind::kRadio:
        return Horizontal(c, width) ? 1 : caption + static_cast<int>(c.labels.size());
      case DialogControl::Kind::kChecks:
        if (c.labels.empty()) return 0;  // nothing to check (the list was not built)
        return CheckRows(c) + (c.control.descriptionSymbol.empty() ? 0 : 1 + kDescriptionLines);
      case DialogControl::Kind::kEntry:
      case DialogControl::Kind::kFigure:
        return 1;
      case DialogControl::Kind::kText:
        return caption + std::max(1, static_cast<int>(Wrap(ControlText(c), static_cast<size_t>(width - 4)).size()));
      case DialogControl::Kind::kTopics:
        if (c.labels.empty()) return 0;
        return caption + TopicRows(c) + 1 + kDescriptionLines;
    }
    return 0;
  }
  static int CheckRows(const ControlState& c) { return std::max(1, std::min(static_cast<int>(c.labels.size()), 10)); }
  static int TopicRows(const ControlState& c) { return std::max(1, std::min(static_cast<int>(c.labels.size()), 8)); }
  // A radio choice with its options labelled by symbols (a yes/no question) sits on one line
  // with its question when they fit.
  static bool Horizontal(const ControlState& c, int width) {
    if (c.control.optionLabels.empty()) return false;
    size_t used = c.caption.size() + 2;
    // The 6 columns per option match the step AddControl makes between buttons. At width 72, a
    // caption of 40 with Yes and No needs 42 + 9 + 8 = 59 columns, which fits in 68.
    for (const auto& l : c.labels) used += l.size() + 6;
    return static_cast<int>(used) <= width - 4;
  }

  // Lays out a window with body text, the controls and a row (or rows) of buttons; leaves
  // the components in form_, buttonComponents_ and controlComponents_ for RunButtons. With
  // shown (the states the dialog was shown with) the controls are live: check lists keep
  // their greyed rows, totals and descriptions up to date while the user moves.
  void OpenWindow(const std::string& title, const std::string& body, const std::vector<Button>& buttons,
                  bool compact, std::vector<ControlState>* controls, const std::vector<ControlState>* shown,
                  bool wide = false) {
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    int width = compact ? 60 : wide ? std::min(kWideWidth, cols - 4) : std::min(72, cols - 6);
    std::vector<std::string> lines = Wrap(body, static_cast<size_t>(width - 2));
    if (body.empty()) lines.clear();
    // Button rows.
    std::vector<std::vector<size_t>> rowsOfButtons(1);
    int used = 0;
    for (size_t i = 0; i < buttons.size(); ++i) {
      int w = static_cast<int>(buttons[i].label.size()) + 4;
      if (used + w > width && !rowsOfButtons.back().empty()) {
        rowsOfButtons.emplace_back();
        used = 0;
      }
      rowsOfButtons.back().push_back(i);
      used += w;
    }
    int buttonRows = static_cast<int>(rowsOfButtons.size());
    int maxHeight = std::max(6, rows - 5);
    // Heights: the fixed controls first, then the body text, then scrolling texts share what is left.
    std::vector<int> heights;
    int fixed = 0, texts = 0;
    if (controls)
      for (const auto& c : *controls) {
        heights.push_back(ControlHeight(c, width));
        if (c.control.kind == DialogControl::Kind::kText && c.shown) {
          ++texts;
          fixed += c.caption.empty() ? 1 : 2;
        } else {
          fixed += heights.back();
        }
      }
    int controlBlock = 0;
    int room = maxHeight - 1 - buttonRows - fixed - (controls && !controls->empty() ? 1 : 0);
    int textHeight = lines.empty() ? 0 : std::max(1, std::min(static_cast<int>(lines.size()), room - texts));
    if (controls) {
      int left = std::max(texts, room - textHeight);
      for (size_t k = 0; k < controls->size(); ++k) {
        const ControlState& c = (*controls)[k];
        if (c.control.kind == DialogControl::Kind::kText && c.shown) {
          int caption = c.caption.empty() ? 0 : 1;
          int share = std::max(1, left / std::max(1, texts));
          heights[k] = caption + std::max(1, std::min(heights[k] - caption, share));
          left -= heights[k] - caption;
          --texts;
        }
        controlBlock += heights[k];
      }
      if (controlBlock) controlBlock += lines.empty() ? 0 : 1;
    }
    bool scroll = static_cast<int>(lines.size()) > textHeight;
    int height = std::max(1, textHeight + controlBlock + 1 + buttonRows);
    newtCenteredWindow(static_cast<unsigned>(width), static_cast<unsigned>(height), title.c_str());
    form_ = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
    if (textHeight > 0) {
      newtComponent text = newtTextbox(1, 0, width - 2, textHeight, NEWT_FLAG_WRAP | (scroll ? NEWT_FLAG_SCROLL : 0));
      std::string joined = Join(lines);
      newtTextboxSetText(text, joined.c_str());
      newtFormAddComponent(form_, text);
    }
    controlComponents_.assign(controls ? controls->size() : 0, {});
    callbacks_.clear();
    live_ = shown ? controls : nullptr;
    shown_ = shown;
    int top = textHeight + (textHeight > 0 ? 1 : 0);
    if (controls) {
      for (size_t k = 0; k < controls->size(); ++k) {
        ControlState& c = (*controls)[k];
        if (!c.shown) continue;
        std::vector<newtComponent> parts = AddControl(c, k, top, width, heights[k]);
        controlComponents_[k] = std::move(parts);
        top += heights[k];
      }
    }
    buttonComponents_.assign(buttons.size(), nullptr);
    int buttonTop = height - buttonRows;
    for (size_t r = 0; r < rowsOfButtons.size(); ++r) {
      int total = 0;
      for (size_t i : rowsOfButtons[r]) total += static_cast<int>(buttons[i].label.size()) + 4;
      int left = std::max(0, (width - total) / 2);
      for (size_t i : rowsOfButtons[r]) {
        newtComponent b = newtCompactButton(left, buttonTop + static_cast<int>(r), buttons[i].label.c_str());
        buttonComponents_[i] = b;
        newtFormAddComponent(form_, b);
        left += static_cast<int>(buttons[i].label.size()) + 4;
      }
    }
  }

  // Row keys start at 1, so no row has a null key. RowOf turns a null, which a list without a
  // current row may return, into row 0.
  static void* RowData(size_t i) { return reinterpret_cast<void*>(static_cast<intptr_t>(i + 1)); }
  static size_t RowOf(const void* data) {
    return data ? static_cast<size_t>(reinterpret_cast<intptr_t>(data)) - 1 : 0;
  }

  // Adds the components of control k at row top; returns those ReadBack reads.
  std::vector<newtComponent> AddControl(ControlState& c, size_t k, int top, int width, int height) {
    std::vector<newtComponent> parts;
    int inner = width - 4;
    auto label = [&](int x, int y, const std::string& text) {
      newtFormAddComponent(form_, newtLabel(x, y, Fit(text, static_cast<size_t>(std::max(1, width - 2 - x))).c_str()));
    };
    switch (c.control.kind) {
      case DialogControl::Kind::kRadio: {
        newtComponent previous = nullptr;
        bool horizontal = Horizontal(c, width);
        int x = 2, y = top;
        if (!c.caption.empty()) {
          if (horizontal) {
            newtFormAddComponent(form_, newtLabel(2, y, c.caption.c_str()));
            x = 2 + static_cast<int>(c.caption.size()) + 2;
          } else {
            label(2, y++, c.caption);
          }
        }
        bool any = IsOption(c);
        for (size_t i = 0; i < c.labels.size(); ++i) {
          bool on = c.values[0] == OptionValue(c, i) || (i == 0 && !any);
          std::string text = horizontal ? c.labels[i] : RowText(c, i, static_cast<size_t>(inner - 6));
          previous = newtRadiobutton(x, y, text.c_str(), on ? 1 : 0, previous);
          newtFormAddComponent(form_, previous);
          parts.push_back(previous);
          if (horizontal) x += static_cast<int>(text.size()) + 6;
          else ++y;
        }
        break;
      }
      case DialogControl::Kind::kChecks: {
        if (c.labels.empty()) break;
        int treeRows = CheckRows(c);
        newtComponent tree = newtCheckboxTree(2, top, treeRows, treeRows < static_cast<int>(c.labels.size()) ? NEWT_FLAG_SCROLL : 0);
        for (size_t i = 0; i < c.labels.size(); ++i) {
          std::string text = RowText(c, i, static_cast<size_t>(inner - 6));
          newtCheckboxTreeAddItem(tree, text.c_str(), RowData(i), 0, NEWT_ARG_APPEND, NEWT_ARG_LAST);
          newtCheckboxTreeSetEntryValue(tree, RowData(i), c.values[i] == "ON" ? '*' : ' ');
        }
        newtCheckboxTreeSetWidth(tree, inner);
        if (!c.labels.empty()) newtCheckboxTreeSetCurrent(tree, RowData(static_cast<size_t>(c.current)));
        newtFormAddComponent(form_, tree);
        parts.push_back(tree);
        if (!c.control.descriptionSymbol.empty()) {
          newtComponent text = newtTextbox(2, top + treeRows + 1, inner, kDescriptionLines, NEWT_FLAG_WRAP);
          newtFormAddComponent(form_, text);
          parts.push_back(text);
          SetDescription(text, c, inner);
        }
        Watch(tree, k);
        break;
      }
      case DialogControl::Kind::kEntry: {
        int labelWidth = static_cast<int>(c.caption.size()) + 1;
        newtFormAddComponent(form_, newtLabel(2, top, c.caption.c_str()));
        int entryWidth = std::max(10, width - 4 - labelWidth);
        parts.push_back(newtEntry(2 + labelWidth, top, c.values[0].c_str(), entryWidth, nullptr,
                                  NEWT_FLAG_SCROLL | (c.readOnly ? NEWT_FLAG_DISABLED : 0)));
        newtFormAddComponent(form_, parts.back());
        break;
      }
      case DialogControl::Kind::kText: {
        int y = top;
        if (!c.caption.empty()) label(2, y++, c.caption);
        int rowsLeft = std::max(1, height - (c.caption.empty() ? 0 : 1));
        std::vector<std::string> lines = Wrap(ControlText(c), static_cast<size_t>(inner));
        bool scroll = static_cast<int>(lines.size()) > rowsLeft;
        // A text longer than its box says so on its last line, and how to see the rest.
        int boxRows = scroll && rowsLeft > 1 ? rowsLeft - 1 : rowsLeft;
        newtComponent text = newtTextbox(2, y, inner, boxRows, NEWT_FLAG_WRAP | (scroll ? NEWT_FLAG_SCROLL : 0));
        std::string joined = Join(lines);
        newtTextboxSetText(text, joined.c_str());
        newtFormAddComponent(form_, text);
        parts.push_back(text);
        if (scroll && rowsLeft > 1) {
          std::string more = "(" + std::to_string(lines.size()) + " lines, " + std::to_string(boxRows) +
                             " shown; on the text, Down or PgDn scrolls)";
          label(2, y + boxRows, more);
        }
        break;
      }
      case DialogControl::Kind::kFigure: {
        newtComponent l = newtLabel(2, top, Fit(ControlText(c), static_cast<size_t>(inner)).c_str());
        newtFormAddComponent(form_, l);
        parts.push_back(l);
        break;
      }
      case DialogControl::Kind::kTopics: {
        if (c.labels.empty()) break;
        int listRows = TopicRows(c);
        if (!c.caption.empty()) label(2, top++, c.caption);
        newtComponent list = newtListbox(2, top, listRows,
                                         (listRows < static_cast<int>(c.labels.size()) ? NEWT_FLAG_SCROLL : 0));
        newtListboxSetWidth(list, inner);
        for (size_t i = 0; i < c.labels.size(); ++i)
          newtListboxAppendEntry(list, c.labels[i].empty() ? " " : c.labels[i].c_str(), RowData(i));
        if (!c.labels.empty()) newtListboxSetCurrentByKey(list, RowData(static_cast<size_t>(c.current)));
        newtFormAddComponent(form_, list);
        parts.push_back(list);
        newtComponent text = newtTextbox(2, top + listRows + 1, inner, kDescriptionLines, NEWT_FLAG_WRAP);
        newtFormAddComponent(form_, text);
        parts.push_back(text);
        SetDescription(text, c, inner);
        Watch(list, k);
        break;
      }
    }
    return parts;
  }

  static void SetDescription(newtComponent text, const ControlState& c, int width) {
    size_t i = static_cast<size_t>(c.current);
    std::string d = i < c.descriptions.size() ? c.descriptions[i] : std::string();
    std::vector<std::string> lines = Wrap(d, static_cast<size_t>(width));
    // Every line of the box is written, blanks included, so no line of the last text stays.
    lines.resize(static_cast<size_t>(kDescriptionLines));
    for (auto& l : lines) l.resize(static_cast<size_t>(std::max(width, 1)), ' ');
    std::string joined = Join(lines);
    newtTextboxSetText(text, joined.c_str());
  }

  // Calls OnChange whenever the user moves in or toggles the list of live control k.
  void Watch(newtComponent co, size_t k) {
    if (!live_) return;
    // newt keeps the address of the entry, so callbacks_ is a deque: adding at its end leaves
    // earlier entries in place, which a vector would not promise.
    callbacks_.push_back(Callback{this, k});
    newtComponentAddCallback(co, &TextUi::Changed, &callbacks_.back());
  }
  struct Callback {
    TextUi* ui;
    size_t k;
  };
  // A plain function as newt's C interface requires; data leads back to the object and the
  // control.
  static void Changed(newtComponent, void* data) {
    auto* c = static_cast<Callback*>(data);
    c->ui->OnChange(c->k);
  }
  void OnChange(size_t k) {
    if (!live_ || !shown_ || k >= controlComponents_.size()) return;
    // The order is needed: the list is read into the state, SettleControls corrects the states
    // against those first shown, and only then are marks, totals and description drawn from the
    // result.
    ReadBackOne(*live_, k);
    SettleControls(*live_, *shown_);
    ControlState& c = (*live_)[k];
    const auto& parts = controlComponents_[k];
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    // Must repeat the width OpenWindow uses for a window with controls, less the margins that
    // AddControl takes off.
    int inner = std::min(72, cols - 6) - 4;
    if (c.control.kind == DialogControl::Kind::kChecks && !parts.empty()) {
      // Greyed rows go back to what they showed.
      for (size_t i = 0; i < c.values.size(); ++i) {
        char want = c.values[i] == "ON" ? '*' : ' ';
        // Only rows whose mark differs from the settled state are set again.
        if (newtCheckboxTreeGetEntryValue(parts[0], RowData(i)) != want)
          newtCheckboxTreeSetEntryValue(parts[0], RowData(i), want);
      }
      for (size_t f = 0; f < live_->size(); ++f) {
        const ControlState& figure = (*live_)[f];
        if (figure.control.kind == DialogControl::Kind::kFigure && figure.control.totalOf == static_cast<int>(k) &&
            !controlComponents_[f].empty())
          newtLabelSetText(controlComponents_[f][0], Fit(ControlText(figure), static_cast<size_t>(inner)).c_str());
      }
    }
    if (parts.size() > 1) SetDescription(parts[1], c, inner);
    newtRefresh();
  }

  // Whether a radio control's value names one of its options.
  static std::string OptionValue(const ControlState& c, size_t i) {
    // An option without a value of its own stands for its number counted from 1, so the second one
    // gives '2'.
    return i < c.control.values.size() ? c.control.values[i] : std::to_string(i + 1);
  }
  static bool IsOption(const ControlState& c) {
    for (size_t i = 0; i < c.labels.size(); ++i)
      if (c.values[0] == OptionValue(c, i)) return true;
    return false;
  }

  // Reads the controls' components back into their states (before the form goes).
  void ReadBack(std::vector<ControlState>& controls) {
    for (size_t k = 0; k < controls.size() && k < controlComponents_.size(); ++k) ReadBackOne(controls, k);
  }
  void ReadBackOne(std::vector<ControlState>& controls, size_t k) {
    ControlState& c = controls[k];
    const auto& parts = controlComponents_[k];
    // Hidden controls and empty lists have no components, and their states stay as they were.
    if (parts.empty()) return;
    switch (c.control.kind) {
      case DialogControl::Kind::kRadio: {
        // Any button of the group leads to the current one, so the first will do. Its position in
        // parts is the option's index.
        newtComponent current = newtRadioGetCurrent(parts[0]);
        for (size_t i = 0; i < parts.size(); ++i)
          if (parts[i] == current) c.values[0] = OptionValue(c, i);
        break;
      }
      case DialogControl::Kind::kChecks:
        for (size_t i = 0; i < c.values.size(); ++i)
          c.values[i] = newtCheckboxTreeGetEntryValue(parts[0], RowData(i)) == '*' ? "ON" : "OFF";
        if (!c.values.empty()) c.current = static_cast<int>(RowOf(newtCheckboxTreeGetCurrent(parts[0])));
        break;
      case DialogControl::Kind::kEntry:
        if (!c.readOnly) c.values[0] = newtEntryGetValue(parts[0]);
        break;
      case DialogControl::Kind::kTopics:
        if (!c.labels.empty()) c.current = static_cast<int>(RowOf(newtListboxGetCurrent(parts[0])));
        break;
      case DialogControl::Kind::kText:
      case DialogControl::Kind::kFigure:
        break;
    }
  }

  void DrawInert() {
    // Draws the controls without running them. Destroying the form afterwards leaves the window
    // and its contents on the screen.
    newtDrawForm(form_);
    newtFormDestroy(form_);
    form_ = nullptr;
  }

  // Runs form_ until a button is chosen; returns its index (kResized after a resize). The
  // form is destroyed; the window stays open.
  int RunButtons(const std::vector<Button>& buttons, int focus, int defaultButton, bool letters,
                 std::vector<ControlState>* controls) {
    bool help = false, cancel = false;
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i].hotKey && letters) {
        newtFormAddHotKey(form_, buttons[i].hotKey);
        newtFormAddHotKey(form_, std::toupper(buttons[i].hotKey));
      }
      if (buttons[i].event == kEventHelp) help = true;
      if (buttons[i].event == kEventCancel || buttons[i].answer == kIdCancel) cancel = true;
    }
    if (help) newtFormAddHotKey(form_, NEWT_KEY_F1);
    if (cancel) {
      newtFormAddHotKey(form_, NEWT_KEY_ESCAPE);
      newtFormAddHotKey(form_, kCtrlC);
    }
    newtFormAddHotKey(form_, NEWT_KEY_RESIZE);
    // Enter presses the button that has the focus, and the default button from anywhere else.
    newtFormAddHotKey(form_, NEWT_KEY_ENTER);
    if (focus >= 0 && static_cast<size_t>(focus) < buttonComponents_.size())
      newtFormSetCurrent(form_, buttonComponents_[static_cast<size_t>(focus)]);
    newtPushHelpLine(HotKeyLine(buttons, letters, hint_.empty() ? std::string("Tab moves, Enter selects") : hint_).c_str());
    // While the form waits for a key, it looks now and then for windows of other programs.
    newtFormSetTimer(form_, kDesktopPollMs);
    int chosen = kResized;
    while (chosen == kResized) {
      newtExitStruct es{};
      newtFormRun(form_, &es);
      if (es.reason == newtExitStruct::NEWT_EXIT_TIMER) {
        if (auto window = machine::TakeDesktopWindow()) {
          desktop_.push_back(std::move(*window));
          chosen = kDesktopWindow;
        }
        continue;
      }
      if (es.reason == newtExitStruct::NEWT_EXIT_COMPONENT) {
        for (size_t i = 0; i < buttonComponents_.size(); ++i)
          if (buttonComponents_[i] == es.u.co) chosen = static_cast<int>(i);
      } else if (es.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
        int key = es.u.key;
        if (key == NEWT_KEY_RESIZE) break;
        if (key == NEWT_KEY_ENTER) {
          newtComponent current = newtFormGetCurrent(form_);
          chosen = buttons.empty() ? 0 : defaultButton;
          for (size_t i = 0; i < buttonComponents_.size(); ++i)
            if (buttonComponents_[i] == current) chosen = static_cast<int>(i);
          continue;
        }
        for (size_t i = 0; i < buttons.size() && chosen == kResized; ++i) {
          const Button& b = buttons[i];
          if ((letters && b.hotKey && key < 256 && std::tolower(key) == b.hotKey) ||
              (key == NEWT_KEY_F1 && b.event == kEventHelp) ||
              ((key == NEWT_KEY_ESCAPE || key == kCtrlC) && (b.event == kEventCancel || b.answer == kIdCancel)))
            chosen = static_cast<int>(i);
        }
      } else if (es.reason == newtExitStruct::NEWT_EXIT_ERROR) {
        // The terminal is gone: answer as Cancel would (or the first button), not loop.
        chosen = 0;
        for (size_t i = 0; i < buttons.size(); ++i)
          if (buttons[i].event == kEventCancel || buttons[i].answer == kIdCancel) chosen = static_cast<int>(i);
      }
    }
    newtPopHelpLine();
    // Read back after a resize too: the window is drawn again with what the user typed.
    if (controls) ReadBack(*controls);
    newtFormDestroy(form_);
    form_ = nullptr;
    live_ = nullptr;
    shown_ = nullptr;
    return chosen;
  }

  // A window that only shows text (notes and billboards), top row given.
  void Note(const std::string& title, const std::string& body, int top) {
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    int width = std::min(64, cols - 6);
    std::vector<std::string> lines = Wrap(body.empty() ? title : body, static_cast<size_t>(width - 2));
    // At most half the screen is used; as the box has no scroll flag, longer text is cut off at
    // the bottom.
    int height = std::max(1, std::min(static_cast<int>(lines.size()), rows / 2));
    newtOpenWindow((cols - width) / 2, top, static_cast<unsigned>(width), static_cast<unsigned>(height), title.c_str());
    newtComponent form = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
    newtComponent text = newtTextbox(1, 0, width - 2, height, NEWT_FLAG_WRAP);
    std::string joined = Join(lines);
    newtTextboxSetText(text, joined.c_str());
    newtFormAddComponent(form, text);
    newtDrawForm(form);
    newtFormDestroy(form);
  }

  void DrawGauge() {
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    int width = kGaugeWidth + 2;
    int left = (cols - width) / 2;
    int top = rows - 8;
    // ProSetPos places the gauge on a 640x480 frame; 0,0 leaves it at the bottom.
    if (gaugeX_ > 0 || gaugeY_ > 0) {
      // On 80x24 the position 320,240 scales to column 40 and row 12. The gauge is 62 wide, so the
      // column is held at 80 - 62 - 2 = 16, which keeps the window on the screen. At 0,0 it is
      // centred at column 9, row 16.
      left = std::clamp(gaugeX_ * cols / 640, 1, std::max(1, cols - width - 2));
      top = std::clamp(gaugeY_ * rows / 480, 2, std::max(2, rows - 6));
    }
    newtOpenWindow(left, top, static_cast<unsigned>(width), 3, gaugeTitle_.c_str());
    // Overwrites the member without destroying an earlier form: that one belongs to its windows_
    // entry. Callers copy the new pointer into the entry after drawing.
    gaugeForm_ = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
    gaugeLabel_ = newtLabel(1, 0, Fit(gaugeFile_, kGaugeWidth).c_str());
    gaugeScale_ = newtScale(1, 1, kGaugeWidth, 100);
    newtComponent hint = newtLabel(1, 2, "Esc stops the copy");
    newtFormAddComponent(gaugeForm_, gaugeLabel_);
    newtFormAddComponent(gaugeForm_, gaugeScale_);
    newtFormAddComponent(gaugeForm_, hint);
    newtFormAddHotKey(gaugeForm_, NEWT_KEY_ESCAPE);
    newtFormAddHotKey(gaugeForm_, NEWT_KEY_F3);
    // A redrawn gauge starts at the last percentage reported, and its label at the last file name.
    newtScaleSet(gaugeScale_, static_cast<unsigned long long>(percent_));
    newtDrawForm(gaugeForm_);
  }

  std::string title_;
  std::vector<Window> windows_;
  std::deque<machine::DesktopWindow> desktop_;  // windows taken from the desktop, not shown yet
  newtComponent form_ = nullptr;
  std::vector<newtComponent> buttonComponents_;
  std::vector<std::vector<newtComponent>> controlComponents_;
  std::deque<Callback> callbacks_;                // what the live lists' callbacks point at
  std::vector<ControlState>* live_ = nullptr;     // the states the running form changes ...
  const std::vector<ControlState>* shown_ = nullptr;  // ... and those it was shown with
  std::string hint_;  // how to move about, as the dialog library words it
  bool busy_ = false;
  bool tooSmall_ = false;
  int cols_ = 0, rows_ = 0;  // the size newt was started at
  std::string gaugeTitle_, gaugeFile_;
  int gaugeX_ = 0, gaugeY_ = 0, percent_ = 0;
  // The scale and the label belong to gaugeForm_ and go when it is destroyed, so MoveGauge touches
  // them only while gaugeForm_ is set.
  newtComponent gaugeForm_ = nullptr, gaugeScale_ = nullptr, gaugeLabel_ = nullptr;
  std::chrono::steady_clock::time_point lastPoll_{};
};

}  // namespace

FrontEnd* Qx7TuiMakeTextUi() { return new TextUi(); }

void Qx7TuiHoldTerminal() {
  if (g_held || !isatty(STDIN_FILENO)) return;
  struct termios quiet {};
  if (tcgetattr(STDIN_FILENO, &g_heldFrom) != 0) return;
  InstallTerminalGuards();
  quiet = g_heldFrom;
  // No echo and no line editing; the interrupt keys still end the process until newt takes
  // them as keys of its own.
  quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | IEXTEN));
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0) g_held = 1;
}

}  // namespace qx7::dialogs
