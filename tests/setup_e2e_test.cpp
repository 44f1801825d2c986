// End-to-end tests of unattended installs: the built qx7setup run on fresh images, then the
// image looked into as the next run (or a person) would find it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <strings.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "image/host_file.h"
#include "image/image_create.h"
#include "test_machine.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/files.h"
#include "win32/shell.h"
#include "win32/system.h"
#include "win32/ui/program_manager.h"
#include "win32/version.h"
#include "win32/version/version_test_support.h"

namespace qx7 {
namespace {

using e2e::BuildDir;
using e2e::Quote;
using e2e::Read;

// Registry key, under HKEY_LOCAL_MACHINE, of the installed Server edition. The tests read Version,
// Release, Modification, Service Level and Install Date from it, and the downgrade test writes
// them beforehand so that the setup finds a newer product.
const char* kServerIdentity = "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion";

// Fixture for runs of the real setup program. The setup is a separate process, so a test and the
// program share nothing but the image folder on the host: the test prepares it with MakeImage,
// runs the setup on it, then reads files through C(), Log() and Status() or boots it with a Look.
// A test that runs the setup again after a Look closes that Look in an inner block first, so that
// the image is not booted here while the other process works on it.
class UnattendedInstall : public ::testing::Test {
 protected:
  // A fresh image with the given medium in D: and a fast clock.
  void MakeImage(const std::string& medium = "medium", machine::OsVersion os = machine::OsVersion::kNt40,
                 uint64_t systemDriveMb = 0, const std::string& clockStart = "") {
    // The options start from the shared end-to-end defaults for the Windows version, and only the
    // medium, clock and drive size are set here. This has to come before any other helper that
    // touches image(), because they read or change the folder CreateImage makes.
    machine::CreateOptions options = e2e::InstallImageOptions(os);
    options.mediumHostDir = BuildDir() + "/" + medium;
    options.clockStart = clockStart;
    options.systemDriveMb = systemDriveMb;
    machine::CreateImage(image(), options);
  }
  // Points D: at another medium (the image keeps everything else).
  void SwapMedium(const std::string& medium) {
    // The machine's configuration is read, changed in one place and written back whole, so the
    // installed files, the registry and the other drives stay as the last run left them. This lets
    // one image meet first one medium and then another.
    machine::MachineConfig c = machine::ReadMachineConfig(image());
    for (auto& d : c.drives)
      if (d.letter == 'D') d.hostFolder = BuildDir() + "/" + medium;
    machine::WriteMachineConfig(image(), c);
  }
  // Moves the start of the machine's clock between two runs. A second installation can then be
  // told from the first by the date it records, without waiting and without using the host's date.
  void SetClock(const std::string& start) {
    machine::MachineConfig c = machine::ReadMachineConfig(image());
    c.clockStart = start;
    machine::WriteMachineConfig(image(), c);
  }
  // Runs qx7setup with the setup's own words; returns the host exit status.
  int RunSetup(const std::string& words) {
    // The words go into a shell command as they are, so a caller must wrap each path in Quote
    // itself. Standard error joins standard output in out.txt, and a single > starts the file
    // anew, so after two runs it holds the output of the second alone.
    std::string command = Quote(BuildDir() + "/bin/qx7setup") + " --machine " + Quote(image()) + " " + words +
                          " >" + Quote(dir_.path() + "/out.txt") + " 2>&1";
    // std::system returns a wait status, not the exit code: on the usual hosts an exit code of 1
    // arrives as 256. WEXITSTATUS has a meaning only after a normal exit, so anything else becomes
    // -1, which still fails a test that asks for 0.
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Writes the text as a response file and returns its host path, not yet quoted. The name is
  // fixed, so a second call in the same test would replace the first file.
  std::string response(const std::string& text) {
    std::string path = dir_.path() + "/answers.rsp";
    machine::WriteHostFileAtomic(path, text);
    return path;
  }
  // The image lives in a subfolder of the test's temporary directory, which keeps the output and
  // response files beside it and out of the simulated machine.
  std::string image() const { return dir_.path() + "/m"; }
  // Turns a path on the machine's C: drive into the host path of the same file. It takes forward
  // slashes and no drive letter, unlike the Win32 calls in these tests, which take guest paths
  // such as C:\WINNT and need a booted image.
  std::string C(const std::string& relative) const { return image() + "/drives/C/" + relative; }
  std::string Log() const { return Read(C("QX7LOG/QX7.LOG")); }
  // The status file is in the Windows directory, and this names the one of Windows NT. Tests on
  // Windows 95 read WINDOWS/qx7.mif themselves.
  std::string Status() const { return Read(C("WINNT/qx7.mif")); }

  // Reads registry values of the image in this process.
  struct Look {
    // Boot and Shutdown act on one machine for the whole process, which is why the registry and
    // file calls in the tests name no machine. They work on this image from the constructor until
    // the Look leaves its scope, and no test holds two at once.
    explicit Look(const std::string& dir) { machine::Machine::Boot(dir); }
    ~Look() { machine::Machine::Shutdown(); }
    // An absent value comes back as an empty optional, so a test can tell it from a stored 0. Most
    // callers add value_or with a default that differs from the number they expect, and a missing
    // value then fails the comparison instead of crashing the test.
    std::optional<DWORD> Dword(const std::string& key, const std::string& name) {
      return machine::reg::GetDword(HKEY_LOCAL_MACHINE, key, name);
    }
    std::optional<std::string> String(const std::string& key, const std::string& name) {
      return machine::reg::GetString(HKEY_LOCAL_MACHINE, key, name);
    }
    bool Key(const std::string& key) { return machine::reg::KeyExists(HKEY_LOCAL_MACHINE, key); }
  };

  testing::TempDir dir_;
};

TEST_F(UnattendedInstall, ServerEditionOnAFreshImage) {
  MakeImage();
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos) << Status();
  EXPECT_NE(Log().find("QX70074I"), std::string::npos);  // the success text reached the status file's log line
  // Files, short names and the installed file lists.
  EXPECT_FALSE(Read(C("ZEDEDI/BIN/qx7.exe")).empty());
  EXPECT_NE(Read(C("ZEDEDI/INSTALL/clp.fls")).find("BIN\\qx7.exe"), std::string::npos);
  EXPECT_TRUE(Read(C("ZEDEDI/INSTALL/docs.fls")).empty());
  // The registry tree.
  Look look(image());
  EXPECT_EQ(look.String("SOFTWARE\\ZOR\\QX7", "QX7 Path Name").value_or(""), "C:\\ZEDEDI");
  // RefCount counts the editions that use a component. One edition has been installed here, so
  // each component it brought stands at 1, while a component it does not include has no key at
  // all.
  EXPECT_EQ(look.Dword("SOFTWARE\\ZOR\\QX7\\Components\\Common Building Blocks", "RefCount").value_or(0), 1u);
  EXPECT_EQ(look.Dword("SOFTWARE\\ZOR\\QX7\\Components\\Database Navigator", "RefCount").value_or(0), 1u);
  EXPECT_FALSE(look.Key("SOFTWARE\\ZOR\\QX7\\Components\\World Wide Web Connection"));
  // Together the three numbers give the medium's product level, 2.1.2. The downgrade test depends
  // on this level being below the 3.0.0 it plants.
  EXPECT_EQ(look.Dword(kServerIdentity, "Version").value_or(0), 2u);
  EXPECT_EQ(look.Dword(kServerIdentity, "Release").value_or(0), 1u);
  EXPECT_EQ(look.Dword(kServerIdentity, "Modification").value_or(0), 2u);
  EXPECT_EQ(look.String(kServerIdentity, "Service Level").value_or("?"), "");
  EXPECT_TRUE(look.Key("SYSTEM\\CurrentControlSet\\Services\\QX7NTSECSERVER"));
}

// The response file's configuration parameters reach the new instance's configuration; one
// the product refuses is logged with the product's own message and state texts, and the
// parameters after it still follow.
TEST_F(UnattendedInstall, AServerInstallHandsItsConfigurationParametersToTheProduct) {
  MakeImage();
  // The sample's text is extended rather than changed, so its last line has to end with a newline
  // for the first added line to stand alone. NUMDB comes first and its 300 is above the limit of
  // 256, so the three lines after it show whether the setup carries on past a refusal.
  std::string answers = Read(BuildDir() + "/medium/sample-server.rsp") +
                        "NUMDB = 300\nMAXAGENTS = 400\nDFT_MON_LOCK = on\nCPUSPEED = 4.251e-07\n";
  ASSERT_EQ(RunSetup("-r " + Quote(response(answers)) + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  std::string cfg = Read(C("ZEDEDI/QX7/QX7DBM.CFG"));
  // Each line is searched with its CR LF, so the value has to match to its end: MAXAGENTS=4000
  // would not pass for MAXAGENTS=400. The switch is given as "on" and expected as "ON", the
  // spelling in which the configuration file keeps it.
  for (const char* line : {"MAXAGENTS=400\r\n", "DFT_MON_LOCK=ON\r\n", "CPUSPEED=4.251e-07\r\n"})
    EXPECT_NE(cfg.find(line), std::string::npos) << line << " in\n" << cfg;
  // A refused parameter leaves no line behind, neither with the refused value nor with another.
  EXPECT_EQ(cfg.find("NUMDB="), std::string::npos) << cfg;
  std::string log = Log();
  // One log line carries two messages: the setup's own QX70097E with the product's return code,
  // then the product's text QX75102N with the value, the name and the allowed range. The text for
  // the state is looked for separately below.
  EXPECT_NE(log.find("QX70097E QX7 refused a configuration parameter (code -5102): QX75102N The value 300 of the "
                     "configuration parameter NUMDB is outside the range 1 to 256."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("A numeric value is outside the range the configuration parameter allows."), std::string::npos)
      << log;
  // A refused parameter does not fail the installation: the exit status is 0 and the status file
  // says SUCCESS, so the log is where the refusal can be seen.
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos) << Status();
}

// The web component's own setup runs from the install directory's www folder and makes the
// chosen web directories; its completion file does not outlive the run.
TEST_F(UnattendedInstall, AWebConnectionInstallRunsTheWebSetup) {
  MakeImage();
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-www.rsp") + " -p QX7WWW"), 0)
      << Read(dir_.path() + "/out.txt");
  // The silent selection keeps the response file's directories in upper case; the macro
  // directory is the root + "\macro".
  for (const char* dir : {"QX7WWW", "QX7WWW/macro", "QX7WWW/CGI-BIN", "QX7WWW/HTML"})
    EXPECT_TRUE(std::filesystem::is_directory(C(dir))) << dir;
  EXPECT_FALSE(std::filesystem::exists(C("QX7WWW/done.out")));
  std::string log = Log();
  // The web setup's result is checked from both sides: the log must hold its good return code and
  // must hold neither of the two messages named next.
  EXPECT_NE(log.find("rc = NO_ERRORS"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70076I"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70088I"), std::string::npos) << log;
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos) << Status();
}

// The ODBC driver chosen with a Server install is registered where Windows keeps ODBC
// drivers, and its files are in the system directory the installer answered.
TEST_F(UnattendedInstall, AServerInstallWithTheOdbcDriverRegistersIt) {
  MakeImage();
  std::string answers = Read(BuildDir() + "/medium/sample-server.rsp") + "COMP = ODBC driver\n";
  ASSERT_EQ(RunSetup("-r " + Quote(response(answers)) + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  EXPECT_FALSE(Read(C("WINNT/system32/qx7odbc.dll")).empty());
  EXPECT_EQ(Log().find("QX70111I"), std::string::npos) << Log();
  Look look(image());
  // The registration has two halves: the driver's name in the list of installed drivers, and a key
  // of the same name that gives the path of its DLL. The path must be the guest path of the file
  // that was found in system32 above.
  EXPECT_EQ(look.String("SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers", "ZOR QX7 ODBC DRIVER").value_or(""), "Installed");
  EXPECT_EQ(look.String("SOFTWARE\\ODBC\\ODBCINST.INI\\ZOR QX7 ODBC DRIVER", "Driver").value_or(""),
            "C:\\WINNT\\system32\\qx7odbc.dll");
}

// The version a file of a booted image carries, "a.b.c.d", or "" without a version resource.
std::string FileVersion(const std::string& path) {
  // A size of 0 means that there is no version information to read, and the function stops before
  // it allocates. The path is a guest path, so a Look must be alive during the call.
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), nullptr);
  if (size == 0) return "";
  std::vector<char> block(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The query for "\" returns the fixed part of the version resource as a pointer into block, not
  // as a copy. It is therefore valid only while block lives, and the text is built before the
  // function returns.
  if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
      !VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &length))
    return "";
  return std::to_string(fixed->dwFileVersionMS >> 16) + "." + std::to_string(fixed->dwFileVersionMS & 0xFFFF) + "." +
         std::to_string(fixed->dwFileVersionLS >> 16) + "." + std::to_string(fixed->dwFileVersionLS & 0xFFFF);
}

// The shared C runtime and, with the SNA component (which comes with the gateway's
// single-user edition), its support libraries end up in the system directory as the medium
// holds them, and its device drivers in Windows NT's drivers directory.
TEST_F(UnattendedInstall, AServerInstallWithSnaPutsTheSharedFilesInTheSystemDirectory) {
  MakeImage();
  std::string answers = Read(BuildDir() + "/medium/sample-server.rsp") + "COMP = Integrated SNA Support\n";
  // Two -p words install two editions in one run, with one response file serving both. The
  // gateway's edition is there for the SNA component that the added COMP line chooses.
  ASSERT_EQ(RunSetup("-r " + Quote(response(answers)) + " -p QX7SRV -p HXGTSU"), 0) << Read(dir_.path() + "/out.txt");
  std::string log = Log();
  EXPECT_NE(log.find("QX70039I"), std::string::npos) << log;
  EXPECT_NE(log.find("QX7007AI The shared file wfcuia32.dll was installed in C:\\WINNT\\system32."), std::string::npos)
      << log;
  EXPECT_EQ(log.find("QX70011I"), std::string::npos) << log;
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos) << Status();
  // The drivers are compared byte for byte with the medium's BIN folder. The check for an empty
  // file comes first, since two files that both read as empty would also be equal.
  for (const char* driver : {"coax.sys", "rmbs.sys"}) {
    std::string copied = Read(C(std::string("WINNT/system32/drivers/") + driver));
    EXPECT_FALSE(copied.empty()) << driver;
    EXPECT_TRUE(copied == Read(BuildDir() + "/medium/BIN/" + driver)) << driver;
  }
  Look look(image());
  // These files are compared by version, read through the booted machine from D: and from C:. The
  // medium's version must not be empty, or two files without a version resource would count as a
  // match.
  for (const char* file : {"msvcrt20.dll", "wdntmap.dll", "wdloader.dll", "wsvcrt20.dll", "wfc30.dll", "wfco30.dll",
                           "wfcuia32.dll"}) {
    std::string medium = FileVersion(std::string("D:\\BIN\\") + file);
    EXPECT_FALSE(medium.empty()) << file;
    EXPECT_EQ(FileVersion(std::string("C:\\WINNT\\system32\\") + file), medium) << file;
  }
  EXPECT_EQ(FileVersion("C:\\WINNT\\system32\\msvcrt20.dll"), "2.11.0.0");
}

// A C runtime newer than the medium's, put in the system directory by another product after
// the first install, is kept by the second.
TEST_F(UnattendedInstall, ASecondInstallKeepsANewerSharedRuntime) {
  MakeImage();
  std::string rsp = Quote(BuildDir() + "/medium/sample-server.rsp");
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  std::string newer = testing::VersionedFile("NEWER", "2.12.0.1");
  // The file is written straight into the host folder of drive C:, between the two runs, as
  // another product's setup would have left it.
  machine::WriteHostFileAtomic(C("WINNT/system32/msvcrt20.dll"), newer);
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  // The whole content is compared, so a file that was replaced and given the same version number
  // would still be noticed.
  EXPECT_EQ(Read(C("WINNT/system32/msvcrt20.dll")), newer);
  std::string log = Log();
  // The log keeps the text of both runs. The message about the newer copy can only come from the
  // second, while the absence of QX70011I below holds for both.
  EXPECT_NE(log.find("QX7007BI A newer copy of C:\\WINNT\\system32\\msvcrt20.dll is already installed"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("QX70011I"), std::string::npos) << log;
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos) << Status();
  Look look(image());
  EXPECT_EQ(FileVersion("C:\\WINNT\\system32\\msvcrt20.dll"), "2.12.0.1");
}

// The C runtime in use by a running program: the forced install leaves the new copy beside
// it in the system directory for the restart, the log says it is in use and was not
// installed, and the run goes on to its end and, as asked, restarts Windows; the restart
// puts the new copy in place.
TEST_F(UnattendedInstall, ASharedRuntimeInUseIsLeftForTheRestart) {
  MakeImage();
  std::string older = testing::VersionedFile("OLDER", "2.0.0.6");
  machine::WriteHostFileAtomic(C("WINNT/system32/msvcrt20.dll"), older);
  machine::MachineConfig config = machine::ReadMachineConfig(image());
  // A locked file is named by its guest path in the machine's configuration and stands for a file
  // that a running program holds open. The configuration has to be written back before the setup
  // starts, since the setup is another process and reads it from the image.
  config.lockedFiles.push_back("C:\\WINNT\\system32\\msvcrt20.dll");
  machine::WriteMachineConfig(image(), config);
  std::string answers = Read(BuildDir() + "/medium/sample-server.rsp") + "REBOOT = Y\n";
  ASSERT_EQ(RunSetup("-r " + Quote(response(answers)) + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos) << Status();
  std::string log = Log();
  EXPECT_NE(log.find("QX70079I C:\\WINNT\\system32\\msvcrt20.dll is in use"), std::string::npos) << log;
  EXPECT_NE(log.find("QX70011I msvcrt20.dll could not be installed"), std::string::npos) << log;
  // The old content must still be there after the run: the file in use is not touched until the
  // restart.
  EXPECT_TRUE(Read(C("WINNT/system32/msvcrt20.dll")) == older);
  // The waiting copy has a generated name, so it is found by its prefix; rfind with position 0
  // matches only at the start of the name. Exactly one is required, and the check is an ASSERT
  // because copies[0] is used from here on.
  std::vector<std::string> copies;
  for (const auto& e : std::filesystem::directory_iterator(C("WINNT/system32")))
    if (e.path().filename().string().rfind("VER", 0) == 0) copies.push_back(e.path().string());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_TRUE(Read(copies[0]) == Read(BuildDir() + "/medium/BIN/msvcrt20.dll"));
  // The restart is only recorded in the image's state, and nothing has acted on it yet. That is
  // why the old runtime could still be checked above.
  EXPECT_NE(Read(image() + "/state/restart.ini").find("reboot"), std::string::npos);

  // The restart puts the new copy in place.
  std::string out = dir_.path() + "/restart.txt";
  // The restart is carried out by the machine tool, a process of its own that finds the pending
  // work in the image. Its output names each move, and the next line looks for the one that ends
  // at the runtime's real name.
  ASSERT_EQ(std::system((Quote(BuildDir() + "/bin/qx7machine") + " restart " + Quote(image()) + " >" + Quote(out)).c_str()),
            0);
  EXPECT_NE(Read(out).find("to C:\\WINNT\\system32\\msvcrt20.dll"), std::string::npos) << Read(out);
  EXPECT_TRUE(Read(C("WINNT/system32/msvcrt20.dll")) == Read(BuildDir() + "/medium/BIN/msvcrt20.dll"));
  // The waiting copy must be gone as well, which shows that it was moved into place and not merely
  // copied.
  EXPECT_FALSE(std::filesystem::exists(copies[0]));
}

// The system environment of Windows NT. Windows 95 has no such key, and its tests look into
// AUTOEXEC.BAT and CONFIG.SYS instead.
const char* kEnvironment = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Ends in a backslash, so a subkey such as "App Paths\QX7CMD.EXE" can be appended as it is.
const char* kCurrentVersion = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
const char* kPerformance = "SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance\\Performance";
// A subkey of the counters' Performance key. Registering the counters again touches its parent, so
// an account stored here is at risk whenever the product is reinstalled.
const char* kCounterAccount = "SYSTEM\\CurrentControlSet\\Services\\QX7_NT_Performance\\Performance\\Remote Access";

TEST_F(UnattendedInstall, AFirstServerInstallRegistersItsEnvironmentShellEntriesAndConfiguration) {
  MakeImage();
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV"), 0)
      << Read(dir_.path() + "/out.txt");
  std::string log = Log();
  EXPECT_NE(log.find("QX7004AI The environment variables of QX7 were set."), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70018I"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70019I"), std::string::npos) << log;
  EXPECT_NE(log.find("QX7004FI The default instance QX7 was created."), std::string::npos) << log;
  EXPECT_NE(log.find("QX7011AI"), std::string::npos) << log;
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos) << Status();
  // The configuration file of the server class.
  EXPECT_FALSE(Read(C("ZEDEDI/QX7SYSTM")).empty());
  // The active configuration file is a copy of the template for the server class. The line before
  // makes sure that it has content, since two missing files could also compare equal.
  EXPECT_EQ(Read(C("ZEDEDI/QX7SYSTM")), Read(C("ZEDEDI/CFG/QX7SYSSV")));
  // The default instance, made for the server class.
  std::string instance = Read(C("ZEDEDI/QX7/INSTANCE.INI"));
  EXPECT_NE(instance.find("Path=C:\\ZEDEDI\\QX7"), std::string::npos) << instance;
  EXPECT_NE(instance.find("Class=Server"), std::string::npos) << instance;

