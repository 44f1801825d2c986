// End-to-end tests of the qx7machine tool: the built binary run on fresh images, as a person
// runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "image/host_file.h"
#include "test_machine.h"
#include "win32/kernel/runtime.h"
#include "win32/security.h"
#include "win32/services.h"
#include "win32/shell.h"
#include "win32/files.h"
#include "win32/registry/registry_internal.h"
#include "win32/ui.h"

namespace qx7 {
namespace {

using e2e::BuildDir;
using e2e::Quote;
using e2e::Read;

std::string Tool() { return BuildDir() + "/bin/qx7machine"; }

struct ToolRun {
  // Stays -1 unless the command exited normally, so a run cut short can never match one of the
  // statuses the tests expect (0, 1 or 2).
  int status = -1;
  std::string out;
  std::string err;
};

// The text goes through unchanged as bytes. Tests spell out \r\n themselves where a .reg file
// needs it, and one writes a string with a NUL byte in the middle.
void WriteFile(const std::string& path, const std::string& text) { machine::WriteHostFileAtomic(path, text); }

class Qx7MachineTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body. A tool that was not built is
  // thus reported as just that, and not as a puzzling shell status from the first command.
  void SetUp() override {
    struct stat st;
    ASSERT_EQ(::stat(Tool().c_str(), &st), 0) << Tool() << " is not built";
  }

  // Runs qx7machine with args; standard output and error are kept apart.
  ToolRun Qx7(const std::vector<std::string>& args, const std::string& environment = "") {
    // environment stands unquoted before the program so that the shell reads it as NAME=value
    // assignments; the caller quotes the values. The arguments are quoted one by one, so
    // backslashes, spaces and patterns such as C:\TEMP\*.txt reach the tool without the shell
    // touching them.
    std::string command = environment + " " + Quote(Tool());
    for (const auto& a : args) command += " " + Quote(a);
    std::string out = tmp_.path() + "/stdout", err = tmp_.path() + "/stderr";
    // Each run writes the same two files and the shell empties them first. Their text therefore
    // has to be read into the ToolRun before the next run, and two runs of one fixture must not
    // overlap. Standard input is /dev/null, so a tool that tried to read would get end of file and
    // not hang.
    command += " > " + Quote(out) + " 2> " + Quote(err) + " < /dev/null";
    ToolRun r;
    int status = std::system(command.c_str());
    // std::system returns a wait status, not an exit code: an exit with 2 arrives as 512 on Linux.
    // WEXITSTATUS has a meaning only after WIFEXITED has said yes.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Read(out);
    r.err = Read(err);
    return r;
  }

  // A fresh image made by the tool; fails the test when that does not work.
  std::string Image(const std::string& name, std::vector<std::string> options = {}) {
    std::string dir = tmp_.path() + "/" + name;
    std::vector<std::string> args = {"create", dir};
    // Options follow the folder: Image("m", {"--os", "win95"}) runs "create <temp>/m --os win95".
    args.insert(args.end(), options.begin(), options.end());
    ToolRun r = Qx7(args);
    // ASSERT_ macros need a function that returns void, and this one returns the path. A failed
    // create is recorded here and the test runs on, so the first failure in its output is the one
    // to look at.
    EXPECT_EQ(r.status, 0) << r.err;
    return dir;
  }

  // Builds a name and makes nothing, which is why Path("nowhere") can stand for a folder that is
  // not there.
  std::string Path(const std::string& name) const { return tmp_.path() + "/" + name; }

