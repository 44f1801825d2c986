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

std::string HotKeyLine(const std::vector<Button>& buttons, bool help, bool cancel, bool letters) {
  std::string line;
  for (const auto& b : buttons) {
    if (!b.hotKey || !letters) continue;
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

// A control with what it shows: its labels and values as read from the symbols.
struct ControlState {
  DialogControl control;
  std::vector<std::string> labels;
  std::vector<std::string> values;  // radio: the number; checks: ON/OFF per box; entry: the text
  bool existed = false;
  bool readOnly = false;
};

std::string FirstItem(const SymbolStore& symbols, const std::string& name) {
  std::vector<std::string> items = symbols.Items(name);
  return items.empty() ? std::string() : items[0];
}

std::vector<ControlState> ReadControls(const DialogRequest& request, const SymbolStore& symbols) {
  std::vector<ControlState> states;
  for (const auto& c : request.controls) {
    ControlState s;
    s.control = c;
    s.existed = symbols.Exists(c.symbol);
    switch (c.kind) {
      case DialogControl::Kind::kRadio: {
        s.labels = c.labels;
        std::string v = FirstItem(symbols, c.symbol);
        s.values = {v.empty() ? "1" : v};
        break;
      }
      case DialogControl::Kind::kChecks: {
        s.values = symbols.Items(c.symbol);
        std::vector<std::string> names = c.labelSymbol.empty() ? c.labels : symbols.Items(c.labelSymbol);
        for (size_t i = 0; i < s.values.size(); ++i)
          s.labels.push_back(i < names.size() && !names[i].empty() ? names[i] : "Item " + std::to_string(i + 1));
        break;
      }
      case DialogControl::Kind::kEntry:
        s.labels = c.labels.empty() ? std::vector<std::string>{c.symbol + ":"} : c.labels;
        s.values = {FirstItem(symbols, c.symbol)};
        s.readOnly = !c.readOnlySymbol.empty() && FirstItem(symbols, c.readOnlySymbol) == "TRUE";
        break;
    }
    states.push_back(std::move(s));
  }
  return states;
}

// Writes back what the user changed (a missing symbol is only created when it changed).
void WriteControls(const std::vector<ControlState>& before, const std::vector<ControlState>& after,
                   SymbolStore& symbols) {
  for (size_t i = 0; i < after.size(); ++i) {
    const ControlState& s = after[i];
    if (s.readOnly) continue;
    if (s.existed || s.values != before[i].values) symbols.Assign(s.control.symbol, s.values);
  }
}

bool HasEditableEntry(const std::vector<ControlState>& states) {
  for (const auto& s : states)
    if (s.control.kind == DialogControl::Kind::kEntry && !s.readOnly) return true;
  return false;
}

// The generic dialog's text: what the dialog says, then its symbols (those its controls
// show are left to them).
std::string DialogBody(const DialogRequest& request, const SymbolStore& symbols) {
  std::string body = request.text;
  std::vector<std::string> shown;
  for (const auto& c : request.controls) {
    shown.push_back(c.symbol);
    if (!c.labelSymbol.empty()) shown.push_back(c.labelSymbol);
  }
  auto show = [&](const std::string& name, const char* note) {
    if (std::find(shown.begin(), shown.end(), name) != shown.end()) return;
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
    const std::vector<ControlState> shown = ReadControls(request, symbols);
    std::vector<ControlState> controls = shown;
    while (true) {
      OpenWindow(title, body, buttons, false, &controls);
      int chosen = RunButtons(buttons, -1, !HasEditableEntry(controls), &controls);
      if (chosen == kResized) {
        newtPopWindow();
        EnsureScreen();
        continue;
      }
      WriteControls(shown, controls, symbols);
      // The dialog stays on screen, inert, until it is popped.
      Push(Window::Kind::kDialog, Key(request), [this, title, body, buttons, controls]() mutable {
        OpenWindow(title, body, buttons, false, &controls);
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
      OpenWindow(title, text, buttons, true, nullptr);
      int chosen = RunButtons(buttons, static_cast<int>(def), true, nullptr);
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
    percent = std::clamp(percent, 0, 100);
    // The copy reports every block: draw and look at the keyboard only now and then.
    auto now = std::chrono::steady_clock::now();
    if (percent == percent_ && file == gaugeFile_ && now - lastPoll_ < std::chrono::milliseconds(200)) return true;
    percent_ = percent;
    gaugeFile_ = file;
    if (!gaugeForm_) return true;
    newtScaleSet(gaugeScale_, static_cast<unsigned long long>(percent_));
    newtLabelSetText(gaugeLabel_, Fit(file, kGaugeWidth).c_str());
    newtRefresh();
    // Esc or F3 asks whether to stop the copy.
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

  // Lays out a window with body text, the controls and a row (or rows) of buttons; leaves
  // the components in form_, buttonComponents_ and controlComponents_ for RunButtons.
  void OpenWindow(const std::string& title, const std::string& body, const std::vector<Button>& buttons,
                  bool compact, std::vector<ControlState>* controls) {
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
    int controlRows = 0;
    if (controls)
      for (const auto& c : *controls)
        controlRows += c.control.kind == DialogControl::Kind::kEntry ? 1 : static_cast<int>(c.labels.size());
    int controlBlock = controlRows ? controlRows + 1 : 0;
    int buttonRows = static_cast<int>(rowsOfButtons.size());
    int maxText = std::max(1, rows - 8 - buttonRows - controlBlock);
    int textHeight = std::max(1, std::min(static_cast<int>(lines.size()), maxText));
    bool scroll = static_cast<int>(lines.size()) > textHeight;
    int height = textHeight + controlBlock + 1 + buttonRows;
    newtCenteredWindow(static_cast<unsigned>(width), static_cast<unsigned>(height), title.c_str());
    form_ = newtForm(nullptr, nullptr, NEWT_FLAG_NOF12);
    newtComponent text = newtTextbox(1, 0, width - 2, textHeight, NEWT_FLAG_WRAP | (scroll ? NEWT_FLAG_SCROLL : 0));
    std::string joined = Join(lines);
    newtTextboxSetText(text, joined.c_str());
    newtFormAddComponent(form_, text);
    controlComponents_.clear();
    int top = textHeight + 1;
    if (controls) {
      for (auto& c : *controls) {
        std::vector<newtComponent> parts;
        switch (c.control.kind) {
          case DialogControl::Kind::kRadio: {
            newtComponent previous = nullptr;
            for (size_t i = 0; i < c.labels.size(); ++i) {
              bool on = c.values[0] == std::to_string(i + 1) || (i == 0 && !IsOption(c));
              previous = newtRadiobutton(2, top++, Fit(c.labels[i], static_cast<size_t>(width - 10)).c_str(),
                                         on ? 1 : 0, previous);
              parts.push_back(previous);
            }
            break;
          }
          case DialogControl::Kind::kChecks:
            for (size_t i = 0; i < c.labels.size(); ++i) {
              char value = c.values[i] == "ON" ? '*' : ' ';
              parts.push_back(newtCheckbox(2, top++, Fit(c.labels[i], static_cast<size_t>(width - 10)).c_str(),
                                           value, " *", nullptr));
            }
            break;
          case DialogControl::Kind::kEntry: {
            int labelWidth = static_cast<int>(c.labels[0].size()) + 1;
            newtComponent label = newtLabel(2, top, c.labels[0].c_str());
            newtFormAddComponent(form_, label);
            int entryWidth = std::max(10, width - 4 - labelWidth);
            parts.push_back(newtEntry(2 + labelWidth, top++, c.values[0].c_str(), entryWidth, nullptr,
                                      NEWT_FLAG_SCROLL | (c.readOnly ? NEWT_FLAG_DISABLED : 0)));
            break;
          }
        }
        for (newtComponent p : parts) newtFormAddComponent(form_, p);
        controlComponents_.push_back(std::move(parts));
      }
    }
    buttonComponents_.assign(buttons.size(), nullptr);
    int buttonTop = textHeight + controlBlock + 1;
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

  // Whether a radio control's value names one of its options.
  static bool IsOption(const ControlState& c) {
    for (size_t i = 0; i < c.labels.size(); ++i)
      if (c.values[0] == std::to_string(i + 1)) return true;
    return false;
  }

  // Reads the controls' components back into their states (before the form goes).
  void ReadBack(std::vector<ControlState>& controls) {
    for (size_t k = 0; k < controls.size() && k < controlComponents_.size(); ++k) {
      ControlState& c = controls[k];
      const auto& parts = controlComponents_[k];
      switch (c.control.kind) {
        case DialogControl::Kind::kRadio: {
          if (parts.empty()) break;
          newtComponent current = newtRadioGetCurrent(parts[0]);
          for (size_t i = 0; i < parts.size(); ++i)
            if (parts[i] == current) c.values[0] = std::to_string(i + 1);
          break;
        }
        case DialogControl::Kind::kChecks:
          for (size_t i = 0; i < parts.size(); ++i) c.values[i] = newtCheckboxGetValue(parts[i]) == '*' ? "ON" : "OFF";
          break;
        case DialogControl::Kind::kEntry:
          if (!parts.empty() && !c.readOnly) c.values[0] = newtEntryGetValue(parts[0]);
          break;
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
  int RunButtons(const std::vector<Button>& buttons, int focus, bool letters, std::vector<ControlState>* controls) {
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
    if (cancel) newtFormAddHotKey(form_, NEWT_KEY_ESCAPE);
    newtFormAddHotKey(form_, NEWT_KEY_RESIZE);
    if (focus >= 0 && static_cast<size_t>(focus) < buttonComponents_.size())
      newtFormSetCurrent(form_, buttonComponents_[static_cast<size_t>(focus)]);
    newtPushHelpLine(HotKeyLine(buttons, help, cancel, letters).c_str());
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
          if ((letters && b.hotKey && key < 256 && std::tolower(key) == b.hotKey) ||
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
    if (controls && chosen != kResized) ReadBack(*controls);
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
  std::vector<std::vector<newtComponent>> controlComponents_;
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
