/*
 * Reads setup script text into sections of numbered lines, and writes file lines back in the same
 * dialect. Parse cuts the text into lines, handles section headers itself and passes the other
 * content lines to ParseFields. The lookups then work on the stored sections, and SectionFiles
 * turns lines into checked files through ParseScriptFile. Quoting in QuoteScriptField mirrors what
 * ParseFields accepts, so a change to one needs the same change in the other. Faults in script
 * text are thrown as ScriptError with the origin and line number.
 */
#include "toolkit/setup_script.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <utility>

namespace qx7::toolkit {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folds the letters a to z and leaves other bytes alone, so name matching does not depend on the
// locale.
char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The result is a view into the caller's text and lasts no longer than that text.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Splits the text of one content line into fields; see docs/setup-script.md for the rules.
// pos walks the line; a ';' outside quotes ends it.
ScriptLine ParseFields(std::string_view text, int number, const std::string& origin) {
  ScriptLine line;
  line.number = number;
  size_t pos = 0;
  const size_t end = text.size();
  // Each round reads one field and then its separator. A comma always starts another round, even
  // at the end of the text, so "a = , ,c," gives "a", "", "", "c" and "".
  for (;;) {
    while (pos < end && IsBlank(text[pos])) ++pos;
    std::string field;
    bool quoted = false;
    if (pos < end && text[pos] == '"') {
      quoted = true;
      const int fieldNumber = static_cast<int>(line.fields.size()) + 1;
      ++pos;
      bool closed = false;
      while (pos < end) {
        if (text[pos] == '"') {
          // Two quotes in a row stand for one and do not close the field, so "say ""hi""" in
          // quotes reads as say "hi".
          if (pos + 1 < end && text[pos + 1] == '"') {
            field += '"';
            pos += 2;
            continue;
          }
          ++pos;
          closed = true;
          break;
        }
        field += text[pos++];
      }
      if (!closed) {
        throw ScriptError(origin, number,
                          "unterminated quoted field " + std::to_string(fieldNumber));
      }
      while (pos < end && IsBlank(text[pos])) ++pos;
      // After the closing quote only blanks, a separator or a comment may follow; otherwise "b"c
      // would lose its c unnoticed.
      if (pos < end && text[pos] != ',' && text[pos] != ';' && text[pos] != '=') {
        throw ScriptError(origin, number,
                          "text after the closing quote of field " + std::to_string(fieldNumber));
      }
    } else {
      const size_t start = pos;
      while (pos < end && text[pos] != ',' && text[pos] != ';' && text[pos] != '=') {
        if (text[pos] == '"') {
          throw ScriptError(origin, number,
                            "'\"' inside unquoted field " + std::to_string(line.fields.size() + 1) +
                                " (quote the whole field)");
        }
        ++pos;
      }
      // Blanks inside the field stay. Quoted fields skip this trim, which is how they can keep
      // blanks at their ends.
      field = std::string(TrimBlanks(text.substr(start, pos - start)));
    }
    const char sep = pos < end ? text[pos] : '\0';
    if (sep == '=') {
      // An '=' is a separator just once, after the first field. In "a = b = c" the second one is
      // met while field 2 is read, and in "a, b = c" field 1 is already stored; both are reported
      // as field 2.
      if (line.hasKey || !line.fields.empty()) {
        throw ScriptError(origin, number,
                          "unquoted '=' in field " + std::to_string(line.fields.size() + 1) +
                              " (quote the field)");
      }
      // A quoted empty key passes; only a bare one is refused.
      if (field.empty() && !quoted) throw ScriptError(origin, number, "empty key before '='");
      line.hasKey = true;
      line.fields.push_back(std::move(field));
      ++pos;
      // Going round again without looking for more text gives a keyed line at least two fields:
      // "ServiceLevel=" yields the key and one empty value.
      continue;
    }
    line.fields.push_back(std::move(field));
    if (sep == ',') {
      ++pos;
      continue;
    }
    break;  // ';' comment or the end of the line
  }
  return line;
}

// Accepts plain digits only, so signs, blanks and the empty string are refused. Callers rely on
// this before they convert the text.
bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A path relative to a root: no drive, no leading separator, no empty, "." or ".." step.
std::string RelativePathFault(std::string_view path) {
  // The return value is the end of an error sentence, and "" means the path is fine. The empty
  // check must come first because front() needs a character.
  if (path.empty()) return "is empty";
  if (path.find(':') != std::string_view::npos) return "names a drive";
  if (path.front() == '\\' || path.front() == '/') return "is not relative";
  size_t start = 0;
  for (;;) {
    size_t stop = path.find_first_of("\\/", start);
    std::string_view step =
        path.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    // Catches doubled separators and a trailing one: "BIN\" leaves an empty step after the last
    // separator.
    if (step.empty()) return "has an empty step";
    if (step == "." || step == "..") return "has a '" + std::string(step) + "' step";
    if (stop == std::string_view::npos) break;
    start = stop + 1;
  }
  return "";
}

bool IsVersion(std::string_view v) {
  int parts = 0;
  size_t start = 0;
  for (;;) {
    size_t dot = v.find('.', start);
    std::string_view part =
        v.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // The order matters: the digit and length checks limit the value to 99999 before stoul sees
    // it, so the conversion cannot throw. "1.65536" fails on its second part, and an empty part,
    // as in "1..2", fails as a non-number.
    if (!IsNumber(part) || part.size() > 5 || std::stoul(std::string(part)) > 65535) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts <= 4;
}

}  // namespace

// The base class is initialised first, so the message is built from origin before the member takes
// the string by move.
ScriptError::ScriptError(std::string origin, int line, const std::string& reason)
    : std::runtime_error(origin + "(" + std::to_string(line) + "): " + reason),
      origin_(std::move(origin)),
      line_(line),
      reason_(reason) {}

const std::string& ScriptLine::Field(size_t n) const {
  // A static string, so the returned reference stays valid when there is no such field.
  static const std::string kEmpty;
  if (n == 0 || n > fields.size()) return kEmpty;
  return fields[n - 1];
}

SetupScript SetupScript::Parse(std::string_view text, std::string origin) {
  SetupScript script;
  script.origin_ = std::move(origin);
  // Points into sections_, whose elements may move when the vector grows. It is therefore set
  // again right after each push_back.
  ScriptSection* current = nullptr;
  int number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    std::string_view raw = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos
                                                                           : eol - pos);
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    // Blank and comment lines are counted too, so the numbers match what an editor shows.
    ++number;
    // Removes one carriage return, the one that belongs to a CRLF line end. Any other is refused
    // below.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    // Neither can stand in a field the setup writes back or hands to the toolkit as C text.
    if (raw.find('\0') != std::string_view::npos) {
      throw ScriptError(script.origin_, number, "a zero byte in the line");
    }
    if (raw.find('\r') != std::string_view::npos) {
      throw ScriptError(script.origin_, number, "a carriage return inside the line");
    }
    std::string_view body = TrimBlanks(raw);
    if (body.empty() || body.front() == ';') continue;
    // Only a '[' at the start of the line makes a header; a first field that begins with one has
    // to be quoted.
    if (body.front() == '[') {
      // The first ']' ends the name, so a section name cannot contain one.
      size_t close = body.find(']');
      if (close == std::string_view::npos) {
        throw ScriptError(script.origin_, number, "section header without ']'");
      }
      std::string_view name = TrimBlanks(body.substr(1, close - 1));
      if (name.empty()) throw ScriptError(script.origin_, number, "empty section name");
      std::string_view rest = TrimBlanks(body.substr(close + 1));
      if (!rest.empty() && rest.front() != ';') {
        throw ScriptError(script.origin_, number, "text after the section header");
      }
      if (const ScriptSection* earlier = script.FindSection(name)) {
        throw ScriptError(script.origin_, number,
                          "section [" + std::string(name) + "] given twice (first at line " +
                              std::to_string(earlier->number) + ")");
      }
      script.sections_.push_back(ScriptSection{std::string(name), number, {}});
      current = &script.sections_.back();
      continue;
    }
    if (current == nullptr) throw ScriptError(script.origin_, number, "line outside any section");
    current->lines.push_back(ParseFields(body, number, script.origin_));
  }
  return script;
}

