#include "common/product_text.h"

#include "win32/win32.h"

namespace qx7::product {

namespace {

// Writes all of text to a new file at path, replacing any file there.
bool WriteNewFile(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  DWORD error = GetLastError();
  if (!CloseHandle(file) && ok) return false;
  if (!ok) {
    DeleteFileA(path.c_str());
    SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& text) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string read;
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
      DWORD error = GetLastError();
      CloseHandle(file);
      SetLastError(error);
      return false;
    }
    if (got == 0) break;
    read.append(chunk, got);
  }
  CloseHandle(file);
  text = std::move(read);
  return true;
}

bool ReplaceWholeFile(const std::string& path, const std::string& text) {
  std::string copy = path;
  size_t slash = copy.find_last_of("\\:");
  size_t dot = copy.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) copy.resize(dot);
  copy += ".TMP";
  if (!WriteNewFile(copy, text)) return false;
  // Windows NT puts the copy in the old file's place in one rename, so no moment is without
  // the file; only Windows 95, which has no such rename, deletes the old file first.
  if (MoveFileExA(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  if (GetLastError() != ERROR_CALL_NOT_IMPLEMENTED) {
    DWORD error = GetLastError();
    DeleteFileA(copy.c_str());
    SetLastError(error);
    return false;
  }
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES && !DeleteFileA(path.c_str())) {
    DWORD error = GetLastError();
    DeleteFileA(copy.c_str());
    SetLastError(error);
    return false;
  }
  return MoveFileA(copy.c_str(), path.c_str()) != FALSE;
}

const IniEntry* IniSection::Find(std::string_view key) const {
  for (const IniEntry& entry : entries)
    if (SameName(entry.key, key)) return &entry;
  return nullptr;
}

std::vector<IniSection> ParseIni(std::string_view text) {
  std::vector<IniSection> sections;
  for (std::string_view line : SplitLines(text)) {
    std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      size_t close = trimmed.find(']');
      if (close == std::string::npos) continue;
      sections.push_back({Trim(std::string_view(trimmed).substr(1, close - 1)), {}});
      continue;
    }
    if (sections.empty()) continue;
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos) {
      sections.back().entries.push_back({trimmed, ""});
    } else {
      std::string_view all(trimmed);
      sections.back().entries.push_back({Trim(all.substr(0, eq)), Trim(all.substr(eq + 1))});
    }
  }
  return sections;
}

const IniSection* FindSection(const std::vector<IniSection>& sections, std::string_view name) {
  for (const IniSection& section : sections)
    if (SameName(section.name, name)) return &section;
  return nullptr;
}

}  // namespace qx7::product
