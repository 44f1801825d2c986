/*
 * Reads source files as raw bytes and provides the line and character helpers for parsing them.
 * The string views returned point into the caller's text, which must outlive them.
 */
#include "text_source.h"

#include <fstream>
#include <sstream>

namespace qx7::messages {

SourceError::SourceError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message),
      file_(file),
      line_(line),
      message_(message) {}

std::string ReadSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SourceError(path, 0, "cannot open the file");
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) throw SourceError(path, 0, "cannot read the file");
  return content.str();
}

std::vector<std::string_view> SplitSourceLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // Blank lines are kept, so index + 1 is the line number. A final line end adds no line: "a\nb\n"
  // gives two.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsCommentLine(std::string_view text) {
  std::string_view trimmed = TrimBlanks(text);
  return !trimmed.empty() && trimmed.front() == '#';
}

size_t FindControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, bytes above 127 are negative and would compare below 0x20 without this
    // cast.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return i;
  }
  return std::string_view::npos;
}

}  // namespace qx7::messages
