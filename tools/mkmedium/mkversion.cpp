// mkversion: gives a built file its version resource, as a trailing block after its last
// byte (docs/programs.md). A block already there is replaced, so running it twice is
// harmless. The build runs it after linking a target named in qx7_version_resource().
//
//   mkversion FILE VERSION [DESCRIPTION]
//
// VERSION is 1 to 4 dotted numbers; DESCRIPTION (printable ASCII) becomes FileDescription,
// by default the file's name.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "win32/version/version_resource.h"

namespace fs = std::filesystem;
namespace verres = qx7::machine::verres;

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: mkversion FILE VERSION [DESCRIPTION]\n";
    return 2;
  }
  const fs::path file = argv[1];
  verres::FileVersion version;
  if (!verres::ParseDottedVersion(argv[2], version)) {
    std::cerr << "mkversion: version '" << argv[2] << "' is not 1 to 4 dotted numbers\n";
    return 2;
  }
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::string resource = verres::BuildVersionInfo(
        verres::ProductVersionInfo(file.filename().string(), version, argc == 4 ? argv[3] : ""));
    bytes = verres::WithTrailingResource(std::move(bytes), resource);
    // Written beside the file and renamed over it, keeping its permissions.
    fs::path temp = file;
    temp += ".mkversion";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      out.close();
      if (!out) throw std::runtime_error(temp.string() + ": cannot be written");
    }
    fs::permissions(temp, fs::status(file).permissions());
    fs::rename(temp, file);
  } catch (const std::exception& e) {
    std::cerr << "mkversion: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
