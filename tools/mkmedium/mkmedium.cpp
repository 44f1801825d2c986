// mkmedium: writes installation media from the medium's sources.
//
//   mkmedium --source DIR --medium OUT[=LEVEL] ... [--overlay PATH=FILE ...] [--cd OUT]
//            [--stamp FILE]
//
// --source   the medium's source folder (catalogue.txt, components/*.lst, files/, root.lst)
// --medium   a medium to write. OUT=LEVEL writes "ServiceLevel = LEVEL" into its setup
//            script, OUT= writes the entry with an empty value (a first release), OUT alone
//            leaves the entry out (the script then delivers the default level).
// --overlay  takes the medium file PATH (backslashes or slashes, under the medium's root)
//            from the host FILE instead of generating it: a payload file keeps its place in
//            the setup script with FILE's size; any other path is added to the medium as is
//            (the setup's own libraries, for instance).
// --cd       lays out a CD of the first medium in the folder OUT, as the product's CD has
//            it: the setup and its payload in NT\DISK1, the books' index files beside it in
//            NT\BOOKS\INF (files are hard links to the medium's, copies where links cannot
//            be made). The folder is rebuilt whole on every run; one that holds files but no
//            NT\DISK1\qx7mrv.inf is refused.
// --stamp    written last, for the build's dependency tracking.
//
// Every medium gets the same payload; only the service-level entry differs. Files of an
// earlier run that are no longer part of the medium are removed, files that already hold
// their bytes are left untouched; a folder that holds files
// but no qx7mrv.inf is refused, so a wrong OUT never loses anything.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content.h"
#include "payload.h"
#include "toolkit/setup_script.h"
#include "win32/version/version_resource.h"

namespace fs = std::filesystem;
using qx7::mkmedium::ContentKind;
using qx7::mkmedium::Payload;
using qx7::mkmedium::PayloadFile;
using qx7::mkmedium::SourceError;
using qx7::mkmedium::UpperAscii;

namespace {

struct MediumSpec {
  fs::path dir;
  std::optional<std::string> serviceLevel;  // nullopt: no entry
};

struct Options {
  fs::path source;
  std::vector<MediumSpec> media;
  std::map<std::string, std::pair<std::string, fs::path>> overlays;  // upper path -> (path, file)
  fs::path stamp;
  fs::path cd;
};

[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "mkmedium: " << why << "\n"
            << "usage: mkmedium --source DIR --medium OUT[=LEVEL] ... [--overlay PATH=FILE ...]"
               " [--cd OUT] [--stamp FILE]\n";
  std::exit(2);
}

std::string Backslashes(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

fs::path HostPath(const fs::path& root, const std::string& mediumPath) {
  fs::path path = root;
  size_t start = 0;
  for (;;) {
    size_t stop = mediumPath.find('\\', start);
    path /= mediumPath.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
    if (stop == std::string::npos) break;
    start = stop + 1;
  }
  return path;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--source") {
      options.source = value();
    } else if (arg == "--medium") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos) {
        options.media.push_back(MediumSpec{v, std::nullopt});
      } else {
        options.media.push_back(MediumSpec{v.substr(0, eq), v.substr(eq + 1)});
      }
    } else if (arg == "--overlay") {
      std::string v = value();
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
        Usage("--overlay wants PATH=FILE, not '" + v + "'");
      }
      std::string path = Backslashes(v.substr(0, eq));
      options.overlays[UpperAscii(path)] = {path, v.substr(eq + 1)};
    } else if (arg == "--stamp") {
      options.stamp = value();
    } else if (arg == "--cd") {
      options.cd = value();
    } else {
      Usage("unknown argument '" + arg + "'");
    }
  }
  if (options.source.empty()) Usage("--source is missing");
  if (options.media.empty()) Usage("no --medium given");
  return options;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) throw SourceError(file.string() + ": cannot be read");
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw SourceError(file.string() + ": cannot be read");
  return bytes;
}

// Writes the same bytes into every medium, creating folders, and remembers what it wrote.
class MediaWriter {
 public:
  explicit MediaWriter(const std::vector<MediumSpec>& media) : media_(media) {}

  void Write(const std::string& mediumPath, const std::string& bytes) {
    for (const MediumSpec& medium : media_) WriteOne(medium, mediumPath, bytes);
  }

