// Checks of the media the build wrote into ${QX7_BUILD_DIR}/medium and medium-WR08117
// against the sources in this folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "image/image_create.h"
#include "toolkit/setup_script.h"
#include "win32/kernel/runtime.h"
#include "win32/version.h"
#include "win32/version/version_resource.h"
#include "win32/win32.h"

namespace {

namespace fs = std::filesystem;
using qx7::toolkit::ScriptFile;
using qx7::toolkit::SetupScript;

const fs::path kSource = QX7_MEDIUM_SOURCE_DIR;

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char may hold.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that can't be opened marks the test as failed, but the function still returns, with an
  // empty string.
  EXPECT_TRUE(in) << file;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether two files hold the same bytes, read in large pieces (the media are large).
bool SameBytes(const fs::path& a, const fs::path& b) {
  // Differing sizes settle the question without reading; file_size throws if either file is
  // missing.
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream inA(a, std::ios::binary), inB(b, std::ios::binary);
  std::vector<char> bufA(1 << 20), bufB(1 << 20);
  while (inA && inB) {
    inA.read(bufA.data(), static_cast<std::streamsize>(bufA.size()));
    inB.read(bufB.data(), static_cast<std::streamsize>(bufB.size()));
    // The last read usually comes up short and sets the stream's fail state, but gcount still
    // tells how many bytes arrived. They are compared here before the loop condition ends the
    // loop.
    if (inA.gcount() != inB.gcount() ||
        std::memcmp(bufA.data(), bufB.data(), static_cast<size_t>(inA.gcount())) != 0) {
      return false;
    }
  }
  return !inA && !inB;
}

// Only the newline is removed, so a carriage return stays at the end of its line, where the
// response-file test looks for it. A last line without a newline still counts.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Lines of a source list without comments and blank lines.
std::vector<std::string> ListLines(const fs::path& file) {
  std::vector<std::string> out;
  for (const std::string& line : Lines(ReadAll(file))) {
    size_t first = line.find_first_not_of(" \t");
    // Leading blanks and tabs go, trailing ones stay, so an entry in a source list must end right
    // after its last character.
    if (first != std::string::npos && line[first] != '#') out.push_back(line.substr(first));
  }
  return out;
}

fs::path HostPath(const fs::path& root, const std::string& mediumPath) {
  std::string p = mediumPath;
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  // mediumPath has to be relative: joining a path that starts with a slash would drop root.
  return root / p;
}

struct CatalogueRow {
  std::string shortName;
  uint32_t bit;
};

std::vector<CatalogueRow> Catalogue() {
  std::vector<CatalogueRow> rows;
  for (const std::string& line : ListLines(kSource / "catalogue.txt")) {
    std::istringstream in(line);
    // The row number is read just to get past it; the order of the lines is what the tests go by.
    int row;
    std::string shortName, bit;
    in >> row >> shortName >> bit;
    // The bit is hexadecimal, with or without 0x. stoul throws when the column is missing or is no
    // number, which fails the calling test.
    rows.push_back({shortName, static_cast<uint32_t>(std::stoul(bit, nullptr, 16))});
  }
  return rows;
}

class MediumTest : public testing::Test {
 protected:
  // Runs once before the first test of the suite. Both scripts are parsed here and then shared, so
  // tests must treat them as read-only.
  static void SetUpTestSuite() {
    const char* build = std::getenv("QX7_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "QX7_BUILD_DIR names the build folder";
    first_ = fs::path(build) / "medium";
    service_ = fs::path(build) / "medium-WR08117";
    // Checked before parsing, so that a build that wrote no media is reported by folder and not as
    // a parse error.
    ASSERT_TRUE(fs::is_regular_file(first_ / "qx7mrv.inf")) << first_;
    ASSERT_TRUE(fs::is_regular_file(service_ / "qx7mrv.inf")) << service_;
    firstScript_ = new SetupScript(SetupScript::Parse(ReadAll(first_ / "qx7mrv.inf"),
                                                      (first_ / "qx7mrv.inf").string()));
    serviceScript_ = new SetupScript(SetupScript::Parse(ReadAll(service_ / "qx7mrv.inf"),
                                                        (service_ / "qx7mrv.inf").string()));
  }
  static void TearDownTestSuite() {
    delete firstScript_;
    delete serviceScript_;
    // Cleared so that a repeated run in the same process starts from null again, not from dangling
    // pointers.
    firstScript_ = serviceScript_ = nullptr;
  }

  // The size of the files of every component in the mask ("docs" has none).
  static uint64_t MaskSize(uint32_t mask) {
    uint64_t total = 0;
    for (const CatalogueRow& row : Catalogue()) {
      // A component counts once if its bit is in the mask, so overlapping masks can be joined with
      // OR without counting a file twice. Sizes come from the first medium's script, not from the
      // disk.
      if (!(mask & row.bit)) continue;
      for (const ScriptFile& f : firstScript_->SectionFiles(row.shortName)) total += f.size;
    }
    return total;
  }

  static inline fs::path first_;
  static inline fs::path service_;
  static inline SetupScript* firstScript_ = nullptr;
  static inline SetupScript* serviceScript_ = nullptr;
};

TEST_F(MediumTest, EveryComponentHasItsSectionInCatalogueOrder) {
  std::vector<CatalogueRow> rows = Catalogue();
  ASSERT_EQ(rows.size(), 28u);
  const auto& sections = firstScript_->sections();
  // One more section than rows, because "Setup" comes first; row i therefore belongs to section i
  // + 1.
  ASSERT_EQ(sections.size(), rows.size() + 1);
  EXPECT_EQ(sections[0].name, "Setup");
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(sections[i + 1].name, rows[i].shortName);
    // Asks for the name in upper case, so the lookup has to ignore case: "docs" must be found as
    // "DOCS".
    EXPECT_NE(firstScript_->FindSection(Upper(rows[i].shortName)), nullptr);
    if (rows[i].shortName != "docs") {
      EXPECT_FALSE(sections[i + 1].lines.empty()) << rows[i].shortName << " has no files";
    }
  }
  EXPECT_TRUE(firstScript_->Section("docs").lines.empty());
}

TEST_F(MediumTest, EveryListedFileIsOnTheMediumWithItsStatedSize) {
  size_t files = 0;
  std::set<std::string> targets;
  for (const CatalogueRow& row : Catalogue()) {
    for (const ScriptFile& f : firstScript_->SectionFiles(row.shortName)) {
      ++files;
      // The set spans all components, so a target listed in two different sections fails as well.
      // Upper case makes names that differ just in case count as the same file.
      EXPECT_TRUE(targets.insert(Upper(f.target)).second) << f.target << " listed twice";
      // Both media are held to the sizes in the first medium's script; the service medium may not
      // differ in any file size.
      for (const fs::path& root : {first_, service_}) {
        fs::path host = HostPath(root, f.source);
        // Fatal, because file_size would throw on a missing file.
        ASSERT_TRUE(fs::is_regular_file(host)) << host;
        EXPECT_EQ(fs::file_size(host), f.size) << host;
      }
    }
  }
  // A floor on the count, so that an empty catalogue or empty sections can't let the loops above
  // pass without checking anything.
  EXPECT_GT(files, 200u);
}

// Every file a table gives a version reads it back through the version library of a machine
// whose drive D: is the medium, as the setup's shared-file install reads it.
TEST_F(MediumTest, EveryVersionedFileReadsBackTheVersionOfItsTableLine) {
  // The process id keeps test runs going on at the same time out of each other's image; the
  // remove_all below clears what an earlier run with the same id left.
  fs::path image = fs::temp_directory_path() / ("medium_version_test_" + std::to_string(::getpid()));
  fs::remove_all(image);
  qx7::machine::CreateOptions options;
  options.mediumHostDir = first_.string();
  qx7::machine::CreateImage(image.string(), options);
  // The version calls below go through the booted machine, so the image has to be created and
  // booted first, and shut down before its folder is deleted.
  qx7::machine::Machine::Boot(image.string());
  size_t checked = 0;
  for (const CatalogueRow& row : Catalogue()) {
    for (const std::string& line : ListLines(kSource / "components" / (row.shortName + ".lst"))) {
      std::istringstream words(line);
      std::string path, size, option, source, version;
      words >> path >> size;
      // The file is looked up under its source path, which is the target path unless a source=
      // option says otherwise. With "A.DLL 4096 version=2.1 source=B.DLL" the file read is
      // D:\B.DLL. Options may come in any order and can't hold blanks.
      source = path;
      while (words >> option) {
        if (option.rfind("version=", 0) == 0) version = option.substr(8);
        if (option.rfind("source=", 0) == 0) source = option.substr(7);
      }
      if (version.empty()) continue;
      ++checked;
      const std::string winPath = "D:\\" + source;
      DWORD blockSize = GetFileVersionInfoSizeA(winPath.c_str(), nullptr);
      ASSERT_GT(blockSize, 0u) << winPath << ": error " << GetLastError();
      std::vector<char> block(blockSize);
      ASSERT_TRUE(GetFileVersionInfoA(winPath.c_str(), 0, blockSize, block.data())) << winPath;
      void* value = nullptr;
      UINT length = 0;
      // The value pointer leads into block, so block must stay alive and unchanged while value is
      // used.
      ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length)) << winPath;
      VS_FIXEDFILEINFO fixed;
      // Copied out because the bytes sit in a char buffer, which promises no alignment for the
      // structure.
      std::memcpy(&fixed, value, sizeof fixed);
      qx7::machine::verres::FileVersion wanted;
      ASSERT_TRUE(qx7::machine::verres::ParseDottedVersion(version, wanted)) << line;
      // A table may give fewer than four parts: "2.11" becomes 0x0002000B here and 0 in the low
      // half.
      EXPECT_EQ(fixed.dwFileVersionMS, wanted.Ms()) << winPath;
      EXPECT_EQ(fixed.dwFileVersionLS, wanted.Ls()) << winPath;
      ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &length))
          << winPath;
      EXPECT_EQ(qx7::machine::verres::DottedVersion(wanted), static_cast<const char*>(value)) << winPath;
    }
  }
  qx7::machine::Machine::Shutdown();
  fs::remove_all(image);
  EXPECT_GT(checked, 90u);
}