  Look look(image());
  // The two entries of Windows stay in front and keep %SystemRoot% unexpanded; the product's two
  // directories follow. Expanding the variable while merging would fail this comparison.
  EXPECT_EQ(look.String(kEnvironment, "Path").value_or(""),
            "%SystemRoot%\\system32;%SystemRoot%;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION");
  EXPECT_EQ(look.String(kEnvironment, "Lib").value_or(""), "C:\\ZEDEDI\\LIB");
  EXPECT_EQ(look.String(kEnvironment, "Include").value_or(""), "C:\\ZEDEDI\\INCLUDE");
  EXPECT_EQ(look.String(kEnvironment, "QX7PATH").value_or(""), "C:\\ZEDEDI");
  EXPECT_EQ(look.String(kEnvironment, "QX7INSTANCE").value_or(""), "QX7");
  EXPECT_EQ(look.String(kEnvironment, "BOOKSHELF").value_or(""), "C:\\ZEDEDI\\BOOK");
  EXPECT_EQ(look.String(kEnvironment, "HELP").value_or(""), "C:\\ZEDEDI\\HELP");
  // Each program has an App Paths key of its own, with the full path of the executable and, as
  // Path, the directory to search for its DLLs. The program names are compared in upper case, as
  // written here.
  for (const char* program : {"QX7CMD.EXE", "QX7DD.EXE", "QX7JOBS.EXE"}) {
    std::string key = std::string(kCurrentVersion) + "App Paths\\" + program;
    EXPECT_EQ(look.String(key, "").value_or(""), std::string("C:\\ZEDEDI\\BIN\\") + program);
    EXPECT_EQ(look.String(key, "Path").value_or(""), "C:\\ZEDEDI\\BIN");
  }
  std::string uninstall = std::string(kCurrentVersion) + "Uninstall\\QX7";
  EXPECT_EQ(look.String(uninstall, "UninstallString").value_or(""), "C:\\ZEDEDI\\INSTALL\\uninstal.exe");
  EXPECT_FALSE(look.String(uninstall, "DisplayName").value_or("").empty());
  EXPECT_FALSE(look.Key("SOFTWARE\\WALLDATA"));
  EXPECT_EQ(look.String("SOFTWARE\\ZOR\\QX7\\Instances\\QX7", "Path").value_or(""), "C:\\ZEDEDI\\QX7");
  EXPECT_EQ(look.String(kPerformance, "Library").value_or(""), "C:\\ZEDEDI\\BIN\\qx7perf.dll");
  // Only the presence of the number is checked, because Windows gives it out when the counters are
  // registered and it depends on what is registered already.
  EXPECT_TRUE(look.Dword(kPerformance, "First Counter").has_value());
}

