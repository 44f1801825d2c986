#include "tui_front_end.h"

#include <newt.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/event_words.h"

namespace qx7::dialogs {

namespace {

constexpr int kMinCols = 80;
constexpr int kMinRows = 24;

// newt has one global screen: whether it is running, for the exit and signal handlers.
volatile sig_atomic_t g_newtActive = 0;

void FinishNewt() {
  if (g_newtActive) {
    g_newtActive = 0;
    newtFinished();
  }
}

const int kFatalSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void OnFatalSignal(int signal) {
  // Give the terminal back, then die of the signal as the process would have.
  FinishNewt();
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallTerminalGuards() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(FinishNewt);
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
  return Button{"?", 0, "", answer};
}

std::string HotKeyLine(const std::vector<Button>& buttons, bool help, bool cancel) {
  std::string line;
  for (const auto& b : buttons) {
    if (!b.hotKey) continue;
    line += static_cast<char>(std::toupper(b.hotKey));
    line += "=" + b.label + " ";
  }
  if (help) line += "F1=Help ";
  if (cancel) line += "Esc=Cancel ";
  return line + "| Tab moves, Enter selects";
}

// Lines of text wrapped at width (words kept whole where they fit).
std::vector<std::string> Wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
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

// The generic dialog's text: what the dialog says, then its symbols.
std::string DialogBody(const DialogRequest& request, const SymbolStore& symbols) {
  std::string body = request.text;
  auto show = [&](const std::string& name, const char* note) {
    if (!body.empty()) body += "\n";
    body += name + note + ":";
    if (!symbols.Exists(name)) {
      body += " (not set)";
      return;
    }
    std::vector<std::string> items = symbols.Items(name);
    if (items.size() == 1) {
      body += " " + (items[0].empty() ? std::string("\"\"") : items[0]);
      return;
    }
    if (items.empty()) body += " (empty list)";
    for (size_t i = 0; i < items.size(); ++i) body += "\n  " + std::to_string(i + 1) + ". " + items[i];
  };
  if (!request.inSymbols.empty() || !request.outSymbols.empty()) body += "\n";
  for (const auto& name : request.inSymbols) show(name, "");
  for (const auto& name : request.outSymbols)
    if (std::find(request.inSymbols.begin(), request.inSymbols.end(), name) == request.inSymbols.end())
      show(name, " (read back)");
  return body;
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
    newtCls();
    newtPushHelpLine("");
    DrawRoot();
    newtRefresh();
  }
  ~TextUi() override {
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
    if (request.continued) RemoveTopDialog(request);
    std::vector<Button> buttons;
    for (const auto& e : request.events) buttons.push_back(EventButton(e));
    if (buttons.empty()) buttons.push_back(EventButton(kEventContinue));
    std::string title = Title(request);
    std::string body = DialogBody(request, symbols);
    while (true) {
      OpenWindow(title, body, buttons, false);
      int chosen = RunButtons(buttons, 0);
      if (chosen == kResized) {
        newtPopWindow();
        EnsureScreen();
        continue;
      }
      // The dialog stays on screen, inert, until it is popped.
      Push(Window::Kind::kDialog, Key(request), [this, title, body, buttons] {
        OpenWindow(title, body, buttons, false);
        DrawInert();
      });
      return buttons[static_cast<size_t>(chosen)].event;
    }
  }

  void ShowModeless(const DialogRequest& request, SymbolStore& symbols) override {
    EnsureScreen();
    if (request.continued) RemoveTopDialog(request);
    std::string title = Title(request);
    std::string body = DialogBody(request, symbols);
    auto draw = [this, title, body] { Note(title, body, 4); };
    draw();
    Push(Window::Kind::kDialog, Key(request), draw);
  }

  void PopDialog() override {
    for (size_t i = windows_.size(); i-- > 0;)
      if (windows_[i].kind == Window::Kind::kDialog) {
        Remove(i);
        return;
      }
  }