TEST_F(MediumTest, EveryFileTheSetupNamesIsInTheScript) {
  std::set<std::string> targets;
  for (const CatalogueRow& row : Catalogue()) {
    // Field 1 of a section line is the target path. Both sides are upper-cased, so the name lists
    // may use any case.
    for (const std::string& t : firstScript_->SectionField(row.shortName, 1)) targets.insert(Upper(t));
  }
  std::vector<std::string> named = ListLines(kSource / "named-files.txt");
  EXPECT_GT(named.size(), 90u);
  for (const std::string& path : named) EXPECT_TRUE(targets.count(Upper(path))) << path;
  for (const std::string& line : ListLines(kSource / "books.txt")) {
    std::istringstream in(line);
    std::string id, path;
    in >> id >> path;
    EXPECT_TRUE(targets.count(Upper(path))) << "book " << id << ": " << path;
  }
}

TEST_F(MediumTest, SnaRegistryKeyFileIsAHiveOfTheSameSettingsAsTheScript) {
  std::string hive = ReadAll(first_ / "INSTALL" / "wallnt");
  // At least 8192 bytes: the 4096-byte base block and one hive bin of 4096. Fatal, as the substr
  // at 0x1000 would throw on a much shorter file.
  ASSERT_GT(hive.size(), 8192u - 1);
  EXPECT_EQ(hive.substr(0, 4), "regf");
  EXPECT_EQ(hive.substr(0x1000, 4), "hbin");
  // rfind with position 0 is a starts-with test; it doesn't search the rest of the text.
  EXPECT_EQ(ReadAll(first_ / "INSTALL" / "wall95").rfind("REGEDIT4\n", 0), 0u);
  // Key names are ASCII in the nk cells; each key of the script is in the hive.
  for (const char* key : {"OFFICE", "SNA", "Adapters"}) {
    // A plain byte search: it shows that the name occurs in the hive, not under which parent key
    // it lies.
    EXPECT_NE(hive.find(key), std::string::npos) << key;
  }
}

