// End-to-end tests of the uninstaller: the built qx7setup installs into a fresh image, the
// installed INSTALL\uninstal.exe removes it again, and qx7machine diff compares the image
// with the one before.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/wait.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "image/host_file.h"
#include "image/image_create.h"
#include "image/machine_config.h"
#include "test_machine.h"

namespace qx7 {
namespace {

using e2e::BuildDir;
using e2e::Quote;
using e2e::Read;
namespace fs = std::filesystem;

constexpr const char* kUninstaller = "C:\\ZEDEDI\\INSTALL\\uninstal.exe";

// What may differ between an image before an install and after the install and its
// removal, and why it may.
const char* const kAllowedDifferences[] = {
    "C:\\QX7LOG",         // the install log: the setup and the uninstaller leave it for the user to read
    "C:\\WINNT\\qx7.mif",    // the status file the setup writes for systems-management tools
    "C:\\WINDOWS\\qx7.mif",  // the same on Windows 95
    // The shared system files stay for other programs (the uninstaller names them): the C
    // runtime, with SNA its libraries in the system directory and its device drivers in
    // Windows NT's DRIVERS directory (which the setup makes, empty, on Windows 95 too).
    "C:\\WIN*\\SYS*\\msvcrt20.dll",
    "C:\\WIN*\\SYS*\\wd*.dll",
    "C:\\WIN*\\SYS*\\wsvcrt20.dll",
    "C:\\WIN*\\SYS*\\wfc*.dll",
    "C:\\WINNT\\system32\\DRIVERS",
    "C:\\WINDOWS\\SYSTEM\\DRIVERS",
};

struct Outcome {
  int status = -1;
  std::string output;
};

class Uninstall : public ::testing::Test {
 protected:
  void MakeImage(machine::OsVersion os = machine::OsVersion::kNt40) {
    machine::CreateImage(image(), e2e::InstallImageOptions(os));
  }
  Outcome Shell(const std::string& command) {
    const std::string out = dir_.path() + "/out.txt";
    int status = std::system((command + " >" + Quote(out) + " 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out)};
  }
  Outcome Tool(const std::string& words) { return Shell(Quote(BuildDir() + "/bin/qx7machine") + " " + words); }
  void Install(const std::string& code, const std::string& response, const std::string& at = "") {
    std::string target = at.empty() ? image() : at;
    Outcome o = Shell(Quote(BuildDir() + "/bin/qx7setup") + " --machine " + Quote(target) + " -r " +
                      Quote(BuildDir() + "/medium/" + response) + " -p " + code);
    ASSERT_EQ(o.status, 0) << o.output;
  }
  // Runs the uninstaller of the image with words; its exit code.
  unsigned long Uninstaller(const std::string& words, const std::string& environment = "") {
    Outcome o = Shell(environment + " " + Quote(BuildDir() + "/bin/qx7machine") + " run " + Quote(image()) + " " +
                      Quote(kUninstaller) + " " + words);
    unsigned long code = 0;
    EXPECT_EQ(std::sscanf(o.output.c_str(), "exit code %lu", &code), 1) << o.output;
    return code;
  }
  // Runs the uninstaller as the host program that boots the image, so that a fault plan in
  // environment reaches it (the machine hands none to the programs it starts); the host
  // status, the low byte of its exit code.
  int UninstallerAsHost(const std::string& words, const std::string& environment) {
    const std::string program = C("ZEDEDI/INSTALL/uninstal.exe");
    fs::permissions(program, fs::perms::owner_exec, fs::perm_options::add);
    return Shell(environment + " " + Quote(program) + " --machine " + Quote(image()) + " " + words).status;
  }
  // The copy in the temp folder deletes the uninstaller and its folders once it has ended.
  bool WaitForCleanup(const std::string& folder = "ZEDEDI") {
    for (int i = 0; i < 300; ++i) {
      if (!fs::exists(C(folder))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  Outcome Diff(const std::string& before, const std::string& after) {
    std::string words = "diff " + Quote(before) + " " + Quote(after);
    for (const char* allowed : kAllowedDifferences) words += " --ignore " + Quote(allowed);
    return Tool(words);
  }
  std::string Snapshot(const std::string& name) {
    std::string copy = dir_.path() + "/" + name;
    fs::copy(image(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    return copy;
  }
  // The image's system records of the runs (qx7setup's lock, regedit's log) are the
  // machine's, not the product's: they go before a comparison.
  void DropRunRecords(const std::string& at) {
    std::error_code ec;
    fs::remove(at + "/state/setup.lock", ec);
    fs::remove(at + "/state/regedit.log", ec);
  }
  // A file of drive C: of an image whatever the case of its name (the setup writes the
  // boot files back under lower-case names).
  static std::string ReadNoCase(const std::string& imageDir, const std::string& name) {
    for (const auto& entry : fs::directory_iterator(imageDir + "/drives/C"))
      if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return Read(entry.path().string());
    return "";
  }
  // The Start menu's links of an image, by path: their headers hold the times of their
  // targets' copies, which differ between any two installs, so they are compared by name.
  static std::vector<std::string> Links(const std::string& imageDir) {
    std::vector<std::string> links;
    for (const auto& entry : fs::recursive_directory_iterator(imageDir + "/drives/C/WINNT/Profiles"))
      if (entry.path().extension() == ".lnk") links.push_back(entry.path().string().substr(imageDir.size()));
    std::sort(links.begin(), links.end());
    return links;
  }
  std::string image() const { return dir_.path() + "/m"; }
  std::string C(const std::string& relative) const { return image() + "/drives/C/" + relative; }
  std::string UninstallLog() const {
    std::string log = Read(C("QX7LOG/QX7.LOG"));
    size_t at = log.find("QX7 uninstall log opened");
    return at == std::string::npos ? "" : log.substr(at);
  }

  testing::TempDir dir_;
};

struct EditionCase {
  const char* name;
  machine::OsVersion os;
  const char* code;
  const char* response;
};
void PrintTo(const EditionCase& c, std::ostream* os) { *os << c.name; }

const EditionCase kEditions[] = {
    {"Nt40Server", machine::OsVersion::kNt40, "QX7SRV", "sample-server.rsp"},
    {"Nt40SingleUser", machine::OsVersion::kNt40, "QX7SU", "sample-single.rsp"},
    {"Nt40GatewayMultiUser", machine::OsVersion::kNt40, "HXGTMU", "sample-hxgtmu.rsp"},
    {"Nt40GatewaySingleUser", machine::OsVersion::kNt40, "HXGTSU", "sample-hxgtsu.rsp"},
    {"Nt40DevelopersKit", machine::OsVersion::kNt40, "SDK", "sample-sdk.rsp"},
    {"Nt40WebConnection", machine::OsVersion::kNt40, "QX7WWW", "sample-www.rsp"},
    // Program Manager's groups in place of the Start menu's links.
    {"Nt351Server", machine::OsVersion::kNt351, "QX7SRV", "sample-server.rsp"},
    {"Win95SingleUser", machine::OsVersion::kWin95, "QX7SU", "sample-single.rsp"},
    {"Win95GatewaySingleUser", machine::OsVersion::kWin95, "HXGTSU", "sample-hxgtsu.rsp"},
    {"Win95DevelopersKit", machine::OsVersion::kWin95, "SDK", "sample-sdk.rsp"},
};

class EditionRemoval : public Uninstall, public ::testing::WithParamInterface<EditionCase> {};

// Install, remove, start the machine again: the image is the one before the install.
TEST_P(EditionRemoval, LeavesTheImageAsBeforeTheInstall) {
  const EditionCase& c = GetParam();
  MakeImage(c.os);
  const std::string before = Snapshot("before");
  Install(c.code, c.response);
  EXPECT_EQ(Uninstaller("/s"), 0u) << UninstallLog();
  ASSERT_TRUE(WaitForCleanup()) << "the uninstaller's folder is still there\n" << UninstallLog();
  EXPECT_NE(UninstallLog().find("QX70316I"), std::string::npos) << UninstallLog();
  // Until the machine starts again only the copy in the temp folder is left, queued for
  // deletion at that start.
  Outcome pending = Diff(before, image());
  EXPECT_NE(pending.output.find("~QX7UNIN.EXE"), std::string::npos) << pending.output;
  Outcome restart = Tool("restart " + Quote(image()));
  ASSERT_EQ(restart.status, 0) << restart.output;
  DropRunRecords(image());
  Outcome diff = Diff(before, image());
  EXPECT_EQ(diff.status, 0) << diff.output << "\n" << UninstallLog();
}

INSTANTIATE_TEST_SUITE_P(Editions, EditionRemoval, ::testing::ValuesIn(kEditions),
                         [](const auto& row) { return std::string(row.param.name); });

// An edition installed over the Server and removed again leaves exactly a Server install:
// its files, keys, counts, shortcuts and the ODBC driver's use count.
struct OverServerCase {
  const char* name;
  const char* code;
  const char* response;
};
void PrintTo(const OverServerCase& c, std::ostream* os) { *os << c.name; }

const OverServerCase kOverServer[] = {
    {"DevelopersKit", "SDK", "sample-sdk.rsp"},
    // Counted again by its own run and listed nowhere; its Runtime Kit goes with it.
    {"WebConnection", "QX7WWW", "sample-www.rsp"},
};

class OverServer : public Uninstall, public ::testing::WithParamInterface<OverServerCase> {};

TEST_P(OverServer, RemovedAgainLeavesTheServerAlone) {
  const OverServerCase& c = GetParam();
  MakeImage();
  const std::string serverOnly = dir_.path() + "/server-only";
  fs::copy(image(), serverOnly, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  Install("QX7SRV", "sample-server.rsp", serverOnly);
  Install("QX7SRV", "sample-server.rsp");
  Install(c.code, c.response);
  ASSERT_EQ(Uninstaller(std::string("/s ") + c.code), 0u) << UninstallLog();
  EXPECT_NE(UninstallLog().find("QX70318I"), std::string::npos) << UninstallLog();
  EXPECT_TRUE(fs::exists(C("ZEDEDI/INSTALL/uninstal.exe")));
  DropRunRecords(image());
  DropRunRecords(serverOnly);
  Outcome diff = Tool("diff " + Quote(serverOnly) + " " + Quote(image()) + " --ignore 'C:\\QX7LOG' --ignore '*.lnk'");
  EXPECT_EQ(diff.status, 0) << diff.output << "\n" << UninstallLog();
  EXPECT_EQ(Links(image()), Links(serverOnly));
}

INSTANTIATE_TEST_SUITE_P(Editions, OverServer, ::testing::ValuesIn(kOverServer),
                         [](const auto& row) { return std::string(row.param.name); });

// Without /s the user confirms the removal and is told its outcome, through the dialog
// library's message boxes.
TEST_F(Uninstall, AsksAndTellsWithoutSilentMode) {
  MakeImage();
  Install("QX7SRV", "sample-server.rsp");
  Install("SDK", "sample-sdk.rsp");
  const std::string script = dir_.path() + "/answers.txt";
  const std::string transcript = dir_.path() + "/transcript.txt";
  machine::WriteHostFileAtomic(script, "messagebox IDYES \"remove QX7 Software Developer's Kit from C:\\ZEDEDI\"\n"
                                       "messagebox IDOK \"QX70318I\"\n");
  EXPECT_EQ(Uninstaller("SDK", "QX7_DIALOGS=" + Quote("script:" + script + ",transcript=" + transcript)), 0u)
      << UninstallLog() << Read(transcript);
  EXPECT_NE(UninstallLog().find("QX70318I Removed: QX7 Software Developer's Kit. Still installed: QX7 Server."),
            std::string::npos)
      << UninstallLog();
}

// A removal that cannot delete a file says so, keeps that component's list, and the same
// command run again finishes it without touching the edition that stays.
TEST_F(Uninstall, ASecondRunFinishesARemovalCutShort) {
  MakeImage();
  Install("QX7SRV", "sample-server.rsp");
  Install("SDK", "sample-sdk.rsp");
  const std::string fault = "QX7_FAULTS=" + Quote("DeleteFileA#1=5@C:\\ZEDEDI\\SAMPLES\\JAVA\\QX7Appl.java");
  EXPECT_EQ(UninstallerAsHost("/s SDK", fault), 0x0A) << UninstallLog();  // 0x4000030A
  EXPECT_NE(UninstallLog().find("QX7030AI The file C:\\ZEDEDI\\SAMPLES\\"), std::string::npos) << UninstallLog();
  EXPECT_NE(UninstallLog().find("QX70317I"), std::string::npos) << UninstallLog();
  EXPECT_TRUE(fs::exists(C("ZEDEDI/INSTALL/sample.fls")));
  EXPECT_EQ(Uninstaller("/s SDK"), 0u) << UninstallLog();
  EXPECT_NE(UninstallLog().find("QX70322I"), std::string::npos) << UninstallLog();
  EXPECT_FALSE(fs::exists(C("ZEDEDI/INSTALL/sample.fls")));
  EXPECT_FALSE(fs::exists(C("ZEDEDI/SAMPLES")));
  EXPECT_TRUE(fs::exists(C("ZEDEDI/BIN/qx7sys.dll")));
  Outcome tree = Tool("reg export " + Quote(image()) + " " + Quote("HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\QX7"));
  EXPECT_NE(tree.output.find("QX7 Server\\CurrentVersion]"), std::string::npos) << tree.output;
}

// What the user made stays: a changed client configuration and an instance with a
// database, each named in the log; what the product made around them goes.
TEST_F(Uninstall, KeepsWhatTheUserMadeAndNamesIt) {
  MakeImage();
  Install("QX7SRV", "sample-server.rsp");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  machine::WriteHostFileAtomic(C("ZEDEDI/qx7cli.ini"), "[mine]\r\nNode=HOST1\r\n");
  fs::create_directories(C("ZEDEDI/QX7/SQL00001"));
  machine::WriteHostFileAtomic(C("ZEDEDI/QX7/SQL00001/SQLDBCON"), "database");
  ASSERT_EQ(Uninstaller("/s"), 0u) << UninstallLog();
  ASSERT_TRUE(WaitForCleanup("ZEDEDI/INSTALL")) << UninstallLog();
  const std::string log = UninstallLog();
  EXPECT_NE(log.find("QX70309I The file C:\\ZEDEDI\\qx7cli.ini"), std::string::npos) << log;
  EXPECT_NE(log.find("QX7030CI The instance QX7"), std::string::npos) << log;
  EXPECT_EQ(Read(C("ZEDEDI/qx7cli.ini")), "[mine]\r\nNode=HOST1\r\n");
  EXPECT_EQ(Read(C("ZEDEDI/QX7/SQL00001/SQLDBCON")), "database");
  EXPECT_TRUE(fs::exists(C("ZEDEDI/QX7/INSTANCE.INI")));
  EXPECT_FALSE(fs::exists(C("ZEDEDI/BIN")));
  EXPECT_FALSE(fs::exists(C("ZEDEDI/QX7SYSTM")));
  // The kept instance keeps its entry; the rest of the tree is gone.
  Outcome tree = Tool("reg export " + Quote(image()) + " " + Quote("HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\QX7"));
  EXPECT_NE(tree.output.find("Instances\\QX7]"), std::string::npos) << tree.output;
  EXPECT_EQ(tree.output.find("Components"), std::string::npos) << tree.output;
  EXPECT_EQ(tree.output.find("QX7 Server"), std::string::npos) << tree.output;
}

// Windows 95 boot files of a user: their own lines stay as written, the product's entries
// and SHELL line go back to what the setup found.
TEST_F(Uninstall, GivesBackTheUsersBootFiles) {
  MakeImage(machine::OsVersion::kWin95);
  machine::WriteHostFileAtomic(C("AUTOEXEC.BAT"),
                               "@ECHO OFF\r\nSET PATH=C:\\DOS\r\npath %PATH%;C:\\UTIL\r\nset include=C:\\TOOLS\\INC\r\n");
  machine::WriteHostFileAtomic(C("CONFIG.SYS"), "DEVICE=C:\\WINDOWS\\HIMEM.SYS\r\nSHELL=C:\\COMMAND.COM /E:2048 /P\r\n");
  const std::string before = Snapshot("before");
  Install("QX7SU", "sample-single.rsp");
  ASSERT_NE(ReadNoCase(image(), "CONFIG.SYS").find("/E:32768"), std::string::npos);
  EXPECT_EQ(Uninstaller("/s"), 0u) << UninstallLog();
  ASSERT_TRUE(WaitForCleanup()) << UninstallLog();
  EXPECT_EQ(ReadNoCase(image(), "AUTOEXEC.BAT"), Read(before + "/drives/C/AUTOEXEC.BAT"));
  EXPECT_EQ(ReadNoCase(image(), "CONFIG.SYS"), Read(before + "/drives/C/CONFIG.SYS"));
  EXPECT_EQ(ReadNoCase(image(), "AUTOEXEC.QX7"), "");
  EXPECT_EQ(ReadNoCase(image(), "CONFIG.QX7"), "");
}

// Runs that must change nothing: a refused or cancelled removal ends with its message's
// number and the image as it was (but for the log).
struct RefusalCase {
  const char* name;
  const char* words;
  unsigned long message;
  const char* arrange;  // "locked": the product runs; "no": the box is answered No
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {"UnknownEdition", "/s QX7XYZ", 0x40000302, ""},
    {"EditionNotInstalled", "/s SDK", 0x40000303, ""},
    {"ProductRunning", "/s", 0x40000304, "locked"},
    {"AnsweredNo", "", 0x40000306, "no"},
};

class Refusal : public Uninstall, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, ChangesNothing) {
  const RefusalCase& c = GetParam();
  MakeImage();
  Install("QX7SRV", "sample-server.rsp");
  std::string environment;
  if (std::string(c.arrange) == "locked") {
    machine::MachineConfig config = machine::ReadMachineConfig(image());
    config.lockedFiles.push_back("C:\\ZEDEDI\\BIN\\qx7sys.dll");
    machine::WriteMachineConfig(image(), config);
  } else if (std::string(c.arrange) == "no") {
    const std::string script = dir_.path() + "/answers.txt";
    machine::WriteHostFileAtomic(script, "messagebox IDNO \"Do you want to remove QX7 Server\"\n");
    environment = "QX7_DIALOGS=" + Quote("script:" + script);
  }
  const std::string installed = Snapshot("installed");
  EXPECT_EQ(Uninstaller(c.words, environment), c.message) << UninstallLog();
  char id[16];
  std::snprintf(id, sizeof id, "QX7%04lXI", c.message & 0xFFFF);
  EXPECT_NE(UninstallLog().find(id), std::string::npos) << UninstallLog();
  Outcome diff = Diff(installed, image());
  EXPECT_EQ(diff.status, 0) << diff.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7
