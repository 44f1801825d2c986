/*
 * Turns the command-line tail into the state of the run. ParseCommandLine splits it at blanks and
 * walks the tokens once; an option that takes a value consumes the next token, whatever that looks
 * like. A response file is read on the spot, line by line, and each pair is offered to the keyword
 * tables and then to a few special keys. An error does not stop the walk: its message text goes to
 * run.kept, and a faulty response file or log path also clears its validity flag, which the caller
 * must test afterwards.
 */
#include "setup/driver/options.h"

#include <cstring>

#include "setup/base/messages.h"
#include "setup/base/path_helpers.h"
#include "toolkit/detection.h"
#include "toolkit/frame.h"
#include "win32/crt.h"
#include "win32/win32.h"

namespace qx7::setup {

namespace {

constexpr size_t kOptionValueMax = 255;   // file names and -l paths
constexpr size_t kLineBuffer = 512;       // response-file lines are read in pieces of 511

enum class Option { kNone, kFrame, kResponse, kLog, kEdition };

// Only a token of exactly two characters can be an option. Joined letters such as "-Er", a lone
// "-" and plain words all give kNone, which ParseCommandLine reports as unknown.
Option OptionOf(const std::string& token) {
  if (token.size() != 2 || (token[0] != '-' && token[0] != '/')) return Option::kNone;
  switch (token[1]) {
    case 'e': case 'E': return Option::kFrame;
    case 'r': case 'R': return Option::kResponse;
    case 'l': case 'L': return Option::kLog;
    case 'p': case 'P': return Option::kEdition;
    default: return Option::kNone;
  }
}

// Cuts text to max characters; a cut is noted for the log, since the tables hold no more.
std::string Fit(SetupRun& run, const std::string& text, size_t max, const std::string& what) {
  if (text.size() <= max) return text;
  // The note goes to the end of the list, so ReadResponseFile can take it back by shrinking the
  // list to its earlier size.
  run.truncationNotes.push_back(what + " was longer than " + std::to_string(max) +
                                " characters and was cut to \"" + text.substr(0, max) + "\"");
  return text.substr(0, max);
}

// Tries the value as a directory as given, then as a directory with a closing backslash, and last
// as a file. The first match is stored; if none fits, LogPathOption keeps its old content and only
// the message and the cleared flag tell of it.
void ReadLogOption(SetupRun& run, const std::string& v) {
  InstallState& s = run.state;
  std::string w = v;
  if (FDirExists(w.c_str()) && FIsDirWritable(w.c_str())) {
    RemoveTrailingBackslash(w);
    s.LogPathOption = w;
    s.LogPathIsDirectory = 1;
    return;
  }
  // This second try is for a value that passes as a directory only with its closing backslash.
  // What is stored is the value as typed, not the form that was tested.
  AddTrailingBackslash(w);
  if (FDirExists(w.c_str()) && FIsDirWritable(w.c_str())) {
    s.LogPathOption = v;
    s.LogPathIsDirectory = 1;
    return;
  }
  RemoveTrailingBackslash(w);
  // The status file is written at the end of the run: a log in its place would be lost.
  char windows[260] = "";
  UINT n = GetWindowsDirectoryA(windows, sizeof windows);
  // GetWindowsDirectoryA gives 0 on failure and the needed size when the buffer is too small; in
  // both cases the buffer is not used and the path counts as no match. With C:\WINNT as the
  // Windows directory, "c:\winnt\qx7.mif" is refused, since both sides are compared in upper case.
  bool statusFile = n > 0 && n < sizeof windows && UpperAscii(w) == UpperAscii(std::string(windows) + "\\QX7.MIF");
  if (!statusFile && FIsFileWritable(w.c_str())) {
    s.LogPathOption = v;
    return;
  }
  FetchMessageInto(run, run.kept.logOption, 0xC0000066, w.c_str());
  s.LogOptionValid = 0;
}

// Selections add up over repeated -p options: "-p sdk -p qx7www" selects two rows. An unknown
// value changes no flag and leaves only its message.
void ReadEditionOption(SetupRun& run, const std::string& value) {
  struct Code { const char* code; int row; bool clearsWebOnly; };
  static const Code kCodes[] = {{"QX7SRV", kServer, true},          {"QX7SU", kSingleUser, true},
                                {"HXGTMU", kGatewayMultiUser, true}, {"HXGTSU", kGatewaySingleUser, true},
                                {"SDK", kDevelopersKit, true},       {"QX7WWW", kWebConnection, false}};
  std::string upper = UpperAscii(value);
  for (const auto& c : kCodes) {
    if (upper != c.code) continue;
    run.editions[c.row].selected = 1;
    // QX7WWW leaves WebOnly at 1, so that ParseCommandLine still adds the Runtime Kit at its end.
    if (c.clearsWebOnly) run.state.WebOnly = 0;
    run.state.ValidEditionGiven = 1;
    return;
  }
  FetchMessageInto(run, run.kept.editionValue, 0x4000009C, upper.c_str());
}

// Applies one key/value pair; true when the key is one the file may name.
bool ApplyKeyword(SetupRun& run, const std::string& key, const std::string& value) {
  auto store = [&](std::string& field, const std::string& name) {
    // The reader has already cut the value to kOptionValueMax. A table field holds less, so the
    // value is cut to that limit too and noted under its keyword. A key that comes twice keeps its
    // last value.
    field = Fit(run, value, kKeywordValueMax, "The value of " + name);
  };
  for (auto& row : run.responseKeywords)
    if (row.name == key) return store(row.value, key), true;
  for (auto& row : run.environmentKeywords)
    if (row.name == key) return store(row.value, key), true;
  for (auto& row : run.configurationParameters)
    if (row.name == key) return store(row.value, key), true;
  // The value must equal a component's title letter for letter, case included. Several COMP lines
  // add their bits to InstallMask. A title that matches nothing is still an accepted keyword, so
  // the line counts as read and is not listed as unknown.
  if (key == "COMP") {
    InstallState& s = run.state;
    for (auto& c : run.components) {
      if (c.titleId == 0) continue;
      char title[256] = "";
      // The length passed is the smaller of MessageLength and the 256 bytes of title, so the load
      // cannot run past the buffer.
      LoadStringA(static_cast<HINSTANCE>(s.DialogLibrary), static_cast<UINT>(c.titleId), title,
                  static_cast<int>(s.MessageLength < sizeof title ? s.MessageLength : sizeof title));
      s.MessageText = title;
      if (value == title) {
        s.ComponentsNamed = 1;
        s.InstallMask |= c.bit;
        break;
      }
    }
    return true;
  }
  if (key == "DOCS") {
    if (UpperAscii(value) == "CDROM") run.state.DocsFromMedium = 1;
    return true;
  }
  if (key == "ODBC_DM") {
    // Only the first letter decides: "No" and "n" clear the flag, while "0" leaves it at the 1
    // that -r has set.
    if (!value.empty() && (value[0] == 'n' || value[0] == 'N')) run.state.ODBCDriverManagerWanted = 0;
    return true;
  }
  return false;
}

}  // namespace

// Splits at the first blank or equals sign after the key: "   reboot=   Y   " gives REBOOT and
// "Y". On a false return, key and value are left as they were.
bool SplitResponseLine(const std::string& line, std::string& key, std::string& value) {
  // The asterisk marks a comment only in the first column; after a leading blank it would be read
  // as a key.
  if (!line.empty() && line[0] == '*') return false;
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i == line.size() || line[i] == '\n' || line[i] == '\r') return false;
  size_t keyStart = i;
  while (i < line.size() && line[i] != ' ' && line[i] != '=' && line[i] != '\n' && line[i] != '\r') ++i;
  key = UpperAscii(line.substr(keyStart, i - keyStart));
  while (i < line.size() && (line[i] == ' ' || line[i] == '=')) ++i;
  // The value runs to the line end, so blanks inside it stay, as in C:\PROGRAM FILES. The last
  // line of a file may lack its newline, and then the end of the string closes the value.
  size_t end = line.find_first_of("\r\n", i);
  if (end == std::string::npos) end = line.size();
  value = line.substr(i, end - i);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return true;
}

