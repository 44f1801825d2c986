/*
 * Turns the text of a dialog script into a list of blocks, then plays those blocks back as the
 * user's answers while logging what was shown to a transcript file. Parsing runs to the end before
 * any playback, so a faulty line is reported before a dialog appears. Playback keeps one cursor,
 * next_, shared by modal dialogs, message boxes and the copy gauge, which is why the order of
 * blocks matters across all three. Symbols are logged as the dialog received them, then changed by
 * the block's settings, and the block's event word is returned to the caller.
 */
#include "script_front_end.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dialogs/event_words.h"
#include "image/host_file.h"
#include "win32/process.h"

namespace qx7::dialogs {

namespace {

using machine::Host;

// A carriage return counts as blank, so a script with CRLF line ends parses like one with plain
// newlines.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Reads the next blank-separated word of s (and removes it from s).
std::string_view NextWord(std::string_view& s) {
  s = Trim(s);
  size_t n = 0;
  while (n < s.size() && !IsBlank(s[n])) ++n;
  std::string_view word = s.substr(0, n);
  s.remove_prefix(n);
  s = Trim(s);
  return word;
}

// Has no members of its own; being local to this source, it reaches callers as
// std::invalid_argument.
class LineError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

[[noreturn]] void Fail(const std::string& fileName, int line, const std::string& reason) {
  throw LineError(fileName + ":" + std::to_string(line) + ": " + reason);
}

// A quoted text at the start of s: s begins with '"'. Removes it from s.
bool TakeQuoted(std::string_view& s, std::string& out) {
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '"') {
      if (i + 1 < s.size() && s[i + 1] == '"') {
        out += '"';
        ++i;
        continue;
      }
      s.remove_prefix(i + 1);
      return true;
    }
    out += s[i];
  }
  return false;
}

bool ParseNumber(std::string_view s, unsigned& value) {
  // Nine digits at most keeps the sum below the 32-bit limit, so the multiplication cannot wrap.
  // Signs, blanks and hex forms are refused as well.
  if (s.empty() || s.size() > 9) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

// Refuses the characters that separate parts of a line. "*" passes, which is what lets a dialog
// line use it for the procedure.
bool IsName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (IsBlank(c) || c == '=' || c == '"' || c == ',') return false;
  return true;
}

// Holds the file name by reference, so that string must outlive the parser. The line count is
// advanced by the parse loop, and Error reports whatever line it stands at.
struct Parser {
  const std::string& fileName;
  int line = 0;

  [[noreturn]] void Error(const std::string& reason) const { Fail(fileName, line, reason); }

  // Quotes matter just at the start: an unquoted value keeps commas and inner quotes, so "a, b" is
  // one value. Quoting is the way to keep blanks at the ends.
  std::string Value(std::string_view s) const {
    s = Trim(s);
    if (!s.empty() && s.front() == '"') {
      std::string out;
      if (!TakeQuoted(s, out)) Error("the quoted value has no closing quote");
      if (!Trim(s).empty()) Error("text after the quoted value");
      return out;
    }
    return std::string(s);
  }

  // Blank text gives no items at all, while "" gives one empty item. An empty place between or
  // after commas also counts: "ON," yields ON and an empty item, because the loop runs once more
  // after the comma is removed.
  std::vector<std::string> Items(std::string_view s) const {
    std::vector<std::string> items;
    s = Trim(s);
    if (s.empty()) return items;
    while (true) {
      s = Trim(s);
      std::string item;
      if (!s.empty() && s.front() == '"') {
        if (!TakeQuoted(s, item)) Error("a quoted item has no closing quote");
        s = Trim(s);
        if (!s.empty() && s.front() != ',') Error("text after a quoted item");
      } else {
        size_t comma = s.find(',');
        item = std::string(Trim(s.substr(0, comma)));
        // The comma stays at the front of s so that both branches leave s either empty or at a
        // comma, which the removal below relies on.
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma);
      }
      items.push_back(item);
      if (s.empty()) return items;
      s.remove_prefix(1);  // the comma
    }
  }

  // "NAME = rest" or, for item, "NAME INDEX = rest".
  void Assignment(std::string_view s, std::string& name, std::string_view& rest) const {
    // The first '=' splits the line, so the value may contain more of them. For an item line, name
    // comes back as "NAME INDEX" and the caller splits it.
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) Error("'=' expected");
    std::string_view left = Trim(s.substr(0, eq));
    rest = s.substr(eq + 1);
    name = std::string(left);
  }
};

