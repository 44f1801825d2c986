// End-to-end tests of qx7setup as a user meets it on a terminal: what it refuses before the
// setup starts (and that it then changes nothing), the one line it prints when a run ends,
// host files named as the user typed them, one setup at a time per image, and the medium
// of one run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "image/image_create.h"
#include "image/image_lock.h"
#include "test_machine.h"
#include "win32/kernel/runtime.h"
#include "win32/registry/registry_internal.h"

namespace qx7 {
namespace {

using e2e::BuildDir;
using e2e::Quote;
using e2e::Read;
namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string output;  // standard output and standard error
};

// Runs qx7setup with words (already quoted for the shell) in folder, stdin from /dev/null.
// environment: assignments for the program's environment ("" for none).
Result RunSetup(const std::string& words, const std::string& folder, const std::string& environment = "") {
  std::string out = folder + "/out-" + std::to_string(std::rand()) + ".txt";
  std::string command = "cd " + Quote(folder) + " && " + environment + " " + Quote(BuildDir() + "/bin/qx7setup") +
                        " " + words +
                        " </dev/null >" + Quote(out) + " 2>&1";
  int status = std::system(command.c_str());
  Result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = Read(out);
  fs::remove(out);
  return r;
}

class HostProgram : public ::testing::Test {
 protected:
  std::string Image() const { return dir_.path() + "/image"; }
  std::string C(const std::string& relative) const { return Image() + "/drives/C/" + relative; }
  void CreateImage(bool withMedium = true) {
    machine::CreateOptions options;
    options.userName = "QX7ADMIN";
    options.fastClock = true;
    if (withMedium) options.mediumHostDir = BuildDir() + "/medium";
    machine::CreateImage(Image(), options);
  }
  static std::string Server() { return Quote(BuildDir() + "/medium/sample-server.rsp"); }
  testing::TempDir dir_;
};

// ---- what is refused before the setup starts ----------------------------------------------

struct Refusal {
  const char* name;
  bool image;        // an image exists (with its medium unless noMedium)
  bool noMedium;
  const char* words;  // "{image}" stands for the image, "{server}" for the Server's response file
  const char* says;   // what the refusal must say
};

const Refusal kRefusals[] = {
    {"InteractiveWithoutATerminal", true, false, "--machine {image}", "--dialogs script:FILE"},
    {"FrameWithoutATerminal", true, false, "--machine {image} -r {server} -p QX7SRV -e",
     "-e shows the setup's frame, which needs a terminal"},
    {"ImageInAFolderThatDoesNotExist", false, false, "--machine {image}/no/such/place -r {server} -p QX7SRV",
     "does not exist; make it first"},
    {"ImageWithoutAMedium", true, true, "--machine {image} -r {server} -p QX7SRV",
     "has no installation medium in D:"},
    {"MediumThatIsNoFolder", true, false, "--machine {image} --medium /no/such/medium -r {server} -p QX7SRV",
     "is not a folder"},
    {"UnknownDialogFrontEnd", true, false, "--machine {image} --dialogs gui -r {server} -p QX7SRV",
     "--dialogs takes tui or script:FILE"},
};

class Refusals : public HostProgram, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, SayWhyAndChangeNothing) {
  const Refusal& r = GetParam();
  if (r.image) CreateImage(!r.noMedium);
  std::string words = r.words;
  for (auto [from, to] : {std::pair<std::string, std::string>{"{image}", Image()}, {"{server}", Server()}}) {
    for (size_t at; (at = words.find(from)) != std::string::npos;) words.replace(at, from.size(), to);
  }
  Result result = RunSetup(words, dir_.path());
  EXPECT_EQ(result.status, 2) << result.output;
  EXPECT_NE(result.output.find(r.says), std::string::npos) << result.output;
  EXPECT_FALSE(fs::exists(C("QX7LOG"))) << "no log: the setup did not start";
  EXPECT_FALSE(fs::exists(C("ZEDEDI"))) << "nothing installed";
  if (!r.image) {
    EXPECT_FALSE(fs::exists(Image()));
  }
}

