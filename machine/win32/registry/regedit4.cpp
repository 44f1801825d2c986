/*
 * Turns registry trees into REGEDIT4 text and applies such text back to the registry. Export walks
 * a key recursively, appending text to a buffer that passes finished pieces to a sink, and the
 * string-returning forms are thin wrappers with a sink that collects the pieces. Import runs in
 * two phases: the text is parsed into a list of checked changes without writing to the registry,
 * then the list is applied in text order. A failure in the second phase rolls the registry's
 * pending changes back to a mark taken between the two. The writing and parsing helpers mirror
 * each other, so a change to one form, such as quoting or byte order, has to be made on both
 * sides.
 */
#include "win32/registry/regedit4.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "image/machine_error.h"
#include "image/text_util.h"
#include "win32/registry/hive_store.h"
#include "win32/registry.h"
#include "win32/registry/registry_internal.h"

namespace qx7::machine::reg {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr size_t kWrapColumn = 79;  // a hex line with its "\" stays within 80 columns

// ParseQuoted undoes this: C:\a is written as "C:\\a" and read back with single backslashes. Line
// breaks and zeros are not escaped, so value data has to pass QuotableString first.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// True when the quoted form carries the data exactly: one terminating zero, no other zero,
// no line break.
bool QuotableString(const std::string& data) {
  // Empty data has no terminating zero, so an empty REG_SZ goes out as a hex list and comes back
  // empty, whereas "" would come back as one zero byte.
  if (data.empty() || data.back() != '\0') return false;
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == '\0' || data[i] == '\r' || data[i] == '\n') return false;
  return true;
}

// The by-value line arrives holding the name and type prefix and serves as the line being filled.
// Empty data skips the loop and still writes the prefix, which ParseHexBytes accepts as zero
// bytes.
void AppendHex(std::string& out, std::string line, const std::string& data) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < data.size(); ++i) {
    // Each byte takes up to three columns, two digits and a comma. A continuation line starts at 2
    // columns and holds 25 bytes: 2 + 75 = 77, and 77 + 3 exceeds 79, so it breaks there. The test
    // on i keeps the first byte on the name's line even when a long name already passes the limit.
    if (line.size() + 3 > kWrapColumn && i > 0) {
      out += line + "\\" + kCrLf;
      line = "  ";
    }
    auto b = static_cast<unsigned char>(data[i]);
    line += kDigits[b >> 4];
    line += kDigits[b & 0xF];
    if (i + 1 < data.size()) line += ',';
  }
  out += line + kCrLf;
}