std::string ProcedureAndId(const std::string& procedure, unsigned id) {
  return procedure + " " + std::to_string(id);
}

// Words a block much as the script does, for the message about a dialog that did not match; a
// block without an id shows "*".
std::string BlockText(const ScriptBlock& b) {
  switch (b.kind) {
    case ScriptBlock::Kind::kDialog:
      return "dialog " + b.procedure + " " + (b.id ? std::to_string(*b.id) : std::string("*"));
    case ScriptBlock::Kind::kMessageBox:
      return std::string("messagebox ") + MessageBoxAnswerName(b.answer);
    case ScriptBlock::Kind::kStopCopy:
      return "stopcopy " + std::to_string(b.percent);
  }
  return "?";
}

}  // namespace

DialogScript ParseDialogScript(std::string_view text, const std::string& fileName) {
  DialogScript script;
  script.fileName = fileName;
  Parser p{fileName};
  // Points into script.blocks, which would dangle if the vector grew. The three keywords that add
  // a block refuse to do so while this is set, and an event line clears it.
  ScriptBlock* open = nullptr;  // the dialog block waiting for its event
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++p.line;
    std::string_view rest = Trim(raw);
    // A '#' starts a comment just at the front of a line. Further on it is ordinary text: "set X =
    // a # b" stores "a # b".
    if (rest.empty() || rest.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    std::string_view keyword = NextWord(rest);
    if (keyword == "dialog") {
      if (open) p.Error("the dialog block of line " + std::to_string(open->line) + " has no event line");
      ScriptBlock b;
      b.line = p.line;
      std::string_view procedure = NextWord(rest);
      std::string_view id = NextWord(rest);
      if (!IsName(procedure)) p.Error("a procedure name (or *) expected after 'dialog'");
      b.procedure = std::string(procedure);
      if (id != "*") {
        unsigned value = 0;
        if (!ParseNumber(id, value) || value > 0xFFFF) p.Error("a dialog id (or *) expected after the procedure");
        b.id = value;
      }
      if (!rest.empty()) p.Error("text after the dialog id");
      script.blocks.push_back(std::move(b));
      open = &script.blocks.back();
    } else if (keyword == "set" || keyword == "list" || keyword == "item" || keyword == "remove") {
      if (!open) p.Error("'" + std::string(keyword) + "' outside a dialog block");
      ScriptSetting s;
      if (keyword == "remove") {
        s.kind = ScriptSetting::Kind::kRemove;
        std::string_view name = NextWord(rest);
        if (!IsName(name) || !rest.empty()) p.Error("one symbol name expected after 'remove'");
        s.name = std::string(name);
      } else {
        std::string_view value;
        p.Assignment(rest, s.name, value);
        if (keyword == "item") {
          std::string_view left = s.name;
          std::string_view name = NextWord(left);
          std::string_view index = NextWord(left);
          // The number is checked for zero here because playback subtracts 1 from it to reach the
          // item.
          if (!ParseNumber(index, s.index) || s.index == 0 || s.index > 0xFFFF || !left.empty())
            p.Error("'item NAME INDEX = VALUE' expected (INDEX from 1)");
          s.name = std::string(name);
          s.kind = ScriptSetting::Kind::kItem;
          s.items = {p.Value(value)};
        } else if (keyword == "set") {
          s.kind = ScriptSetting::Kind::kSet;
          s.items = {p.Value(value)};
        } else {
          s.kind = ScriptSetting::Kind::kList;
          s.items = p.Items(value);
        }
        // Checked after the index has been split off, so all three assignment forms share the
        // test. It also refuses "set A B = x", whose name holds a blank.
        if (!IsName(s.name)) p.Error("a symbol name expected before '='");
      }
      open->settings.push_back(std::move(s));
    } else if (keyword == "times") {
      if (!open) p.Error("'times' outside a dialog block");
      unsigned n = 0;
      // NextWord must run before rest is tested, and the left-to-right order of || ensures it;
      // rest then holds what follows the number.
      if (!ParseNumber(NextWord(rest), n) || n == 0 || !rest.empty()) p.Error("'times N' expected (N from 1)");
      open->times = n;
    } else if (keyword == "event") {
      if (!open) p.Error("'event' outside a dialog block");
      std::string word;
      if (!rest.empty() && rest.front() == '"') {
        if (!TakeQuoted(rest, word) || !Trim(rest).empty()) p.Error("a quoted event word expected");
      } else {
        std::string_view w = NextWord(rest);
        if (w.empty() || !rest.empty()) p.Error("one event word (or its code) expected after 'event'");
        unsigned code = 0;
        if (ParseNumber(w, code)) {
          // The range test comes before the cast, since 65537 would otherwise be cut down to 1 and
          // find the wrong word.
          const EventWord* e = code <= 0xFFFF ? FindEventCode(static_cast<uint16_t>(code)) : nullptr;
          if (!e) p.Error("no event word has the code " + std::string(w));
          word = e->word;
        } else {
          word = std::string(w);
        }
      }
      if (word.size() > 14) p.Error("an event word has at most 14 characters");
      open->event = word;
      // Ends the block: settings and times must come before the event line, and another block may
      // start after it.
      open = nullptr;
    } else if (keyword == "messagebox") {
      if (open) p.Error("the dialog block of line " + std::to_string(open->line) + " has no event line");
      ScriptBlock b;
      b.kind = ScriptBlock::Kind::kMessageBox;
      b.line = p.line;
      std::string_view answer = NextWord(rest);
      b.answer = ParseMessageBoxAnswer(std::string(answer));
      // An answer of 0 means the word was not recognised. The quoted text after it is optional;
      // when left out, expectText stays empty and matches any box.
      if (!b.answer) p.Error("a message box answer (IDOK, IDCANCEL, IDYES ...) expected after 'messagebox'");
      if (!rest.empty()) {
        if (rest.front() != '"' || !TakeQuoted(rest, b.expectText) || !Trim(rest).empty())
          p.Error("the text a message box must contain is written in quotes");
      }
      script.blocks.push_back(std::move(b));
    } else if (keyword == "stopcopy") {
      if (open) p.Error("the dialog block of line " + std::to_string(open->line) + " has no event line");
      ScriptBlock b;
      b.kind = ScriptBlock::Kind::kStopCopy;
      b.line = p.line;
      unsigned n = 0;
      if (!ParseNumber(NextWord(rest), n) || n > 100 || !rest.empty()) p.Error("'stopcopy PERCENT' expected (0 to 100)");
      b.percent = static_cast<int>(n);
      script.blocks.push_back(std::move(b));
    } else {
      p.Error("unknown line '" + std::string(keyword) + "'");
    }
    if (end == text.size()) break;
  }
  // Calls Fail directly to report the line where the block starts, as the parser's own count is at
  // the end of the text by now.
  if (open) Fail(fileName, open->line, "the dialog block has no event line");
  script.lastLine = p.line;
  return script;
}