TEST_F(UnattendedInstall, ASecondRunMergesTheEnvironmentWithoutDuplicates) {
  MakeImage();
  {
    Look look(image());
    // C:\ZEDEDI\BINARIES begins with the same characters as the product's C:\ZEDEDI\BIN. A merge
    // that merely searched the text for its directory would take BIN for present and leave it out;
    // whole entries between semicolons have to be compared.
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kEnvironment, "Path", "%SystemRoot%\\system32;C:\\ZEDEDI\\BINARIES",
                            REG_EXPAND_SZ);
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kEnvironment, "Include", "C:\\MSVC\\INCLUDE");
  }
  std::string rsp = Quote(BuildDir() + "/medium/sample-server.rsp");
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  {
    // The counters' remote-access account, set up after the first install.
    Look look(image());
    // The account is stored between the runs, when the key above it already exists, and the Look
    // closes at the end of the block so that the second run finds the values in the image.
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kCounterAccount, "UserId", "PERFUSER");
    machine::reg::SetBinary(HKEY_LOCAL_MACHINE, kCounterAccount, "Password", "s3cr3t");
  }
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  std::string whole = Log();
  // The log grows from run to run, and the last opening line marks where the second begins.
  // Without this cut, the QX7004FI of the first run, which did create the instance, would break
  // the check below.
  std::string log = whole.substr(whole.rfind("===== QX7 setup log opened"));  // the second run's
  // The password is searched for in the log of both runs, not just in the second one's part.
  EXPECT_EQ(whole.find("s3cr3t"), std::string::npos) << whole;
  // The re-registration of the counters gave the account back; its password is not logged.
  EXPECT_NE(log.find("QX7011AI"), std::string::npos) << log;
  // A reinstallation of the same class makes no instance and migrates none.
  EXPECT_EQ(log.find("QX7004FI"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70016I"), std::string::npos) << log;
  Look look(image());
  EXPECT_EQ(look.String(kCounterAccount, "UserId").value_or(""), "PERFUSER");
  HKEY key = nullptr;
  // Look has no reader for binary values, so the password is read through the Win32 calls. This
  // also lets the test check that it came back with the type REG_BINARY.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCounterAccount, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  char password[16] = "";
  DWORD size = sizeof password, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Password", nullptr, &type, reinterpret_cast<BYTE*>(password), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_BINARY);
  // Binary data carries no terminating zero of its own, so the string is built with the length the
  // query returned, 6 for this password.
  EXPECT_EQ(std::string(password, size), "s3cr3t");
  // After two runs each product directory is there once. The existing entries keep their place and
  // the product's follow them; in Include, just below, the product's directory comes before the
  // one that was there.
  EXPECT_EQ(look.String(kEnvironment, "Path").value_or(""),
            "%SystemRoot%\\system32;C:\\ZEDEDI\\BINARIES;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION");
  EXPECT_EQ(look.String(kEnvironment, "Include").value_or(""), "C:\\ZEDEDI\\INCLUDE;C:\\MSVC\\INCLUDE");
  EXPECT_EQ(look.String(kEnvironment, "Lib").value_or(""), "C:\\ZEDEDI\\LIB");
  EXPECT_EQ(look.String(kEnvironment, "QX7PATH").value_or(""), "C:\\ZEDEDI");
}

TEST_F(UnattendedInstall, AServerAddedToAClientMachineMigratesItsInstanceToTheServerClass) {
  MakeImage();
  // This first run makes a client machine, and the next line confirms it. Without an instance of
  // the client class there would be nothing for the server installation to migrate.
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-runtime.rsp") + " -p QX7WWW"), 0)
      << Read(dir_.path() + "/out.txt");
  EXPECT_NE(Read(C("ZEDEDI/QX7/INSTANCE.INI")).find("Class=Client"), std::string::npos);
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV"), 0)
      << Read(dir_.path() + "/out.txt");
  // The server's configuration replaced the client's, and the engine edition reclassified the
  // instance (QX7MIGWW.EXE with /Q /R).
  EXPECT_EQ(Read(C("ZEDEDI/QX7SYSTM")), Read(C("ZEDEDI/CFG/QX7SYSSV")));
  EXPECT_NE(Read(C("ZEDEDI/QX7/INSTANCE.INI")).find("Class=Server"), std::string::npos)
      << Read(C("ZEDEDI/QX7/INSTANCE.INI"));
  // The message that belongs to the migration must appear here, where the class changes. The test
  // that reinstalls the same class requires that it does not.
  EXPECT_NE(Log().find("QX70016I"), std::string::npos) << Log();
}

TEST_F(UnattendedInstall, TheOlderRegistryTreeMovesUnderTheProductsKey) {
  MakeImage();
  const std::string old = "SOFTWARE\\ZOR\\QX7 for Windows NT";
  {
    // Plants a value directly in the old key and another two levels below it, so that the move is
    // tested for the whole tree and not just for its top.
    Look look(image());
    machine::reg::SetString(HKEY_LOCAL_MACHINE, old, "Note", "kept from the older tree");
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, old + "\\Components\\Visual Explain", "RefCount", 1);
  }
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV"), 0)
      << Read(dir_.path() + "/out.txt");
  EXPECT_TRUE(Read(C("QX7ZORKy.sav")).empty());  // the save file went with the restore
  Look look(image());
  // The old key has to be gone, with both planted values found under the new one next to those the
  // setup wrote itself. A plain copy that left the old tree behind would fail here.
  EXPECT_FALSE(look.Key(old));
  EXPECT_EQ(look.String("SOFTWARE\\ZOR\\QX7", "Note").value_or(""), "kept from the older tree");
  EXPECT_EQ(look.Dword("SOFTWARE\\ZOR\\QX7\\Components\\Visual Explain", "RefCount").value_or(0), 1u);
  EXPECT_EQ(look.String("SOFTWARE\\ZOR\\QX7", "QX7 Path Name").value_or(""), "C:\\ZEDEDI");
}

