// A small INI reader and writer for machine.ini: ordered sections, ordered keys, repeated
// keys kept (a section may list several "fault=" lines). Keys and section names compare
// case-insensitively, as Windows' profile functions do.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qx7::machine {

class IniFile {
 public:
  struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;
  };

  // Parses INI text. Lines: "[section]", "key=value", blank, or comments starting with ';'
  // or '#'. Throws MachineError naming `origin` and the line number for any other line.
  static IniFile Parse(const std::string& text, const std::string& origin);

  std::string Format() const;

  // The first value of key in section, if any.
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  std::string GetOr(const std::string& section, const std::string& key,
                    const std::string& fallback) const;
  // Every value of key in section, in file order.
  std::vector<std::string> GetAll(const std::string& section, const std::string& key) const;
  // Sections whose name starts with prefix (case-insensitive), in file order.
  std::vector<const Section*> SectionsWithPrefix(const std::string& prefix) const;

  // Replaces every entry of key in section with one entry (creating the section if needed).
  void Set(const std::string& section, const std::string& key, const std::string& value);
  // Appends one more entry of key, keeping existing ones.
  void Add(const std::string& section, const std::string& key, const std::string& value);
  void RemoveKey(const std::string& section, const std::string& key);

  const std::vector<Section>& sections() const { return sections_; }

 private:
  Section* Find(const std::string& section);
  const Section* Find(const std::string& section) const;
  std::vector<Section> sections_;
};

}  // namespace qx7::machine
