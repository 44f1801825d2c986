// Shared pieces of the readers of the medium's text sources (the message catalogue and the
// dialog library's string table): the error they throw and small text functions.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qx7::messages {

// A source file that breaks its format. what() reads "FILE:LINE: message", the form
// compilers use, so a build log points a translator at the line.
class SourceError : public std::runtime_error {
 public:
  SourceError(const std::string& file, int line, const std::string& message);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  int line_;
  std::string message_;
};

// The whole content of a host file. Throws SourceError (line 0) when it cannot be read.
std::string ReadSourceFile(const std::string& path);

// The lines of text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> SplitSourceLines(std::string_view text);

// text without blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view text);

// True when text starts, after blanks, with '#'.
bool IsCommentLine(std::string_view text);

// The first control character (below 0x20, or 0x7F) in text, or npos.
size_t FindControlCharacter(std::string_view text);

}  // namespace qx7::messages