TEST_F(MediumTest, EachBookLiesInAComponentWhoseBookListNamesIt) {
  // The title ids each book component adds to the book list (any edition).
  const std::map<std::string, std::set<int>> lists = {
      {"docad", {31, 44, 32, 38}},     {"docbd", {48, 35, 34, 40, 43}},
      {"docdu", {49, 33, 498, 3100}},  {"docig", {36, 45}},
      {"docmr", {39, 46, 47}},         {"docpd", {41, 45}},
      {"docsr", {42}}};
  std::map<std::string, std::string> componentOf;  // upper-cased target -> section
  for (const auto& [component, ids] : lists) {
    // Only the components of the table are entered, so a book lying in any other component is
    // reported below as being in none.
    for (const std::string& t : firstScript_->SectionField(component, 1)) componentOf[Upper(t)] = component;
  }
  std::set<int> ids;
  for (const std::string& line : ListLines(kSource / "books.txt")) {
    std::istringstream in(line);
    int id = 0;
    std::string path;
    in >> id >> path;
    EXPECT_TRUE(ids.insert(id).second) << "book " << id << " twice";
    ASSERT_TRUE(componentOf.count(Upper(path))) << path << " is in no book component";
    // The component is found by the book's path and not by its id, because 45 stands in two lists,
    // docig and docpd. The at() can't throw, as the names in componentOf are keys of lists.
    EXPECT_TRUE(lists.at(componentOf[Upper(path)]).count(id))
        << "book " << id << " lies in " << componentOf[Upper(path)];
  }
  // The lists hold 21 ids, 20 of them distinct because 45 appears twice. As each id read was found
  // in a list, 20 distinct ids mean that no listed title lacks its book.
  EXPECT_EQ(ids.size(), 20u);
}