// Windows 95 has no system environment in the registry: its environment goes to the boot
// files, whose edit is what the log's environment line then reports.
TEST_F(UnattendedInstall, Windows95LogsTheEnvironmentOfItsBootFiles) {
  MakeImage("medium", machine::OsVersion::kWin95);
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-sdk.rsp") + " -p SDK"), 0)
      << Read(dir_.path() + "/out.txt");
  EXPECT_NE(Read(C("WINDOWS/qx7.mif")).find("VALUE = \"SUCCESS\""), std::string::npos) << Log();
  EXPECT_NE(Log().find("QX7004AI"), std::string::npos) << Log();
  EXPECT_EQ(Log().find("QX70018I"), std::string::npos) << Log();
  // The client class's configuration file.
  EXPECT_EQ(Read(C("ZEDEDI/QX7SYSTM")), Read(C("ZEDEDI/CFG/QX7SYSRQ")));
}

TEST_F(UnattendedInstall, SecondEditionSharesBaseComponentsAndAReinstallChangesNoCount) {
  MakeImage("medium", machine::OsVersion::kNt40, 0, "1997-06-02 09:00:00");
  std::string rsp = Quote(BuildDir() + "/medium/sample-server.rsp");
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0);
  // Six weeks later by the machine's clock. The later check for 07/15/97 shows that a
  // reinstallation renews the date although it leaves the counts alone.
  SetClock("1997-07-15 09:00:00");
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  {
    Look look(image());
    // The same edition installed twice still counts as one user of the component. A count of 2
    // here would keep the component's files after the only edition was removed.
    EXPECT_EQ(look.Dword("SOFTWARE\\ZOR\\QX7\\Components\\Common Building Blocks", "RefCount").value_or(0), 1u);
    EXPECT_EQ(look.String(kServerIdentity, "Install Date").value_or(""), "07/15/97");
  }
  ASSERT_EQ(RunSetup("-r " + rsp + " -p HXGTMU"), 0) << Read(dir_.path() + "/out.txt");
  Look look(image());
  // The second edition also uses the building blocks, which raises them from 1 to 2. The gateway's
  // own files start at 1, and the Database Navigator stays at 1 because this edition does not add
  // a use of it.
  EXPECT_EQ(look.Dword("SOFTWARE\\ZOR\\QX7\\Components\\Common Building Blocks", "RefCount").value_or(0), 2u);
  EXPECT_EQ(look.Dword("SOFTWARE\\ZOR\\QX7\\Components\\HXGT Files", "RefCount").value_or(0), 1u);
  EXPECT_EQ(look.Dword("SOFTWARE\\ZOR\\QX7\\Components\\Database Navigator", "RefCount").value_or(0), 1u);
}