void ReadResponseFile(SetupRun& run, const std::string& path) {
  CrtFile* file = CrtFOpen(path.c_str(), "r");
  if (!file) {
    FetchMessageInto(run, run.kept.responseFile, 0xC0000064, path.c_str());
    run.state.ResponseFileValid = 0;
    return;
  }
  bool anyKeyword = false;
  char buffer[kLineBuffer];
  while (CrtFGets(buffer, static_cast<int>(sizeof buffer), file)) {
    std::string key, value;
    if (!SplitResponseLine(buffer, key, value)) continue;
    // The tables hold what fits; a cut is worth a note only for a key the setup reads (an
    // unknown key is ignored, cut or not, and only named among the unknown keys).
    const size_t notes = run.truncationNotes.size();
    // Kept uncut, because an unknown key is listed by its full name.
    std::string fullKey = key;
    key = Fit(run, key, kOptionValueMax, "A response-file key");
    value = Fit(run, value, kOptionValueMax, "The value of " + key);
    if (ApplyKeyword(run, key, value)) {
      anyKeyword = true;
    } else {
      run.truncationNotes.resize(notes);
      run.unknownKeywords.push_back(fullKey);
    }
  }
  // CrtFGets returns null both at the end of the file and on an error. Only the end-of-file mark
  // tells them apart, and it must be asked for before the file is closed.
  bool readError = !CrtFEof(file);
  CrtFClose(file);
  if (!anyKeyword) {
    FetchMessageInto(run, run.kept.responseFile, 0xC0000099);
    run.state.ResponseFileValid = 0;
  }
  // Values applied before the error stay in the tables; only the validity flag tells the caller
  // that the file was not read to its end.
  if (readError) {
    FetchMessageInto(run, run.kept.responseFile, 0xC0000063);
    run.state.ResponseFileValid = 0;
  }
}

