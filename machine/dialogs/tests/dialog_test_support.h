// Helpers of the dialog tests: a symbol store over a map, and reading a host file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dialogs/front_end.h"
#include "image/host_file.h"

namespace qx7::dialogs::testing {

class MapSymbols : public SymbolStore {
 public:
  bool Exists(const std::string& name) const override { return map.count(name) != 0; }
  std::vector<std::string> Items(const std::string& name) const override {
    auto it = map.find(name);
    return it == map.end() ? std::vector<std::string>{} : it->second;
  }
  void Assign(const std::string& name, std::vector<std::string> items) override { map[name] = std::move(items); }
  void Remove(const std::string& name) override { map.erase(name); }

  std::map<std::string, std::vector<std::string>> map;
};

inline std::string ReadFile(const std::string& path) {
  std::string text;
  machine::ReadHostFile(path, text);
  return text;
}

}  // namespace qx7::dialogs::testing