TEST_F(UnattendedInstall, CorrectiveServiceNeedsAnInstalledProduct) {
  MakeImage("medium-WR08117");
  std::string rsp = Quote(BuildDir() + "/medium/sample-server.rsp");
  // On a fresh image there is no product to service. The run still ends with 0 and SUCCESS, so the
  // log message and the missing program are what tell it from a real installation.
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0);
  EXPECT_NE(Log().find("QX70116I"), std::string::npos);
  EXPECT_NE(Status().find("VALUE = \"SUCCESS\""), std::string::npos);
  EXPECT_TRUE(Read(C("ZEDEDI/BIN/qx7.exe")).empty());  // nothing was installed

  // The full medium goes in first and the corrective one after it, on the same image. This time
  // the service finds a product, and its name becomes the Service Level of the server's key.
  SwapMedium("medium");
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0);
  SwapMedium("medium-WR08117");
  ASSERT_EQ(RunSetup("-r " + rsp + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  Look look(image());
  EXPECT_EQ(look.String(kServerIdentity, "Service Level").value_or(""), "WR08117");
}

// A file of C:\ whatever the case of its name (a rewritten boot file keeps the case it was
// renamed to), with CR LF read as LF.
std::string ReadBootFile(const std::string& root, const char* name) {
  std::string text;
  // The host's file names may be case-sensitive, so the folder is listed and each name compared
  // without regard to case. If the folder cannot be opened or has no such file, the result is an
  // empty string.
  if (DIR* d = ::opendir(root.c_str())) {
    while (dirent* e = ::readdir(d))
      if (::strcasecmp(e->d_name, name) == 0) text = Read(root + "/" + e->d_name);
    ::closedir(d);
  }
  std::string lf;
  for (char c : text)
    if (c != '\r') lf += c;
  return lf;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The tests use it to show that an entry is there exactly once, which find alone
// could not.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Windows 95 keeps the product's environment in AUTOEXEC.BAT and a larger shell environment
// in CONFIG.SYS; the old files stay beside them, and installing again adds no line twice.
TEST_F(UnattendedInstall, Windows95BootFilesCarryTheEnvironment) {
  MakeImage("medium", machine::OsVersion::kWin95);
  const std::string root = image() + "/drives/C";
  // Both files are read before the first run, as they are needed afterwards to check the backups
  // and the unchanged part of CONFIG.SYS.
  const std::string autoexecBefore = ReadBootFile(root, "AUTOEXEC.BAT"), configBefore = ReadBootFile(root, "CONFIG.SYS");
  std::string rsp = Quote(BuildDir() + "/medium/sample-sdk.rsp");
  ASSERT_EQ(RunSetup("-r " + rsp + " -p SDK"), 0) << Read(dir_.path() + "/out.txt");
  EXPECT_NE(Read(C("WINDOWS/qx7.mif")).find("\"SUCCESS\""), std::string::npos);
  // The whole file is compared, so the order of the lines counts and an extra line fails. In PATH
  // the directories of Windows stay ahead of the product's two.
  EXPECT_EQ(ReadBootFile(root, "AUTOEXEC.BAT"),
            "@ECHO OFF\n"
            "SET TEMP=C:\\WINDOWS\\TEMP\n"
            "SET TMP=C:\\WINDOWS\\TEMP\n"
            "PATH C:\\WINDOWS;C:\\WINDOWS\\COMMAND;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"
            "SET QX7PATH=C:\\ZEDEDI\n"
            "SET QX7INSTANCE=QX7\n"
            "SET LIB=C:\\ZEDEDI\\LIB\n"
            "SET INCLUDE=C:\\ZEDEDI\\INCLUDE\n"
            "SET BOOKSHELF=C:\\ZEDEDI\\BOOK\n"
            "SET HELP=C:\\ZEDEDI\\HELP\n");
  // The old text must remain as it was, with one SHELL line added at its end. The /E switch of
  // COMMAND.COM sets the size of the environment in bytes, here 32768, to make room for the new
  // variables.
  EXPECT_EQ(ReadBootFile(root, "CONFIG.SYS"), configBefore + "SHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n");
  EXPECT_EQ(ReadBootFile(root, "AUTOEXEC.QX7"), autoexecBefore);
  EXPECT_EQ(ReadBootFile(root, "CONFIG.QX7"), configBefore);
  EXPECT_NE(Read(C("QX7LOG/QX7.LOG")).find("QX7004AI"), std::string::npos);

  // The second run meets boot files that already carry the product's lines. It must leave them
  // without duplicates, and its backups are taken of these edited files and replace those of the
  // first run.
  ASSERT_EQ(RunSetup("-r " + rsp + " -p SDK"), 0) << Read(dir_.path() + "/out.txt");
  const std::string autoexec = ReadBootFile(root, "AUTOEXEC.BAT"), config = ReadBootFile(root, "CONFIG.SYS");
  for (const char* once : {"C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\FUNCTION", "C:\\ZEDEDI\\LIB", "C:\\ZEDEDI\\INCLUDE",
                           "QX7PATH=", "QX7INSTANCE=", "BOOKSHELF=", "HELP="})
    EXPECT_EQ(Occurrences(autoexec, once), 1u) << once << " in\n" << autoexec;
  EXPECT_EQ(Occurrences(config, "SHELL="), 1u) << config;
  EXPECT_NE(autoexec.find("C:\\WINDOWS;C:\\WINDOWS\\COMMAND;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"),
            std::string::npos)
      << autoexec;
  // The backups are of the files the second run found.
  EXPECT_NE(ReadBootFile(root, "AUTOEXEC.QX7").find("SET QX7PATH=C:\\ZEDEDI\n"), std::string::npos);
}

// Windows NT 3.51 has Program Manager: the product's group and, with books, the books group.
TEST_F(UnattendedInstall, WindowsNT351GetsProgramManagerGroups) {
  MakeImage("medium", machine::OsVersion::kNt351);
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV"), 0)
      << Read(dir_.path() + "/out.txt");
  Look look(image());
  // The groups are read from the booted machine, so the Look has to come first. The vector must
  // also stay alive to the end of the test, because product and books point at its elements.
  auto groups = machine::progman::LoadGroups();
  const machine::progman::Group* product = nullptr;
  const machine::progman::Group* books = nullptr;
  for (const auto& g : groups) {
    if (g.name == "QX7 for Windows NT") product = &g;
    if (g.name == "QX7 Online Books") books = &g;
  }
  ASSERT_NE(product, nullptr);
  std::vector<std::string> titles;
  for (const auto& item : product->items) titles.push_back(item.title);
  // The items are compared unsorted, so this also fixes the order in which they stand in the
  // group.
  EXPECT_EQ(titles, (std::vector<std::string>{"Command Line Processor", "Command Window", "QX7 Readme",
                                              "Client Configuration", "Client Setup", "Database Director", "Job Log",
                                              "Uninstall QX7"}));
  // Every item starts a program and shows an icon the copy delivered.
  for (const auto& item : product->items) {
    // The program is the part of the command before its first space, or the whole command when it
    // has none. This works because the programs' paths contain no spaces.
    std::string program = item.command.substr(0, item.command.find(' '));
    EXPECT_NE(GetFileAttributesA(program.c_str()), INVALID_FILE_ATTRIBUTES) << item.title << ": " << program;
    EXPECT_NE(GetFileAttributesA(item.icon.c_str()), INVALID_FILE_ATTRIBUTES) << item.title << ": " << item.icon;
    EXPECT_NE(GetFileAttributesA(item.workingDirectory.c_str()), INVALID_FILE_ATTRIBUTES) << item.title;
  }
  ASSERT_NE(books, nullptr);
  EXPECT_FALSE(books->items.empty());
  for (const auto& item : books->items) {
    // rfind with position 0 asks whether the command begins with this text: the viewer, one space,
    // then the folder of the books. What follows the space is the book itself, and the next check
    // requires that file to exist.
    EXPECT_EQ(item.command.rfind("C:\\ZEDEDI\\BIN\\iview.exe C:\\ZEDEDI\\BOOK\\", 0), 0u) << item.command;
    EXPECT_NE(GetFileAttributesA(item.command.substr(item.command.find(' ') + 1).c_str()), INVALID_FILE_ATTRIBUTES)
        << item.command;
  }
}

// Books left on the product's CD: the setup runs from its NT\DISK1 folder and the books
// are reached in NT\BOOKS\INF beside it, by the Program Manager items and by BOOKSHELF.
TEST_F(UnattendedInstall, BooksLeftOnTheCdAreReachedThereByProgramManager) {
  MakeImage("cd", machine::OsVersion::kNt351);
  // The added line starts with a newline of its own, so it stands alone whether or not the sample
  // ends with one. The samples are taken from the plain medium although the machine has the CD in
  // its drive.
  std::string rsp = response(Read(BuildDir() + "/medium/sample-server.rsp") + "\nDOCS = CDROM\n");
  ASSERT_EQ(RunSetup("-r " + Quote(rsp) + " -p QX7SRV"), 0) << Read(dir_.path() + "/out.txt");
  {
    Look look(image());
    const machine::progman::Group* books = nullptr;
    auto groups = machine::progman::LoadGroups();
    for (const auto& g : groups)
      if (g.name == "QX7 Online Books") books = &g;
    ASSERT_NE(books, nullptr);
    ASSERT_FALSE(books->items.empty());
    for (const auto& item : books->items) {
      // The viewer runs from the install directory while the book is opened from D:, so only the
      // books stay on the CD. The check after it makes sure the path leads to a file there.
      EXPECT_EQ(item.command.rfind("C:\\ZEDEDI\\BIN\\iview.exe D:\\NT\\BOOKS\\INF\\", 0), 0u) << item.command;
      EXPECT_NE(GetFileAttributesA(item.command.substr(item.command.find(' ') + 1).c_str()), INVALID_FILE_ATTRIBUTES)
          << item.command;
    }
  }
}

TEST_F(UnattendedInstall, BooksLeftOnTheCdAreTheBookshelfOfWindows95) {
  MakeImage("cd", machine::OsVersion::kWin95);
  std::string rsp = response(Read(BuildDir() + "/medium/sample-sdk.rsp") + "\nDOCS = CDROM\n");
  ASSERT_EQ(RunSetup("-r " + Quote(rsp) + " -p SDK"), 0) << Read(dir_.path() + "/out.txt");
  EXPECT_NE(ReadBootFile(image() + "/drives/C", "AUTOEXEC.BAT").find("SET BOOKSHELF=D:\\NT\\BOOKS\\INF\n"),
            std::string::npos)
      << ReadBootFile(image() + "/drives/C", "AUTOEXEC.BAT");
}

// Windows NT 4.0: one shell link per item of the product whose condition holds, in the
// all-users Start menu, each with the item's target, arguments, folder and icon.
TEST_F(UnattendedInstall, WindowsNT40GetsStartMenuLinks) {
  MakeImage("medium", machine::OsVersion::kNt40);
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV"), 0)
      << Read(dir_.path() + "/out.txt");
  Look look(image());
  // The folder of the all-users Start menu is looked up in the registry of the machine, as Windows
  // programs do, so the test does not assume where it is.
  const std::string programs =
      look.String("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Common Programs")
          .value_or("");
  ASSERT_FALSE(programs.empty());
  const std::string group = programs + "\\QX7 for Windows NT\\";
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((group + "*.lnk").c_str(), &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // FindFirstFileA has already delivered the first link, so the loop stores a name before it asks
  // for the next. Starting with FindNextFileA would lose one.
  do names.push_back(found.cFileName);
  while (FindNextFileA(find, &found));
  FindClose(find);
  // A directory listing promises no order, so the names are sorted before they are compared with a
  // list in alphabetical order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Client Configuration.lnk", "Client Setup.lnk", "Command Line Processor.lnk",
                                             "Command Window.lnk", "Database Director.lnk", "Job Log.lnk",
                                             "QX7 Readme.lnk", "Uninstall QX7.lnk"}));
  // What four of the eight links must contain. The comparison further down is exact and sees case,
  // so "bin" in the first target and "BIN" in its folder are both meant as written.
  struct Expected {
    const char* name;
    const char* target;
    const char* arguments;
    const char* folder;
    const char* icon;
  } expected[] = {
      {"Command Line Processor", "C:\\ZEDEDI\\bin\\qx7cmd.exe", "qx7.exe", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\qx7clp.ico"},
      {"QX7 Readme", "C:\\WINNT\\notepad.exe", "C:\\ZEDEDI\\readme.txt", "", ""},
      {"Uninstall QX7", "C:\\ZEDEDI\\INSTALL\\uninstal.exe", "", "C:\\ZEDEDI\\INSTALL", "C:\\ZEDEDI\\BIN\\qx7clp.ico"},
      {"Job Log", "C:\\ZEDEDI\\BIN\\qx7jobs.exe", "", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\joblog.ico"},
  };
  // COM has to be started on this thread before the first shell link is created, and it is closed
  // only after the loop has released every object.
  CoInitialize(nullptr);
  for (const auto& e : expected) {
    IShellLinkA* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                           reinterpret_cast<void**>(&link))));
    // A shell link reads its file through a second interface of the same object. Both pointers
    // hold a reference, so both are released at the end of each round.
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    WCHAR wide[MAX_PATH];
    // IPersistFile takes its path in wide characters. The length of -1 converts up to and
    // including the terminating zero, so wide is a complete string.
    MultiByteToWideChar(CP_ACP, 0, (group + e.name + ".lnk").c_str(), -1, wide, MAX_PATH);
    EXPECT_TRUE(SUCCEEDED(file->Load(wide, STGM_READ))) << e.name;
    char text[MAX_PATH] = "";
    int index = 0;
    // SLGP_RAWPATH asks for the path as it is stored in the link, with no environment variables
    // expanded. The same buffer serves all four queries, so each result is checked before the next
    // call overwrites it.
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    EXPECT_EQ(std::string(text), e.target) << e.name;
    link->GetArguments(text, MAX_PATH);
    EXPECT_EQ(std::string(text), e.arguments) << e.name;
    link->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_EQ(std::string(text), e.folder) << e.name;
    link->GetIconLocation(text, MAX_PATH, &index);
    EXPECT_EQ(std::string(text), e.icon) << e.name;
    file->Release();
    link->Release();
  }
  CoUninitialize();
  // The books have a folder of their own.
  EXPECT_NE(GetFileAttributesA((programs + "\\QX7 Online Books").c_str()), INVALID_FILE_ATTRIBUTES);
}