INSTANTIATE_TEST_SUITE_P(HostProgram, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

// ---- the line at the end of a run --------------------------------------------------------

TEST_F(HostProgram, ASuccessfulRunSaysSoAndWhereItsLogIs) {
  CreateImage();
  Result r = RunSetup("--machine " + Quote(Image()) + " -r " + Server() + " -p QX7SRV", dir_.path());
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("qx7setup: SUCCESS: QX70074I QX7 was installed successfully. The install log is " +
                          C("QX7LOG/QX7.LOG") + "."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("warning:"), std::string::npos) << r.output;
}

// A product program that cannot be started leaves the run a success by design; its report
// must not stay in the log alone.
TEST_F(HostProgram, ASuccessWithAReportedErrorWarnsOfIt) {
  CreateImage();
  Result r = RunSetup("--machine " + Quote(Image()) + " -r " + Server() + " -p QX7SRV", dir_.path(),
                      "QX7_FAULTS='CreateProcessA#1=5@*QX7ICRT*'");
  ASSERT_EQ(r.status, 0) << r.output;
  size_t warning = r.output.find("qx7setup: warning: QX7000CI The default instance could not be created (code 5).");
  size_t success = r.output.find("qx7setup: SUCCESS:");
  EXPECT_NE(warning, std::string::npos) << r.output;
  EXPECT_LT(warning, success) << r.output;
}

TEST_F(HostProgram, AFailedRunGivesItsReasonAndItsLog) {
  struct Case {
    const char* editions;
    const char* reason;
  } cases[] = {
      {"-p BOGUS", "qx7setup: FAILED (exit status 1): QX7009CI"},
      // The log holds only an empty line for the missing option: the last line names it.
      {"", "qx7setup: FAILED (exit status 1): no edition was chosen: a silent run needs -p with an edition code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.editions);
    fs::remove_all(Image());
    CreateImage();
    Result r = RunSetup("--machine " + Quote(Image()) + " -r " + Server() + " " + c.editions, dir_.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(". The install log is " + C("QX7LOG/QX7.LOG")), std::string::npos) << r.output;
  }
}

TEST_F(HostProgram, MistakesOnTheCommandLineAreWarnedAbout) {
  CreateImage();
  std::ofstream(dir_.path() + "/answers.rsp") << "FILE = C:\\QX7\nTYPO = 1\n";
  Result r = RunSetup("--machine " + Quote(Image()) + " -r ./answers.rsp -p QX7SRV -x", dir_.path());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("qx7setup: warning: QX70068E -x is not an option"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("does not know, which it ignored: TYPO"), std::string::npos) << r.output;
  Result missing = RunSetup("--machine " + Quote(Image()) + " -r ./missing.rsp -p QX7SRV", dir_.path());
  // The response file is named as the user typed it, in the warning and in the log alike.
  EXPECT_NE(missing.output.find("warning: QX70064E The response file ./missing.rsp could not be opened"),
            std::string::npos)
      << missing.output;
  std::string log = Read(C("QX7LOG/QX7.LOG"));
  EXPECT_NE(log.find("The response file ./missing.rsp could not be opened"), std::string::npos) << log;
  EXPECT_EQ(log.find("R:\\missing.rsp"), std::string::npos) << log;
}

// A silent run without -e never shows the frame, so it never brings it to the front either.
TEST_F(HostProgram, ASilentRunLeavesTheFrameAlone) {
  CreateImage();
  std::string calls = dir_.path() + "/calls.log";
  std::string command = "QX7_CALL_LOG=" + Quote(calls) + " " + Quote(BuildDir() + "/bin/qx7setup") + " --machine " +
                        Quote(Image()) + " -r " + Server() + " -p QX7SRV </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string log = Read(calls);
  ASSERT_NE(log.find("GrcCopyFilesInCopyList"), std::string::npos) << "the call log was written";
  EXPECT_EQ(log.find("SetForegroundWindow"), std::string::npos);
  EXPECT_EQ(log.find("ShowWindow"), std::string::npos);
}

// The folder of a response file is mounted read-only for the run: it can never become the
// place the product is installed to.
TEST_F(HostProgram, TheResponseFilesFolderIsNoInstallTarget) {
  CreateImage();
  std::ofstream(dir_.path() + "/answers.rsp") << "FILE = R:\\X\n";
  Result r = RunSetup("--machine " + Quote(Image()) + " -r ./answers.rsp -p QX7SRV", dir_.path());
  EXPECT_EQ(r.status, 19) << r.output;
  EXPECT_FALSE(fs::exists(dir_.path() + "/X"));
}

// ---- one setup at a time -----------------------------------------------------------------

TEST_F(HostProgram, ASecondSetupOnABusyImageRefusesAndChangesNothing) {
  CreateImage();
  std::string holder;
  auto lock = machine::ImageLock::TryAcquire(Image(), holder);
  ASSERT_TRUE(lock) << holder;
  Result r = RunSetup("--machine " + Quote(Image()) + " -r " + Server() + " -p QX7SRV", dir_.path());
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("another setup is running on the image"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("process " + std::to_string(getpid())), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(C("QX7LOG")));
  lock.reset();
  EXPECT_EQ(RunSetup("--machine " + Quote(Image()) + " -r " + Server() + " -p QX7SRV", dir_.path()).status, 0);
}

// Two setups started together: one installs, the other refuses (or, if the first was done
// before the second began, installs again over it); the log and the counts are those of the
// runs that installed, never a mixture.
TEST_F(HostProgram, TwoSetupsAtOnceNeverMixTheirWork) {
  CreateImage();
  std::string words = "--machine " + Quote(Image()) + " -r " + Server() + " -p QX7SRV";
  auto first = std::async(std::launch::async, [&] { return RunSetup(words, dir_.path()); });
  auto second = std::async(std::launch::async, [&] { return RunSetup(words, dir_.path()); });
  Result a = first.get(), b = second.get();
  int installed = (a.status == 0) + (b.status == 0);
  ASSERT_GE(installed, 1) << a.output << b.output;
  for (const Result* r : {&a, &b}) {
    if (r->status != 0) {
      EXPECT_EQ(r->status, 2) << r->output;
    }
  }
  std::string log = Read(C("QX7LOG/QX7.LOG"));
  size_t opened = 0;
  for (size_t at = log.find("QX7 setup log opened"); at != std::string::npos; at = log.find("QX7 setup log opened", at + 1))
    ++opened;
  EXPECT_EQ(opened, static_cast<size_t>(installed)) << log;
  // A second install of the same edition counts nothing again: one Server, one count.
  machine::Machine::Boot(Image());
  auto count = machine::reg::GetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\QX7\\Components\\Common Building Blocks",
                                      "RefCount");
  machine::Machine::Shutdown();
  EXPECT_EQ(count.value_or(0), 1u);
}

// ---- the medium of one run ---------------------------------------------------------------

TEST_F(HostProgram, AMediumWithAnOverlongServiceLevelIsRefusedAtStart) {
  CreateImage();
  std::string medium = dir_.path() + "/medium";
  fs::copy(BuildDir() + "/medium", medium, fs::copy_options::recursive);
  std::string script = Read(medium + "/qx7mrv.inf");
  size_t at = script.find("ServiceLevel");
  ASSERT_NE(at, std::string::npos);
  size_t end = script.find('\n', at);
  script.replace(at, end - at, "ServiceLevel = WR08117XYZ");
  fs::remove(medium + "/qx7mrv.inf");
  std::ofstream(medium + "/qx7mrv.inf", std::ios::binary) << script;
  Result r = RunSetup("--machine " + Quote(Image()) + " --medium " + Quote(medium) + " -r " + Server() + " -p QX7SRV",
                      dir_.path());
  EXPECT_EQ(r.status, 13) << r.output;
  EXPECT_NE(r.output.find("QX70203I The medium's service level WR08117XYZ is longer than the 9 characters"),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(C("ZEDEDI")));
}

}  // namespace
}  // namespace qx7