std::string QuoteText(std::string_view text) {
  std::string out = "\"";
  // Line breaks become two visible characters, which keeps a transcript record's text on one line.
  for (char c : text) {
    if (c == '"') out += "\"\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out + "\"";
}

std::string FormatItems(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    // The empty test must come first, since front() and back() need a character. The items ON, an
    // empty one and a,b come out as ON, "", "a,b".
    bool quote = item.empty() || item.find_first_of(",\"\r\n\t") != std::string::npos ||
                 IsBlank(item.front()) || IsBlank(item.back()) || item.front() == '#';
    if (i) out += ", ";
    out += quote ? QuoteText(item) : item;
  }
  return out;
}

std::string DefaultTranscriptPath(const std::string& scriptPath) { return scriptPath + ".transcript"; }

ScriptFrontEnd::ScriptFrontEnd(DialogScript script, std::string transcriptPath)
    : script_(std::move(script)), transcriptPath_(std::move(transcriptPath)) {
  // Uses the member because the parameter has been moved from. If opening fails the constructor
  // throws, so no object exists without an open transcript.
  fd_ = Host().open(transcriptPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0)
    throw std::runtime_error("cannot create the dialog transcript " + transcriptPath_ + ": " + std::strerror(errno));
  Write("# Dialogs shown, answered from " + script_.fileName + "\n");
}