// One installation that has to fail: the machine it runs on, the answers and words it gets, and
// the message that must explain it.
struct FailureCase {
  // Becomes the last part of the test's name, for which googletest accepts letters and digits, so
  // it has no spaces or hyphens.
  const char* name;
  machine::OsVersion os;
  uint64_t systemDriveMb;
  const char* responseText;   // nullptr: the Server sample
  const char* words;          // after -r FILE
  const char* logText;        // expected in the log
};

// The reasons cover different stages: a system drive of 12 MB that is too small, an edition that
// Windows 95 does not take, an install directory on D:, where the medium is, and a command line
// with no -p.
const FailureCase kFailures[] = {
    {"DiskShortage", machine::OsVersion::kNt40, 12, nullptr, "-p QX7SRV", "QX70113I"},
    {"Windows95RefusesTheServer", machine::OsVersion::kWin95, 0, nullptr, "-p QX7SRV", "QX70054I"},
    {"DirectoryOnTheMedium", machine::OsVersion::kNt40, 0, "FILE = D:\\QX7\n", "-p QX7SRV", "QX7009DI"},
    {"NoEdition", machine::OsVersion::kNt40, 0, nullptr, "", ""},
};

// Adds the case as a parameter to the common fixture, so every helper of UnattendedInstall can be
// used as in the other tests.
class FailedInstalls : public UnattendedInstall, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedInstalls, EndFailedWithTheirMessageAndANonZeroStatus) {
  const auto& c = GetParam();
  MakeImage("medium", c.os, c.systemDriveMb);
  // A case with text of its own gets a response file holding just that text; it is not added to
  // the sample.
  std::string rsp = c.responseText ? Quote(response(c.responseText)) : Quote(BuildDir() + "/medium/sample-server.rsp");
  // The run must fail, yet it must still reach the point where it writes its status file and log,
  // which are read next.
  EXPECT_NE(RunSetup("-r " + rsp + " " + c.words), 0);
  // Status() reads from WINNT and would miss the file in the Windows 95 case, so the directory is
  // chosen by the machine's version.
  std::string windows = c.os == machine::OsVersion::kWin95 ? "WINDOWS" : "WINNT";
  std::string status = Read(C(windows + "/qx7.mif"));
  EXPECT_NE(status.find("VALUE = \"FAILED\""), std::string::npos) << status;
  EXPECT_NE(Log().find(c.logText), std::string::npos) << Log();
}

