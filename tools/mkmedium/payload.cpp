/*
 * Turns the medium's source tables into one checked Payload, or stops with a SourceError at the
 * first fault. ReadPayload takes the catalogue first, then the file table of each component in
 * catalogue order, and the root list last, because root names are compared with the sources
 * gathered from the tables. ParseTableLine judges a table line by itself; faults between lines
 * (duplicates, folder spelling) are found with maps that live for one ReadPayload call and span
 * the components. The tables share ContentLines, so comments and line numbers are treated alike in
 * them.
 */
#include "payload.h"

#include <fstream>
#include <set>
#include <sstream>

#include "toolkit/setup_script.h"

namespace qx7::mkmedium {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// A dot counts only after the last separator: "v1.2\readme" has no extension, while "bin\a.tar.gz"
// gives "GZ". A name ending in a dot gives "" too.
std::string Extension(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return UpperAscii(path.substr(dot + 1));
}

// Admits digits only, because std::stoi and std::stoull would accept "-1" and read "12x" as 12.
bool IsUnsigned(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads the lines of a source file without comments (# first) and blank lines, with their
// numbers.
std::vector<std::pair<int, std::string>> ContentLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw SourceError(file.string() + ": cannot be opened");
  std::vector<std::pair<int, std::string>> lines;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before the skip below, so that numbers in messages match the file as an editor shows
    // it.
    ++number;
    // Binary mode keeps the '\r' of a CRLF ending. Left in place, it would make a blank line look
    // like content and end up in a catalogue description.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    lines.emplace_back(number, line);
  }
  return lines;
}

std::string Where(const fs::path& file, int line) {
  return file.parent_path().filename().string() + "/" + file.filename().string() + ":" +
         std::to_string(line);
}

// A line is PATH SIZE followed by key=value options. The options are collected first and judged
// after the loop, so their order does not matter and a repeated option overrides the earlier one.
// Words are split at whitespace, so neither paths nor values can hold a space.
PayloadFile ParseTableLine(const fs::path& sourceDir, const fs::path& table, int number,
                           const std::string& line) {
  const std::string where = Where(table, number);
  std::vector<std::string> words = Words(line);
  if (words.size() < 2) throw SourceError(where + ": a file line needs a path and a size");
  PayloadFile file;
  file.where = where;
  file.target = words[0];
  // The source path equals the target unless source= replaces it below.
  file.source = words[0];
  std::optional<std::string> kind;
  for (size_t i = 2; i < words.size(); ++i) {
    // Splits at the first '=', so a value may itself contain one.
    size_t eq = words[i].find('=');
    if (eq == std::string::npos) throw SourceError(where + ": option '" + words[i] + "' lacks '='");
    std::string key = words[i].substr(0, eq);
    std::string value = words[i].substr(eq + 1);
    if (key == "version") {
      file.version = value;
    } else if (key == "kind") {
      kind = value;
    } else if (key == "from") {
      file.literal = sourceDir / "files" / value;
    } else if (key == "source") {
      file.source = value;
    } else {
      throw SourceError(where + ": unknown option '" + key + "'");
    }
  }
  // The script's own rules for paths and versions, checked here so that a fault names the
  // table line rather than a line of the written script.
  try {
    // The parsed result is dropped; only the exception matters, and its reason is put behind the
    // table position.
    qx7::toolkit::ScriptLine probe{number, true, {file.target, file.source, "0", file.version}};
    qx7::toolkit::ParseScriptFile(probe, where);
  } catch (const qx7::toolkit::ScriptError& e) {
    throw SourceError(where + ": " + e.reason());
  }
  // With from= the size comes from the disk, so the table must say '-' and cannot drift from the
  // real file. The error_code form of file_size lets a missing file be reported with its table
  // line.
  if (!file.literal.empty()) {
    if (words[1] != "-") throw SourceError(where + ": a file taken with from= has the size '-'");
    if (kind) throw SourceError(where + ": from= and kind= exclude each other");
    std::error_code ec;
    uintmax_t size = fs::file_size(file.literal, ec);
    if (ec) throw SourceError(where + ": " + file.literal.string() + ": " + ec.message());
    file.size = size;
    file.kind = ContentKind::kLiteral;
    return file;
  }
  if (!IsUnsigned(words[1])) throw SourceError(where + ": size '" + words[1] + "' is not a number");
  file.size = std::stoull(words[1]);
  if (!kind) {
    file.kind = KindFromName(file.target);
  } else if (*kind == "text") {
    file.kind = ContentKind::kText;
  } else if (*kind == "data") {
    file.kind = ContentKind::kData;
  } else {
    throw SourceError(where + ": kind is text or data, not '" + *kind + "'");
  }
  return file;
}

// Every folder of every path must be spelt alike: the medium is a case-sensitive host
// folder, and two spellings would make two folders.
void CheckFolderSpelling(const std::string& path, const std::string& where,
                         std::map<std::string, std::pair<std::string, std::string>>& seen) {
  size_t pos = 0;
  // Checks each prefix that ends before a backslash: "BIN\Sub\a.txt" gives "BIN" and then
  // "BIN\Sub". The file name itself is not looked at.
  while ((pos = path.find('\\', pos)) != std::string::npos) {
    std::string folder = path.substr(0, pos);
    // The key ignores case and emplace keeps an existing entry, so the first spelling met is the
    // one later paths must match: "bin" after "BIN" throws.
    auto [it, added] = seen.emplace(UpperAscii(folder), std::make_pair(folder, where));
    if (!added && it->second.first != folder) {
      throw SourceError(where + ": folder '" + folder + "' is spelt '" + it->second.first +
                        "' at " + it->second.second);
    }
    // Steps past the backslash just found; otherwise find would return the same position forever.
    ++pos;
  }
}

}  // namespace