TEST_F(MediumTest, RootHoldsTheTemplateReadmeAndOneResponseFilePerEdition) {
  for (const char* name : {"qx7mrv.inf", "template.mif", "readme.txt", "sample-server.rsp",
                           "sample-single.rsp", "sample-hxgtmu.rsp", "sample-hxgtsu.rsp",
                           "sample-sdk.rsp", "sample-www.rsp", "sample-runtime.rsp"}) {
    EXPECT_TRUE(fs::is_regular_file(first_ / name)) << name;
    EXPECT_TRUE(fs::is_regular_file(service_ / name)) << name;
  }
}

TEST_F(MediumTest, FirstReleaseHasAnEmptyServiceLevelAndTheServiceWR08117) {
  // Comparing with an optional tells an entry that is present but empty from one that is absent;
  // ServiceLevel() returns just the text and can't show that.
  EXPECT_EQ(firstScript_->Entry("Setup", "ServiceLevel"), std::optional<std::string>(""));
  EXPECT_EQ(firstScript_->ServiceLevel(), "");
  EXPECT_EQ(serviceScript_->Entry("Setup", "ServiceLevel"),
            std::optional<std::string>("WR08117"));
  EXPECT_EQ(serviceScript_->ServiceLevel(), "WR08117");
}

TEST_F(MediumTest, MediaDifferOnlyInTheServiceLevelEntry) {
  std::vector<std::string> a = Lines(ReadAll(first_ / "qx7mrv.inf"));
  std::vector<std::string> b = Lines(ReadAll(service_ / "qx7mrv.inf"));
  // Lines are compared by index, so an added or removed line has to stop the test here before it
  // shifts the rest.
  ASSERT_EQ(a.size(), b.size());
  int differing = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    ++differing;
    EXPECT_EQ(a[i], "ServiceLevel =");
    EXPECT_EQ(b[i], "ServiceLevel = WR08117");
  }
  // Exactly one: zero would mean that the service medium carries no service level of its own.
  EXPECT_EQ(differing, 1);

  std::map<std::string, fs::path> filesA, filesB;
  for (const auto& e : fs::recursive_directory_iterator(first_)) {
    // Keys are paths relative to each medium's root, which makes the two maps comparable. Folders
    // are not entered, so an empty folder on one medium goes unnoticed.
    if (e.is_regular_file()) filesA[fs::relative(e.path(), first_).string()] = e.path();
  }
  for (const auto& e : fs::recursive_directory_iterator(service_)) {
    if (e.is_regular_file()) filesB[fs::relative(e.path(), service_).string()] = e.path();
  }
  // With equal counts, finding each name of the first medium on the second proves that the two
  // sets of names are the same.
  ASSERT_EQ(filesA.size(), filesB.size());
  for (const auto& [rel, path] : filesA) {
    ASSERT_TRUE(filesB.count(rel)) << rel;
    if (rel == "qx7mrv.inf") continue;
    EXPECT_TRUE(SameBytes(path, filesB[rel])) << rel << " differs";
  }
}