std::string FailureName(const ::testing::TestParamInfo<FailureCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Setup, FailedInstalls, ::testing::ValuesIn(kFailures), FailureName);

// The single-user editions are what Windows 95 installs; each has an edition code of its own.
struct SingleUserCase {
  const char* name;
  const char* sample;
  const char* code;
  const char* edition;  // its key under the product tree
};
// googletest finds this function by the type of its argument and prints the case's name in
// messages; without it, the bytes of the structure would be shown.
void PrintTo(const SingleUserCase& c, std::ostream* os) { *os << c.name; }

const SingleUserCase kSingleUserCases[] = {
    {"SingleUser", "sample-single.rsp", "QX7SU", "QX7 Single-User"},
    {"GatewaySingleUser", "sample-hxgtsu.rsp", "HXGTSU", "HXGT Single-User"},
};

class SingleUserOnWindows95 : public UnattendedInstall, public ::testing::WithParamInterface<SingleUserCase> {};

TEST_P(SingleUserOnWindows95, InstallsFromItsSampleAndCode) {
  const auto& c = GetParam();
  MakeImage("medium", machine::OsVersion::kWin95);
  ASSERT_EQ(RunSetup("-r " + Quote(BuildDir() + "/medium/" + c.sample) + " -p " + c.code), 0)
      << Read(dir_.path() + "/out.txt") << Log();
  std::string status = Read(C("WINDOWS/qx7.mif"));
  EXPECT_NE(status.find("\"SUCCESS\""), std::string::npos) << status << Log();
  // QX70054I is the message with which Windows 95 turns the Server edition away. It must not
  // appear for the editions meant for this system.
  EXPECT_EQ(Log().find("QX70054I"), std::string::npos) << Log();
  EXPECT_FALSE(Read(C("ZEDEDI/BIN/qx7.exe")).empty());
  Look look(image());
  EXPECT_TRUE(look.Key(std::string("SOFTWARE\\ZOR\\QX7\\") + c.edition + "\\CurrentVersion"));
  // The key of the chosen edition exists and the Server's does not, so the product was recorded
  // under its own name and not as a server.
  EXPECT_FALSE(look.Key(kServerIdentity));
}

