// Runs the built mkmedium over small source folders: what it writes, what it refuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/setup_script.h"
#include "win32/version/version_resource.h"

namespace {

namespace fs = std::filesystem;
using qx7::toolkit::ScriptFile;
using qx7::toolkit::SetupScript;
namespace verres = qx7::machine::verres;

// The version resource at the end of a file's bytes, or "" when it has none.
std::string TrailingResource(const std::string& bytes) {
  uint64_t offset = 0;
  uint32_t length = 0;
  if (bytes.size() < verres::kLocatorSize ||
      !verres::ReadLocator(std::string_view(bytes).substr(bytes.size() - verres::kLocatorSize), bytes.size(), offset,
                           length))
    return "";
  return bytes.substr(offset, length);
}

std::string FileVersionOf(const std::string& bytes) {
  verres::FixedInfo fixed;
  if (!verres::ReadFixedInfo(TrailingResource(bytes), fixed)) return "";
  return verres::DottedVersion(fixed.file);
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The temporary stream closes at the end of its statement, so a tool
// started afterwards sees the whole text.
void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Outcome of one run; output holds standard output and standard error together, so error messages
// can be searched in it.
struct RunResult {
  int exitCode;
  std::string output;
};

// Gives each test its own folder with a small valid source, which a test may alter before it calls
// Run. The media are written beside the source folder, under the same root, so TearDown removes
// everything at once.
class MkMediumTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests running at the same time apart. A parameterised test's
    // name contains a slash, which puts its root one folder deeper; WriteFile creates the parents.
    root_ = fs::temp_directory_path() /
            ("mkmedium_test_" + std::to_string(::getpid()) + "_" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    source_ = root_ / "src";
    WriteFile(source_ / "catalogue.txt",
              "# row short bit list description\n"
              "0\tbase\t0x00000002\tinstall\\base.fls\tBase Parts\n"
              "1\tdocs\t0x00000001\tinstall\\docs.fls\tDocumentation\n");
    // One file of each origin: generated data with a version, generated text, and a literal copy
    // whose size is given as "-".
    WriteFile(source_ / "components" / "base.lst",
              "# files\n"
              "BIN\\tool.exe     5000   version=2.1.2.117\n"
              "BIN\\notes.txt    777\n"
              "qx7cli.ini       -      from=qx7cli.ini\n");
    // A component may have no files, but its table must still exist.
    WriteFile(source_ / "components" / "docs.lst", "# none\n");
    // 6 + 13 = 19 bytes, the size the first test expects in the script.
    WriteFile(source_ / "files" / "qx7cli.ini", "[QX7]\nInstance=QX7\n");
    WriteFile(source_ / "root.lst", "template.mif template.mif\n");
    WriteFile(source_ / "template.mif", "START COMPONENT\nEND COMPONENT\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  RunResult Run(const std::vector<std::string>& args) {
    std::string command = std::string(QX7_MKMEDIUM) + " --source " + source_.string();
    // The single quotes keep backslashes and spaces from the shell, so an argument must not
    // contain a single quote itself.
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>&1";
    RunResult result{0, ""};
    FILE* pipe = ::popen(command.c_str(), "r");
    // The output is drained to its end before pclose waits; otherwise a tool with much to say
    // could block on a full pipe.
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
    int status = ::pclose(pipe);
    // pclose returns a wait status, not the exit code, which can be taken from it only after a
    // normal exit. Anything else becomes -1, which no test expects.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // Goes through the toolkit's parser, so tests compare what a reader of the script gets, not its
  // spelling.
  SetupScript Script(const fs::path& medium) {
    return SetupScript::Parse(ReadAll(medium / "qx7mrv.inf"));
  }

  fs::path root_;
  fs::path source_;
};

TEST_F(MkMediumTest, WritesThePayloadWithItsRealSizesAndTheThreeServiceLevelSpellings) {
  RunResult r = Run({"--medium", (root_ / "a").string() + "=", "--medium",
                     (root_ / "b").string() + "=WR09001", "--medium", (root_ / "c").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // An entry with an empty value must stay distinct from no entry at all, as medium c shows below.
  EXPECT_EQ(Script(root_ / "a").Entry("Setup", "ServiceLevel"), std::optional<std::string>(""));
  EXPECT_EQ(Script(root_ / "b").ServiceLevel(), "WR09001");
  EXPECT_EQ(Script(root_ / "c").Entry("Setup", "ServiceLevel"), std::nullopt);
  // The script of c names no level, so this value is the parser's own default and has to change
  // along with it.
  EXPECT_EQ(Script(root_ / "c").ServiceLevel(), "WR08117");

  SetupScript script = Script(root_ / "a");
  std::vector<ScriptFile> files = script.SectionFiles("base");
  // Fatal on purpose, since the lines below index into the list, which follows the order of
  // base.lst.
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].version, "2.1.2.117");
  EXPECT_EQ(files[2].size, 19u);  // the literal file's own size
  for (const ScriptFile& f : files) {
    std::string host = f.source;
    for (char& c : host) {
      if (c == '\\') c = '/';
    }
    EXPECT_EQ(fs::file_size(root_ / "a" / host), f.size) << f.source;
  }
  // The section header is written even for a component without files, so looking it up works.
  EXPECT_TRUE(script.Section("docs").lines.empty());
  EXPECT_EQ(ReadAll(root_ / "a" / "template.mif"), "START COMPONENT\nEND COMPONENT\n");
  // Programs are data until they are built: never an ELF file.
  std::string tool = ReadAll(root_ / "a" / "BIN" / "tool.exe");
  EXPECT_EQ(tool.substr(0, 2), "MZ");
  // The length is given so that the closing zero byte is part of the search: 11 + 9 + 1 = 21.
  EXPECT_NE(tool.find(std::string("QX7VERSION=2.1.2.117\0", 21)), std::string::npos);
  std::string notes = ReadAll(root_ / "a" / "BIN" / "notes.txt");
  EXPECT_EQ(notes.size(), 777u);
  EXPECT_EQ(notes.back(), '\n');
  EXPECT_EQ(notes.find('\0'), std::string::npos);
}

// The two runs are separate processes writing to different folders, so neither process state nor
// the medium's own path may leak into the bytes.
TEST_F(MkMediumTest, ContentsAreTheSameOnEveryRun) {
  ASSERT_EQ(Run({"--medium", (root_ / "a").string() + "="}).exitCode, 0);
  ASSERT_EQ(Run({"--medium", (root_ / "b").string() + "="}).exitCode, 0);
  for (const char* f : {"BIN/tool.exe", "BIN/notes.txt", "qx7mrv.inf"}) {
    EXPECT_EQ(ReadAll(root_ / "a" / f), ReadAll(root_ / "b" / f)) << f;
  }
}

TEST_F(MkMediumTest, OverlaysReplacePayloadFilesAndAddOthers) {
  WriteFile(root_ / "built" / "tool", "\x7f" "ELF built program");
  WriteFile(root_ / "built" / "lib", "dialog library");
  RunResult r = Run({"--medium", (root_ / "a").string() + "=", "--overlay",
                     "bin/TOOL.EXE=" + (root_ / "built" / "tool").string(), "--overlay",
                     "mscuistf.dll=" + (root_ / "built" / "lib").string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  std::vector<ScriptFile> files = Script(root_ / "a").SectionFiles("base");
  EXPECT_EQ(files[0].version, "2.1.2.117");
  // The built program gets the version resource of its table line after its own bytes, and
  // the script states the size of what the medium holds.
  std::string tool = ReadAll(root_ / "a" / "BIN" / "tool.exe");
  EXPECT_EQ(tool.substr(0, 18), "\x7f" "ELF built program");
  EXPECT_EQ(files[0].size, tool.size());
  EXPECT_EQ(FileVersionOf(tool), "2.1.2.117");
  EXPECT_EQ(ReadAll(root_ / "a" / "mscuistf.dll"), "dialog library");
  SetupScript script = Script(root_ / "a");
  for (const auto& section : script.sections()) {
    for (const auto& line : section.lines) EXPECT_NE(line.Field(1), "mscuistf.dll");
  }
}

TEST_F(MkMediumTest, GeneratedVersionedFilesCarryTheirResourceWithinTheirSize) {
  ASSERT_EQ(Run({"--medium", (root_ / "a").string() + "="}).exitCode, 0);
  std::string tool = ReadAll(root_ / "a" / "BIN" / "tool.exe");
  EXPECT_EQ(tool.size(), 5000u);
  EXPECT_EQ(FileVersionOf(tool), "2.1.2.117");
  verres::Node description;
  std::string resource = TrailingResource(tool);
  ASSERT_TRUE(verres::FindNode(resource, "\\StringFileInfo\\040904E4\\FileDescription", description));
  EXPECT_EQ(verres::TextValue(resource, description), u"Base Parts");
  // Unversioned files carry none.
  EXPECT_EQ(TrailingResource(ReadAll(root_ / "a" / "BIN" / "notes.txt")), "");
}

TEST_F(MkMediumTest, ABuiltFileThatCarriesItsOwnVersionMustAgreeWithTheTable) {
  verres::FileVersion v;
  ASSERT_TRUE(verres::ParseDottedVersion("2.1.2.117", v));
  std::string resource = verres::BuildVersionInfo(verres::ProductVersionInfo("tool.exe", v, "built"));
  WriteFile(root_ / "built" / "same", verres::WithTrailingResource("\x7f" "ELF same", resource));
  ASSERT_EQ(Run({"--medium", (root_ / "a").string() + "=", "--overlay",
                 "BIN/tool.exe=" + (root_ / "built" / "same").string()})
                .exitCode,
            0);
  EXPECT_EQ(ReadAll(root_ / "a" / "BIN" / "tool.exe"), ReadAll(root_ / "built" / "same")) << "kept as built";

  ASSERT_TRUE(verres::ParseDottedVersion("3.0", v));
  resource = verres::BuildVersionInfo(verres::ProductVersionInfo("tool.exe", v, "built"));
  WriteFile(root_ / "built" / "other", verres::WithTrailingResource("\x7f" "ELF other", resource));
  RunResult r = Run({"--medium", (root_ / "b").string() + "=", "--overlay",
                     "BIN/tool.exe=" + (root_ / "built" / "other").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("base.lst:2: " + (root_ / "built" / "other").string() +
                          " carries version 3.0.0.0, the table says 2.1.2.117"),
            std::string::npos)
      << r.output;
}

TEST_F(MkMediumTest, RemovesWhatAnEarlierRunWroteButRefusesAFolderThatIsNoMedium) {
  ASSERT_EQ(Run({"--medium", (root_ / "a").string() + "="}).exitCode, 0);
  // The folder already has its qx7mrv.inf, so the second run accepts it, removes this file and
  // then the emptied OLD.
  WriteFile(root_ / "a" / "OLD" / "gone.dll", "stale");
  ASSERT_EQ(Run({"--medium", (root_ / "a").string() + "="}).exitCode, 0);
  EXPECT_FALSE(fs::exists(root_ / "a" / "OLD"));
  EXPECT_TRUE(fs::exists(root_ / "a" / "BIN" / "tool.exe"));

  WriteFile(root_ / "home" / "precious.txt", "keep me");
  RunResult r = Run({"--medium", (root_ / "home").string() + "="});
  // 1 is the code for a failed run; wrong arguments would give 2.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("not a medium"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll(root_ / "home" / "precious.txt"), "keep me");
}

// The CD holds the setup in NT\DISK1 and the books' index files beside it in NT\BOOKS\INF;
// a later run rebuilds it whole, and a folder that is no CD is left alone.
TEST_F(MkMediumTest, LaysOutTheCdWithTheBooksBesideTheSetupsDisk) {
  WriteFile(source_ / "components" / "docs.lst", "BOOK\\guide.inf 300\nBOOK\\guide.bk1 400\n");
  ASSERT_EQ(Run({"--medium", (root_ / "a").string() + "=", "--cd", (root_ / "cd").string()}).exitCode, 0);
  const fs::path disk = root_ / "cd" / "NT" / "DISK1";
  for (const char* f : {"qx7mrv.inf", "BIN/tool.exe", "BOOK/guide.inf", "BOOK/guide.bk1", "template.mif"})
    EXPECT_EQ(ReadAll(disk / f), ReadAll(root_ / "a" / f)) << f;
  EXPECT_EQ(ReadAll(root_ / "cd" / "NT" / "BOOKS" / "INF" / "guide.inf"), ReadAll(root_ / "a" / "BOOK" / "guide.inf"));
  EXPECT_FALSE(fs::exists(root_ / "cd" / "NT" / "BOOKS" / "INF" / "guide.bk1"));

  WriteFile(disk / "OLD" / "gone.dll", "stale");
  ASSERT_EQ(Run({"--medium", (root_ / "a").string() + "=", "--cd", (root_ / "cd").string()}).exitCode, 0);
  EXPECT_FALSE(fs::exists(disk / "OLD"));
  EXPECT_TRUE(fs::exists(disk / "qx7mrv.inf"));

  WriteFile(root_ / "home" / "precious.txt", "keep me");
  RunResult r = Run({"--medium", (root_ / "a").string() + "=", "--cd", (root_ / "home").string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("not a CD"), std::string::npos) << r.output;
  EXPECT_EQ(ReadAll(root_ / "home" / "precious.txt"), "keep me");
}

// One faulty table and a part of the message it must cause. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct SourceFault {
  const char* name;
  const char* table;  // components/base.lst
  const char* message;
};

const SourceFault kFaults[] = {
    {"TargetTwiceInOtherCase", "BIN\\a.dll 10\nbin\\A.DLL 10\n", "base.lst:2: bin\\A.DLL is listed already at"},
    {"FolderSpeltTwoWays", "BIN\\a.dll 10\nbin\\b.dll 10\n", "base.lst:2: folder 'bin' is spelt 'BIN'"},
    {"SizeNotANumber", "BIN\\a.dll ten\n", "base.lst:1: size 'ten' is not a number"},
    {"LiteralWithASize", "a.ini 10 from=qx7cli.ini\n", "base.lst:1: a file taken with from= has the size '-'"},
    {"MissingLiteral", "a.ini - from=nothing.ini\n", "base.lst:1:"},
    {"UnknownOption", "a.ini 10 colour=red\n", "base.lst:1: unknown option 'colour'"},
    {"UnknownKind", "a.ini 10 kind=music\n", "kind is text or data"},
    {"BadVersionCaughtByTheReader", "BIN\\a.dll 10 version=two\n", "version 'two'"},
    {"VersionedFileTooSmall", "BIN\\a.dll 600 version=1.0\n", "base.lst:1: 600 bytes cannot hold the version resource"},
    {"TextWithAVersion", "BIN\\a.txt 5000 version=1.0\n", "base.lst:1: a text file cannot carry a version resource"},
};

class MkMediumFaults : public MkMediumTest, public testing::WithParamInterface<SourceFault> {};

// SetUp has already written a valid base.lst, which this overwrites; the other sources stay good,
// leaving the row's fault as the one cause of failure.
TEST_P(MkMediumFaults, StopWithTheFileAndLine) {
  WriteFile(source_ / "components" / "base.lst", GetParam().table);
  RunResult r = Run({"--medium", (root_ / "a").string() + "="});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Tables, MkMediumFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<SourceFault>& row) {
                           return std::string(row.param.name);
                         });

TEST_F(MkMediumTest, MissingComponentTableIsAnError) {
  // The catalogue still names this table, so its absence is an error, unlike a table that lists
  // nothing.
  fs::remove(source_ / "components" / "docs.lst");
  RunResult r = Run({"--medium", (root_ / "a").string() + "="});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("docs.lst: cannot be opened"), std::string::npos) << r.output;
}

}  // namespace