TEST_F(MediumTest, EditionSizesAreRealistic) {
  struct Edition {
    const char* name;
    uint32_t base, optional;
  };
  // Base and optional component masks of the seven editions.
  const Edition editions[] = {
      {"QX7 Server", 0x03E80000, 0x0002FF8F},
      {"QX7 Single-User", 0x07A00000, 0x0006FFCF},
      {"HXGT Multi-User Gateway", 0x02F00000, 0x00034F8F},
      {"HXGT Single-User", 0x02B00000, 0x00034FBF},
      {"QX7 Software Developer's Kit", 0x06200000, 0x00067FC0},
      {"QX7 World Wide Web Connection", 0x0A000000, 0x00004000},
      {"QX7 Runtime Kit", 0x02000000, 0x00004F80},
  };
  for (const Edition& e : editions) {
    // Bit 0x02000000 is in each base mask and is the whole base of the Runtime Kit, so what it
    // selects must exceed 1 MB by itself.
    uint64_t base = MaskSize(e.base);
    uint64_t full = MaskSize(e.base | e.optional);
    EXPECT_GT(base, 1000000u) << e.name;
    // Base masks use bits 19 and up, optional masks bits 0 to 18. They never overlap, so full
    // exceeds base only if some optional component has files.
    EXPECT_GT(full, base) << e.name;
    std::printf("%-32s base %6.1f MB, with every optional component %6.1f MB\n", e.name,
                base / 1e6, full / 1e6);
  }
  const uint64_t server = MaskSize(0x03E80000 | 0x0002FF8F);
  EXPECT_GE(server, 10000000u);
  EXPECT_LT(server, 100000000u);
  // The mask sets the low 28 bits, one for each catalogue row if the rows use them in turn; the
  // bound is on the sum of the files selected.
  EXPECT_LT(MaskSize(0x0FFFFFFF), 150000000u);
}

// The status template: ParseSetLine's rules decide which lines are VALUE lines.
std::string SettingName(std::string line) {
  while (!line.empty() && line.back() == '\n') line.pop_back();
  size_t p = line.find_first_not_of(' ');
  if (p == std::string::npos) return "";
  std::string rest = line.substr(p);
  // Needs the blank after the word. A bare "REM" gets past this test but still yields no name, as
  // it has neither blank nor "=" after it.
  if (rest.size() >= 4 && Upper(rest.substr(0, 4)) == "REM ") return "";
  if (rest.size() >= 4 && Upper(rest.substr(0, 4)) == "SET ") {
    // Skips further blanks after SET: "SET  VALUE = x" leaves "VALUE = x". If nothing but blanks
    // follows, rest becomes empty and the search below returns no name.
    rest = rest.substr(rest.find_first_not_of(' ', 4) == std::string::npos
                           ? rest.size()
                           : rest.find_first_not_of(' ', 4));
  }
  // A name counts only when a blank or "=" follows it: "VALUE=x" gives VALUE, while "VALUE" alone
  // gives nothing.
  size_t end = rest.find_first_of(" =");
  if (end == std::string::npos) return "";
  return rest.substr(0, end);
}

TEST_F(MediumTest, TemplateHasExactlyTheStatusAndDescriptionValueLines) {
  std::vector<std::string> lines = Lines(ReadAll(first_ / "template.mif"));
  std::vector<size_t> values;
  std::string attribute;
  std::vector<std::string> attributes;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 255u);
    // Remembers the latest NAME line, so each VALUE line is credited to the name above it. A VALUE
    // line placed before its own NAME would be credited to the previous one.
    if (lines[i].find("NAME = \"") != std::string::npos) attribute = lines[i];
    if (Upper(SettingName(lines[i])) == "VALUE") {
      values.push_back(i);
      attributes.push_back(attribute);
    }
  }
  // Fatal, because the two lines below index attributes, which grows in step with values.
  ASSERT_EQ(values.size(), 2u);
  EXPECT_NE(attributes[0].find("\"Status\""), std::string::npos);
  EXPECT_NE(attributes[1].find("\"Description\""), std::string::npos);
  std::string text = ReadAll(first_ / "template.mif");
  for (const char* block : {"START COMPONENT", "START GROUP", "START ATTRIBUTE", "END ATTRIBUTE",
                            "END GROUP", "END COMPONENT"}) {
    // Checks that each marker occurs somewhere; neither nesting nor order is tested.
    EXPECT_NE(text.find(block), std::string::npos) << block;
  }
}

