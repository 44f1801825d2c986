/*
 * Builds the bytes of a payload file from its path, the wanted size and, for data, its version. A
 * hash of the path seeds one generator, which is passed by reference through the word, sentence
 * and line builders or into the random fill. Each draw moves that generator on, so adding,
 * dropping or reordering a draw changes what is generated after it. Both entry points begin with a
 * head chosen by the upper-cased extension, then fill up to the size and cut whatever runs over.
 */
#include "content.h"

#include <array>
#include <cstring>
#include <string_view>

#include "payload.h"

namespace qx7::mkmedium {

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // The state moves on by a fixed step alone; the mixing works on a copy, so the scrambled result
  // never feeds back into the sequence.
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be zero, because it is the divisor.
  size_t Below(size_t n) { return static_cast<size_t>(Next() % n); }

 private:
  uint64_t state_;
};

uint64_t SeedOf(const std::string& target) {
  uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a over the upper-cased path
  for (char c : UpperAscii(target)) {
    // Where char is signed, a byte above 0x7F would otherwise be sign-extended into the upper bits
    // and give another seed.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return hash;
}

std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  size_t dot = path.rfind('.');
  // A dot before the last backslash belongs to a folder name: A.B\README has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return UpperAscii(path.substr(dot + 1));
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Order and number of the words both shape the output, since a draw is reduced to an index into
// this list. With fewer than 64 entries the rest would be empty words.
constexpr std::array<std::string_view, 64> kWords = {
    "database", "table",     "index",      "column",    "agent",    "instance", "node",
    "buffer",   "pool",      "log",        "record",    "page",     "cursor",   "statement",
    "query",    "plan",      "catalog",    "package",   "bind",     "client",   "server",
    "request",  "lock",      "transaction", "commit",   "rollback", "backup",   "restore",
    "tablespace", "container", "authority", "user",     "group",    "privilege", "view",
    "trigger",  "function",  "procedure",  "parameter", "value",    "the",      "a",
    "is",       "of",        "to",         "when",      "each",     "and",      "for",
    "with",     "from",      "its",        "an",        "by",       "as",       "not",
    "set",      "reads",     "writes",     "keeps",     "returns",  "holds",    "starts",
    "ends"};

std::string Word(Random& random) { return std::string(kWords[random.Below(kWords.size())]); }

std::string Sentence(Random& random) {
  std::string s = Word(random);
  s[0] = static_cast<char>(s[0] >= 'a' && s[0] <= 'z' ? s[0] - 'a' + 'A' : s[0]);
  // 5 to 14 words follow the first, so a sentence has 6 to 15.
  size_t n = 5 + random.Below(10);
  for (size_t i = 0; i < n; ++i) s += " " + Word(random);
  return s + ".";
}

std::string Identifier(Random& random) {
  std::string id = Word(random);
  if (random.Below(2)) id += "_" + Word(random);
  return id;
}

std::string UpperIdentifier(Random& random) { return UpperAscii(Identifier(random)); }

// One line (with its "\n") in the style of the extension; n counts the lines made so far.
std::string TextLine(const std::string& ext, Random& random, size_t n) {
  if (ext == "H") {
    if (n % 9 == 0) return "\n/* " + Sentence(random) + " */\n";
    // The counter at the end keeps the macro names apart even when the same words are drawn again.
    return "#define SQL_" + UpperIdentifier(random) + "_" + std::to_string(n) + "  " +
           std::to_string(random.Below(100000)) + "\n";
  }
  if (ext == "C" || ext == "SQC" || ext == "JAV" || ext == "JAVA") {
    // Six calls make one function: comment, head with its opening brace, two statements, return,
    // closing brace. The counter in the head keeps function names distinct.
    switch (n % 6) {
      case 0: return "\n/* " + Sentence(random) + " */\n";
      case 1: return "static int " + Identifier(random) + std::to_string(n) + "(int rc)\n{\n";
      case 2: return "  if (rc != 0) return " + std::to_string(random.Below(1000)) + ";\n";
      case 3: return ext == "SQC" ? "  EXEC SQL SELECT " + Identifier(random) + " INTO :hv FROM " +
                                        UpperIdentifier(random) + ";\n"
                                  : "  rc = " + Identifier(random) + "(rc);\n";
      case 4: return "  return rc;\n";
      default: return "}\n";
    }
  }
  if (ext == "INI" || ext == "CFG" || ext == "ISS" || ext == "LST") {
    if (n % 12 == 0) return "\n[" + UpperIdentifier(random) + "]\n";
    return Identifier(random) + "=" + std::to_string(random.Below(65536)) + "\n";
  }
  if (ext == "HTM" || ext == "HTML" || ext == "D2W") {
    if (n % 10 == 0) return "<h2>" + Sentence(random) + "</h2>\n";
    return "<p>" + Sentence(random) + " " + Sentence(random) + "</p>\n";
  }
  if (ext == "DDL" || ext == "SQL") {
    if (n % 5 == 0) return "\nCREATE TABLE " + UpperIdentifier(random) + " (\n";
    // Closes the table opened four calls earlier: n = 0 opens, 1 to 3 add columns, 4 ends the list
    // without a trailing comma.
    if (n % 5 == 4) return "  ID INTEGER NOT NULL PRIMARY KEY);\n";
    return "  " + UpperIdentifier(random) + " VARCHAR(" + std::to_string(8 + random.Below(120)) +
           "),\n";
  }
  if (ext == "MAK" || ext == "BAT" || ext == "CMD") {
    return Identifier(random) + ".obj: " + Identifier(random) + ".c\n\tcl -c $*.c\n";
  }
  // Prose, wrapped below 78 columns.
  std::string paragraph;
  std::string line;
  size_t sentences = 2 + random.Below(4);
  for (size_t i = 0; i < sentences; ++i) {
    std::string s = Sentence(random);
    size_t start = 0;
    while (start < s.size()) {
      size_t space = s.find(' ', start);
      std::string word = s.substr(start, space == std::string::npos ? std::string::npos : space - start);
      // The 1 is the joining space: 70 characters take a word of 5 (76) but not one of 6 (77). The
      // line carries over from sentence to sentence, so a paragraph is wrapped as a whole.
      if (!line.empty() && line.size() + 1 + word.size() > 76) {
        paragraph += line + "\n";
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
      start = space == std::string::npos ? s.size() : space + 1;
    }
  }
  return paragraph + line + "\n\n";
}

void FillRandom(std::string& out, size_t from, Random& random) {
  size_t i = from;
  while (i + 8 <= out.size()) {
    uint64_t v = random.Next();
    std::memcpy(&out[i], &v, 8);
    i += 8;
  }
  // One more draw supplies the last 0 to 7 bytes, lowest byte first: 13 bytes take one full draw
  // and 5 bytes of this one.
  uint64_t v = random.Next();
  for (; i < out.size(); ++i, v >>= 8) out[i] = static_cast<char>(v & 0xFF);
}

}  // namespace

std::string GenerateText(const std::string& target, uint64_t size) {
  Random random(SeedOf(target));
  const std::string ext = Extension(target);
  std::string text;
  if (ext == "H" || ext == "C" || ext == "SQC" || ext == "JAV" || ext == "JAVA") {
    text = "/* " + BaseName(target) + " - QX7 Version 2.1.2 */\n";
  } else if (ext == "INI" || ext == "CFG" || ext == "ISS") {
    text = "; " + BaseName(target) + "\n";
  } else if (ext == "HTM" || ext == "HTML" || ext == "D2W") {
    text = "<html><head><title>" + BaseName(target) + "</title></head><body>\n";
  } else if (ext == "DDL" || ext == "SQL") {
    text = "-- " + BaseName(target) + "\n";
  } else {
    text = BaseName(target) + "\n\n";
  }
  for (size_t n = 0; text.size() < size; ++n) text += TextLine(ext, random, n);
  // The loop stops at or past the size, so this only ever shortens, possibly in the middle of a
  // line. The last byte then becomes the line end; an empty text has no last byte, hence the test.
  text.resize(size);
  if (size > 0) text.back() = '\n';
  return text;
}

std::string GenerateData(const std::string& target, const std::string& version, uint64_t size) {
  Random random(SeedOf(target));
  const std::string ext = Extension(target);
  std::string head;
  if (ext == "EXE" || ext == "DLL" || ext == "SYS" || ext == "EX_") {
    head.assign(0x40, '\0');
    head[0] = 'M';
    head[1] = 'Z';
  } else if (ext == "ICO") {
    // The explicit length is needed because the literal starts with a zero byte, where a plain
    // conversion would stop.
    head = std::string("\0\0\1\0\1\0\x20\x20\x10\0\1\0\4\0", 14);
  } else if (ext == "LIB") {
    head = "!<arch>\n";
  } else if (ext == "GIF") {
    head = "GIF89a";
  }
  head += "QX7FILE " + target + std::string(1, '\0');
  if (!version.empty()) head += "QX7VERSION=" + version + std::string(1, '\0');
  std::string out(size, '\0');
  std::memcpy(out.data(), head.data(), std::min<size_t>(head.size(), out.size()));
  if (head.size() < out.size()) FillRandom(out, head.size(), random);
  return out;
}

}  // namespace qx7::mkmedium
