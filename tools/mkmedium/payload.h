// The payload description of the installation medium, as read from the medium's sources:
// the catalogue (medium/catalogue.txt), one file table per component
// (medium/components/<short>.lst) and the root files (medium/root.lst). The formats are in
// docs/setup-script.md, "The payload tables".
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx7::mkmedium {

// A fault in a source file: what() reads "file:line: reason".
class SourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ContentKind { kText, kData, kLiteral };

struct PayloadFile {
  std::string target;   // path under the install directory (backslashes)
  std::string source;   // path under the medium's root (backslashes)
  uint64_t size = 0;    // bytes to generate (kText, kData); set from the file for kLiteral
  std::string version;  // "" when the file has none
  ContentKind kind = ContentKind::kData;
  std::filesystem::path literal;  // the file whose bytes are taken (kLiteral)
  std::string where;              // "components/clp.lst:4", for messages
};

struct Component {
  int row = 0;
  std::string shortName;
  std::string bit;
  std::string fileList;
  std::string description;
  std::vector<PayloadFile> files;
};

struct RootFile {
  std::string name;            // on the medium's root
  std::filesystem::path from;  // in the medium's source folder
};

struct Payload {
  std::vector<Component> components;  // in catalogue order
  std::vector<RootFile> rootFiles;
};

// Reads the whole description from the medium's source folder and checks it: every
// catalogue row has its table, no target or source is given twice (case-insensitively),
// every folder is spelt the same way wherever it appears, literal files exist.
Payload ReadPayload(const std::filesystem::path& sourceDir);

// The kind a file gets from its name when its table line does not say: text for the text
// extensions (.txt .ini .iss .h .c ...), data otherwise.
ContentKind KindFromName(const std::string& path);

std::string UpperAscii(std::string s);

}  // namespace qx7::mkmedium
