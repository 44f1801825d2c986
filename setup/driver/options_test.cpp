/*
 * Runs the option parser against a booted test machine and checks the flags, table values and kept
 * message texts it leaves behind. Most tests write C:\WORK\answers.rsp, parse a tail that names it
 * and then look at the SetupRun. Two parameterized suites cover the option lines and the response
 * files that must be refused; the other tests take one rule each. The message checks look for the
 * identifier inside the text, so they need the message library on the medium.
 */
#include "setup/driver/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace qx7::setup {
namespace {

// A fresh NT 4.0 image with the built medium in D:, the current directory on the medium
// (so the message library is found) and the dialog library loaded for component titles.
class OptionsTest : public qx7::testing::ImageMachineTest {
 protected:
  // The order matters: the medium's directory must be set before the machine boots, and the
  // current directory and the dialog library need the booted machine with its D: drive. The ASSERT
  // lines stop the set-up at the first step that fails.
  void SetUp() override {
    const char* build = std::getenv("QX7_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    options_.mediumHostDir = std::string(build) + "/medium";
    BootMachine();
    ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
    run_.state.DialogLibrary = LoadLibraryA("D:\\mscuistf.dll");
    machine::MakeHostDirs(HostC("WORK"));
  }
  void TearDown() override {
    // The library is released while the machine is still up, before the base class takes it down.
    // The handle is null when SetUp stopped early.
    if (run_.state.DialogLibrary) FreeLibrary(static_cast<HMODULE>(run_.state.DialogLibrary));
    ImageMachineTest::TearDown();
  }
  // Binary mode writes the bytes as given, so a test decides itself which line ends the reader
  // sees.
  void WriteResponse(const std::string& text) { std::ofstream(HostC("WORK/answers.rsp"), std::ios::binary) << text; }
  SetupRun run_;
};

// One command line with the flags and editions it must leave; selected lists every row that may be
// set, so an extra selection fails as well.
struct LineCase {
  const char* name;
  const char* tail;
  bool silent, frame, validEdition, webOnly;
  std::vector<int> selected;  // edition rows selected afterwards
  bool unknownOption;
};

const LineCase kLines[] = {
    {"SilentWithFrame", "/R C:\\WORK\\answers.rsp -E", true, true, false, true, {kRuntimeKit}, false},
    {"JoinedOptionsAreUnknown", "-Er", false, false, false, true, {kRuntimeKit}, true},
    {"ServerCode", "-p qx7srv", false, false, true, false, {kServer}, false},
    {"SdkThenWeb", "-p sdk -p qx7www", false, false, true, false, {kDevelopersKit, kWebConnection}, false},
    {"WebAloneAddsTheRuntimeKit", "-p QX7WWW", false, false, true, true, {kWebConnection, kRuntimeKit}, false},
    {"UnknownEdition", "-P nonsense", false, false, false, true, {kRuntimeKit}, false},
    {"OptionConsumesAnyNextToken", "-p -r", false, false, false, true, {kRuntimeKit}, false},
    {"RunsOfBlanks", "   -p    hxgtmu   ", false, false, true, false, {kGatewayMultiUser}, false},
    {"SingleUserCode", "-p qx7su", false, false, true, false, {kSingleUser}, false},
    {"GatewaySingleUserAndKit", "-p HXGTSU -p SDK", false, false, true, false, {kGatewaySingleUser, kDevelopersKit},
     false},
};

class CommandLines : public OptionsTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(CommandLines, SetTheRunsFlags) {
  const auto& c = GetParam();
  // Only the row with /R reads this file. It needs one known keyword, but nothing in it touches
  // the flags compared below.
  WriteResponse("REBOOT = Y\n");
  ParseCommandLine(run_, c.tail);
  const InstallState& s = run_.state;
  EXPECT_EQ(s.Silent != 0, c.silent);
  EXPECT_EQ(s.ShowFrameWhenSilent != 0, c.frame);
  EXPECT_EQ(s.ValidEditionGiven != 0, c.validEdition);
  EXPECT_EQ(s.WebOnly != 0, c.webOnly);
  // Goes over all edition rows rather than the expected ones, which also catches a row selected by
  // mistake.
  for (int e = 0; e < kEditionCount; ++e) {
    bool want = std::find(c.selected.begin(), c.selected.end(), e) != c.selected.end();
    EXPECT_EQ(run_.EditionSelected(e), want) << "edition row " << e;
  }
  EXPECT_EQ(!run_.kept.unknownOption.empty(), c.unknownOption);
  if (c.unknownOption) {
    // The identifier carries the low digits of the message number: 0xC0000068 appears as QX70068E.
    EXPECT_NE(run_.kept.unknownOption.find("QX70068E"), std::string::npos);
  }
}

std::string LineName(const ::testing::TestParamInfo<LineCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Options, CommandLines, ::testing::ValuesIn(kLines), LineName);

TEST_F(OptionsTest, UnknownEditionValueIsKeptUpperCased) {
  ParseCommandLine(run_, "-p nonsense");
  EXPECT_NE(run_.kept.editionValue.find("QX7009CI"), std::string::npos);
  EXPECT_NE(run_.kept.editionValue.find("NONSENSE"), std::string::npos);
}

TEST_F(OptionsTest, ResponseLinesInEveryAcceptedShape) {
  WriteResponse(
      "* a comment line\n"
      "\n"
      "   reboot=   Y   \n"
      "FILE C:\\PROGRAM FILES\\QX7\n"
      "QX7COMM = TCPIP\n"
      "DIAGLEVEL=4\n"
      "DOCS = cdrom\n"
      "ODBC_DM = No\n"
      "WWW_DIR = C:\\WWW  ROOT  \n"
      "NOT_A_KEYWORD = ignored\n");
  ParseCommandLine(run_, "-r C:\\WORK\\answers.rsp");
  // The unknown key on the last line does not make the file invalid; one known keyword is enough.
  EXPECT_EQ(run_.state.ResponseFileValid, 1u);
  EXPECT_EQ(run_.ResponseKeyword("REBOOT")->value, "Y");
  EXPECT_EQ(run_.ResponseKeyword("FILE")->value, "C:\\PROGRAM FILES\\QX7");
  // The two blanks inside the value stay and the two at its end go.
  EXPECT_EQ(run_.ResponseKeyword("WWW_DIR")->value, "C:\\WWW  ROOT");
  // These two tables are checked by row number, so inserting or moving a row in them means
  // changing the index here.
  EXPECT_EQ(run_.environmentKeywords[9].value, "TCPIP");
  EXPECT_EQ(run_.configurationParameters[13].value, "4");
  EXPECT_EQ(run_.state.DocsFromMedium, 1u);
  EXPECT_EQ(run_.state.ODBCDriverManagerWanted, 0u);
}

// DOCS accepts only the whole word CDROM, and ODBC_DM turns the flag off only for a value that
// starts with n or N. Both near misses leave the flags as they were.
TEST_F(OptionsTest, OptionValuesThatAreNearlyRight) {
  WriteResponse("Reboot Y\nDOCS = CD\nODBC_DM = 0\n");
  ParseCommandLine(run_, "-r C:\\WORK\\answers.rsp");
  EXPECT_EQ(run_.ResponseKeyword("REBOOT")->value, "Y");
  EXPECT_EQ(run_.state.DocsFromMedium, 0u);
  EXPECT_EQ(run_.state.ODBCDriverManagerWanted, 1u);
}

TEST_F(OptionsTest, ComponentTitlesMustMatchExactly) {
  WriteResponse("COMP = Database Navigator\nCOMP = plan explorer\n");
  ParseCommandLine(run_, "-r C:\\WORK\\answers.rsp");
  EXPECT_EQ(run_.state.ResponseFileValid, 1u);
  EXPECT_EQ(run_.state.ComponentsNamed, 1u);
  // The second COMP line differs from a title in case alone. Equality with a single bit shows that
  // it added nothing to the mask.
  EXPECT_EQ(run_.state.InstallMask, run_.components[16].bit);
}

struct BadResponse {
  const char* name;
  const char* tail;
  const char* content;   // nullptr: no file is written
  const char* messageId;
};

// The first file holds a comment, an empty line and a line of blanks, none of which counts as a
// keyword. The last row has no token after -r, so no file is opened at all.
const BadResponse kBadResponses[] = {
    {"OnlyComments", "-r C:\\WORK\\answers.rsp", "* nothing\n\n   \n", "QX70099E"},
    {"CannotBeOpened", "-r C:\\WORK\\missing.rsp", nullptr, "QX70064E"},
    {"NoFileName", "-r", nullptr, "QX70065E"},
};

class BadResponses : public OptionsTest, public ::testing::WithParamInterface<BadResponse> {};

TEST_P(BadResponses, ClearValidityAndKeepTheirMessage) {
  const auto& c = GetParam();
  if (c.content) WriteResponse(c.content);
  ParseCommandLine(run_, c.tail);
  // Silent mode is expected even here, since -r sets it before the file is tried.
  EXPECT_EQ(run_.state.Silent, 1u);
  EXPECT_EQ(run_.state.ResponseFileValid, 0u);
  EXPECT_NE(run_.kept.responseFile.find(c.messageId), std::string::npos) << run_.kept.responseFile;
}

std::string BadName(const ::testing::TestParamInfo<BadResponse>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Options, BadResponses, ::testing::ValuesIn(kBadResponses), BadName);

TEST_F(OptionsTest, LogOptionTakesDirectoriesAndWritableFiles) {
  ParseCommandLine(run_, "-l C:\\WORK\\");
  EXPECT_EQ(run_.state.LogPathOption, "C:\\WORK");
  EXPECT_EQ(run_.state.LogPathIsDirectory, 1u);

  // Each path gets a SetupRun of its own, because ParseCommandLine does not reset the log fields
  // and a directory flag from the call before would remain.
  SetupRun second;
  ParseCommandLine(second, "-l C:\\WORK");
  EXPECT_EQ(second.state.LogPathOption, "C:\\WORK");
  EXPECT_EQ(second.state.LogPathIsDirectory, 1u);

  SetupRun file;
  // No test step creates setup.log; a file that does not exist yet is accepted as long as it can
  // be written.
  ParseCommandLine(file, "-l C:\\WORK\\setup.log");
  EXPECT_EQ(file.state.LogPathOption, "C:\\WORK\\setup.log");
  EXPECT_EQ(file.state.LogPathIsDirectory, 0u);
  EXPECT_EQ(file.state.LogOptionValid, 1u);

  SetupRun bad;
  ParseCommandLine(bad, "-l D:\\READONLY.LOG");
  EXPECT_EQ(bad.state.LogOptionValid, 0u);
  EXPECT_NE(bad.kept.logOption.find("QX70066E"), std::string::npos);

  SetupRun none;
  ParseCommandLine(none, "-l");
  EXPECT_EQ(none.state.LogOptionValid, 0u);
  EXPECT_NE(none.kept.logOption.find("QX70067E"), std::string::npos);
}

TEST_F(OptionsTest, AReadErrorHalfWayClearsValidityButKeepsWhatWasRead) {
  WriteResponse("REBOOT = Y\nFILE = C:\\QX7\n");
  // The second fgets on the response file fails. REBOOT, from the first line, is already in its
  // table by then, and FILE is never reached.
  machine::SetFaultPlan({{"fgets", 2, false, ERROR_READ_FAULT, "*answers.rsp"}});
  ParseCommandLine(run_, "-r C:\\WORK\\answers.rsp");
  // The plan is emptied straight after the call, so that the fault cannot reach later reads.
  machine::SetFaultPlan({});
  EXPECT_EQ(run_.state.ResponseFileValid, 0u);
  EXPECT_NE(run_.kept.responseFile.find("QX70063E"), std::string::npos) << run_.kept.responseFile;
  EXPECT_EQ(run_.ResponseKeyword("REBOOT")->value, "Y");
  EXPECT_EQ(run_.ResponseKeyword("FILE")->value, "");
}

TEST_F(OptionsTest, OverlongValuesAreCutAndNoted) {
  // The value has 3 + 100 = 103 characters. That is below the reader's limit of 255, so only the
  // table's own limit cuts it and exactly one note results.
  WriteResponse("FILE = C:\\" + std::string(100, 'A') + "\n");
  ParseCommandLine(run_, "-r C:\\WORK\\answers.rsp");
  EXPECT_EQ(run_.ResponseKeyword("FILE")->value.size(), kKeywordValueMax);
  ASSERT_EQ(run_.truncationNotes.size(), 1u);
}

TEST_F(OptionsTest, UnknownKeysAreNamedButNeverNotedAsCut) {
  // The key has 9 + 251 = 260 characters, five too many. With " = ", 240 value characters and the
  // newline the line comes to 504 bytes, which one read takes in whole.
  const std::string longKey = "NOSUCHKEY" + std::string(251, 'X');  // cut at 255, within one 511-byte piece
  WriteResponse("REBOOT = Y\nTYPO = 1\n" + longKey + " = " + std::string(240, 'v') + "\n");
  ParseCommandLine(run_, "-r C:\\WORK\\answers.rsp");
  // The streamed front() is evaluated only when the expectation fails, that is, when the list has
  // an element.
  EXPECT_TRUE(run_.truncationNotes.empty()) << run_.truncationNotes.front();
  ASSERT_EQ(run_.unknownKeywords.size(), 2u);
  EXPECT_EQ(run_.unknownKeywords[0], "TYPO");
  EXPECT_EQ(run_.unknownKeywords[1].substr(0, 9), "NOSUCHKEY");
  EXPECT_EQ(run_.ResponseKeyword("REBOOT")->value, "Y");
}

TEST(CommandLineTail, SkipsTheProgramName) {
  EXPECT_EQ(CommandLineTail("setup.exe -r x"), "-r x");
  // The blank inside the quotes does not end the name, and the three blanks after it are skipped.
  EXPECT_EQ(CommandLineTail("\"D:\\my setup\\setup.exe\"   -p sdk"), "-p sdk");
  EXPECT_EQ(CommandLineTail("setup.exe"), "");
}

}  // namespace
}  // namespace qx7::setup
