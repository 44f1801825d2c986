/*
 * Turns INI text into a list of sections with their entries and writes such a list back as text.
 * Lookups and edits go through Find, a linear search that ignores case and returns the first
 * match. Blank lines and comments are dropped while parsing, so a round trip through Parse and
 * Format loses them.
 */
#include "image/ini_file.h"

#include <string>

#include "image/machine_error.h"
#include "image/text_util.h"

namespace qx7::machine {

IniFile IniFile::Parse(const std::string& text, const std::string& origin) {
  IniFile ini;
  int number = 0;
  Section* current = nullptr;
  // Split by hand: a string stream would set up the C++ locale in every program at boot.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Steps over the newline. On a last line without one this lands past the end of the text,
    // which also ends the loop.
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      // A lone "[" fails this test as well, so both brackets exist when they are cut off below.
      if (t.back() != ']')
        throw MachineError(origin + ":" + std::to_string(number) + ": unterminated section header");
      std::string name = Trim(t.substr(1, t.size() - 2));
      // A repeated header continues the earlier section: [a] x=1, [b], [A] y=2 leaves one section
      // "a" holding x and y.
      current = ini.Find(name);
      if (!current) {
        ini.sections_.push_back({name, {}});
        // Taken again after each push_back, since growing the vector can move the sections.
        current = &ini.sections_.back();
      }
      continue;
    }
    auto eq = t.find('=');
    if (eq == std::string::npos || !current)
      throw MachineError(origin + ":" + std::to_string(number) + ": expected key=value inside a section");
    // Only the first '=' splits the line, so a value may contain more of them: "fault=F#2=5" gives
    // key "fault" and value "F#2=5".
    current->entries.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  return ini;
}

std::string IniFile::Format() const {
  std::string out;
  for (const auto& s : sections_) {
    if (!out.empty()) out += "\n";
    out += "[" + s.name + "]\n";
    for (const auto& [k, v] : s.entries) out += k + "=" + v + "\n";
  }
  return out;
}

// The pointer goes into sections_ and is good only until a section is added.
IniFile::Section* IniFile::Find(const std::string& section) {
  for (auto& s : sections_)
    if (EqualsNoCase(s.name, section)) return &s;
  return nullptr;
}

const IniFile::Section* IniFile::Find(const std::string& section) const {
  for (const auto& s : sections_)
    if (EqualsNoCase(s.name, section)) return &s;
  return nullptr;
}

// A key with nothing after '=' yields an empty string, not nullopt, so GetOr uses its fallback
// only for a missing key.
std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
  if (const Section* s = Find(section))
    for (const auto& [k, v] : s->entries)
      if (EqualsNoCase(k, key)) return v;
  return std::nullopt;
}

std::string IniFile::GetOr(const std::string& section, const std::string& key,
                           const std::string& fallback) const {
  auto v = Get(section, key);
  return v ? *v : fallback;
}

std::vector<std::string> IniFile::GetAll(const std::string& section, const std::string& key) const {
  std::vector<std::string> out;
  if (const Section* s = Find(section))
    for (const auto& [k, v] : s->entries)
      if (EqualsNoCase(k, key)) out.push_back(v);
  return out;
}

std::vector<const IniFile::Section*> IniFile::SectionsWithPrefix(const std::string& prefix) const {
  std::vector<const Section*> out;
  for (const auto& s : sections_)
    if (s.name.size() >= prefix.size() && EqualsNoCase(s.name.substr(0, prefix.size()), prefix))
      out.push_back(&s);
  return out;
}

// The new entry goes to the end of the section: setting a=3 on a=1, b=2 gives b=2, a=3.
void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  RemoveKey(section, key);
  Add(section, key, value);
}

void IniFile::Add(const std::string& section, const std::string& key, const std::string& value) {
  Section* s = Find(section);
  if (!s) {
    sections_.push_back({section, {}});
    s = &sections_.back();
  }
  s->entries.emplace_back(key, value);
}

// The section stays even when its last entry goes, and Format still prints its header.
void IniFile::RemoveKey(const std::string& section, const std::string& key) {
  if (Section* s = Find(section))
    std::erase_if(s->entries, [&](const auto& e) { return EqualsNoCase(e.first, key); });
}

}  // namespace qx7::machine