// The response-file reader's rules: "*" first is a comment; the key runs to the first
// blank, "=" or line end, upper-cased.
std::string ResponseKey(const std::string& line) {
  size_t p = line.find_first_not_of(' ');
  if (p == std::string::npos) return "";
  size_t end = line.find_first_of(" =", p);
  // Unlike SettingName, a word that runs to the end of the line is a key too: " comp=x" gives
  // COMP, and so does "comp" alone.
  return Upper(line.substr(p, end == std::string::npos ? std::string::npos : end - p));
}

std::set<std::string> ComponentTitles() {
  std::set<std::string> titles;
  // Without strings.txt the set is empty, and the response-file test then skips its check of COMP
  // titles.
  if (!fs::exists(kSource / "strings.txt")) return titles;
  for (const std::string& line : ListLines(kSource / "strings.txt")) {
    std::istringstream in(line);
    int id = 0;
    // Skips lines that don't start with a number, and ids outside 8282 to 8294, both ends
    // included.
    if (!(in >> id) || id < 8282 || id > 8294) continue;
    size_t open = line.find('"');
    size_t close = line.rfind('"');
    // Takes the text from the first quote to the last, so quotes inside a title survive. A line
    // with a single quote has close equal to open and adds nothing.
    if (open != std::string::npos && close > open) titles.insert(line.substr(open + 1, close - open - 1));
  }
  return titles;
}

class SampleResponseFile : public testing::TestWithParam<const char*> {};

TEST_P(SampleResponseFile, NamesEveryKeywordAndSetsOnlyKnownOnes) {
  std::vector<std::string> keywords = ListLines(kSource / "response-keywords.txt");
  ASSERT_EQ(keywords.size(), 77u);
  // Keys are upper-cased before the lookup but these entries are not, so the keyword file has to
  // be in upper case.
  const std::set<std::string> known(keywords.begin(), keywords.end());
  const std::set<std::string> titles = ComponentTitles();
  std::set<std::string> mentioned;
  int active = 0;
  for (const std::string& line : Lines(ReadAll(kSource / GetParam()))) {
    EXPECT_LE(line.size(), 255u);
    EXPECT_TRUE(line.empty() || line.back() != '\r');
    if (line.empty()) continue;
    const bool comment = line[0] == '*';
    // The star is cut off first, so a commented-out setting is recognised by the same rules: "*
    // COMP = X" gives the key COMP.
    std::string key = ResponseKey(comment ? line.substr(1) : line);
    if (!comment) {
      EXPECT_TRUE(known.count(key)) << GetParam() << ": active line '" << line << "'";
      ++active;
    }
    // Commented settings count as mentioned too. The "=" is required so that a remark which merely
    // begins with a keyword does not.
    if (known.count(key) && line.find('=') != std::string::npos) {
      mentioned.insert(key);
      if (key == "COMP" && !titles.empty()) {
        std::string value = line.substr(line.find('=') + 1);
        value = value.substr(value.find_first_not_of(' '));
        // Titles are compared exactly, in case and trailing blanks, and this holds for commented
        // COMP lines as well.
        EXPECT_TRUE(titles.count(value)) << GetParam() << ": no component is titled '" << value << "'";
      }
    }
  }
  EXPECT_GT(active, 0) << "a response file without a keyword is refused";
  // Each sample has to show the full set of keywords, so a new keyword needs a line, active or
  // commented, in all seven files as well as the count above.
  for (const std::string& k : keywords) EXPECT_TRUE(mentioned.count(k)) << GetParam() << ": " << k;
}

// A sample is checked only if it is named here; the list of root files in MediumTest is separate
// and needs the same addition.
INSTANTIATE_TEST_SUITE_P(Editions, SampleResponseFile,
                         testing::Values("sample-server.rsp", "sample-single.rsp",
                                         "sample-hxgtmu.rsp", "sample-hxgtsu.rsp",
                                         "sample-sdk.rsp", "sample-www.rsp",
                                         "sample-runtime.rsp"));

}  // namespace