const ScriptSection* SetupScript::FindSection(std::string_view name) const {
  for (const ScriptSection& section : sections_) {
    if (SameNoCase(section.name, name)) return &section;
  }
  return nullptr;
}

const ScriptSection& SetupScript::Section(std::string_view name) const {
  const ScriptSection* section = FindSection(name);
  if (section == nullptr) throw ScriptError(origin_, 0, "no section [" + std::string(name) + "]");
  return *section;
}

std::optional<std::string> SetupScript::Entry(std::string_view section,
                                              std::string_view key) const {
  const ScriptSection* found = FindSection(section);
  if (found == nullptr) return std::nullopt;
  // The first match wins, and lines without a key are passed over. Keyed lines have a first field,
  // so front() is defined.
  for (const ScriptLine& line : found->lines) {
    if (line.hasKey && SameNoCase(line.fields.front(), key)) return line.Field(2);
  }
  return std::nullopt;
}

std::vector<std::string> SetupScript::SectionField(std::string_view section, size_t n) const {
  std::vector<std::string> items;
  for (const ScriptLine& line : Section(section).lines) items.push_back(line.Field(n));
  return items;
}

std::vector<ScriptFile> SetupScript::SectionFiles(std::string_view section) const {
  std::vector<ScriptFile> files;
  // The first bad line throws, so callers get the whole list or none of it.
  for (const ScriptLine& line : Section(section).lines) files.push_back(ParseScriptFile(line, origin_));
  return files;
}