void ParseCommandLine(SetupRun& run, const std::string& tail) {
  InstallState& s = run.state;
  // Starts at 1 and is cleared by each edition code other than QX7WWW, so a line without a known
  // -p counts as web only.
  s.WebOnly = 1;
  s.ValidEditionGiven = 0;
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < tail.size()) {
    while (i < tail.size() && tail[i] == ' ') ++i;
    size_t start = i;
    while (i < tail.size() && tail[i] != ' ') ++i;
    if (i > start) tokens.push_back(tail.substr(start, i - start));
  }
  for (size_t t = 0; t < tokens.size(); ++t) {
    bool hasNext = t + 1 < tokens.size();
    switch (OptionOf(tokens[t])) {
      case Option::kFrame:
        s.ShowFrameWhenSilent = 1;
        break;
      case Option::kResponse:
        FSetSilent(1);
        s.Silent = 1;
        // Set before the file is read, because an ODBC_DM line in it may clear the flag again.
        // Silent mode is likewise on before the file name is looked at, so a missing or bad file
        // still leaves the run silent.
        s.ODBCDriverManagerWanted = 1;
        if (!hasNext) {
          FetchMessageInto(run, run.kept.responseFile, 0xC0000065);
          s.ResponseFileValid = 0;
          break;
        }
        ReadResponseFile(run, Fit(run, tokens[++t], kOptionValueMax, "The response file name"));
        break;
      case Option::kLog:
        if (!hasNext) {
          FetchMessageInto(run, run.kept.logOption, 0xC0000067);
          s.LogOptionValid = 0;
          break;
        }
        ReadLogOption(run, Fit(run, tokens[++t], kOptionValueMax, "The log path"));
        break;
      case Option::kEdition:
        if (hasNext) ReadEditionOption(run, tokens[++t]);
        break;
      case Option::kNone:
        FetchMessageInto(run, run.kept.unknownOption, 0xC0000068, tokens[t].c_str());
        break;
    }
  }
  // After "-p qx7www" both the Web Connection and the Runtime Kit are selected; after "-p qx7srv"
  // only the server is.
  if (s.WebOnly) run.editions[kRuntimeKit].selected = 1;
}

std::string CommandLineTail(const char* commandLine) {
  if (!commandLine) return "";
  std::string line = commandLine;
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    // Without a closing quote the whole line counts as the program's name and the tail is empty.
    size_t close = line.find('"', 1);
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ') ++i;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

}  // namespace qx7::setup