  // A file that already holds these bytes is left alone, so a run that changes one file
  // rewrites one file and keeps the others' times.
  void WriteOne(const MediumSpec& medium, const std::string& mediumPath, const std::string& bytes) {
    fs::path path = HostPath(medium.dir, mediumPath);
    written_.insert(fs::weakly_canonical(path));
    std::error_code ec;
    if (fs::file_size(path, ec) == bytes.size() && !ec && ReadFile(path) == bytes) return;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw SourceError(path.string() + ": cannot be written");
  }

  // Removes files (and then empty folders) of the media that this run did not write.
  void RemoveStale() {
    for (const MediumSpec& medium : media_) {
      std::vector<fs::path> stale;
      for (const auto& entry : fs::recursive_directory_iterator(medium.dir)) {
        if (!entry.is_directory() && !written_.count(fs::weakly_canonical(entry.path()))) {
          stale.push_back(entry.path());
        }
      }
      for (const fs::path& p : stale) fs::remove(p);
      std::vector<fs::path> folders;
      for (const auto& entry : fs::recursive_directory_iterator(medium.dir)) {
        if (entry.is_directory()) folders.push_back(entry.path());
      }
      for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        if (fs::is_empty(*it)) fs::remove(*it);
      }
    }
  }

 private:
  const std::vector<MediumSpec>& media_;
  std::set<fs::path> written_;
};

std::string ScriptText(const Payload& payload, const std::optional<std::string>& serviceLevel) {
  using qx7::toolkit::FormatScriptFileLine;
  using qx7::toolkit::ScriptFile;
  std::string text =
      "; qx7mrv.inf: the setup script of the QX7 installation medium.\n"
      "; Written by the build from the medium's component tables; the dialect is described in\n"
      "; docs/setup-script.md. One section per component of the catalogue, one line per file:\n"
      ";   path under the install directory = source on the medium, size in bytes[, version]\n"
      "\n"
      "[Setup]\n"
      "Product = QX7\n"
      "Version = 2.1.2\n";
  if (serviceLevel) {
    text += serviceLevel->empty() ? "ServiceLevel =\n"
                                  : "ServiceLevel = " + qx7::toolkit::QuoteScriptField(*serviceLevel) +
                                        "\n";
  }
  for (const auto& component : payload.components) {
    text += "\n; row " + std::to_string(component.row) + ", bit " + component.bit + ": " +
            component.description + " (" + component.fileList + ")\n";
    text += "[" + component.shortName + "]\n";
    for (const PayloadFile& file : component.files) {
      text += FormatScriptFileLine(ScriptFile{0, file.target, file.source, file.size, file.version}) +
              "\n";
    }
  }
  return text;
}

// The version resource a payload file of the component carries.
std::string ResourceFor(const qx7::mkmedium::Component& component, const PayloadFile& file) {
  namespace verres = qx7::machine::verres;
  verres::FileVersion version;
  if (!verres::ParseDottedVersion(file.version, version))
    throw SourceError(file.where + ": version '" + file.version + "' is not 1 to 4 dotted numbers");
  return verres::BuildVersionInfo(verres::ProductVersionInfo(file.target, version, component.description));
}

// Gives a payload file with a version its version resource: a generated file carries it in
// its last bytes (its size stays what the table says), a taken file gets it appended, and a
// file that brings its own must state the table's version.
void AddVersionResource(const qx7::mkmedium::Component& component, const PayloadFile& file, bool generated,
                        const std::string& from, std::string& bytes) {
  namespace verres = qx7::machine::verres;
  const std::string resource = ResourceFor(component, file);
  if (generated) {
    if (file.kind == ContentKind::kText)
      throw SourceError(file.where + ": a text file cannot carry a version resource");
    // The head (signature and marker) stays readable before the resource.
    if (!verres::EmbedTrailingResource(bytes, resource, 512))
      throw SourceError(file.where + ": " + std::to_string(bytes.size()) + " bytes cannot hold the version resource");
    return;
  }
  uint64_t offset = 0;
  uint32_t length = 0;
  if (bytes.size() >= verres::kLocatorSize &&
      verres::ReadLocator(std::string_view(bytes).substr(bytes.size() - verres::kLocatorSize), bytes.size(), offset,
                          length)) {
    verres::FixedInfo carried;
    verres::FileVersion wanted;
    verres::ParseDottedVersion(file.version, wanted);
    if (!verres::ReadFixedInfo(std::string_view(bytes).substr(offset, length), carried) || !(carried.file == wanted)) {
      throw SourceError(file.where + ": " + from + " carries version " + verres::DottedVersion(carried.file) +
                        ", the table says " + file.version);
    }
    return;
  }
  bytes = verres::WithTrailingResource(std::move(bytes), resource);
}