void AppendValue(std::string& out, const ValueEntry& v) {
  // The unnamed default value has an empty name and is written as a bare @, without quotes.
  std::string name = v.name.empty() ? "@" : Quote(v.name);
  if (v.type == REG_SZ && QuotableString(v.data)) {
    // The terminating zero is dropped here, and ParseChanges adds it again.
    out += name + "=" + Quote(v.data.substr(0, v.data.size() - 1)) + kCrLf;
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    unsigned d = 0;
    // The data is little-endian, so the loop starts at the highest byte: 0a 00 00 00 becomes
    // 0000000a. REG_DWORD data that is not four bytes long fails the size test above and is
    // written as a hex list instead.
    for (int i = 3; i >= 0; --i) d = (d << 8) | static_cast<unsigned char>(v.data[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", d);
    out += name + "=dword:" + buf + kCrLf;
  } else if (v.type == REG_BINARY) {
    AppendHex(out, name + "=hex:", v.data);
  } else {
    AppendHex(out, name + "=hex(" + std::to_string(v.type) + "):", v.data);
  }
}

// The text made so far, handed on to the sink whenever it holds a piece.
class ExportBuffer {
 public:
  // Only a reference to the sink is kept, so the sink must outlive the buffer.
  explicit ExportBuffer(const ExportSink& sink) : sink_(sink) {}
  std::string& text() { return text_; }
  // False once the sink refused a piece.
  bool Pass(bool all) {
    // A refusal is final: once ok_ is false the sink is not called again. With all set, whatever
    // is left goes out, however short.
    if (!ok_ || (!all && text_.size() < kPiece)) return ok_;
    ok_ = sink_(text_);
    text_.clear();
    return ok_;
  }

 private:
  static constexpr size_t kPiece = 64 * 1024;
  const ExportSink& sink_;
  std::string text_;
  bool ok_ = true;
};

// Recursive, one call per key. Pieces are offered only after a complete value, so a piece can
// exceed kPiece but does not end inside a value. False means that the sink refused, and it ends
// the walk at every level.
bool ExportTree(ExportBuffer& out, HKEY key, const std::string& header) {
  out.text() += kCrLf;
  out.text() += "[" + header + "]" + kCrLf;
  for (const auto& v : EnumValues(key)) {
    AppendValue(out.text(), v);
    if (!out.Pass(false)) return false;
  }
  for (const auto& name : EnumSubKeys(key)) {
    HKEY sub = nullptr;
    // A subkey that does not open is left out, together with its tree, and the export goes on.
    if (OpenKey(key, name, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    bool ok = ExportTree(out, sub, header + "\\" + name);
    // Closed before ok is tested, so a refusal leaves no handle open. The comparison protects key,
    // which this loop and the caller still use.
    if (sub != key) CloseKey(sub);
    if (!ok) return false;
  }
  return true;
}

// One change of an import, checked and ready to apply.
struct Change {
  enum Kind { kKey, kDeleteKey, kValue, kDeleteValue } kind = kKey;
  // For a value continued over several lines this is the first of them. ApplyChanges names it when
  // the registry refuses the change.
  size_t line = 0;
  HKEY root = nullptr;
  std::string path;
  std::string name;
  DWORD type = 0;
  std::string data;
};

// On success i stands just past the closing quote, so the caller can check what follows. A missing
// opening or closing quote gives nullopt.
std::optional<std::string> ParseQuoted(const std::string& s, size_t& i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      // A backslash takes the next character literally, whatever it is, so \n here yields the
      // letter n and not a line break.
      out += s[++i];
    } else if (s[i] == '"') {
      ++i;
      return out;
    } else {
      out += s[i];
    }
  }
  return std::nullopt;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseHexBytes(const std::string& s, std::string* out) {
  out->clear();
  std::string t = Trim(s);
  if (t.empty()) return true;
  for (const auto& item : Split(t, ',')) {
    std::string b = Trim(item);
    if (b.empty() || b.size() > 2) return false;
    // A single digit is accepted as the low half: "a" gives 0x0a.
    int hi = b.size() == 2 ? HexDigit(b[0]) : 0;
    int lo = HexDigit(b.back());
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Checks that a key path names a hive this machine has.
bool CheckKeyPath(const std::string& full, HKEY* root, std::string* rest, std::string* why) {
  if (!ParseRootPath(full, root, rest)) {
    *why = "unknown root key in '" + full + "'";
    return false;
  }
  if (*root == HKEY_USERS) {
    *why = "HKEY_USERS cannot be written on this machine";
    return false;
  }
  std::string first = rest->substr(0, rest->find('\\'));
  if (*root == HKEY_LOCAL_MACHINE && !rest->empty() && !EqualsNoCase(first, "SOFTWARE") &&
      !EqualsNoCase(first, "SYSTEM")) {
    *why = "HKEY_LOCAL_MACHINE has no key '" + first + "'";
    return false;
  }
  // The hive behind the path must exist, not the key itself, which the import may be about to
  // create. HKEY_CLASSES_ROOT has no hive of its own and is checked through SOFTWARE.
  HKEY hive = *root;
  std::string hivePath;
  if (*root == HKEY_LOCAL_MACHINE) hivePath = first;
  if (*root == HKEY_CLASSES_ROOT) {
    hive = HKEY_LOCAL_MACHINE;
    hivePath = "SOFTWARE";
  }
  if (!KeyExists(hive, hivePath)) {
    *why = "the hive of '" + full + "' does not exist on this machine";
    return false;
  }
  // A trailing backslash is let through. Its empty part is not counted in the depth below.
  if (!rest->empty() && ((*rest)[0] == '\\' || rest->find("\\\\") != std::string::npos)) {
    *why = "bad key path '" + full + "'";
    return false;
  }
  // Levels below the hive's root: HKEY_CLASSES_ROOT is SOFTWARE\Classes, and under
  // HKEY_LOCAL_MACHINE the first name is the hive itself.
  size_t depth = *root == HKEY_CLASSES_ROOT ? 1 : 0;
  for (const auto& part : Split(*rest, '\\')) {
    // Measured after conversion to wide characters, because the limit counts characters and not
    // the bytes of the text.
    if (AnsiToWide(part).size() > 255) {
      *why = "a key name over 255 characters in '" + full + "'";
      return false;
    }
    if (!part.empty()) ++depth;
  }
  // Takes the hive's own name off again: HKEY_LOCAL_MACHINE\SOFTWARE\A\B has three parts and a
  // depth of 2, and HKEY_CLASSES_ROOT\A also has a depth of 2, from 1 + 1.
  if (*root == HKEY_LOCAL_MACHINE && depth > 0) --depth;
  if (depth > kMaxKeyDepth) {
    std::string shown = full.size() > 60 ? full.substr(0, 60) + "..." : full;
    *why = "key '" + shown + "' lies " + std::to_string(depth) + " levels below its hive's root; a hive keeps keys at most " +
           std::to_string(kMaxKeyDepth) + " levels deep";
    return false;
  }
  return true;
}

// HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT and the hives of
// HKEY_LOCAL_MACHINE stay: the registry refuses to delete them.
bool IsRootKey(HKEY root, const std::string& rest) {
  // Trailing backslashes go first. Otherwise "SOFTWARE\" would contain a separator and pass for a
  // key below the hive.
  std::string path = rest;
  while (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty()) return true;
  return root == HKEY_LOCAL_MACHINE && path.find('\\') == std::string::npos;
}

// The limits SetValue applies, checked before anything is written.
bool CheckValue(const std::string& name, DWORD type, const std::string& data, std::string* why) {
  if (AnsiToWide(name).size() > 16383) {
    *why = "a value name over 16383 characters";
    return false;
  }
  // Strings are measured as two bytes per wide character. 499998 characters, terminating zero
  // included, make exactly 999996 and pass, while one more is refused. Other types count their
  // bytes as they are.
  size_t fileBytes = IsStringType(type) ? AnsiToWide(data).size() * 2 : data.size();
  if (fileBytes > 999996) {
    *why = "value '" + name + "' is larger than a hive value can be";
    return false;
  }
  return true;
}

// Stops at the first bad line and may leave earlier changes in the list, so the list must not be
// used after false.
bool ParseChanges(const std::string& text, std::vector<Change>* changes, std::string* error) {
  // Lines, with "\" continuations joined.
  std::vector<std::pair<size_t, std::string>> lines;
  {
    size_t lineNo = 0, start = 0;
    std::string pending;
    size_t pendingLine = 0;
    // The bound is inclusive: text ending in a line break yields one more, empty line, which also
    // closes a continuation left open.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++lineNo;
      if (!pending.empty()) {
        line = Trim(line);
      } else {
        pendingLine = lineNo;
      }
      // Only hex lists continue on the next line.
      bool more = !line.empty() && line.back() == '\\' && (!pending.empty() || line.find("=hex") != std::string::npos);
      if (more) {
        line.pop_back();
        pending += line;
      } else {
        lines.emplace_back(pendingLine, pending + line);
        pending.clear();
      }
      if (end == text.size()) break;
      start = end + 1;
    }
    // The text ended right after a continuation backslash; what was gathered is still parsed.
    if (!pending.empty()) lines.emplace_back(pendingLine, pending);
  }
  bool header = false;
  bool haveKey = false;
  Change key;
  for (const auto& [no, raw] : lines) {
    // The copy n is needed because C++17 does not let a lambda capture a structured binding such
    // as no.
    auto fail = [&, n = no](const std::string& why) {
      *error = "line " + std::to_string(n) + ": " + why;
      return false;
    };
    std::string line = raw;
    std::string t = Trim(line);
    if (!header) {
      // Only blank lines may come before REGEDIT4; a ";" comment there is refused.
      if (t.empty()) continue;
      if (t != "REGEDIT4") return fail("expected REGEDIT4, found '" + t + "'");
      header = true;
      continue;
    }
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (t.back() != ']') return fail("a key line ends with ']'");
      // A lone "[" has already failed the test above, so t has at least two characters and the
      // length cannot wrap.
      std::string inner = t.substr(1, t.size() - 2);
      Change c;
      c.kind = Change::kKey;
      if (!inner.empty() && inner[0] == '-') {
        c.kind = Change::kDeleteKey;
        inner.erase(0, 1);
      }
      std::string why;
      if (!CheckKeyPath(inner, &c.root, &c.path, &why)) return fail(why);
      if (c.kind == Change::kDeleteKey && IsRootKey(c.root, c.path))
        return fail("the root key '" + inner + "' cannot be deleted");
      c.line = no;
      changes->push_back(c);
      // After a [-KEY] line no key is current, so a value line there is refused until the next key
      // line.
      haveKey = c.kind == Change::kKey;
      key = c;
      continue;
    }
    if (!haveKey) return fail("a value before any key");
    if (key.root == HKEY_LOCAL_MACHINE && key.path.empty()) return fail("HKEY_LOCAL_MACHINE itself holds no values");
    Change c;
    c.line = no;
    c.root = key.root;
    c.path = key.path;
    size_t i = 0;
    if (t[0] == '@') {
      i = 1;
    } else {
      auto name = ParseQuoted(t, i);
      if (!name) return fail("expected \"name\" or @ at the start of a value line");
      c.name = *name;
    }
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i >= t.size() || t[i] != '=') return fail("expected '=' after the value name");
    ++i;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    std::string rest = t.substr(i);
    if (rest == "-") {
      c.kind = Change::kDeleteValue;
    } else if (!rest.empty() && rest[0] == '"') {
      size_t j = 0;
      auto s = ParseQuoted(rest, j);
      // Only blanks may follow the closing quote.
      if (!s || !Trim(rest.substr(j)).empty()) return fail("unterminated or malformed string");
      c.kind = Change::kValue;
      c.type = REG_SZ;
      c.data = *s + '\0';
    } else if (rest.compare(0, 6, "dword:") == 0) {
      std::string h = rest.substr(6);
      // Eight digits are the most that fit the 32 bits stored below.
      if (h.empty() || h.size() > 8) return fail("dword: takes up to 8 hex digits");
      unsigned long d = 0;
      for (char ch : h) {
        int x = HexDigit(ch);
        if (x < 0) return fail("bad hex digit in dword: '" + h + "'");
        d = d * 16 + static_cast<unsigned long>(x);
      }
      c.kind = Change::kValue;
      c.type = REG_DWORD;
      // Low byte first, the reverse of the loop in AppendValue: dword:a gives 0a 00 00 00.
      for (int k = 0; k < 4; ++k) c.data.push_back(static_cast<char>((d >> (8 * k)) & 0xFF));
    } else if (rest.compare(0, 3, "hex") == 0) {
      size_t colon = rest.find(':');
      if (colon == std::string::npos) return fail("expected ':' after hex");
      std::string kind = rest.substr(3, colon - 3);
      c.type = REG_BINARY;
      if (!kind.empty()) {
        if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') return fail("expected hex(N):");
        std::string n = kind.substr(1, kind.size() - 2);
        unsigned long type = 0;
        for (char ch : n) {
          int x = HexDigit(ch);
          if (x < 0) return fail("bad type in hex(" + n + ")");
          type = type * 16 + static_cast<unsigned long>(x);
        }
        c.type = static_cast<DWORD>(type);
      }
      if (!ParseHexBytes(rest.substr(colon + 1), &c.data)) return fail("bad hex byte list");
      c.kind = Change::kValue;
    } else {
      return fail("unknown value form '" + rest + "'");
    }
    std::string why;
    if (c.kind == Change::kValue && !CheckValue(c.name, c.type, c.data, &why)) return fail(why);
    changes->push_back(std::move(c));
  }
  // Reached without a header only when the text is empty or blank, since other text fails inside
  // the loop.
  if (!header) {
    *error = "line 1: expected REGEDIT4";
    return false;
  }
  return true;
}

}  // namespace

bool ExportRegedit4(const std::string& keyPath, const ExportSink& sink, bool withHeader, bool withEnd,
                    std::string* error) {
  HKEY root = nullptr;
  std::string rest;
  if (!ParseRootPath(keyPath, &root, &rest)) {
    *error = "unknown root key in '" + keyPath + "'";
    return false;
  }
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  HKEY key = nullptr;
  if (LONG e = OpenKey(root, rest, KEY_READ, &key)) {
    *error = "cannot open '" + keyPath + "': error " + std::to_string(e);
    return false;
  }
  // The section names come from the opened key and not from keyPath, with the root's long name in
  // place of the short one. An abbreviated root such as HKLM is thus spelled out in the text.
  std::string shortPath = KeyPathOf(key);
  std::string header = RootLongName(root);
  auto slash = shortPath.find('\\');
  if (slash != std::string::npos) header += shortPath.substr(slash);
  ExportBuffer buffer(sink);
  // No blank line is added here because ExportTree starts each key with one.
  if (withHeader) buffer.text() = std::string("REGEDIT4") + kCrLf;
  bool ok = ExportTree(buffer, key, header);
  if (ok && withEnd) buffer.text() += kCrLf;
  // For an empty path the handle may be the root itself, which is not ours to close.
  if (key != root) CloseKey(key);
  return ok && buffer.Pass(true);
}

bool ExportRegedit4(const std::string& keyPath, std::string* out, std::string* error) {
  std::string text;
  // This sink never refuses, so a failure comes from the path or the open. *out is assigned only
  // on success and otherwise keeps its old content.
  auto append = [&text](std::string_view piece) {
    text.append(piece);
    return true;
  };
  if (!ExportRegedit4(keyPath, append, true, true, error)) return false;
  *out = std::move(text);
  return true;
}

std::string ExportRegedit4(const std::string& keyPath) {
  std::string out, error;
  if (!ExportRegedit4(keyPath, &out, &error)) return "";
  return out;
}

namespace {

// Applies checked changes in order; false with *error at the first the registry refuses.
bool ApplyChanges(const std::vector<Change>& changes, std::string* error) {
  for (const auto& c : changes) {
    LONG e = ERROR_SUCCESS;
    switch (c.kind) {
      case Change::kKey:
        // Runs before the values listed under the key, so the key is there when they open it.
        e = EnsureKey(c.root, c.path);
        break;
      case Change::kDeleteKey:
        e = DeleteTree(c.root, c.path);
        // The key is already gone, which is what the text asked for, so this counts as done.
        if (e == ERROR_FILE_NOT_FOUND) e = ERROR_SUCCESS;
        break;
      case Change::kValue: {
        HKEY k = nullptr;
        e = OpenKey(c.root, c.path, KEY_SET_VALUE, &k);
        if (e == ERROR_SUCCESS) {
          e = SetValue(k, c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
          if (k != c.root) CloseKey(k);
        }
        break;
      }
      case Change::kDeleteValue: {
        HKEY k = nullptr;
        e = OpenKey(c.root, c.path, KEY_SET_VALUE, &k);
        if (e == ERROR_SUCCESS) {
          e = DeleteValue(k, c.name);
          // As with keys, deleting a value that is not there succeeds.
          if (e == ERROR_FILE_NOT_FOUND) e = ERROR_SUCCESS;
          if (k != c.root) CloseKey(k);
        } else if (e == ERROR_FILE_NOT_FOUND) {
          e = ERROR_SUCCESS;
        }
        break;
      }
    }
    if (e != ERROR_SUCCESS) {
      std::string shown = c.path.size() > 60 ? c.path.substr(0, 60) + "..." : c.path;
      *error = "line " + std::to_string(c.line) + ": the registry refused the change of '" + shown + "' (error " +
               std::to_string(e) + ")";
      return false;
    }
  }
  return true;
}

}  // namespace

bool ImportRegedit4(const std::string& text, std::string* error) {
  std::vector<Change> changes;
  // Parsing precedes the mark because it changes nothing in the registry, so a malformed text
  // needs no rollback.
  if (!ParseChanges(text, &changes, error)) return false;
  // All or nothing: what a refused change finds applied before it is undone, and so is a
  // half-applied import of a hive that could not be read.
  PendingMark mark = MarkPending();
  try {
    if (ApplyChanges(changes, error)) return true;
  } catch (const MachineError& e) {
    *error = e.what();
  }
  // Reached when a change was refused or a MachineError was thrown; success has returned from
  // inside the try. Both set *error first.
  RollBackTo(mark);
  return false;
}

}  // namespace qx7::machine::reg