  int MessageBox(const std::string& text, const std::string& caption, unsigned style) override {
    EnsureScreen();
    std::vector<Button> buttons;
    for (int answer : MessageBoxButtons(style)) buttons.push_back(AnswerButton(answer));
    size_t def = 0;
    int defAnswer = DefaultMessageBoxAnswer(style);
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i].answer == defAnswer) def = i;
    std::string title = caption.empty() ? "Message" : caption;
    while (true) {
      OpenWindow(title, text, buttons, true);
      int chosen = RunButtons(buttons, static_cast<int>(def));
      newtPopWindow();
      if (chosen == kResized) {
        EnsureScreen();
        continue;
      }
      newtRefresh();
      return buttons[static_cast<size_t>(chosen)].answer;
    }
  }

  void OpenGauge(const std::string& title, int x, int y) override {
    EnsureScreen();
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
    percent_ = std::clamp(percent, 0, 100);
    gaugeFile_ = file;
    if (!gaugeForm_) return true;
    newtScaleSet(gaugeScale_, static_cast<unsigned long long>(percent_));
    newtLabelSetText(gaugeLabel_, Fit(file, kGaugeWidth).c_str());
    newtRefresh();
    // Look at the keyboard now and then: Esc or F3 asks whether to stop the copy.
    auto now = std::chrono::steady_clock::now();
    if (now - lastPoll_ < std::chrono::milliseconds(200)) return true;
    lastPoll_ = now;
    newtExitStruct es{};
    newtFormSetTimer(gaugeForm_, 1);
    newtFormRun(gaugeForm_, &es);
    if (es.reason == newtExitStruct::NEWT_EXIT_HOTKEY &&
        (es.u.key == NEWT_KEY_ESCAPE || es.u.key == NEWT_KEY_F3)) {
      int answer = MessageBox("Do you want to stop copying the files? The setup ends if you do.", "Copying files",
                              4 | 0x20 | 0x100);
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
    EndBillboards();
    std::string title = Title(request);
    std::string body = request.text;
    auto draw = [this, title, body] { Note(title, body, 2); };
    draw();
    Push(Window::Kind::kBillboard, Key(request), draw);
  }

  void EndBillboards() override {
    for (size_t i = windows_.size(); i-- > 0;)
      if (windows_[i].kind == Window::Kind::kBillboard) Remove(i);
  }

  void SetBusy(bool busy) override {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) newtPushHelpLine("Please wait ...");
    else newtPopHelpLine();
    newtRefresh();
  }

 private:
  static constexpr int kResized = -1;
  static constexpr int kGaugeWidth = 60;

  struct Window {
    enum class Kind { kDialog, kGauge, kBillboard };
    Kind kind;
    std::string key;
    std::function<void()> draw;  // opens the window again and draws what it shows
    newtComponent form = nullptr;  // kept for the gauge only
  };

  static std::string Key(const DialogRequest& r) { return r.procedure + " " + std::to_string(r.id); }
  static std::string Title(const DialogRequest& r) {
    return r.title.empty() ? r.procedure + " " + std::to_string(r.id) : r.title;
  }
  static std::string Fit(const std::string& s, size_t width) {
    if (s.size() <= width) return s + std::string(width - s.size(), ' ');
    return "..." + s.substr(s.size() - (width - 3));
  }

  void DrawRoot() {
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    std::string line = " " + (title_.empty() ? std::string("Setup") : title_);
    if (static_cast<int>(line.size()) < cols) line += std::string(static_cast<size_t>(cols) - line.size(), ' ');
    newtDrawRootText(0, 0, line.substr(0, static_cast<size_t>(std::max(cols, 1))).c_str());
  }

  // Waits, with a clear request, until the terminal is at least 80x24.
  void EnsureScreen() {
    while (true) {
      newtResizeScreen(0);
      int cols = 0, rows = 0;
      newtGetScreenSize(&cols, &rows);
      if (cols >= kMinCols && rows >= kMinRows) {
        if (tooSmall_) {
          // newt keeps its screen buffer at the size it started with: start it again.
          tooSmall_ = false;
          newtFinished();
          newtInit();
          newtCls();
          newtPushHelpLine("");
          Redraw();
        }
        return;
      }
      tooSmall_ = true;
      newtCls();
      std::string msg = "The terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
                        "; setup needs at least 80x24. Enlarge it to go on.";
      newtDrawRootText(0, 0, msg.c_str());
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
    std::vector<Window> all = std::move(windows_);
    windows_.clear();
    for (auto& w : all) {
      if (w.form) newtFormDestroy(w.form);
      w.form = nullptr;
      newtPopWindowNoRefresh();
    }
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
    windows_.push_back(Window{kind, std::move(key), std::move(draw), nullptr});
    newtRefresh();
  }

  // Removes window i of the stack; the windows above it are drawn again over what remains.
  void Remove(size_t i) {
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
        if (windows_[i].key == Key(request)) Remove(i);
        return;
      }
  }

  // Lays out a window with body text and a row (or rows) of buttons; leaves the components
  // in form_/buttons_ for RunButtons.
  void OpenWindow(const std::string& title, const std::string& body, const std::vector<Button>& buttons,
                  bool compact) {
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    int width = compact ? 60 : std::min(72, cols - 6);
    std::vector<std::string> lines = Wrap(body, static_cast<size_t>(width - 2));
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
    int maxText = rows - 8 - buttonRows;
    int textHeight = std::max(1, std::min(static_cast<int>(lines.size()), maxText));
    bool scroll = static_cast<int>(lines.size()) > textHeight;
    int height = textHeight + 1 + buttonRows;
    newtCenteredWindow(static_cast<unsigned>(width), static_cast<unsigned>(height), title.c_str());
    form_ = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
    newtComponent text = newtTextbox(1, 0, width - 2, textHeight, NEWT_FLAG_WRAP | (scroll ? NEWT_FLAG_SCROLL : 0));
    std::string joined = Join(lines);
    newtTextboxSetText(text, joined.c_str());
    newtFormAddComponent(form_, text);
    buttonComponents_.assign(buttons.size(), nullptr);
    for (size_t r = 0; r < rowsOfButtons.size(); ++r) {
      int total = 0;
      for (size_t i : rowsOfButtons[r]) total += static_cast<int>(buttons[i].label.size()) + 4;
      int left = std::max(0, (width - total) / 2);
      for (size_t i : rowsOfButtons[r]) {
        newtComponent b = newtCompactButton(left, textHeight + 1 + static_cast<int>(r), buttons[i].label.c_str());
        buttonComponents_[i] = b;
        newtFormAddComponent(form_, b);
        left += static_cast<int>(buttons[i].label.size()) + 4;
      }
    }
  }

  void DrawInert() {
    newtDrawForm(form_);
    newtFormDestroy(form_);
    form_ = nullptr;
  }

  // Runs form_ until a button is chosen; returns its index (kResized after a resize). The
  // form is destroyed; the window stays open.
  int RunButtons(const std::vector<Button>& buttons, int focus) {
    bool help = false, cancel = false;
    for (size_t i = 0; i < buttons.size(); ++i) {
      if (buttons[i].hotKey) {
        newtFormAddHotKey(form_, buttons[i].hotKey);
        newtFormAddHotKey(form_, std::toupper(buttons[i].hotKey));
      }
      if (buttons[i].event == kEventHelp) help = true;
      if (buttons[i].event == kEventCancel || buttons[i].answer == kIdCancel) cancel = true;
    }
    if (help) newtFormAddHotKey(form_, NEWT_KEY_F1);
    if (cancel) newtFormAddHotKey(form_, NEWT_KEY_ESCAPE);
    newtFormAddHotKey(form_, NEWT_KEY_RESIZE);
    if (focus >= 0 && static_cast<size_t>(focus) < buttonComponents_.size())
      newtFormSetCurrent(form_, buttonComponents_[static_cast<size_t>(focus)]);
    newtPushHelpLine(HotKeyLine(buttons, help, cancel).c_str());
    int chosen = kResized;
    while (chosen == kResized) {
      newtExitStruct es{};
      newtFormRun(form_, &es);
      if (es.reason == newtExitStruct::NEWT_EXIT_COMPONENT) {
        for (size_t i = 0; i < buttonComponents_.size(); ++i)
          if (buttonComponents_[i] == es.u.co) chosen = static_cast<int>(i);
      } else if (es.reason == newtExitStruct::NEWT_EXIT_HOTKEY) {
        int key = es.u.key;
        if (key == NEWT_KEY_RESIZE) break;
        for (size_t i = 0; i < buttons.size() && chosen == kResized; ++i) {
          const Button& b = buttons[i];
          if ((b.hotKey && std::tolower(key) == b.hotKey && key < 256) ||
              (key == NEWT_KEY_F1 && b.event == kEventHelp) ||
              (key == NEWT_KEY_ESCAPE && (b.event == kEventCancel || b.answer == kIdCancel)))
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
    newtFormDestroy(form_);
    form_ = nullptr;
    return chosen;
  }

  // A window that only shows text (notes and billboards), top row given.
  void Note(const std::string& title, const std::string& body, int top) {
    int cols = 0, rows = 0;
    newtGetScreenSize(&cols, &rows);
    int width = std::min(64, cols - 6);
    std::vector<std::string> lines = Wrap(body.empty() ? title : body, static_cast<size_t>(width - 2));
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
      left = std::clamp(gaugeX_ * cols / 640, 1, std::max(1, cols - width - 2));
      top = std::clamp(gaugeY_ * rows / 480, 2, std::max(2, rows - 6));
    }
    newtOpenWindow(left, top, static_cast<unsigned>(width), 3, gaugeTitle_.c_str());
    gaugeForm_ = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
    gaugeLabel_ = newtLabel(1, 0, Fit(gaugeFile_, kGaugeWidth).c_str());
    gaugeScale_ = newtScale(1, 1, kGaugeWidth, 100);
    newtComponent hint = newtLabel(1, 2, "Esc stops the copy");
    newtFormAddComponent(gaugeForm_, gaugeLabel_);
    newtFormAddComponent(gaugeForm_, gaugeScale_);
    newtFormAddComponent(gaugeForm_, hint);
    newtFormAddHotKey(gaugeForm_, NEWT_KEY_ESCAPE);
    newtFormAddHotKey(gaugeForm_, NEWT_KEY_F3);
    newtScaleSet(gaugeScale_, static_cast<unsigned long long>(percent_));
    newtDrawForm(gaugeForm_);
  }

  std::string title_;
  std::vector<Window> windows_;
  newtComponent form_ = nullptr;
  std::vector<newtComponent> buttonComponents_;
  bool busy_ = false;
  bool tooSmall_ = false;
  std::string gaugeTitle_, gaugeFile_;
  int gaugeX_ = 0, gaugeY_ = 0, percent_ = 0;
  newtComponent gaugeForm_ = nullptr, gaugeScale_ = nullptr, gaugeLabel_ = nullptr;
  std::chrono::steady_clock::time_point lastPoll_{};
};

}  // namespace

std::unique_ptr<FrontEnd> MakeTextUi() { return std::make_unique<TextUi>(); }

}  // namespace qx7::dialogs