std::string SingleUserName(const ::testing::TestParamInfo<SingleUserCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Setup, SingleUserOnWindows95, ::testing::ValuesIn(kSingleUserCases), SingleUserName);

TEST_F(UnattendedInstall, ADowngradeIsRefused) {
  MakeImage();
  {
    // Makes the machine look as if 3.0.0 were installed, with registry values alone and no files.
    // The medium holds 2.1.2: its release and modification are higher, but the version is compared
    // first, and 2 is below 3.
    Look look(image());
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, kServerIdentity, "Version", 3);
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, kServerIdentity, "Release", 0);
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, kServerIdentity, "Modification", 0);
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kServerIdentity, "Service Level", "");
  }
  EXPECT_NE(RunSetup("-r " + Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV"), 0);
  EXPECT_NE(Status().find("VALUE = \"FAILED\""), std::string::npos);
  // As no files were planted, a qx7.exe found here could only have come from the refused run. The
  // refusal therefore has to come before the copying.
  EXPECT_TRUE(Read(C("ZEDEDI/BIN/qx7.exe")).empty());
}

TEST_F(UnattendedInstall, HelpNamesEveryOption) {
  std::string out = dir_.path() + "/help.txt";
  // Help is asked for without --machine, so it has to work with no image at all. Only standard
  // output goes to the file, so the text must be written there and not to standard error.
  ASSERT_EQ(std::system((Quote(BuildDir() + "/bin/qx7setup") + " --help >" + Quote(out)).c_str()), 0);
  std::string help = Read(out);
  // Checks that each option, three of the edition codes and the REBOOT keyword are named somewhere
  // in the text. An option added to this list but not to the help fails with its name.
  for (const char* word : {"--machine", "--dialogs", "-r FILE", "-p EDITION", "-l PATH", "-e", "QX7SRV", "QX7SU", "HXGTSU",
                           "REBOOT"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace qx7
