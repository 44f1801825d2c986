// What the product's own programs share: their command-line words, whole-file text reads and
// writes over the machine's file calls, the INI-style text of the instance and system
// configuration files, and the rules of an instance (its name, its level, where it is
// registered). Every call goes through Win32; results are Win32 error codes (0 for success).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32/win32.h"

namespace qx7::product {

// The product level these programs belong to, written into every instance they create or
// migrate ("major.minor.modification").
inline constexpr const char* kProductLevel = "2.1.2";
// Where the instances are registered: one subkey per instance under HKEY_LOCAL_MACHINE.
inline constexpr const char* kInstancesKey = "SOFTWARE\\ZOR\\QX7\\Instances";
// The instance file inside an instance's folder.
inline constexpr const char* kInstanceFileName = "INSTANCE.INI";
// The product's system configuration file, directly in the product directory.
inline constexpr const char* kSystemConfigName = "QX7SYSTM";
// The class an instance gets when the system configuration names none.
inline constexpr const char* kDefaultClass = "Client";

// The words of a Windows command line after the program's name. A word may be quoted to
// hold blanks; the quotes are dropped.
std::vector<std::string> CommandWords(const char* commandLine);

// Case-insensitive comparison of ASCII texts, as Windows compares names.
bool SameName(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);
// The text without the blanks and tabs around it.
std::string Trim(std::string_view text);
// The lines of a text that ends them with LF or CR LF, each without its line end; a last line
// without one counts, an empty text has none. The views point into text.
std::vector<std::string_view> SplitLines(std::string_view text);

// True when the text's last character is a backslash. The text is walked with CharNextA, so
// the second byte of a double-byte character is never taken for one.
bool EndsWithBackslash(const std::string& text);
// Drops one trailing backslash, except from a drive's root ("C:\" stays).
void DropTrailingBackslash(std::string& path);

// "C:\ZEDEDI" + "QX7" with exactly one backslash between them; an empty directory gives
// the name alone.
std::string JoinPath(std::string_view directory, std::string_view name);
// Everything before a Windows path's last backslash ("C:\ZEDEDI\BIN\X.EXE" gives
// "C:\ZEDEDI\BIN", "C:\X" gives "C:"; "" when it has none): the parent as a prefix.
std::string ParentPath(std::string_view path);
// The folder a path's file lies in, to open other files there: as ParentPath, but a drive's
// root keeps its backslash ("C:\X" gives "C:\", since "C:" means the drive's current folder).
std::string FolderOf(std::string_view path);

// True when path names an existing directory.
bool DirectoryExists(const std::string& path);

// The whole file as bytes. ERROR_NOT_ENOUGH_MEMORY for a file beyond 1 MB: these files are
// a few lines long.
DWORD ReadTextFile(const std::string& path, std::string& text);
// Writes a new file that must not exist yet (ERROR_FILE_EXISTS when it does).
DWORD WriteNewTextFile(const std::string& path, const std::string& text);
// Replaces an existing file: writes path + ".tmp" whole and puts it in the old file's place
// (one replacing rename on Windows NT; on Windows 95 the old file is renamed to
// path + ".old" until the copy has its place, and renamed back when it cannot). The old file
// stays as it was when any step fails.
DWORD ReplaceTextFile(const std::string& path, const std::string& text);

// An INI-style text: [Section] lines, Key=Value lines, and comment lines starting with ';'.
// Sections and keys compare without case. Lines it does not change are kept as written, so
// a rewrite keeps what other programs or people added.
class IniText {
 public:
  explicit IniText(std::string_view text);
  // True and the value (blanks around it trimmed) when the section holds the key.
  bool Get(std::string_view section, std::string_view key, std::string& value) const;
  // Replaces the key's value, or adds the key at the end of the section (and the section at
  // the end of the text when it is missing).
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // The text with CR LF line ends.
  std::string Text() const;

 private:
  std::vector<std::string> lines_;
};

// An instance name: 1 to 8 characters of letters, digits, '#', '@' and '$', not starting
// with a digit.
bool ValidInstanceName(std::string_view name);

// A level "major.minor.modification" of three decimal numbers; false for anything else.
bool ParseLevel(std::string_view text, unsigned (&parts)[3]);
// <0, 0, >0 as level a is lower than, equal to or higher than b (both valid).
int CompareLevels(const unsigned (&a)[3], const unsigned (&b)[3]);

// The class the product's system configuration file in productDir names ([System] Class=);
// false when the file cannot be read or names none.
bool SystemConfigurationClass(const std::string& productDir, std::string& className);

// Writes REG_SZ value with its terminating zero.
LONG SetStringValue(HKEY key, const char* name, const std::string& data);

}  // namespace qx7::product