// The CD's folder of the setup and of the books, below its root.
const fs::path kCdDisk = fs::path("NT") / "DISK1";
const fs::path kCdBooks = fs::path("NT") / "BOOKS" / "INF";

void LinkOrCopy(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void WriteCd(const fs::path& cd, const fs::path& disk) {
  if (fs::exists(cd) && !fs::is_empty(cd) && !fs::is_regular_file(cd / kCdDisk / "qx7mrv.inf"))
    throw SourceError(cd.string() + " holds files but no " + (kCdDisk / "qx7mrv.inf").string() + ": not a CD");
  fs::remove_all(cd / "NT");
  fs::create_directories(cd / kCdBooks);
  for (const auto& entry : fs::recursive_directory_iterator(disk)) {
    if (!entry.is_regular_file()) continue;
    LinkOrCopy(entry.path(), cd / kCdDisk / fs::relative(entry.path(), disk));
  }
  if (!fs::is_directory(disk / "BOOK")) return;
  for (const auto& entry : fs::directory_iterator(disk / "BOOK")) {
    if (entry.is_regular_file() && UpperAscii(entry.path().extension().string()) == ".INF")
      LinkOrCopy(entry.path(), cd / kCdBooks / entry.path().filename());
  }
}

int Run(const Options& options) {
  Payload payload = qx7::mkmedium::ReadPayload(options.source);
  for (const MediumSpec& medium : options.media) {
    // Stale files are removed after the run: never do that to a folder that is not a medium.
    if (fs::exists(medium.dir) && !fs::is_empty(medium.dir) &&
        !fs::is_regular_file(medium.dir / "qx7mrv.inf")) {
      throw SourceError(medium.dir.string() + " holds files but no qx7mrv.inf: not a medium");
    }
    fs::create_directories(medium.dir);
  }
  MediaWriter writer(options.media);
  std::set<std::string> used;  // upper-cased overlay paths that met a payload or root file

  for (auto& component : payload.components) {
    for (PayloadFile& file : component.files) {
      std::string bytes;
      std::string from;
      auto overlay = options.overlays.find(UpperAscii(file.source));
      if (overlay != options.overlays.end()) {
        from = overlay->second.second.string();
        bytes = ReadFile(overlay->second.second);
        used.insert(overlay->first);
      } else if (file.kind == ContentKind::kLiteral) {
        from = file.literal.string();
        bytes = ReadFile(file.literal);
      } else if (file.kind == ContentKind::kText) {
        bytes = qx7::mkmedium::GenerateText(file.target, file.size);
      } else {
        bytes = qx7::mkmedium::GenerateData(file.target, file.version, file.size);
      }
      if (!file.version.empty()) AddVersionResource(component, file, from.empty(), from, bytes);
      file.size = bytes.size();  // the script states what the medium really holds
      writer.Write(file.source, bytes);
    }
  }
  for (const auto& root : payload.rootFiles) {
    auto overlay = options.overlays.find(UpperAscii(root.name));
    if (overlay != options.overlays.end()) used.insert(overlay->first);
    writer.Write(root.name, ReadFile(overlay != options.overlays.end() ? overlay->second.second
                                                                       : root.from));
  }
  for (const auto& [upper, overlay] : options.overlays) {
    if (upper == "QX7MRV.INF") throw SourceError("qx7mrv.inf cannot be overlaid");
    if (!used.count(upper)) writer.Write(overlay.first, ReadFile(overlay.second));
  }
  for (const MediumSpec& medium : options.media) {
    std::string script = ScriptText(payload, medium.serviceLevel);
    // The reader must take what the generator writes; a fault here is the generator's.
    qx7::toolkit::SetupScript parsed = qx7::toolkit::SetupScript::Parse(script);
    for (const auto& component : payload.components) parsed.SectionFiles(component.shortName);
    writer.WriteOne(medium, "qx7mrv.inf", script);
  }
  writer.RemoveStale();
  if (!options.cd.empty()) WriteCd(options.cd, options.media.front().dir);
  if (!options.stamp.empty()) {
    std::ofstream stamp(options.stamp, std::ios::trunc);
    for (const MediumSpec& medium : options.media) stamp << medium.dir.string() << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "mkmedium: " << e.what() << "\n";
    return 1;
  }
}
