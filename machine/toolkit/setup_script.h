// The setup script qx7mrv.inf: an INI-like text of sections, each a list of comma-separated
// lines (the dialect is written down in docs/setup-script.md). This is the reader the
// toolkit's FOpenInf, FAddSectionFilesToCopyList and FMakeListInfSectionField work on, and
// the writer the medium generator uses, so both sides agree on quoting.
//
// Pure text work: no host file access and no machine state, so the generator can build it
// without the machine library. Errors throw ScriptError naming the script and the line.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qx7::toolkit {

// A fault in the script's text or in a line's fields. what() reads "origin(line): reason",
// line 0 when the fault is not on one line (a missing section).
class ScriptError : public std::runtime_error {
 public:
  ScriptError(std::string origin, int line, const std::string& reason);
  const std::string& origin() const { return origin_; }
  int line() const { return line_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string origin_;
  int line_;
  std::string reason_;
};

// One line of a section. Fields are numbered from 1: in "key = a, b" field 1 is the key and
// fields 2 and 3 are a and b; a line without "=" is fields 1, 2 ... as written.
struct ScriptLine {
  int number = 0;       // 1-based line number in the script
  bool hasKey = false;  // written as "key = values"
  std::vector<std::string> fields;

  // Field n (1-based); "" when the line has fewer fields (or n is 0).
  const std::string& Field(size_t n) const;
};

struct ScriptSection {
  std::string name;  // as written between the brackets
  int number = 0;    // line of the "[name]" header
  std::vector<ScriptLine> lines;
};

// A file line of a component section: "target = source, size[, version]".
struct ScriptFile {
  int line = 0;
  std::string target;   // path under the install directory, e.g. BIN\qx7app.dll
  std::string source;   // path under the medium's root
  uint64_t size = 0;    // bytes
  std::string version;  // dotted numbers, "" for a file without a version
};

// The header section and its service-level entry. A script whose header has no
// ServiceLevel entry delivers this level; an entry with an empty value delivers none.
inline constexpr std::string_view kHeaderSection = "Setup";
inline constexpr std::string_view kServiceLevelKey = "ServiceLevel";
inline constexpr std::string_view kDefaultServiceLevel = "WR08117";

class SetupScript {
 public:
  // Parses a whole script. origin names it in error messages (a path or "qx7mrv.inf").
  // Throws ScriptError for a line outside any section, a bad section header, a section
  // given twice (names compared case-insensitively), a bad quoted field, an unquoted '"'
  // or an unquoted '=' after the key.
  static SetupScript Parse(std::string_view text, std::string origin = "qx7mrv.inf");

  const std::string& origin() const { return origin_; }
  const std::vector<ScriptSection>& sections() const { return sections_; }

  // The section of that name, compared case-insensitively; nullptr when there is none.
  const ScriptSection* FindSection(std::string_view name) const;
  // The same, throwing ScriptError (line 0) "no section [name]" when there is none.
  const ScriptSection& Section(std::string_view name) const;

  // Field 2 of the first keyed line of the section whose key equals key (case-insensitive):
  // nullopt when the section or the key is missing, "" for "key =" with nothing after it.
  std::optional<std::string> Entry(std::string_view section, std::string_view key) const;

  // Field n of every line of the section, in order, "" where a line is shorter; this is
  // what FMakeListInfSectionField puts into its list. Throws ScriptError for a missing
  // section.
  std::vector<std::string> SectionField(std::string_view section, size_t n) const;

  // The section's lines as files (see ScriptFile). Throws ScriptError naming the line for a
  // line with fewer than 3 or more than 4 fields, an empty or absolute target or source, a
  // ".." step, a size that is not a decimal number, or a version that is not 1 to 4 dotted
  // numbers of at most 65535.
  std::vector<ScriptFile> SectionFiles(std::string_view section) const;

  // The service level the medium delivers: the header's ServiceLevel entry, or
  // kDefaultServiceLevel when the entry (or the header) is absent.
  std::string ServiceLevel() const;

 private:
  std::string origin_;
  std::vector<ScriptSection> sections_;
};

// One field as the script writes it: unchanged when it can stand bare, otherwise quoted
// with '"' doubled. A field needs quotes when it is empty, starts or ends with a blank or
// tab, or holds one of  , ; = " [ ]  or a control character. Throws std::invalid_argument
// for a line break or a zero byte, which no field can hold.
std::string QuoteScriptField(std::string_view field);

// A file line "target = source, size[, version]" (no line end), quoting as needed.
std::string FormatScriptFileLine(const ScriptFile& file);

// Checks one file line as SectionFiles does and returns it as a file. Throws ScriptError.
ScriptFile ParseScriptFile(const ScriptLine& line, const std::string& origin);

}  // namespace qx7::toolkit
