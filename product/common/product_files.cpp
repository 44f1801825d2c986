#include "common/product_files.h"

namespace qx7::product {
namespace {

constexpr DWORD kLargestTextFile = 1u << 20;

// ASCII only, as Windows compares names: never the C library's, whose answer follows a locale.
char UpperChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "[Name]" gives Name; anything else gives false.
bool SectionOf(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  name = Trim(std::string_view(t).substr(1, t.size() - 2));
  return true;
}

// "Key = Value" gives both, trimmed; comments and lines without '=' give false.
bool EntryOf(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(std::string_view(t).substr(0, eq));
  value = Trim(std::string_view(t).substr(eq + 1));
  return true;
}

DWORD WriteWhole(const std::string& path, const std::string& text, DWORD disposition) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  if (error == ERROR_SUCCESS && written != text.size()) error = ERROR_WRITE_FAULT;
  if (error != ERROR_SUCCESS) DeleteFileA(path.c_str());
  return error;
}

}  // namespace

std::vector<std::string> CommandWords(const char* commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (const char* p = commandLine ? commandLine : ""; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((*p == ' ' || *p == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += *p;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  if (!words.empty()) words.erase(words.begin());
  return words;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string Trim(std::string_view text) {
  size_t from = 0, to = text.size();
  while (from < to && IsBlank(text[from])) ++from;
  while (to > from && IsBlank(text[to - 1])) --to;
  return std::string(text.substr(from, to - from));
}

bool EndsWithBackslash(const std::string& text) {
  const char* last = nullptr;
  for (const char* p = text.c_str(); *p; p = CharNextA(p)) last = p;
  return last && *last == '\\' && last + 1 == text.c_str() + text.size();
}

void DropTrailingBackslash(std::string& path) {
  bool driveRoot = path.size() == 3 && path[1] == ':';
  if (!driveRoot && EndsWithBackslash(path)) path.pop_back();
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (!out.empty() && !EndsWithBackslash(out)) out += '\\';
  out += name;
  return out;
}

std::string ParentPath(std::string_view path) {
  size_t slash = path.find_last_of('\\');
  return std::string(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
}

std::string FolderOf(std::string_view path) {
  size_t slash = path.find_last_of('\\');
  if (slash == 2 && path[1] == ':') return std::string(path.substr(0, 3));
  return ParentPath(path);
}

bool DirectoryExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

DWORD ReadTextFile(const std::string& path, std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD size = GetFileSize(file, nullptr);
  DWORD error = ERROR_SUCCESS;
  std::string bytes;
  if (size == INVALID_FILE_SIZE) {
    error = GetLastError();
  } else if (size > kLargestTextFile) {
    error = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    bytes.resize(size);
    DWORD read = 0;
    if (size && !ReadFile(file, bytes.data(), size, &read, nullptr)) error = GetLastError();
    else if (read != size) error = ERROR_READ_FAULT;
  }
  CloseHandle(file);
  if (error == ERROR_SUCCESS) text = std::move(bytes);
  return error;
}

DWORD WriteNewTextFile(const std::string& path, const std::string& text) {
  return WriteWhole(path, text, CREATE_NEW);
}

DWORD ReplaceTextFile(const std::string& path, const std::string& text) {
  const std::string copy = path + ".tmp";
  DWORD error = WriteWhole(copy, text, CREATE_ALWAYS);
  if (error != ERROR_SUCCESS) return error;
  // Windows NT replaces the file in one rename.
  if (MoveFileExA(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return ERROR_SUCCESS;
  error = GetLastError();
  if (error != ERROR_CALL_NOT_IMPLEMENTED) {
    DeleteFileA(copy.c_str());
    return error;
  }
  // Windows 95: the old file steps aside under another name until the copy has its place,
  // and comes back when the copy cannot take it.
  const std::string old = path + ".old";
  DeleteFileA(old.c_str());
  if (!MoveFileA(path.c_str(), old.c_str())) {
    error = GetLastError();
    DeleteFileA(copy.c_str());
    return error;
  }
  if (!MoveFileA(copy.c_str(), path.c_str())) {
    error = GetLastError();
    MoveFileA(old.c_str(), path.c_str());
    DeleteFileA(copy.c_str());
    return error;
  }
  DeleteFileA(old.c_str());
  return ERROR_SUCCESS;
}

IniText::IniText(std::string_view text) {
  for (std::string_view line : SplitLines(text)) lines_.emplace_back(line);
}

bool IniText::Get(std::string_view section, std::string_view key, std::string& value) const {
  bool inSection = false;
  std::string name, k, v;
  for (const std::string& line : lines_) {
    if (SectionOf(line, name)) {
      inSection = SameName(name, section);
    } else if (inSection && EntryOf(line, k, v) && SameName(k, key)) {
      value = v;
      return true;
    }
  }
  return false;
}

void IniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry = std::string(key) + "=" + std::string(value);
  bool inSection = false;
  size_t sectionEnd = lines_.size();  // where a new key of the section goes
  bool found = false;
  std::string name, k, v;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (SectionOf(lines_[i], name)) {
      if (inSection) break;
      inSection = SameName(name, section);
      if (inSection) {
        found = true;
        sectionEnd = i + 1;
      }
    } else if (inSection) {
      if (EntryOf(lines_[i], k, v) && SameName(k, key)) {
        lines_[i] = entry;
        return;
      }
      if (!Trim(lines_[i]).empty()) sectionEnd = i + 1;
    }
  }
  if (!found) {
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(entry);
    return;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
}

std::string IniText::Text() const {
  std::string out;
  for (const std::string& line : lines_) out += line + "\r\n";
  return out;
}

bool ValidInstanceName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  if (name[0] >= '0' && name[0] <= '9') return false;
  for (char c : name) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    if (!letter && !digit && c != '#' && c != '@' && c != '$') return false;
  }
  return true;
}

bool ParseLevel(std::string_view text, unsigned (&parts)[3]) {
  unsigned out[3] = {};
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t digits = 0;
    unsigned value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++digits > 5) return false;
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    }
    if (digits == 0) return false;
    out[i] = value;
    if (i < 2) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
  }
  if (at != text.size()) return false;
  for (int i = 0; i < 3; ++i) parts[i] = out[i];
  return true;
}

int CompareLevels(const unsigned (&a)[3], const unsigned (&b)[3]) {
  for (int i = 0; i < 3; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

bool SystemConfigurationClass(const std::string& productDir, std::string& className) {
  std::string text;
  if (ReadTextFile(JoinPath(productDir, kSystemConfigName), text) != ERROR_SUCCESS) return false;
  std::string value;
  if (!IniText(text).Get("System", "Class", value) || value.empty()) return false;
  className = value;
  return true;
}

LONG SetStringValue(HKEY key, const char* name, const std::string& data) {
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>(data.size() + 1));
}

}  // namespace qx7::product