// Changes a to z only, whatever the locale, so names differing in the case of a non-ASCII letter
// count as different.
std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// The set is in upper case because Extension returns upper case. A name without an extension is
// data.
ContentKind KindFromName(const std::string& path) {
  static const std::set<std::string> kText = {"TXT", "INI", "ISS", "H",   "C",   "SQC", "JAV",
                                              "JAVA", "D2W", "HTM", "HTML", "MIF", "CFG", "DDL",
                                              "SQL", "LST", "MAK", "BAT", "CMD"};
  return kText.count(Extension(path)) ? ContentKind::kText : ContentKind::kData;
}

Payload ReadPayload(const fs::path& sourceDir) {
  Payload payload;
  const fs::path catalogue = sourceDir / "catalogue.txt";
  for (const auto& [number, line] : ContentLines(catalogue)) {
    std::vector<std::string> words = Words(line);
    if (words.size() < 5 || !IsUnsigned(words[0])) {
      throw SourceError(catalogue.string() + ":" + std::to_string(number) +
                        ": expected row, short name, bit, file list and description");
    }
    Component component;
    component.row = std::stoi(words[0]);
    component.shortName = words[1];
    component.bit = words[2];
    component.fileList = words[3];
    // Cut from the raw line instead of joined from the words, so that runs of spaces inside the
    // description survive.
    size_t descStart = line.find(words[4], line.find(words[3]) + words[3].size());
    component.description = line.substr(descStart);
    // Rows must run 0, 1, 2 without gaps, which makes a component's row equal to its index in the
    // vector.
    if (component.row != static_cast<int>(payload.components.size())) {
      throw SourceError(catalogue.string() + ":" + std::to_string(number) + ": row " + words[0] +
                        " out of order");
    }
    payload.components.push_back(std::move(component));
  }
  if (payload.components.empty()) throw SourceError(catalogue.string() + ": no components");

  std::map<std::string, std::string> targets;  // upper-cased target -> where
  std::map<std::string, std::string> sources;
  std::map<std::string, std::pair<std::string, std::string>> folders;
  for (Component& component : payload.components) {
    const fs::path table = sourceDir / "components" / (component.shortName + ".lst");
    for (const auto& [number, line] : ContentLines(table)) {
      PayloadFile file = ParseTableLine(sourceDir, table, number, line);
      // emplace leaves the first entry alone, so on a duplicate the iterator still holds the place
      // of the first use for the message. Targets and sources have separate maps, so one file's
      // target may equal another file's source.
      if (auto [it, added] = targets.emplace(UpperAscii(file.target), file.where); !added) {
        throw SourceError(file.where + ": " + file.target + " is listed already at " + it->second);
      }
      if (auto [it, added] = sources.emplace(UpperAscii(file.source), file.where); !added) {
        throw SourceError(file.where + ": source " + file.source + " is used already at " +
                          it->second);
      }
      // Targets and sources share one folder map, so a folder must be spelt alike on both sides as
      // well.
      CheckFolderSpelling(file.target, file.where, folders);
      CheckFolderSpelling(file.source, file.where, folders);
      component.files.push_back(std::move(file));
    }
  }

  const fs::path rootList = sourceDir / "root.lst";
  for (const auto& [number, line] : ContentLines(rootList)) {
    std::vector<std::string> words = Words(line);
    const std::string where = Where(rootList, number);
    if (words.size() != 2) throw SourceError(where + ": expected a name and a source file");
    if (sources.count(UpperAscii(words[0]))) {
      throw SourceError(where + ": " + words[0] + " is a payload file already");
    }
    // Source files are relative to the medium's source folder; a directory of that name is refused
    // too.
    if (!fs::is_regular_file(sourceDir / words[1])) {
      throw SourceError(where + ": " + (sourceDir / words[1]).string() + " does not exist");
    }
    payload.rootFiles.push_back(RootFile{words[0], sourceDir / words[1]});
  }
  return payload;
}

}  // namespace qx7::mkmedium
