// End-to-end tests of interactive installs: the built qx7setup driven through its wizard by a
// dialog script, then the image and the transcript looked into.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e_support.h"
#include "image/host_file.h"
#include "image/image_create.h"
#include "test_machine.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7 {
namespace {

using e2e::BuildDir;
using e2e::Quote;
using e2e::Read;

// The blocks every wizard run starts and ends with.
const char* kWelcome = "dialog FInfoDlgProc 6500\n  event CONTINUE\n";
// Closes the scripts that install; the two tests that quit leave it out. FInstTypeDlgProc also
// appears with 4800 earlier in most scripts, so a block has to give both the procedure and the
// number to name its dialog.
const char* kNoRestart =
    "dialog FInstTypeDlgProc 6700\n  set IRadioDefault = 2\n  event CONTINUE\n"
    "dialog FInfo0DlgProc 700\n  event CONTINUE\n";

// Each test gets its own temp directory with the image, the script, the transcript and the output
// in it, so runs share nothing. A test writes a script, calls Setup, and then reads what the run
// left behind.
class WizardInstall : public ::testing::Test {
 protected:
  void SetUp() override { MakeImage(machine::OsVersion::kNt40); }
  void MakeImage(machine::OsVersion os) {
    machine::CreateOptions options = e2e::InstallImageOptions(os);
    // SetUp has already built a Windows NT 4.0 image when a test asks for Windows 95. Without the
    // removal, leftovers such as the WINNT folder would mix with the new image. On the first call
    // there is nothing to remove, which is no error.
    std::filesystem::remove_all(image());
    machine::CreateImage(image(), options);
  }
  // Runs qx7setup with the dialog script; returns the host exit status.
  int Setup(const std::string& script, const std::string& words = "") {
    // The script has to be on disk before the command starts. A second call in the same test would
    // overwrite both the script and out.txt.
    machine::WriteHostFileAtomic(scriptPath(), script);
    // Words go into the command unquoted so that they can carry several options; the caller quotes
    // any path in them. With standard input at /dev/null, a run that asks for input outside its
    // script meets end of file instead of hanging the test.
    std::string command = Quote(BuildDir() + "/bin/qx7setup") + " --machine " + Quote(image()) +
                          " --dialogs " + Quote("script:" + scriptPath()) + " " + words + " >" +
                          Quote(dir_.path() + "/out.txt") + " 2>&1 </dev/null";
    // std::system gives a wait status, not an exit code. A run that did not exit normally becomes
    // -1, which no real exit code (0 to 255) can equal.
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // No option names the transcript: qx7setup writes it beside the script, under the script's path
  // with .transcript added.
  std::string Transcript() const { return Read(scriptPath() + ".transcript"); }
  std::string Output() const { return Read(dir_.path() + "/out.txt"); }
  std::string image() const { return dir_.path() + "/m"; }
  std::string scriptPath() const { return dir_.path() + "/answers.dlg"; }
  // Takes a host path with forward slashes, spelled in the image's own case: WINNT on NT, WINDOWS
  // on Windows 95.
  std::string C(const std::string& relative) const { return image() + "/drives/C/" + relative; }

  testing::TempDir dir_;
};

// On page 4800, choice 1 leads to page 6600 and on to the install; choice 2 leads to the custom
// page 6900 instead, as the custom test below shows.
TEST_F(WizardInstall, PredefinedServerInstall) {
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n"
                       "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 1\n  event CONTINUE\n"
                       "dialog FFullInstDlgProc 6600\n  event CONTINUE\n" +
                       kNoRestart;
  ASSERT_EQ(Setup(script), 0) << Output() << Transcript();
  // Exit status 0 does not prove an install, since quitting the wizard also ends with 0. The
  // status file tells the two apart.
  EXPECT_NE(Read(C("WINNT/qx7.mif")).find("VALUE = \"SUCCESS\""), std::string::npos);
  EXPECT_FALSE(Read(C("ZEDEDI/BIN/qx7.exe")).empty());
  std::string t = Transcript();
  // The script sets no path on page 6600, so this is the default the wizard itself offered.
  // Transcript lines starting with "in" give the values a page was shown with.
  EXPECT_NE(t.find("in FDefaultPath = C:\\ZEDEDI"), std::string::npos) << t;
  EXPECT_NE(t.find("modeless FModelessDlgProc 5000"), std::string::npos);  // the copy's wait note
  // Boots the image inside the test process so that the registry calls below read it; this must
  // wait until Setup has returned. The checks up to Shutdown are EXPECTs because a failed ASSERT
  // would leave the test with the machine still booted.
  machine::Machine::Boot(image());
  // A missing value counts as 0 and so fails the comparison with 1 just as a wrong count would.
  EXPECT_EQ(machine::reg::GetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\Components\\Plan Explorer", "RefCount")
                .value_or(0),
            1u);
  EXPECT_TRUE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion"));
  machine::Machine::Shutdown();
}

TEST_F(WizardInstall, ExitThenQuitEndsWithoutAStatusFile) {
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  event EXIT\n"
                       "dialog FQuitDlgProc 200\n  event EXIT\n";
  // Quitting at the user's wish is not a failure, so the status is 0; the two empty reads below
  // show that nothing was installed.
  EXPECT_EQ(Setup(script), 0) << Output();
  EXPECT_TRUE(Read(C("WINNT/qx7.mif")).empty());
  EXPECT_TRUE(Read(C("ZEDEDI/BIN/qx7.exe")).empty());
}

// CONTINUE in the quit dialog means stay, so the product page must come up a second time. The
// second EXIT pair then ends the run.
TEST_F(WizardInstall, ExitThenStayShowsThePageAgain) {
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  event EXIT\n"
                       "dialog FQuitDlgProc 200\n  event CONTINUE\n"
                       "dialog FProdDlgProc 5800\n  event EXIT\n"
                       "dialog FQuitDlgProc 200\n  event EXIT\n";
  EXPECT_EQ(Setup(script), 0) << Output();
  EXPECT_NE(Transcript().find("dialog FProdDlgProc 5800 again"), std::string::npos) << Transcript();
}

// The blocks for the revisited pages set no values, so the run can only reach page 6600 if the
// wizard remembered them. That includes the radio choice made together with BACK: 1 is set there
// once, and both later visits to 4800 still lead to 6600.
TEST_F(WizardInstall, BackThroughThePagesKeepsTheChoices) {
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, ON\n  event CONTINUE\n"
                       "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 1\n  event BACK\n"
                       "dialog FProdDlgProc 5800\n  event CONTINUE\n"
                       "dialog FInstTypeDlgProc 4800\n  event CONTINUE\n"
                       "dialog FFullInstDlgProc 6600\n  event BACK\n"
                       "dialog FInstTypeDlgProc 4800\n  event CONTINUE\n"
                       "dialog FFullInstDlgProc 6600\n  event CONTINUE\n" +
                       kNoRestart;
  ASSERT_EQ(Setup(script), 0) << Output() << Transcript();
  std::string t = Transcript();
  // The second showing of the edition page still has the boxes the user checked.
  size_t second = t.find("dialog FProdDlgProc 5800", t.find("dialog FProdDlgProc 5800") + 1);
  // The search for the second showing starts one character past the first. If there were no first,
  // npos + 1 wraps to 0 and the search still ends in npos, so this one check covers both cases.
  ASSERT_NE(second, std::string::npos) << t;
  EXPECT_NE(t.find("in PCheckListIn = ON, OFF, OFF, ON", second), std::string::npos) << t;
  machine::Machine::Boot(image());
  EXPECT_TRUE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion"));
  // The fourth box stands for the gateway and the first for the Server, so ON, OFF, OFF, ON must
  // leave both version keys.
  EXPECT_TRUE(
      machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\HXGT Multi-User Gateway\\CurrentVersion"));
  machine::Machine::Shutdown();
}

// The NLS and ADMIN events open a subpage that returns to page 6900. The component list is set on
// the first visit alone and has to survive both detours.
TEST_F(WizardInstall, CustomServerWithTwoLanguagesAndTheTools) {
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n"
                       "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 2\n  event CONTINUE\n"
                       "dialog FCustInstDlgProc 6900\n  list CCheckListIn = ON, ON, ON, ON, OFF, OFF, OFF, ON\n"
                       "  event NLS\n"
                       "dialog FLangDlgProc 4900\n  list SCheckListIn = ON, ON, OFF, OFF\n  event CONTINUE\n"
                       "dialog FCustInstDlgProc 6900\n  event ADMIN\n"
                       "dialog FToolkitDlgProc 5100\n  list ACheckListIn = ON, ON, OFF\n  event CONTINUE\n"
                       "dialog FCustInstDlgProc 6900\n  event CONTINUE\n"
                       "dialog FSummaryDlgProc 4700\n  event CONTINUE\n" +
                       kNoRestart;
  ASSERT_EQ(Setup(script), 0) << Output() << Transcript();
  EXPECT_NE(Read(C("WINNT/qx7.mif")).find("VALUE = \"SUCCESS\""), std::string::npos);
  machine::Machine::Boot(image());
  // A component counts as installed when a key with its description exists under Components. Valid
  // only while the machine is booted.
  auto installed = [](const char* description) {
    return machine::reg::KeyExists(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\ZOR\\QX7\\Components\\") + description);
  };
  EXPECT_TRUE(installed("Japanese Conversion Support"));
  EXPECT_TRUE(installed("Korean Conversion Support"));
  // The language list was ON, ON, OFF, OFF: the two checked languages must be there and the two
  // unchecked ones must not.
  EXPECT_FALSE(installed("Simplified Chinese Conversion Support"));
  EXPECT_FALSE(installed("Traditional Chinese Conversion Support"));
  EXPECT_TRUE(installed("Plan Explorer"));
  EXPECT_FALSE(installed("Performance Monitor"));
  EXPECT_FALSE(installed("SDK Sample Programs"));
  machine::Machine::Shutdown();
}

// With the web box alone checked, the wizard skips page 4800 and goes from 5800 straight to 6600,
// then asks for the three directories on page 6000.
TEST_F(WizardInstall, WebConnectionWithItsDirectories) {
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  list PCheckListIn = OFF, OFF, ON, OFF\n  event CONTINUE\n"
                       "dialog FFullInstDlgProc 6600\n  event CONTINUE\n"
                       "dialog FWWWInstDlgProc 6000\n"
                       "  list WTextListIn = C:\\WEB, C:\\WEB\\CGI-BIN, C:\\WEB\\HTML\n  event CONTINUE\n" +
                       kNoRestart;
  ASSERT_EQ(Setup(script), 0) << Output() << Transcript();
  std::string iss = Read(C("ZEDEDI/www/setup.iss"));
  // Nobody typed this path: the setup adds macro to the first directory, C:\WEB. The CGI-BIN path
  // below is the second entry as typed.
  EXPECT_NE(iss.find("C:\\WEB\\macro"), std::string::npos) << iss;
  EXPECT_NE(iss.find("C:\\WEB\\CGI-BIN"), std::string::npos) << iss;
  machine::Machine::Boot(image());
  EXPECT_TRUE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\Components\\World Wide Web Connection"));
  // Never found installed: no version key, only the listing of the components it counted.
  EXPECT_FALSE(
      machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\QX7 World Wide Web Connection\\CurrentVersion"));
  EXPECT_TRUE(
      machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\QX7 World Wide Web Connection\\Components"));
  machine::Machine::Shutdown();
}

// Windows 95: the first box installs the single-user engine; the web box is refused with
// its message and the page shown again without it.
TEST_F(WizardInstall, Windows95InstallsTheSingleUserEdition) {
  MakeImage(machine::OsVersion::kWin95);
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, ON, OFF\n  event CONTINUE\n"
                       "messagebox IDOK \"QX70054I\"\n"
                       "dialog FProdDlgProc 5800\n  event CONTINUE\n"
                       "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 1\n  event CONTINUE\n"
                       "dialog FFullInstDlgProc 6600\n  event CONTINUE\n" +
                       kNoRestart;
  ASSERT_EQ(Setup(script), 0) << Output() << Transcript();
  EXPECT_NE(Read(C("WINDOWS/qx7.mif")).find("\"SUCCESS\""), std::string::npos) << Transcript();
  std::string t = Transcript();
  // The box list was sent as ON, OFF, ON, OFF. The refusal clears the third box and keeps the
  // first, and the script's second visit changes nothing.
  EXPECT_NE(t.find("in PCheckListIn = ON, OFF, OFF, OFF"), std::string::npos) << t;
  machine::Machine::Boot(image());
  // The same first box that installs QX7 Server on Windows NT gives the Single-User edition here.
  EXPECT_TRUE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\QX7 Single-User\\CurrentVersion"));
  EXPECT_FALSE(machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion"));
  EXPECT_FALSE(
      machine::reg::KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\Components\\World Wide Web Connection"));
  machine::Machine::Shutdown();
}

// A directory of length characters on C:, in folders of ten.
std::string LongPath(size_t length) {
  // A separator is added whenever the size ends in 2: at size 2 comes the first backslash, sizes 3
  // to 11 add nine letters, and at 12 comes the next backslash. A length of 2 or less gives just
  // C:.
  std::string path = "C:";
  while (path.size() < length) path += path.size() % 10 == 2 ? '\\' : 'A';
  // Lengths ending in 3 would stop on a separator, as 13 does after the one added at size 12.
  // Swapping it for a letter keeps the length exact and the path free of a trailing backslash.
  if (path.back() == '\\') path.back() = 'B';
  return path;
}

// Directories too long for a path buffer, or for the medium's longest file under them, are
// refused on the page they were typed on; the run goes on and installs.
struct LongPathCase {
  // Becomes the last part of the test's name, so it must be unique and made of letters, digits or
  // underscores.
  const char* name;
  const char* page;  // the blocks up to the page with the path
  // The page's dialog procedure and number, as they stand in a block's header; the name of the
  // path variable is worked out in the test.
  const char* symbol;
  const char* after;  // the blocks after the page
};
// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the struct's raw bytes.
void PrintTo(const LongPathCase& c, std::ostream* os) { *os << c.name; }

const LongPathCase kLongPathCases[] = {
    {"TargetPage", "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 1\n  event CONTINUE\n", "FFullInstDlgProc 6600",
     ""},
    {"CustomPage", "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 2\n  event CONTINUE\n", "FCustInstDlgProc 6900",
     "dialog FSummaryDlgProc 4700\n  event CONTINUE\n"},
};

class LongPaths : public WizardInstall, public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPaths, AreRefusedWithTheirDialogAndTheRunGoesOn) {
  const LongPathCase& c = GetParam();
  // rfind from position 0 is a starts-with test: FFullInstDlgProc takes its path in FDefaultPath,
  // FCustInstDlgProc in CDefaultPath.
  std::string symbol = std::string(c.symbol).rfind("FFull", 0) == 0 ? "FDefaultPath" : "CDefaultPath";
  auto page = [&](const std::string& path) {
    return "dialog " + std::string(c.symbol) + "\n  set " + symbol + " = \"" + path + "\"\n  event CONTINUE\n";
  };
  // 300 characters exceed Windows' MAX_PATH of 260 on their own. 240 fit, but leave at most 19 for
  // the names below the directory. Each refusal shows dialog 6400 and returns to the same page,
  // where the third path, C:\QX7, is accepted.
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n" +
                       c.page + page(LongPath(300)) + "dialog FInfo0DlgProc 6400\n  event CONTINUE\n" +
                       page(LongPath(240)) + "dialog FInfo0DlgProc 6400\n  event CONTINUE\n" + page("C:\\QX7") +
                       c.after + kNoRestart;
  ASSERT_EQ(Setup(script), 0) << Output() << Transcript();
  EXPECT_NE(Read(C("WINNT/qx7.mif")).find("\"SUCCESS\""), std::string::npos) << Transcript();
  EXPECT_EQ(Transcript().find("Buffer Overflow"), std::string::npos) << Transcript();
  // The files must lie under the third path, so neither refused one was kept.
  EXPECT_FALSE(Read(C("QX7/BIN/qx7.exe")).empty());
}

std::string LongPathName(const ::testing::TestParamInfo<LongPathCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Wizard, LongPaths, ::testing::ValuesIn(kLongPathCases), LongPathName);

// A wizard run recorded with --record and replayed unattended on a copy of the image taken
// before it installs the same thing: the images differ in nothing but the install log (which
// names the response file and the options of the run).
TEST_F(WizardInstall, RecordedAnswersReplayedUnattendedInstallTheSame) {
  std::string replay = dir_.path() + "/replay";
  // The copy has to be made before the wizard run, while the image is still without the product.
  // The -a option keeps times, modes and links, so copying adds no differences of its own.
  ASSERT_EQ(std::system(("cp -a " + Quote(image()) + " " + Quote(replay)).c_str()), 0);
  std::string script = std::string(kWelcome) +
                       "dialog FProdDlgProc 5800\n  list PCheckListIn = ON, OFF, OFF, OFF\n  event CONTINUE\n"
                       "dialog FInstTypeDlgProc 4800\n  set IRadioDefault = 2\n  event CONTINUE\n"
                       "dialog FCustInstDlgProc 6900\n  list CCheckListIn = ON, ON, OFF, ON, OFF, OFF, OFF, ON\n"
                       "  set CDefaultPath = C:\\DB\\QX7\n  event NLS\n"
                       "dialog FLangDlgProc 4900\n  list SCheckListIn = OFF, ON, OFF, OFF\n  event CONTINUE\n"
                       "dialog FCustInstDlgProc 6900\n  event ADMIN\n"
                       "dialog FToolkitDlgProc 5100\n  list ACheckListIn = ON, OFF, ON\n  event CONTINUE\n"
                       "dialog FCustInstDlgProc 6900\n  event CONTINUE\n"
                       "dialog FSummaryDlgProc 4700\n  event CONTINUE\n" +
                       kNoRestart;
  std::string answers = dir_.path() + "/recorded.rsp";
  ASSERT_EQ(Setup(script, "--record " + Quote(answers)), 0) << Output() << Transcript();
  std::string recorded = Read(answers);
  // The recording opens with a comment line holding the command that replays it, with the file's
  // own path in it.
  EXPECT_EQ(recorded.rfind("* qx7setup -r " + answers + " -p QX7SRV\r\n", 0), 0u) << recorded;
  EXPECT_NE(recorded.find("\r\nFILE = C:\\DB\\QX7"), std::string::npos) << recorded;
  // Only the second language and the first and third tools were checked, so Korean must be listed
  // while Japanese and Plan Explorer must not.
  EXPECT_NE(recorded.find("\r\nCOMP = Korean\r\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("COMP = Japanese"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("COMP = Plan Explorer"), std::string::npos) << recorded;

  // No dialog script this time: the answers come from the recording alone. The output goes to its
  // own file so that the wizard run's out.txt stays readable.
  std::string command = Quote(BuildDir() + "/bin/qx7setup") + " --machine " + Quote(replay) + " -r " +
                        Quote(answers) + " -p QX7SRV >" + Quote(dir_.path() + "/replay.txt") + " 2>&1 </dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read(dir_.path() + "/replay.txt");
  // The program must be in the directory typed in the wizard, which shows that the recorded path
  // was used and not the default.
  EXPECT_FALSE(Read(replay + "/drives/C/DB/QX7/BIN/qx7.exe").empty());

  std::string diff = dir_.path() + "/diff.txt";
  // The differences allowed: the install log, which tells how each run was started, and the
  // Start menu links, whose headers hold their targets' file times (the times of each copy).
  EXPECT_FALSE(Read(replay + "/drives/C/WINNT/Profiles/All Users/Start Menu/Programs/QX7 for Windows NT/Job Log.lnk")
                   .empty());
  // A link missing from the replay would go unseen here, since links are ignored; the check above
  // covers one by name. The single quotes keep the shell from touching the backslashes and the
  // asterisk.
  status = std::system((Quote(BuildDir() + "/bin/qx7machine") + " diff " + Quote(image()) + " " + Quote(replay) +
                        " --ignore 'C:\\QX7LOG\\QX7.LOG' --ignore 'C:\\WINNT\\Profiles\\*.lnk' >" + Quote(diff) +
                        " 2>&1")
                           .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read(diff);
}

}  // namespace
}  // namespace qx7
