/*
 * Turns a Program Manager command text into commands and applies them to the stored groups.
 * ParseCommands walks the text once with a Scanner and hands its list over only if the whole text
 * parsed. RunCommand takes one command at a time and checks the arguments before it touches the
 * store. The Session carries the active group from CreateGroup or ShowGroup to a later AddItem or
 * DeleteItem, so the commands of one conversation must share one Session.
 */
#include "win32/ui/progman_commands.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "image/text_util.h"
#include "win32/ui/program_manager.h"

namespace qx7::machine::progman {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A cursor that only moves forward. It views the text without owning it, so the text must outlive
// the scanner.
class Scanner {
 public:
  explicit Scanner(std::string_view t) : text(t) {}
  void SkipBlanks() {
    while (at < text.size() && IsBlank(text[at])) ++at;
  }
  bool AtEnd() const { return at >= text.size(); }
  char Peek() const { return at < text.size() ? text[at] : '\0'; }
  bool Take(char c) {
    // Peek gives '\0' at the end as well as for a real null character, so AtEnd is needed to keep
    // the cursor from stepping past the end.
    if (Peek() != c || AtEnd()) return false;
    ++at;
    return true;
  }
  std::string_view text;
  size_t at = 0;
};

// One argument, up to (not including) the ',' or ')' after it.
std::string ParseArgument(Scanner& s, std::string& error) {
  s.SkipBlanks();
  if (s.Take('"')) {
    // Takes everything up to the next quote, so "a,b" in quotes is one argument.
    size_t close = s.text.find('"', s.at);
    if (close == std::string_view::npos) {
      error = "a quoted argument has no closing quote";
      return "";
    }
    std::string value(s.text.substr(s.at, close - s.at));
    s.at = close + 1;
    s.SkipBlanks();
    // Peek gives '\0' at the end of the text, so a text cut off right after the quote is refused
    // here too.
    if (s.Peek() != ',' && s.Peek() != ')') error = "text after a quoted argument";
    return value;
  }
  size_t start = s.at;
  while (!s.AtEnd() && s.Peek() != ',' && s.Peek() != ')') {
    char c = s.Peek();
    // Catches a missing ')' early: in "[CreateGroup(Tools]" the scan meets ']' first and stops
    // there.
    if (c == '"' || c == '[' || c == ']' || c == '(') {
      error = std::string("'") + c + "' inside an unquoted argument";
      return "";
    }
    ++s.at;
  }
  if (s.AtEnd()) error = "an argument list has no ')'";
  return Trim(std::string(s.text.substr(start, s.at - start)));
}

std::optional<int> Number(const std::string& text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that does not fit, so the end is compared as well:
  // "2x" is refused, and so is a number too large for int.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// An optional number argument: absent or empty is the default.
bool OptionalNumber(const std::vector<std::string>& args, size_t i, int low, int high, int& value) {
  // The value is left as it was, so the caller's initial value is the default.
  if (i >= args.size() || args[i].empty()) return true;
  auto n = Number(args[i]);
  if (!n || *n < low || *n > high) return false;
  value = *n;
  return true;
}

// The store keeps each item on one line with '|' between the fields.
bool Storable(const std::string& text) { return text.find('|') == std::string::npos; }

// "C:\BIN\TOOL.EXE /x" names its item "TOOL" when AddItem gives no name.
std::string ProgramTitle(const std::string& commandLine) {
  std::string program = commandLine.substr(0, commandLine.find(' '));
  // "C:\WINNT\notepad.exe" loses its folder, then its extension, and gives "notepad". A name
  // without a dot stays whole.
  program = program.substr(program.find_last_of("\\:/") == std::string::npos ? 0 : program.find_last_of("\\:/") + 1);
  return program.substr(0, program.rfind('.'));
}

}  // namespace

std::string ParseCommands(std::string_view text, std::vector<Command>& out) {
  std::vector<Command> commands;
  Scanner s(text);
  for (;;) {
    s.SkipBlanks();
    if (s.AtEnd()) break;
    if (!s.Take('[')) return "text outside the brackets of a command";
    s.SkipBlanks();
    size_t start = s.at;
    while (!s.AtEnd() && (std::isalnum(static_cast<unsigned char>(s.Peek())) || s.Peek() == '_')) ++s.at;
    Command c;
    c.name = std::string(text.substr(start, s.at - start));
    if (c.name.empty()) return "a command without a name";
    s.SkipBlanks();
    if (s.Take('(')) {
      s.SkipBlanks();
      // "()" means no arguments. Without this test ParseArgument would add one empty argument.
      if (!s.Take(')')) {
        for (;;) {
          std::string error;
          std::string arg = ParseArgument(s, error);
          if (!error.empty()) return error;
          c.args.push_back(arg);
          // After a comma another argument is always read, so "(A,)" gives two, the second one
          // empty.
          if (s.Take(')')) break;
          if (!s.Take(',')) return "an argument list has no ')'";
        }
      }
      s.SkipBlanks();
    }
    if (!s.Take(']')) return "a command has no closing ']'";
    commands.push_back(std::move(c));
  }
  if (commands.empty()) return "no command";
  out = std::move(commands);
  return "";
}

bool RunCommand(const Command& command, Session& session) {
  const auto& a = command.args;
  const std::string& name = command.name;
  int flag = 0;
  if (EqualsNoCase(name, "CreateGroup")) {
    // The group file of the second argument is Program Manager's own business: the machine
    // keeps every group in its one store.
    if (a.empty() || a.size() > 2 || a[0].empty() || !Storable(a[0])) return false;
    // Creating a group that exists keeps its items, and the group becomes the active one either
    // way.
    CreateGroup(a[0]);
    session.activeGroup = a[0];
    return true;
  }
  if (EqualsNoCase(name, "ShowGroup")) {
    int show = 0;
    if (a.size() < 2 || a.size() > 3 || a[0].empty() || a[1].empty()) return false;
    // The number is parsed only to check the range 1 to 8; the store receives the argument's text.
    if (!OptionalNumber(a, 1, 1, 8, show) || !OptionalNumber(a, 2, 0, 1, flag)) return false;
    if (!ShowGroup(a[0], a[1])) return false;
    session.activeGroup = a[0];
    return true;
  }
  if (EqualsNoCase(name, "AddItem")) {
    // Positions come in pairs: one, two, three, four, six or seven arguments.
    if (a.empty() || a.size() == 5 || a.size() > 7 || a[0].empty()) return false;
    int index = 0, x = 0, y = 0;
    if (!OptionalNumber(a, 3, -65535, 65535, index) || !OptionalNumber(a, 4, -32768, 32767, x) ||
        !OptionalNumber(a, 5, -32768, 32767, y))
      return false;
    Item item;
    item.command = a[0];
    item.title = a.size() > 1 && !a[1].empty() ? a[1] : ProgramTitle(a[0]);
    item.icon = a.size() > 2 ? a[2] : "";
    item.iconIndex = index;
    item.workingDirectory = a.size() > 6 ? a[6] : "";
    // The title can still be empty here, as when ProgramTitle gets ".exe". The active group is
    // empty until a command has named one.
    if (item.title.empty() || session.activeGroup.empty()) return false;
    for (const auto* field : {&item.title, &item.command, &item.icon, &item.workingDirectory})
      if (!Storable(*field)) return false;
    // Program Manager adds another item of the same name; it replaces none.
    return AddItem(session.activeGroup, item, false);
  }
  if (EqualsNoCase(name, "DeleteGroup")) {
    if (a.empty() || a.size() > 2 || a[0].empty() || !OptionalNumber(a, 1, 0, 1, flag)) return false;
    if (!DeleteGroup(a[0])) return false;
    // Compared without case, so deleting "old" also clears an active "Old"; a later AddItem is
    // then refused until a group is named again.
    if (EqualsNoCase(session.activeGroup, a[0])) session.activeGroup.clear();
    return true;
  }
  if (EqualsNoCase(name, "DeleteItem")) {
    if (a.size() != 1 || a[0].empty() || session.activeGroup.empty()) return false;
    return DeleteItem(session.activeGroup, a[0]);
  }
  // Names such as Reload or ExitProgman parse well but end here.
  return false;
}

}  // namespace qx7::machine::progman