  testing::TempDir tmp_;
};

// ---- help and the command line --------------------------------------------------------

class Qx7Help : public Qx7MachineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Qx7Help, EveryCommandExplainsItself) {
  ToolRun r = Qx7({GetParam(), "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  // rfind with start position 0 can match at the beginning alone, so a result of 0 means that the
  // output starts with this text. The same idiom serves as a prefix test in the rest of the tests.
  EXPECT_EQ(r.out.rfind(std::string("usage: qx7machine ") + GetParam(), 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Example"), std::string::npos) << r.out;
  ToolRun overall = Qx7({"--help"});
  EXPECT_EQ(overall.status, 0);
  EXPECT_NE(overall.out.find(std::string("qx7machine ") + GetParam()), std::string::npos) << overall.out;
}

// Each name is used twice: as the command whose own --help is run, and as text that the overall
// --help must hold. A command added to the tool gets this check once it is added here.
const char* const kCommands[] = {"create", "info", "reg", "ls", "cat", "lnk", "version", "run", "diff"};
INSTANTIATE_TEST_SUITE_P(Commands, Qx7Help, ::testing::ValuesIn(kCommands));

TEST_F(Qx7MachineTest, CreateHelpNamesEveryOption) {
  ToolRun r = Qx7({"create", "--help"});
  for (const char* option : {"--os", "--user", "--not-admin", "--medium", "--drive", "--codepage", "--fast-clock"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Errors: a message on standard error, nothing on standard output, status 1 when the work
// failed and 2 when the command line is wrong.
struct ErrorCase {
  // Becomes part of the gtest test name through the generator at the instantiation, so it may hold
  // letters, digits and underscores and must be unique in the table.
  const char* name;
  // IMAGE and NOWHERE are replaced at the start of an argument and keep what follows them; EMPTY,
  // an existing folder without an image, must be the whole argument.
  std::vector<std::string> args;  // "IMAGE" stands for a fresh NT 4.0 image, "NOWHERE" for a missing one
  int status;
  const char* message;
};

const ErrorCase kErrors[] = {
    {"NoCommand", {}, 2, "Commands:"},
    {"UnknownCommand", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
    {"CreateUnknownOption", {"create", "NOWHERE", "--bogus"}, 2, "unknown option '--bogus'"},
    {"CreateNoFolder", {"create"}, 2, "no image folder given"},
    {"CreateBadSystem", {"create", "NOWHERE", "--os", "nt31"}, 2, "unknown system 'nt31'"},
    {"CreateBadDrive", {"create", "NOWHERE", "--drive", "C:fixed"}, 2, "expected LETTER=TYPE"},
    {"CreateBadDriveType", {"create", "NOWHERE", "--drive", "E=tape"}, 2, "unknown drive type 'tape'"},
    {"CreateMissingMedium", {"create", "NOWHERE", "--medium", "NOWHERE/medium"}, 1, "is not a folder"},
    {"CreateOverAnImage", {"create", "IMAGE"}, 1, "not empty"},
    {"InfoMissingImage", {"info", "NOWHERE"}, 1, "no machine image at"},
    {"InfoFolderWithoutImage", {"info", "EMPTY"}, 1, "holds no machine.ini"},
    {"RegMissingImage", {"reg", "export", "NOWHERE"}, 1, "no machine image at"},
    {"RegBadKeyPath", {"reg", "export", "IMAGE", "HKLM\\SOFTWARE\\NoSuchKey"}, 1, "no key 'HKLM\\SOFTWARE\\NoSuchKey'"},
    {"RegBadRoot", {"reg", "export", "IMAGE", "HKEY_NOWHERE\\X"}, 1, "is not a key path"},
    {"RegUnknownVerb", {"reg", "list", "IMAGE"}, 2, "unknown reg command 'list'"},
    {"RegImportMissingFile", {"reg", "import", "IMAGE", "NOWHERE/x.reg"}, 1, "cannot read"},
    {"LsMissingFolder", {"ls", "IMAGE", "C:\\NoSuchFolder"}, 1, "C:\\NoSuchFolder"},
    {"LsMissingDrive", {"ls", "IMAGE", "Q:\\"}, 1, "Q:\\"},
    {"LsEscapeStaysOnTheDrive", {"ls", "IMAGE", "C:\\..\\..\\..\\etc"}, 1, "does not exist"},
    {"CatMissingFile", {"cat", "IMAGE", "C:\\WINNT\\nothing.txt"}, 1, "the file does not exist"},
    {"CatFolder", {"cat", "IMAGE", "C:\\WINNT"}, 1, "is a folder"},
    {"LsNoPath", {"ls", "IMAGE"}, 2, "needs the image folder and a Windows path"},
    {"LnkNotALink", {"lnk", "IMAGE", "C:\\WINNT\\win.ini"}, 1, "not a shell link: "},
    {"LnkMissingFile", {"lnk", "IMAGE", "C:\\WINNT\\nothing.lnk"}, 1, "the file does not exist"},
    {"LnkNoPath", {"lnk", "IMAGE"}, 2, "needs the image folder and a Windows path"},
    {"VersionOfAFileWithout", {"version", "IMAGE", "C:\\WINNT\\win.ini"}, 1, "no version resource"},
    {"VersionOfAMissingFile", {"version", "IMAGE", "C:\\WINNT\\none.dll"}, 1, "the file does not exist"},
    {"RunMissingProgram", {"run", "IMAGE", "C:\\WINNT\\nothing.exe"}, 1, "error 2"},
    {"RunNotAProgram", {"run", "IMAGE", "C:\\WINNT\\win.ini"}, 1, "error 193"},
};

// gtest finds PrintTo by argument-dependent lookup, so it must stand in the namespace of the type.
// Without it gtest would print the raw bytes of the struct, pointers included, which differ from
// run to run.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Qx7Errors : public Qx7MachineTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(Qx7Errors, SayWhatIsWrongAndFail) {
  // Made for each row, even for those that do not name it, so that a row can use IMAGE without any
  // setup of its own.
  std::string image = Image("image");
  machine::MakeHostDirs(Path("empty"));
  std::vector<std::string> args;
  // The loop variable is a copy, since the row belongs to the shared table. The numbers 5 and 7
  // are the lengths of IMAGE and NOWHERE: NOWHERE/x.reg becomes <temp>/nowhere/x.reg, and the rest
  // of the argument is kept.
  for (std::string a : GetParam().args) {
    if (a.rfind("IMAGE", 0) == 0) a = image + a.substr(5);
    else if (a.rfind("NOWHERE", 0) == 0) a = Path("nowhere") + a.substr(7);
    else if (a == "EMPTY") a = Path("empty");
    args.push_back(a);
  }
  ToolRun r = Qx7(args);
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  struct stat st;
  // The test itself never makes "nowhere", so if it exists the tool made it. This matters most for
  // the create rows: a bad --os, --drive or --medium has to be noticed before the image folder is
  // left behind.
  EXPECT_NE(::stat(Path("nowhere").c_str(), &st), 0) << "a failed command made its folder";
}

INSTANTIATE_TEST_SUITE_P(Cases, Qx7Errors, ::testing::ValuesIn(kErrors),
                         [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// ---- create, info and the version key of each system ----------------------------------

struct SystemRow {
  const char* os;
  // The rows mix the long root name HKEY_LOCAL_MACHINE with the short HKLM, so both spellings are
  // tried on the export command.
  const char* key;
  // The test appends \r\n when it searches, so the text must reach to the end of its line: a
  // version 3.50 followed by anything more would not match.
  const char* versionLine;  // in the export of key
  const char* infoSystem;   // on info's System line
  // Written as a plain Windows path with exactly one backslash, at index 2; the test relies on
  // that position when it turns the path into .reg form.
  const char* windows;
};

const SystemRow kSystemRows[] = {
    {"nt350", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "\"CurrentVersion\"=\"3.50\"",
     "Windows NT 3.50 (build 807)", "C:\\WINNT"},
    {"nt351", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "\"CurrentVersion\"=\"3.51\"",
     "Windows NT 3.51 (build 1057)", "C:\\WINNT"},
    {"nt40", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "\"CurrentBuildNumber\"=\"1381\"",
     "Windows NT 4.0 (build 1381, Service Pack 3)", "C:\\WINNT"},
    {"win95", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "\"VersionNumber\"=\"4.00.950\"",
     "Windows 95 (version 4.00.950)", "C:\\WINDOWS"},
};

void PrintTo(const SystemRow& r, std::ostream* os) { *os << r.os; }

class Qx7Systems : public Qx7MachineTest, public ::testing::WithParamInterface<SystemRow> {};

TEST_P(Qx7Systems, ExportOfTheVersionKeyShowsTheVersion) {
  std::string image = Image("m", {"--os", GetParam().os});
  ToolRun r = Qx7({"reg", "export", image, GetParam().key});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("REGEDIT4\r\n", 0), 0u);
  EXPECT_NE(r.out.find(std::string(GetParam().versionLine) + "\r\n"), std::string::npos) << r.out;
  // In .reg text a backslash inside a string is doubled. insert(2, "\\") puts one more in front of
  // the existing one, so C:\WINNT becomes C:\\WINNT as the export writes it.
  EXPECT_NE(r.out.find("\"SystemRoot\"=\"" + std::string(GetParam().windows).insert(2, "\\") + "\""), std::string::npos)
      << r.out;
  ToolRun info = Qx7({"info", image});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find(GetParam().infoSystem), std::string::npos) << info.out;
  // Debian's own tools read the hives the tool made.
  struct stat st;
  // GTEST_SKIP returns from the test body, so what stands below it runs just on hosts that have
  // both tools.
  if (::stat("/usr/bin/hivexregedit", &st) != 0 || ::stat("/usr/bin/hivexml", &st) != 0)
    GTEST_SKIP() << "hivexregedit or hivexml is not installed";
  // Windows 95 differs from the three NT rows in the Windows folder, in the folder of the machine
  // hives and in the name of the user's hive, USER.DAT against NTUSER.DAT.
  bool nt = std::string(GetParam().os) != "win95";
  std::string config = image + (nt ? "/drives/C/WINNT/system32/config/" : "/drives/C/WINDOWS/SYSTEM/config/");
  std::string user = image + (nt ? "/drives/C/WINNT/Profiles/Administrator/NTUSER.DAT"
                                 : "/drives/C/WINDOWS/Profiles/Administrator/USER.DAT");
  // Two machine hives and the user's hive, each read by two tools, make six runs for a system.
  // hivexregedit wants a key to start from; the quoted backslash names the root, so the whole hive
  // is walked.
  for (const std::string& hive : {config + "SOFTWARE", config + "SYSTEM", user}) {
    for (std::string tool : {"/usr/bin/hivexregedit --export " + Quote(hive) + " '\\'",
                             "/usr/bin/hivexml " + Quote(hive)}) {
      // Just the exit status counts here: a reader that cannot parse the hive ends with an error,
      // and its dump would swamp the test output.
      int status = std::system((tool + " > /dev/null 2>&1").c_str());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool;
    }
  }
  EXPECT_NE(info.out.find(std::string("os=") + GetParam().os), std::string::npos) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Systems, Qx7Systems, ::testing::ValuesIn(kSystemRows),
                         [](const ::testing::TestParamInfo<SystemRow>& i) { return std::string(i.param.os); });

TEST_F(Qx7MachineTest, CreateOptionsShowInInfo) {
  // Both folders must exist before create runs, because a medium that is not a folder is refused.
  machine::MakeHostDirs(Path("medium"));
  machine::MakeHostDirs(Path("cd2"));
  // A --drive value is LETTER=TYPE, then optionally a capacity in MB and a host folder.
  // "C=fixed,40" gives 40 MB; "E=cdrom,,<folder>" leaves the capacity empty so that the folder
  // stays in third place; "F=cdrom" has neither and must show as a drive without a disc.
  std::string image = Image("m", {"--os", "win95", "--user", "pat", "--not-admin", "--medium", Path("medium"),
                                  "--drive", "C=fixed,40", "--drive", "A=removable", "--drive", "E=cdrom,," + Path("cd2"),
                                  "--drive", "F=cdrom", "--codepage", "932", "--fast-clock", "--timer-resolution", "16",
                                  "--screen", "640x480"});
  ToolRun r = Qx7({"info", image});
  ASSERT_EQ(r.status, 0) << r.err;
  // The line break after SeShutdownPrivilege is part of the check: it must be the last privilege
  // on its line, so a user who is not an administrator cannot have gained more after it.
  for (std::string line : {"User:              pat (not an administrator)", "Privileges:        SeShutdownPrivilege\n",
                           "Code page:         932", "Screen:            640x480", "Clock:             fast",
                           "timer every 16 ms", "  C:  fixed     capacity 40 MB", "  A:  removable", "  F:  cdrom",
                           "not ready (no disc)"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " not in\n" << r.out;
  EXPECT_NE(r.out.find(Path("medium") + " (read-only)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(Path("cd2") + " (read-only)"), std::string::npos) << r.out;
  std::string ini = Read(image + "/machine.ini");
  // --medium was given without a letter, and machine.ini shows where it went: drive D, of type
  // cdrom, with the type right below the section's heading.
  EXPECT_NE(ini.find("[drive D]\ntype=cdrom"), std::string::npos) << ini;
  EXPECT_NE(ini.find("capacity_mb=40"), std::string::npos) << ini;
}

// What the system and a setup leave behind shows in info: restart requests, added services.
TEST_F(Qx7MachineTest, InfoShowsRestartRequestsAndAddedServices) {
  std::string image = Image("m");
  machine::Machine::Boot(image);
  // Windows lets a process ask for a restart only with SeShutdownPrivilege enabled, and holding
  // the privilege is not enough, so this has to come before ExitWindowsEx.
  ASSERT_TRUE(machine::SetPrivilegeEnabled("SeShutdownPrivilege", true));
  // The call returns and the test goes on: the restart is recorded in the image as a request,
  // which info counts below.
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(manager, nullptr);
  SC_HANDLE service = CreateServiceA(manager, "QX7NTSECSERVER", "QX7 Security Server", SC_MANAGER_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                     "C:\\ZEDEDI\\BIN\\QX7SEC.EXE", nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  // The image is shut down here before the tool, a separate process, is run on it. The test of the
  // Start menu links keeps the same order.
  machine::Machine::Shutdown();

  ToolRun r = Qx7({"info", image});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Restart requests:  1 (last: reboot"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  QX7NTSECSERVER  \"QX7 Security Server\"  start automatic"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("C:\\ZEDEDI\\BIN\\QX7SEC.EXE"), std::string::npos) << r.out;
  // EventLog belongs to the system and must be missing from the default list, while the service
  // made above is in it. The run with --all-services then shows that EventLog was left out on
  // purpose and not absent from the image.
  EXPECT_EQ(r.out.find("  EventLog"), std::string::npos) << "a fresh service listed as added:\n" << r.out;
  ToolRun all = Qx7({"info", image, "--all-services"});
  EXPECT_NE(all.out.find("  EventLog"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("  QX7NTSECSERVER"), std::string::npos) << all.out;
}

// Links a program made in the Start menu: lnk shows one, info lists the folders that hold
// them under Programs and Common Programs.
TEST_F(Qx7MachineTest, LnkAndInfoShowTheStartMenusLinks) {
  std::string image = Image("m");
  machine::Machine::Boot(image);
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // The folders are read from the image's own registry, and the expected output is built from the
  // same strings. The test thus does not fix where a system keeps its Start menu.
  auto common = machine::reg::GetString(HKEY_LOCAL_MACHINE, key, "Common Programs");
  auto programs = machine::reg::GetString(HKEY_CURRENT_USER, key, "Programs");
  ASSERT_TRUE(common && programs);
  std::string group = *common + "\\QX7 Tools";
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr));
  // COM must be initialized on this thread before CoCreateInstance, and CoUninitialize may come
  // only after save has released its last interface pointer.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  // The lambda returns void so that ASSERT_ can be used in it. A failure leaves the lambda, not
  // the test, and then shows again below as a link that is missing from the tool's output.
  auto save = [](const std::string& file, const char* target, const char* args, int show) {
    IShellLinkA* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    link->SetPath(target);
    link->SetDescription("QX7 Command Window");
    link->SetArguments(args);
    link->SetIconLocation("C:\\QX7\\BIN\\qx7clp.ico", 2);
    link->SetWorkingDirectory("C:\\QX7\\BIN");
    link->SetShowCmd(show);
    IPersistFile* persist = nullptr;
    // QueryInterface hands out a second counted reference to the same object, so persist and link
    // each need their own Release.
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)), S_OK);
    // Widens char by char, which gives right UTF-16 for ASCII paths alone. The names used here are
    // all ASCII.
    std::u16string wide(file.begin(), file.end());
    EXPECT_EQ(persist->Save(wide.c_str(), TRUE), S_OK);
    persist->Release();
    link->Release();
  };
  save(group + "\\QX7 Command Window.lnk", "C:\\QX7\\BIN\\qx7cmd.exe", "qx7.exe", SW_SHOWMAXIMIZED);
  // The empty argument string is a case of its own: info must end this link's line right after the
  // target, without a trailing space.
  save(group + "\\Uninstall.lnk", "C:\\QX7\\INSTALL\\uninstal.exe", "", SW_SHOWNORMAL);
  // Lies directly in the user's Programs folder and not in a group below it, so info has to list
  // Programs itself as a folder with links, and to write "1 link" in the singular.
  save(*programs + "\\Readme.lnk", "C:\\WINNT\\notepad.exe", "C:\\QX7\\readme.txt", SW_SHOWNORMAL);
  CoUninitialize();
  machine::Machine::Shutdown();

  // The name is asked for in lower case, yet the first line of the output must show the case the
  // file was saved with.
  ToolRun lnk = Qx7({"lnk", image, group + "\\qx7 command window.lnk"});
  ASSERT_EQ(lnk.status, 0) << lnk.err;
  // The whole output is compared, so the order of the fields and their padding count too. Icon
  // index 2 follows the icon's path after a comma, and show command 3 is the value of
  // SW_SHOWMAXIMIZED.
  EXPECT_EQ(lnk.out, "Link:               " + group + "\\QX7 Command Window.lnk\n"
                     "Target:             C:\\QX7\\BIN\\qx7cmd.exe\n"
                     "Arguments:          qx7.exe\n"
                     "Working directory:  C:\\QX7\\BIN\n"
                     "Description:        QX7 Command Window\n"
                     "Icon:               C:\\QX7\\BIN\\qx7clp.ico,2\n"
                     "Show command:       3 (maximized)\n");

  ToolRun info = Qx7({"info", image});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("Start menu folder: " + group + " (Common Programs, 2 links)\n"
                          "                     QX7 Command Window.lnk: C:\\QX7\\BIN\\qx7cmd.exe qx7.exe\n"
                          "                     Uninstall.lnk: C:\\QX7\\INSTALL\\uninstal.exe\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("Start menu folder: " + *programs + " (Programs, 1 link)\n"
                          "                     Readme.lnk: C:\\WINNT\\notepad.exe C:\\QX7\\readme.txt\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(Qx7({"info", Image("fresh")}).out.find("Start menu links:  none\n"), std::string::npos) << "a fresh image";
}

// ---- the registry ---------------------------------------------------------------------

// Values of every kind the exporter writes, with the escapes it needs.
const char kRichReg[] =
    "REGEDIT4\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\QX7]\r\n"
    "@=\"default\"\r\n"
    "\"Path\"=\"C:\\\\ZEDEDI\\\\BIN\"\r\n"
    "\"Quoted\"=\"say \\\"hi\\\"\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Blob\"=hex:00,01,02,fe,ff\r\n"
    "\"Expand\"=hex(2):25,53,79,73,74,65,6d,52,6f,6f,74,25,00\r\n"
    "\"List\"=hex(7):61,00,62,00,00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\QX7\\Empty]\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\ZOR]\r\n"
    "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,17,18,19,\\\r\n"
    "  1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,2f\r\n"
    "\r\n";

TEST_F(Qx7MachineTest, ExportImportIntoAFreshImageExportIsIdentical) {
  std::string a = Image("a");
  WriteFile(Path("rich.reg"), kRichReg);
  ToolRun imported = Qx7({"reg", "import", a, Path("rich.reg")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  ToolRun first = Qx7({"reg", "export", a});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion]"), std::string::npos);
  EXPECT_NE(first.out.find("[HKEY_CURRENT_USER\\Control Panel\\International]"), std::string::npos);
  EXPECT_NE(first.out.find("\"Quoted\"=\"say \\\"hi\\\"\"\r\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\"Count\"=dword:0000002a\r\n"), std::string::npos);
  // The search starts at 1 to pass over the header at 0. An export that joined one text per root
  // would have a second REGEDIT4 in the middle, and the import into b would then be reading a file
  // of another shape.
  EXPECT_EQ(first.out.find("REGEDIT4", 1), std::string::npos) << "one header only";
  WriteFile(Path("a.reg"), first.out);

  std::string b = Image("b");
  ToolRun again = Qx7({"reg", "import", b, Path("a.reg")});
  ASSERT_EQ(again.status, 0) << again.err;
  ToolRun second = Qx7({"reg", "export", b});
  ASSERT_EQ(second.status, 0) << second.err;
  // Both images are made with the same options, so the values of rich.reg are what a has more than
  // b. Equal bytes show that the import brought over every key and value of the export, and that
  // the exporter's order does not depend on how the keys came in.
  EXPECT_EQ(second.out, first.out);
  ToolRun key = Qx7({"reg", "export", b, "HKEY_CURRENT_USER\\Software\\ZOR"});
  // The export of one key must appear as one piece inside the full export. REGEDIT4\r\n takes 10
  // characters, and a length of size minus 12 leaves out those and the last 2, the closing \r\n.
  // For an output of 100 characters the piece is the 88 from index 10 to 97.
  EXPECT_NE(first.out.find(key.out.substr(std::string("REGEDIT4\r\n").size(), key.out.size() - 12)), std::string::npos)
      << key.out;
}

TEST_F(Qx7MachineTest, MalformedRegFileIsRefusedWithItsLineAndNothingImported) {
  std::string image = Image("m");
  WriteFile(Path("bad.reg"),
            "REGEDIT4\r\n"
            "\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR]\r\n"
            "\"Good\"=\"yes\"\r\n"
            "\"Bad\"=dword:nothex\r\n");
  ToolRun before = Qx7({"reg", "export", image});
  ToolRun r = Qx7({"reg", "import", image, Path("bad.reg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("line 5"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
  ToolRun zor = Qx7({"reg", "export", image, "HKLM\\SOFTWARE\\ZOR"});
  // Exporting a key that does not exist fails with status 1, so this shows that not even an empty
  // ZOR key was left.
  EXPECT_EQ(zor.status, 1) << zor.out;
  ToolRun after = Qx7({"reg", "export", image});
  EXPECT_EQ(after.out, before.out);
}

// A change the registry refuses only when it is made (a value too large for a hive) still
// leaves the image as it was.
TEST_F(Qx7MachineTest, ImportFailingHalfWayLeavesTheRegistryAsItWas) {
  std::string image = Image("m");
  // One byte and then 1,000,000 more give a value of 1,000,001 bytes. The syntax is right, so
  // reading the file finds nothing wrong; "Small" stands before it, so that there is a change to
  // take back when "Big" is refused.
  std::string big = "\"Big\"=hex:00";
  for (int i = 0; i < 1000000; ++i) big += ",00";
  WriteFile(Path("big.reg"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR]\r\n\"Small\"=\"1\"\r\n" + big + "\r\n");
  ToolRun before = Qx7({"reg", "export", image});
  ToolRun r = Qx7({"reg", "import", image, Path("big.reg")});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
  ToolRun after = Qx7({"reg", "export", image});
  EXPECT_EQ(after.out, before.out);
}

struct RefusedRegFile {
  const char* name;
  // A std::string and not a char pointer, because one row builds its text with DeepKey and the
  // struct has to own the result.
  std::string last;    // the line that makes the file refused, after changes that look fine
  const char* saying;  // what the error says
};

void PrintTo(const RefusedRegFile& c, std::ostream* os) { *os << c.name; }

std::string DeepKey(size_t levels) {
  std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE";
  // Names run from L0 to L9 and start again, so DeepKey(12) ends in \L9\L0\L1. Short names keep
  // the key's text small: 601 levels add 1,803 characters, and it is the depth that is tested.
  for (size_t i = 0; i < levels; ++i) key += "\\L" + std::to_string(i % 10);
  return key;
}

// A file the registry or its reader would refuse is refused whole, with a message naming its
// line, and the image's registry is as it was.
const RefusedRegFile kRefusedRegFiles[] = {
    {"KeyDeeperThanTheReaderReads", "[" + DeepKey(601) + "]\r\n",
     "line 7: key 'HKEY_LOCAL_MACHINE\\SOFTWARE\\L0\\L1"},
    {"DeletesAHive", "[-HKEY_LOCAL_MACHINE\\SYSTEM]\r\n", "line 7: the root key 'HKEY_LOCAL_MACHINE\\SYSTEM' cannot be deleted"},
};

class RefusedImport : public Qx7MachineTest, public ::testing::WithParamInterface<RefusedRegFile> {};

TEST_P(RefusedImport, ChangesNothing) {
  const RefusedRegFile& c = GetParam();
  std::string image = Image("m");
  WriteFile(Path("refused.reg"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR]\r\n\"First\"=\"1\"\r\n"
                                 "[HKEY_CURRENT_USER\\Software\\ZOR]\r\n\"User\"=\"1\"\r\n" +
                                     c.last);
  ToolRun before = Qx7({"reg", "export", image});
  ToolRun r = Qx7({"reg", "import", image, Path("refused.reg")});
  EXPECT_EQ(r.status, 1);
  // The message may quote a key name of more than 1,800 characters; a failure shows its first 400.
  EXPECT_NE(r.err.find(c.saying), std::string::npos) << r.err.substr(0, 400);
  EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err.substr(0, 400);
  ToolRun after = Qx7({"reg", "export", image});
  EXPECT_EQ(after.out, before.out);
  // A fresh image has no ZOR key, so this one search covers the changes to both hives.
  EXPECT_EQ(after.out.find("ZOR"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedImport, ::testing::ValuesIn(kRefusedRegFiles),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- files ----------------------------------------------------------------------------

TEST_F(Qx7MachineTest, CatGivesTheBytesOfAFile) {
  std::string image = Image("m", {"--os", "win95"});
  // A small drive letter, a forward slash and a name in lower case must all still find
  // AUTOEXEC.BAT.
  ToolRun r = Qx7({"cat", image, "c:/autoexec.bat"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Read(image + "/drives/C/AUTOEXEC.BAT"));
  EXPECT_EQ(r.out.rfind("@ECHO OFF\r\n", 0), 0u) << r.out;
  // The length 5 has to be given: built from the literal alone, the string would end at its first
  // byte, the NUL. The bytes are chosen to show a cat that stops at NUL, changes bytes above 0x7f
  // or rewrites \r\n.
  std::string binary("\0\x01\xff\r\n", 5);
  WriteFile(image + "/drives/C/WINDOWS/TEMP/data.bin", binary);
  ToolRun bin = Qx7({"cat", image, "C:\\WINDOWS\\TEMP\\DATA.BIN"});
  EXPECT_EQ(bin.out, binary);
}

TEST_F(Qx7MachineTest, VersionShowsWhatTheVersionLibraryReads) {
  std::string medium = BuildDir() + "/medium";
  struct stat st;
  // The medium is a separate product of the build, so a tree without it skips this test and does
  // not fail it.
  if (::stat((medium + "/qx7mrv.inf").c_str(), &st) != 0) GTEST_SKIP() << "the medium is not built in " << medium;
  std::string image = Image("m", {"--medium", medium});
  ToolRun r = Qx7({"version", image, "D:\\BIN\\msvcrt20.dll"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("File version     2.11.0.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("File type        dynamic-link library\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Translation      0409, code page 1252\n"), std::string::npos) << r.out;
  // "FileVersion" and "File version" are two different lines of the output, and the missing space
  // keeps one from matching in place of the other.
  EXPECT_NE(r.out.find("FileVersion      2.11.0.0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("CompanyName      ZOR Corporation\n"), std::string::npos) << r.out;
}

TEST_F(Qx7MachineTest, LsListsLikeDir) {
  std::string image = Image("m");
  // The sizes are picked for the listing: 5 stays as it is, 1234 needs a thousands separator, and
  // together they give the 1,239 of the total line.
  WriteFile(image + "/drives/C/TEMP/a long name.text", "12345");
  WriteFile(image + "/drives/C/TEMP/B.TXT", std::string(1234, 'x'));
  ToolRun r = Qx7({"ls", image, "C:\\"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(" Directory of C:\\\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("<DIR> PROGRA~1     Program Files\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("<DIR>              WINNT\n"), std::string::npos) << r.out;
  // The line end in the search text makes it match an entry named exactly "." and not a file name
  // with a dot in it.
  EXPECT_EQ(r.out.find(" .\n"), std::string::npos) << "the root has no . entry";

  ToolRun temp = Qx7({"ls", image, "c:\\temp"});
  ASSERT_EQ(temp.status, 0) << temp.err;
  // The short name drops the spaces, keeps six letters, adds ~1 and cuts the extension to three:
  // "a long name.text" gives ALONGN~1.TEX. B.TXT already fits the 8.3 form, so its short-name
  // column stays blank.
  EXPECT_NE(temp.out.find("              5 ALONGN~1.TEX a long name.text\n"), std::string::npos) << temp.out;
  EXPECT_NE(temp.out.find("          1,234              B.TXT\n"), std::string::npos) << temp.out;
  EXPECT_NE(temp.out.find("2 File(s)          1,239 bytes"), std::string::npos) << temp.out;
  EXPECT_NE(temp.out.find(" bytes free"), std::string::npos) << temp.out;

  // The pattern ignores case, so *.txt finds B.TXT. It must not take "a long name.text", whose
  // extension begins like it but is longer.
  ToolRun pattern = Qx7({"ls", image, "C:\\TEMP\\*.txt"});
  ASSERT_EQ(pattern.status, 0) << pattern.err;
  EXPECT_NE(pattern.out.find("B.TXT"), std::string::npos);
  EXPECT_EQ(pattern.out.find("a long name"), std::string::npos) << pattern.out;

  // Short names are stable: the one ls showed opens the file.
  ToolRun byShort = Qx7({"cat", image, "C:\\TEMP\\ALONGN~1.TEX"});
  EXPECT_EQ(byShort.out, "12345");
  // A path to a single file lists the folder that holds it, cut down to that one entry.
  ToolRun file = Qx7({"ls", image, "C:\\TEMP\\B.TXT"});
  EXPECT_NE(file.out.find(" Directory of C:\\TEMP\n"), std::string::npos) << file.out;
  EXPECT_NE(file.out.find("1 File(s)"), std::string::npos) << file.out;
}

// ---- diff -------------------------------------------------------------------------------

// How often needle stands in text.
size_t Occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  // Moves on by one character after each hit, so overlapping matches count too: "aa" stands twice
  // in "aaa". The needle must not be empty.
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Writes a file, making the folders it needs.
void Put(const std::string& path, const std::string& text) {
  // All before the last slash is taken as the folder, so path must contain one: for a/b/c.txt the
  // folder a/b is made.
  machine::MakeHostDirs(path.substr(0, path.rfind('/')));
  WriteFile(path, text);
}

class Qx7Diff : public Qx7MachineTest {
 public:
  // A fresh image and its copy as cp -a takes it; the test changes the copy.
  void Snapshot(std::vector<std::string> options = {}) {
    // Call it once for a test: when the target folder already exists, cp -a puts the copy inside
    // it, and after_ would no longer mirror before_. A test wraps the call in
    // ASSERT_NO_FATAL_FAILURE, since an ASSERT_ here ends this method alone.
    before_ = Image("before", options);
    after_ = Path("after");
    ASSERT_EQ(std::system(("cp -a " + Quote(before_) + " " + Quote(after_)).c_str()), 0);
  }
  void Import(const std::string& regText) {
    std::string file = Path("change.reg");
    // The header and the closing line end are added here, so regText starts with a [key] line.
    // Nothing but the copy is imported into; before_ keeps the state of the fresh image.
    WriteFile(file, "REGEDIT4\r\n\r\n" + regText + "\r\n");
    ToolRun r = Qx7({"reg", "import", after_, file});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string before_, after_;
};

struct DiffCase {
  const char* name;
  const char* os;
  // A plain function pointer, so the lambdas in the table cannot capture anything. They get the
  // fixture and the copy's folder as arguments, and the members they need must be public in
  // Qx7Diff.
  void (*change)(Qx7Diff& test, const std::string& after);
  // What the report says of the change, each exactly once, and how many changes it counts.
  std::vector<std::string> reported;
  // Counts entries and not files: new folders count one by one, so QX7, BIN and qx7.exe make 3. A
  // changed line in a text file counts as one removed and one added beside the file's own entry,
  // again 3.
  size_t changes;
};

void ImportInto(Qx7Diff& t, const std::string& text);
void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

const DiffCase kDiffCases[] = {
    {"FileAdded", "nt40",
     [](Qx7Diff&, const std::string& a) { Put(a + "/drives/C/WINNT/qx7.dll", "12345"); },
     {"Drive C:\n", "  + C:\\WINNT\\qx7.dll  (5 bytes, fnv1a64 "}, 1},
    {"FileInNewFolders", "nt40",
     [](Qx7Diff&, const std::string& a) { Put(a + "/drives/C/QX7/BIN/qx7.exe", "x"); },
     {"  + C:\\QX7\\\n", "  + C:\\QX7\\BIN\\\n", "  + C:\\QX7\\BIN\\qx7.exe  (1 bytes"}, 3},
    {"FileChangedSameSize", "nt40",
     [](Qx7Diff&, const std::string& a) {
       std::string text = Read(a + "/drives/C/WINNT/win.ini");
       // Swaps the first character for another of the same length, so the size stays the same and
       // the change can be found by content alone. The second choice makes sure that the new
       // character differs even if the file does not begin with a bracket.
       text[0] = text[0] == '[' ? '(' : '[';
       Put(a + "/drives/C/WINNT/win.ini", text);
     },
     // the file, and its first line removed and added
     {"  ~ C:\\WINNT\\win.ini  ("}, 3},
    {"FileRemoved", "nt40",
     [](Qx7Diff&, const std::string& a) { ::unlink((a + "/drives/C/WINNT/regedit.exe").c_str()); },
     {"  - C:\\WINNT\\regedit.exe  ("}, 1},
    {"KeyAdded", "nt40",
     [](Qx7Diff& t, const std::string&) { ImportInto(t, "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor]\r\n"); },
     {"Hive HKEY_LOCAL_MACHINE\\SOFTWARE:\n", "  + [HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor]\n"}, 1},
    {"ValueAdded", "nt40",
     [](Qx7Diff& t, const std::string&) { ImportInto(t, "[HKEY_CURRENT_USER\\Software]\r\n\"N\"=dword:00000002\r\n"); },
     {"Hive HKEY_CURRENT_USER:\n", "    [HKEY_CURRENT_USER\\Software]\n", "      + \"N\"=dword:00000002\n"}, 1},
    {"ValueChanged", "nt40",
     [](Qx7Diff& t, const std::string&) {
       // OS already exists in a fresh image as Windows_NT, so the import overwrites it. That is
       // what makes this row a "~" line with the old and the new value, where the row before it
       // gives a "+".
       ImportInto(t, "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment]\r\n"
                     "\"OS\"=\"Other\"\r\n");
     },
     {"Hive HKEY_LOCAL_MACHINE\\SYSTEM:\n", "      ~ \"OS\"=\"Windows_NT\" -> \"Other\"\n"}, 1},
    {"AutoexecLineChanged", "win95",
     [](Qx7Diff&, const std::string& a) {
       std::string path = a + "/drives/C/AUTOEXEC.BAT", text = Read(path);
       size_t at = text.find("SET TMP=");
       ASSERT_NE(at, std::string::npos) << text;
       // Replaces just the 8 characters of "SET TMP=", so D: lands in front of the old value: SET
       // TMP=C:\WINDOWS\TEMP becomes SET TMP=D:C:\WINDOWS\TEMP. The rest of the line and its line
       // end stay as they were.
       text.replace(at, 8, "SET TMP=D:");
       WriteFile(path, text);
     },
     {"  ~ C:\\AUTOEXEC.BAT  (", "      - SET TMP=C:\\WINDOWS\\TEMP\n", "      + SET TMP=D:C:\\WINDOWS\\TEMP\n"}, 3},
};

void ImportInto(Qx7Diff& t, const std::string& text) { t.Import(text); }

class Qx7DiffCases : public Qx7Diff, public ::testing::WithParamInterface<DiffCase> {};

TEST_P(Qx7DiffCases, EachChangeIsReportedOnce) {
  const DiffCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Snapshot({"--os", c.os}));
  // The untouched copy must compare as equal first. Otherwise a difference brought in by the
  // copying could pass for the change under test.
  ToolRun same = Qx7({"diff", before_, after_});
  ASSERT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");

  c.change(*this, after_);
  ToolRun r = Qx7({"diff", before_, after_});
  EXPECT_EQ(r.status, 1) << r.err;
  // Exactly one hit is asked for, so a change reported under two headings, or a group heading
  // printed twice, fails as well as a missing one.
  for (const auto& text : c.reported) EXPECT_EQ(Occurrences(r.out, text), 1u) << text << " in\n" << r.out;
  ToolRun json = Qx7({"diff", before_, after_, "--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  // Each change is one JSON object that opens with its group, so counting these openings counts
  // the changes. This catches additional entries, which the search for the expected lines would
  // not.
  EXPECT_EQ(Occurrences(json.out, "{\"group\": "), c.changes) << json.out;
  // The other way round, what was added is removed.
  ToolRun back = Qx7({"diff", after_, before_});
  EXPECT_EQ(back.status, 1) << back.err;
}

INSTANTIATE_TEST_SUITE_P(Changes, Qx7DiffCases, ::testing::ValuesIn(kDiffCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Qx7Diff, IgnoreLeavesOutPathsKeysAndValuesAndWhatIsBelowThem) {
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  Put(after_ + "/drives/C/TEMP/setup.log", "log");
  Put(after_ + "/drives/C/QX7/INSTALL/qx7.log", "log");
  Put(after_ + "/drives/C/QX7/BIN/qx7.exe", "exe");
  Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor\\Setup]\r\n\"InstallDate\"=\"1997-06-02\"\r\n\"Version\"=\"7.0\"\r\n\r\n"
         "[HKEY_CURRENT_USER\\Software\\Zor]\r\n");
  // The patterns cover different forms: a folder in lower case that takes all below it, the
  // --ignore=X spelling, a * that reaches across a backslash into INSTALL, a value named after its
  // key, and a ? for one letter. HKLM and HKCU stand for the long root names that the report uses.
  ToolRun r = Qx7({"diff", before_, after_, "--ignore", "c:\\temp", "--ignore=C:\\QX7\\*.log", "--ignore",
                   "HKLM\\SOFTWARE\\Zor\\Setup\\InstallDate", "--ignore", "HKCU\\Software\\Z?r"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.find("TEMP"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(".log"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("InstallDate"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("HKEY_CURRENT_USER"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  + C:\\QX7\\BIN\\qx7.exe  ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  + C:\\QX7\\INSTALL\\\n"), std::string::npos) << "the folder itself is not a log\n" << r.out;
  // Version lies in the same key as the ignored InstallDate and must stay: ignoring a value does
  // not hide its key or its neighbours.
  EXPECT_NE(r.out.find("      + \"Version\"=\"7.0\"\n"), std::string::npos) << r.out;

  // With all files and all hives left out no difference remains, and the status is then 0: ignored
  // changes do not count towards the result.
  ToolRun all = Qx7({"diff", before_, after_, "--ignore", "C:\\*", "--ignore", "HKEY_*"});
  EXPECT_EQ(all.status, 0) << all.out << all.err;
}

TEST_F(Qx7Diff, JsonNamesEveryField) {
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  // The quotes in the file name are legal on the host, and they force the JSON writer to escape
  // them in "path".
  Put(after_ + "/drives/C/WINNT/a \"q\".txt", "1");
  Import("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor]\r\n\"Dir\"=\"C:\\\\QX7\"\r\n");
  ToolRun r = Qx7({"diff", "--json", before_, after_});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out.rfind("{\"equal\": false, \"changes\": [", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("{\"group\": \"C:\", \"kind\": \"file\", \"change\": \"added\", "
                       "\"path\": \"C:\\\\WINNT\\\\a \\\"q\\\".txt\", \"after\": \"1 bytes, fnv1a64 "),
            std::string::npos)
      << r.out;
  // The closing brace right after the path shows that a key's entry has neither "before" nor
  // "after": a key has no content of its own to describe.
  EXPECT_NE(r.out.find("{\"group\": \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\", \"kind\": \"key\", \"change\": \"added\", "
                       "\"path\": \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Zor\"}"),
            std::string::npos)
      << r.out;
  // "after" holds the value as .reg text, quotes and doubled backslash included, and JSON escapes
  // that again. C:\QX7 is "C:\\QX7" in the .reg form, and its one backslash is four in the JSON
  // output; the C++ literal doubles them once more.
  EXPECT_NE(r.out.find("\"kind\": \"value\", \"change\": \"added\", \"path\": \"HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Zor\", "
                       "\"name\": \"Dir\", \"after\": \"\\\"C:\\\\\\\\QX7\\\"\"}"),
            std::string::npos)
      << r.out;
  ToolRun same = Qx7({"diff", "--json", before_, before_});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "{\"equal\": true, \"changes\": []}\n");
}

TEST_F(Qx7Diff, ErrorsExitWithTwo) {
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  // diff uses 1 to say that it found differences, so its failures need a status of their own. A
  // missing image therefore gives 2 here, where info and reg give 1.
  EXPECT_EQ(Qx7({"diff", before_, Path("missing")}).status, 2);
  EXPECT_EQ(Qx7({"diff", before_}).status, 2);
  EXPECT_EQ(Qx7({"diff", before_, after_, "--bogus"}).status, 2);
  // The option stands last, with no pattern after it, which must count as a mistake on the command
  // line.
  EXPECT_EQ(Qx7({"diff", before_, after_, "--ignore"}).status, 2);
}

// ---- run --------------------------------------------------------------------------------

class Qx7Run : public Qx7MachineTest {
 protected:
  void SetUp() override {
    // The base class check has to be called by hand, because this override replaces it.
    Qx7MachineTest::SetUp();
    struct stat st;
    // A skip in SetUp also keeps the test body from running. Both programs are asked for, since
    // tests of this fixture run notepad.exe as well as regedit.exe.
    if (::stat((BuildDir() + "/bin/system/notepad.exe").c_str(), &st) != 0 ||
        ::stat((BuildDir() + "/bin/system/regedit.exe").c_str(), &st) != 0)
      GTEST_SKIP() << "the system programs are not built in " << BuildDir() << "/bin/system";
  }
};

TEST_F(Qx7Run, NotepadRecordsWhatItShowedAndInfoSaysSo) {
  std::string image = Image("m", {"--os", "win95"});
  ToolRun r = Qx7({"run", image, "C:\\WINDOWS\\notepad.exe", "C:\\WINDOWS\\WIN.INI"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Compared as a whole: run prints the program's exit code in decimal and in hex, and nothing
  // else on standard output.
  EXPECT_EQ(r.out, "exit code 0 (0x00000000)\n");
  ToolRun info = Qx7({"info", image});
  EXPECT_NE(info.out.find("Notepad showed:\n  C:\\WINDOWS\\WIN.INI\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("System programs:   notepad.exe, regedit.exe in C:\\WINDOWS"), std::string::npos) << info.out;
}

TEST_F(Qx7Run, RegeditImportsAndReportsABadFileByItsExitCode) {
  std::string image = Image("m");
  WriteFile(image + "/drives/C/TEMP/good.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR]\r\n\"Ran\"=\"yes\"\r\n");
  // The name "Broken has no closing quote, so the file fails on its last line, after a key that
  // could be read.
  WriteFile(image + "/drives/C/TEMP/bad.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR]\r\n\"Broken\r\n");
  ToolRun good = Qx7({"run", image, "C:\\WINNT\\regedit.exe", "-s", "C:\\TEMP\\good.reg"});
  ASSERT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "exit code 0 (0x00000000)\n");
  ToolRun value = Qx7({"reg", "export", image, "HKLM\\SOFTWARE\\ZOR"});
  EXPECT_NE(value.out.find("\"Ran\"=\"yes\""), std::string::npos) << value.out;

  ToolRun bad = Qx7({"run", image, "C:\\WINNT\\regedit.exe", "-s", "C:\\TEMP\\bad.reg"});
  // run keeps two results apart: its own status tells whether the program could be started and
  // waited for, and the printed line tells how the program ended.
  EXPECT_EQ(bad.status, 0) << "the program ran; its failure is its exit code: " << bad.err;
  EXPECT_EQ(bad.out.rfind("exit code ", 0), 0u);
  EXPECT_EQ(bad.out.find("exit code 0 "), std::string::npos) << bad.out;
  ToolRun after = Qx7({"reg", "export", image, "HKLM\\SOFTWARE\\ZOR"});
  EXPECT_EQ(after.out.find("Broken"), std::string::npos) << after.out;

  // A key deeper than the registry reads back: refused whole, the keys before it included.
  std::string deep = "[HKEY_LOCAL_MACHINE\\SOFTWARE";
  // 601 levels below SOFTWARE, which is itself the root of a hive, so the depth that info reports
  // further down is the same 601.
  for (int i = 0; i < 601; ++i) deep += "\\K";
  WriteFile(image + "/drives/C/TEMP/deep.reg",
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR]\r\n\"Deep\"=\"first\"\r\n" + deep + "]\r\n");
  ToolRun refused = Qx7({"run", image, "C:\\WINNT\\regedit.exe", "-s", "C:\\TEMP\\deep.reg"});
  EXPECT_EQ(refused.out, "exit code 1 (0x00000001)\n") << refused.err;
  ToolRun still = Qx7({"reg", "export", image, "HKLM\\SOFTWARE\\ZOR"});
  // ZOR still holds what good.reg put there, so the whole key is compared with its earlier export.
  // A "Deep" value left over from the refused file would make the two differ.
  EXPECT_EQ(still.out, after.out);
  ToolRun info = Qx7({"info", image});
  // The silent import shows its reason nowhere on the tool's output; the text is found afterwards
  // through info on the same image.
  EXPECT_NE(info.out.find("601 levels below its hive's root"), std::string::npos) << info.out;
}

// The call log of a run holds the tool's calls and those of the program it started; a fault
// plan of the run fails the tool's own call.
TEST_F(Qx7Run, CallLogAndFaultPlanOfOneRun) {
  std::string image = Image("m");
  WriteFile(image + "/drives/C/TEMP/good.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR]\r\n\"Ran\"=\"yes\"\r\n");
  std::string log = Path("calls.log");
  ToolRun r = Qx7({"run", image, "C:\\WINNT\\regedit.exe", "-s", "C:\\TEMP\\good.reg"}, "QX7_CALL_LOG=" + Quote(log));
  ASSERT_EQ(r.status, 0) << r.err;
  std::string calls = Read(log);
  // The log escapes strings in the C manner, so a path has doubled backslashes in the log and four
  // in this literal. The null application name shows that the program was named by the command
  // line alone.
  EXPECT_NE(calls.find("CreateProcessA(applicationName=\"(null)\", commandLine=\"C:\\\\WINNT\\\\regedit.exe -s "
                       "C:\\\\TEMP\\\\good.reg\""),
            std::string::npos)
      << calls;
  // regedit.exe is what opens the .reg file, so this line can be in the log only if the started
  // program writes to the same log as the tool.
  EXPECT_NE(calls.find("CreateFileA(path=\"C:\\\\TEMP\\\\good.reg\""), std::string::npos) << "the child's call:\n" << calls;

  std::string faultLog = Path("fault-calls.log");
  ToolRun faulted = Qx7({"run", image, "C:\\WINNT\\notepad.exe", "C:\\WINNT\\win.ini"},
                        "QX7_CALL_LOG=" + Quote(faultLog) + " QX7_FAULTS='WaitForSingleObject#1=6'");
  // The plan makes the first WaitForSingleObject fail with error 6. This time the tool's own work
  // fails, so its status is 1, unlike a program that runs and ends with an exit code other than 0.
  EXPECT_EQ(faulted.status, 1) << faulted.out;
  EXPECT_NE(faulted.err.find("cannot wait for C:\\WINNT\\notepad.exe: error 6"), std::string::npos) << faulted.err;
  std::string faultCalls = Read(faultLog);
  EXPECT_NE(faultCalls.find("WaitForSingleObject("), std::string::npos) << faultCalls;
  // The mark [fault] tells a planned failure in the log from one that came about by itself.
  EXPECT_NE(faultCalls.find("error=6 [fault]"), std::string::npos) << faultCalls;
}

}  // namespace
}  // namespace qx7