std::string SetupScript::ServiceLevel() const {
  std::optional<std::string> level = Entry(kHeaderSection, kServiceLevelKey);
  return level ? *level : std::string(kDefaultServiceLevel);
}

ScriptFile ParseScriptFile(const ScriptLine& line, const std::string& origin) {
  // The target counts as a field, so "a = b, 1" has exactly the three needed.
  if (line.fields.size() < 3) {
    throw ScriptError(origin, line.number, "a file line needs target, source and size");
  }
  if (line.fields.size() > 4) {
    throw ScriptError(origin, line.number,
                      "a file line has at most 4 fields, this one " +
                          std::to_string(line.fields.size()));
  }
  ScriptFile file;
  file.line = line.number;
  file.target = line.fields[0];
  file.source = line.fields[1];
  if (std::string fault = RelativePathFault(file.target); !fault.empty()) {
    throw ScriptError(origin, line.number, "target path '" + file.target + "' " + fault);
  }
  if (std::string fault = RelativePathFault(file.source); !fault.empty()) {
    throw ScriptError(origin, line.number, "source path '" + file.source + "' " + fault);
  }
  const std::string& size = line.fields[2];
  if (!IsNumber(size)) {
    throw ScriptError(origin, line.number, "size '" + size + "' is not a decimal number");
  }
  uint64_t value = 0;
  for (char c : size) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With 1844674407370955161 read so far, a next digit 5
    // gives the largest 64-bit value and passes, while 6 lowers the limit to 1844674407370955160
    // and throws.
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      throw ScriptError(origin, line.number, "size '" + size + "' is too large");
    }
    value = value * 10 + digit;
  }
  file.size = value;
  if (line.fields.size() == 4) {
    file.version = line.fields[3];
    // An empty fourth field, as in "a = a, 1,", is taken as no version.
    if (!file.version.empty() && !IsVersion(file.version)) {
      throw ScriptError(origin, line.number,
                        "version '" + file.version + "' is not 1 to 4 dotted numbers");
    }
  }
  return file;
}

std::string QuoteScriptField(std::string_view field) {
  // Checking for empty first keeps front() and back() defined.
  bool needs = field.empty() || IsBlank(field.front()) || IsBlank(field.back());
  for (char c : field) {
    if (c == '\n' || c == '\r' || c == '\0') {
      throw std::invalid_argument("a setup script field cannot hold a line break or a zero byte");
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // control characters and force quotes.
    if (c == ',' || c == ';' || c == '=' || c == '"' || c == '[' || c == ']' ||
        static_cast<unsigned char>(c) < 0x20) {
      needs = true;
    }
  }
  if (!needs) return std::string(field);
  std::string out = "\"";
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatScriptFileLine(const ScriptFile& file) {
  std::string out = QuoteScriptField(file.target) + " = " + QuoteScriptField(file.source) + ", " +
                    std::to_string(file.size);
  // An absent version is left out with its comma, giving three fields. The line member is not
  // written, since it follows from where the line lands in the script.
  if (!file.version.empty()) out += ", " + QuoteScriptField(file.version);
  return out;
}

}  // namespace qx7::toolkit