ScriptFrontEnd::~ScriptFrontEnd() {
  if (fd_ >= 0) Host().close(fd_);
}

void ScriptFrontEnd::Write(const std::string& text) {
  // One write per record, so a run that ends abruptly leaves whole records behind.
  const char* p = text.data();
  size_t left = text.size();
  // A write may take part of the text, so the loop goes on from where it stopped and retries after
  // a signal. Any other failure drops the rest of the record without telling the caller.
  while (left > 0 && fd_ >= 0) {
    ssize_t n = Host().write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Runs before the script's settings are applied. Three cases stay distinct: a symbol that does not
// exist reads "missing", one without items ends at "=", and one with a single empty item shows "".
void ScriptFrontEnd::RecordSymbols(const DialogRequest& request, const SymbolStore& symbols) {
  std::string out;
  for (const auto& name : request.inSymbols) {
    if (!symbols.Exists(name)) {
      out += "  in " + name + " missing\n";
    } else {
      std::vector<std::string> items = symbols.Items(name);
      out += "  in " + name + " =" + (items.empty() ? "" : " " + FormatItems(items)) + "\n";
    }
  }
  Write(out);
}

void ScriptFrontEnd::SetFrameTitle(const std::string& title) {
  // Repeating the current title logs nothing, and neither does an empty title before any other was
  // set.
  if (title == frameTitle_) return;
  frameTitle_ = title;
  Write("frame " + QuoteText(title) + "\n");
}

// The transcript line goes out before the process ends. Callers rely on this not returning: the
// code after their checks indexes blocks and items without testing again.
void ScriptFrontEnd::Unanswered(const DialogRequest& request, const std::string& why) {
  std::string what = "dialog " + std::to_string(request.id) + " of procedure " + request.procedure;
  std::string message = "the dialog script " + script_.fileName + " does not answer " + what + ": " + why;
  Write("unanswered " + ProcedureAndId(request.procedure, request.id) + ": " + why + "\n");
  std::fprintf(stderr, "qx7 dialogs: %s\n", message.c_str());
  ExitProcess(kExitUnansweredDialog);
}

std::string ScriptFrontEnd::ShowDialog(const DialogRequest& request, SymbolStore& symbols) {
  Write("dialog " + ProcedureAndId(request.procedure, request.id) + (request.continued ? " again" : "") + "\n");
  RecordSymbols(request, symbols);
  // A dialog shown again is already on the stack; pushing it twice would leave a stale name after
  // its single pop.
  if (!request.continued) stack_.push_back(ProcedureAndId(request.procedure, request.id));
  if (next_ >= script_.blocks.size())
    Unanswered(request, "the script has no more answers (it ends at line " + std::to_string(script_.lastLine) + ")");
  const ScriptBlock& b = script_.blocks[next_];
  // The block is not skipped when it fails to match, so one dialog out of order ends the run
  // instead of shifting later answers.
  bool match = b.kind == ScriptBlock::Kind::kDialog && (b.procedure == "*" || b.procedure == request.procedure) &&
               (!b.id || *b.id == request.id);
  if (!match)
    Unanswered(request, "the script expects '" + BlockText(b) + "' at line " + std::to_string(b.line));
  std::string out;
  // Settings take effect in script order, so an item line can change a list that an earlier line
  // of the same block assigned.
  for (const auto& s : b.settings) {
    switch (s.kind) {
      case ScriptSetting::Kind::kSet:
      case ScriptSetting::Kind::kList:
        symbols.Assign(s.name, s.items);
        out += "  set " + s.name + " =" + (s.items.empty() ? "" : " " + FormatItems(s.items)) + "\n";
        break;
      case ScriptSetting::Kind::kItem: {
        // Reads the whole list, replaces one entry and stores it again. With ON, ON in the symbol,
        // index 2 and value OFF give ON, OFF. The index must lie within the present items, so this
        // cannot lengthen a list.
        std::vector<std::string> items = symbols.Items(s.name);
        if (s.index > items.size())
          Unanswered(request, "line " + std::to_string(b.line) + " sets item " + std::to_string(s.index) + " of " +
                                  s.name + ", which has " + std::to_string(items.size()));
        items[s.index - 1] = s.items[0];
        symbols.Assign(s.name, items);
        out += "  set " + s.name + " = " + FormatItems(items) + "\n";
        break;
      }
      case ScriptSetting::Kind::kRemove:
        symbols.Remove(s.name);
        out += "  remove " + s.name + "\n";
        break;
    }
  }
  out += "  event " + b.event + " " + std::to_string(EventCode(b.event)) + "   # script line " +
         std::to_string(b.line) + "\n";
  Write(out);
  std::string event = b.event;
  // The cursor moves on after the last showing the block covers. With times 3 the count reaches 1
  // and 2 with the block kept, then 3 advances next_ and resets the count for the following block.
  if (++usedTimes_ >= b.times) {
    ++next_;
    usedTimes_ = 0;
  }
  return event;
}

// Takes no script block and returns no event; it just logs the dialog and puts it on the stack for
// PopDialog.
void ScriptFrontEnd::ShowModeless(const DialogRequest& request, SymbolStore& symbols) {
  Write("modeless " + ProcedureAndId(request.procedure, request.id) + (request.continued ? " again" : "") + "\n");
  RecordSymbols(request, symbols);
  if (!request.continued) stack_.push_back(ProcedureAndId(request.procedure, request.id));
}

void ScriptFrontEnd::PopDialog() {
  if (stack_.empty()) {
    Write("pop (nothing shown)\n");
    return;
  }
  Write("pop " + stack_.back() + "\n");
  stack_.pop_back();
}

// Unlike a modal dialog, a box needs no block: if the next one is of another kind, or none is
// left, the style's default answer is used and the cursor stays put. A message box block whose
// text does not match ends the process instead.
int ScriptFrontEnd::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
  std::string record = "messagebox " + QuoteText(text) + " caption " + QuoteText(caption) + " style " +
                       std::to_string(style) + "\n";
  int answer = DefaultMessageBoxAnswer(style);
  std::string how = "   # default";
  if (next_ < script_.blocks.size() && script_.blocks[next_].kind == ScriptBlock::Kind::kMessageBox) {
    const ScriptBlock& b = script_.blocks[next_];
    if (text.find(b.expectText) == std::string::npos) {
      Write(record);
      std::string message = "the dialog script " + script_.fileName + " expects a message box containing " +
                            QuoteText(b.expectText) + " at line " + std::to_string(b.line) + ", but the box says " +
                            QuoteText(text);
      Write("unanswered messagebox: " + message + "\n");
      std::fprintf(stderr, "qx7 dialogs: %s\n", message.c_str());
      ExitProcess(kExitUnansweredDialog);
    }
    answer = b.answer;
    how = "   # script line " + std::to_string(b.line);
    ++next_;
  }
  Write(record + "  answer " + MessageBoxAnswerName(answer) + how + "\n");
  return answer;
}

void ScriptFrontEnd::OpenGauge(const std::string& title, int x, int y) {
  Write("gauge open " + QuoteText(title) + " at " + std::to_string(x) + "," + std::to_string(y) + "\n");
}

bool ScriptFrontEnd::MoveGauge(int percent, const std::string& file) {
  if (next_ < script_.blocks.size()) {
    const ScriptBlock& b = script_.blocks[next_];
    // Tests for at least the percentage because progress may jump: with stopcopy 50 and calls at
    // 40 and 60, the stop comes at 60. A stopcopy block waits until the blocks before it are used.
    // Returning false tells the caller to stop, and using up the block makes that happen once.
    if (b.kind == ScriptBlock::Kind::kStopCopy && percent >= b.percent) {
      Write("gauge stopped at " + std::to_string(percent) + "%   # script line " + std::to_string(b.line) + "\n");
      ++next_;
      return false;
    }
  }
  return true;
}

void ScriptFrontEnd::CloseGauge() { Write("gauge close\n"); }

void ScriptFrontEnd::ShowBillboard(const DialogRequest& request) {
  Write("billboard " + ProcedureAndId(request.procedure, request.id) + "\n");
}

void ScriptFrontEnd::EndBillboards() { Write("billboards end\n"); }

// Busy changes leave no trace in the transcript and use no block.
void ScriptFrontEnd::SetBusy(bool busy) {}

}  // namespace qx7::dialogs
