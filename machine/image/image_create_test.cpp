/*
 * Creates machine images in temporary folders and checks them in three ways: through the host's
 * files, through machine.ini, and through the Win32 calls and registry of a booted machine. One
 * group runs the same checks over a table of four systems, and another sets options or bad input
 * and looks at what was written or refused. The fault tests put their own functions into the table
 * that Host() returns, so that host calls are counted, failed or made fatal while CreateImage
 * runs. A booted machine is state of the whole process, so tests that boot one themselves shut it
 * down again, and CreateImage is called while none is booted except where its refusal is the
 * subject. Hooked host calls are put back with ResetHostCalls, or die with the child process that
 * set them.
 */
#include "image/image_create.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <ostream>
#include <unistd.h>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "image/paths.h"
#include "image/text_util.h"
#include "test_machine.h"
#include "win32/registry.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/system.h"

namespace qx7::machine {
namespace {

// ---- what each system's fresh image holds ----------------------------------------------

struct SystemCase {
  // Becomes the suffix of the test's name through CaseName, so it may hold letters and digits but
  // no dots or blanks: "nt351", not "3.51".
  const char* name;
  OsVersion os;
  const char* versionKey;      // below HKLM
  const char* versionValue;
  const char* version;
  // The values GetVersionExA must return. Windows 95 packs its version into the high word of the
  // build number: 0x040003B6 is 0x0400 for 4.0 and 0x03B6, which is 950, the last part of
  // "4.00.950".
  DWORD major, minor, build, platform;
  const char* csd;             // szCSDVersion
  std::vector<const char*> folders;  // Windows paths that are folders of the image
  std::vector<const char*> files;    // and files
  // Chosen mainly to tell the systems apart: the NT rows list folders or boot files of Windows 95
  // here, and the Windows 95 row lists C:\WINNT.
  std::vector<const char*> absent;   // and what the system does not have
  // Relative host paths with forward slashes, unlike the Windows paths above, because the hivex
  // tools open these files directly on the host.
  std::vector<const char*> hives;    // host paths below drives/C
  const char* path;            // %Path% (NT) or %PATH% (95) of a booted program
  const char* temp;
};

// A new row runs through every FreshImage test. Some of them also branch on the system
// (IsWindowsNt, or the switch in ShellFoldersNameFoldersOfTheImage), so a new system needs a look
// at those branches as well.
const SystemCase kSystems[] = {
    {"nt350", OsVersion::kNt350, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "3.50", 3, 50, 807,
     VER_PLATFORM_WIN32_NT, "",
     {"C:\\WINNT", "C:\\WINNT\\system32", "C:\\WINNT\\system32\\config", "C:\\WINNT\\system32\\drivers\\etc", "C:\\TEMP",
      "C:\\WINNT\\Profiles\\Administrator"},
     {"C:\\WINNT\\win.ini", "C:\\WINNT\\system32\\drivers\\etc\\hosts"},
     {"C:\\Program Files", "C:\\WINNT\\Profiles\\Administrator\\Start Menu", "C:\\WINNT\\Profiles\\All Users",
      "C:\\AUTOEXEC.BAT", "C:\\WINDOWS"},
     {"WINNT/system32/config/SOFTWARE", "WINNT/system32/config/SYSTEM", "WINNT/Profiles/Administrator/NTUSER.DAT"},
     "C:\\WINNT\\system32;C:\\WINNT", "C:\\TEMP"},
    {"nt351", OsVersion::kNt351, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "3.51", 3, 51, 1057,
     VER_PLATFORM_WIN32_NT, "",
     {"C:\\WINNT", "C:\\WINNT\\system32", "C:\\WINNT\\system32\\config", "C:\\TEMP"},
     {"C:\\WINNT\\system.ini"},
     {"C:\\Program Files", "C:\\WINNT\\Profiles\\Administrator\\Start Menu", "C:\\CONFIG.SYS"},
     {"WINNT/system32/config/SOFTWARE", "WINNT/system32/config/SYSTEM", "WINNT/Profiles/Administrator/NTUSER.DAT"},
     "C:\\WINNT\\system32;C:\\WINNT", "C:\\TEMP"},
    {"nt40", OsVersion::kNt40, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion", "4.0", 4, 0, 1381,
     VER_PLATFORM_WIN32_NT, "Service Pack 3",
     {"C:\\WINNT\\system32\\config", "C:\\WINNT\\Profiles\\Administrator\\Start Menu\\Programs",
      "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs", "C:\\WINNT\\Profiles\\Administrator\\Desktop",
      "C:\\Program Files", "C:\\Program Files\\Common Files", "C:\\TEMP", "C:\\WINNT\\Fonts"},
     {"C:\\WINNT\\win.ini"},
     {"C:\\AUTOEXEC.BAT", "C:\\WINDOWS"},
     {"WINNT/system32/config/SOFTWARE", "WINNT/system32/config/SYSTEM", "WINNT/Profiles/Administrator/NTUSER.DAT"},
     "C:\\WINNT\\system32;C:\\WINNT", "C:\\TEMP"},
    {"win95", OsVersion::kWin95, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "VersionNumber", "4.00.950", 4, 0,
     0x040003B6, VER_PLATFORM_WIN32_WINDOWS, "",
     {"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\COMMAND", "C:\\WINDOWS\\Start Menu\\Programs",
      "C:\\WINDOWS\\TEMP", "C:\\Program Files", "C:\\WINDOWS\\Desktop"},
     {"C:\\AUTOEXEC.BAT", "C:\\CONFIG.SYS", "C:\\WINDOWS\\WIN.INI", "C:\\WINDOWS\\SYSTEM.INI"},
     {"C:\\WINNT", "C:\\TEMP"},
     {"WINDOWS/SYSTEM/config/SOFTWARE", "WINDOWS/SYSTEM/config/SYSTEM", "WINDOWS/Profiles/Administrator/USER.DAT"},
     "C:\\WINDOWS;C:\\WINDOWS\\COMMAND", "C:\\WINDOWS\\TEMP"},
};

std::string CaseName(const ::testing::TestParamInfo<SystemCase>& info) { return info.param.name; }
// gtest finds this overload by argument type and uses it in failure messages; without it the
// struct would be printed as raw bytes.
void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

class FreshImage : public testing::ImageMachineTest, public ::testing::WithParamInterface<SystemCase> {
 protected:
  // The system has to be in options_ before BootMachine, since the image is made from those
  // options.
  void SetUp() override {
    options_.os = GetParam().os;
    BootMachine();
  }
};

// A successful ResolvePath does not yet mean that something is there: a path on a ready drive can
// resolve with exists false. That is why the return code and both flags are checked.
bool IsFolder(const std::string& winPath) {
  ResolvedPath rp;
  return ResolvePath(winPath, rp) == ERROR_SUCCESS && rp.exists && rp.isDirectory;
}

bool IsFile(const std::string& winPath) {
  ResolvedPath rp;
  return ResolvePath(winPath, rp) == ERROR_SUCCESS && rp.exists && !rp.isDirectory;
}

// A path that cannot be resolved counts as absent too, so the "absent" lists also hold for paths
// whose parent folder is missing.
bool Exists(const std::string& winPath) {
  ResolvedPath rp;
  return ResolvePath(winPath, rp) == ERROR_SUCCESS && rp.exists;
}

// The path is streamed into each expectation because the loops share one source line; without it a
// failure would not say which entry was wrong.
TEST_P(FreshImage, HoldsTheFoldersAndFilesOfItsSystem) {
  for (const char* f : GetParam().folders) EXPECT_TRUE(IsFolder(f)) << f;
  for (const char* f : GetParam().files) EXPECT_TRUE(IsFile(f)) << f;
  for (const char* f : GetParam().absent) EXPECT_FALSE(Exists(f)) << f;
}

TEST_P(FreshImage, MachineIniReadsBackAsWritten) {
  MachineConfig read = ReadMachineConfig(dir_.path());
  // Compares the formatted text of both configs, which covers whatever FormatMachineConfig writes
  // without naming each field here.
  EXPECT_EQ(FormatMachineConfig(read), FormatMachineConfig(report_.config));
  // And a second round through the text changes nothing.
  EXPECT_EQ(FormatMachineConfig(ParseMachineConfig(FormatMachineConfig(read), "again")), FormatMachineConfig(read));
  EXPECT_EQ(read.os, GetParam().os);
  EXPECT_EQ(read.userName, "Administrator");
  EXPECT_TRUE(read.administrator);
  // options_ left the privileges empty. The file holds the list that was filled in from the
  // administrator flag, not an empty one.
  EXPECT_EQ(read.privileges, DefaultPrivileges(true));
  // An ASSERT rather than an EXPECT, because drives[0] is read next and must exist.
  ASSERT_EQ(read.drives.size(), 1u);
  EXPECT_EQ(read.drives[0].letter, 'C');
  EXPECT_EQ(read.drives[0].kind, DriveKind::kFixed);
  // Kept relative to the image folder, so the text of machine.ini does not depend on where the
  // image lies.
  EXPECT_EQ(read.drives[0].hostFolder, "drives/C");
}

TEST_P(FreshImage, VersionReadsBackThroughTheRegistry) {
  const SystemCase& c = GetParam();
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, c.versionKey, c.versionValue), c.version);
  std::string root = IsWindowsNt(c.os) ? "C:\\WINNT" : "C:\\WINDOWS";
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, c.versionKey, "SystemRoot"), root);
  // What a program asks the system gives the same answer.
  OSVERSIONINFOA v{};
  // GetVersionExA requires the caller to set the structure's size first; it tells the call which
  // layout it was given.
  v.dwOSVersionInfoSize = sizeof v;
  ASSERT_TRUE(GetVersionExA(&v));
  EXPECT_EQ(v.dwMajorVersion, c.major);
  EXPECT_EQ(v.dwMinorVersion, c.minor);
  EXPECT_EQ(v.dwBuildNumber, c.build);
  EXPECT_EQ(v.dwPlatformId, c.platform);
  EXPECT_STREQ(v.szCSDVersion, c.csd);
  char windows[MAX_PATH] = {};
  // On success the call returns the length without the terminating NUL, hence root.size(): 8 for
  // "C:\WINNT", 10 for "C:\WINDOWS".
  EXPECT_EQ(GetEnvironmentVariableA("windir", windows, sizeof windows), root.size());
  EXPECT_EQ(windows, root);
}

TEST_P(FreshImage, EnvironmentOfAProgramComesFromTheImage) {
  char buf[512] = {};
  // Environment names are matched without regard to case, so "PATH" also finds the variable NT
  // spells "Path". A return of 0 would mean that it is not set.
  ASSERT_GT(GetEnvironmentVariableA("PATH", buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), GetParam().path);
  ASSERT_GT(GetEnvironmentVariableA("TEMP", buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), GetParam().temp);
  // buf still holds TEMP from the call before; the folder it names must exist in the image as
  // well.
  EXPECT_TRUE(IsFolder(buf)) << buf;
  if (IsWindowsNt(GetParam().os)) {
    const char* env = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
    HKEY k = nullptr;
    ASSERT_EQ(reg::OpenKey(HKEY_LOCAL_MACHINE, env, KEY_READ, &k), ERROR_SUCCESS);
    DWORD type = 0;
    std::string data;
    ASSERT_EQ(reg::QueryValue(k, "Path", &type, &data), ERROR_SUCCESS);
    // The type matters as much as the text: with REG_SZ a reader would take the percent signs
    // literally instead of expanding them.
    EXPECT_EQ(type, REG_EXPAND_SZ);
    // The explicit length keeps the terminating NUL, which is part of the stored data: 12
    // characters for %SystemRoot%, 9 for \system32, 1 for the semicolon and 12 again make 34, and
    // the NUL makes 35. Built without a length, the string would stop before the NUL.
    EXPECT_EQ(data, std::string("%SystemRoot%\\system32;%SystemRoot%\0", 35));
    reg::CloseKey(k);
  } else {
    EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir"), "C:\\");
  }
}

// Every shell folder a fresh system names is a folder of the image, and the systems with a
// Start menu name its Programs folders.
TEST_P(FreshImage, ShellFoldersNameFoldersOfTheImage) {
  const char* kUser = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  const char* kCommon = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  // Counts the values found under both keys together, so that the NT 3.5x case below can demand
  // that there are none.
  size_t named = 0;
  for (auto [root, path] : {std::pair{HKEY_CURRENT_USER, kUser}, std::pair{HKEY_LOCAL_MACHINE, kCommon}}) {
    HKEY k = nullptr;
    // A missing key is no failure at this point, since not every system has both. The switch below
    // decides per system which names must be there.
    if (reg::OpenKey(root, path, KEY_READ, &k) != ERROR_SUCCESS) continue;
    for (const auto& v : reg::EnumValues(k)) {
      ++named;
      // EnumValues hands out the raw data with its NUL, which would spoil the path. Should there
      // be no NUL, find gives npos and substr keeps the whole text.
      std::string folder = v.data.substr(0, v.data.find('\0'));
      EXPECT_EQ(v.type, REG_SZ) << v.name;
      EXPECT_TRUE(IsFolder(folder)) << v.name << " = " << folder;
    }
    reg::CloseKey(k);
  }
  OsVersion os = GetParam().os;
  auto programs = reg::GetString(HKEY_CURRENT_USER, kUser, "Programs");
  auto common = reg::GetString(HKEY_LOCAL_MACHINE, kCommon, "Common Programs");
  switch (os) {
    case OsVersion::kNt40:
      EXPECT_EQ(programs, "C:\\WINNT\\Profiles\\Administrator\\Start Menu\\Programs");
      EXPECT_EQ(common, "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs");
      // The "User Shell Folders" value keeps the unexpanded form of the path that "Shell Folders"
      // holds in full.
      EXPECT_EQ(reg::GetString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                               "Programs"),
                "%USERPROFILE%\\Start Menu\\Programs");
      break;
    case OsVersion::kWin95:
      EXPECT_EQ(programs, "C:\\WINDOWS\\Start Menu\\Programs");
      // Windows 95 has no common Programs folder, so GetString must come back without a value, not
      // with an empty path.
      EXPECT_FALSE(common);
      break;
    default:
      // NT 3.5x has Program Manager groups instead.
      EXPECT_EQ(named, 0u);
      EXPECT_TRUE(reg::KeyExists(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Program Manager"));
  }
  // The same comparison serves both directions: the keys must exist on NT 4.0 and Windows 95 and
  // must not exist on NT 3.50 and 3.51.
  bool shellKeys = os == OsVersion::kNt40 || os == OsVersion::kWin95;
  for (const char* k : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"})
    EXPECT_EQ(reg::KeyExists(HKEY_LOCAL_MACHINE, k), shellKeys) << k;
}

TEST_P(FreshImage, ServicesAreTheFreshOnes) {
  HKEY k = nullptr;
  ASSERT_EQ(reg::OpenKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services", KEY_READ, &k), ERROR_SUCCESS);
  std::vector<std::string> names = reg::EnumSubKeys(k);
  reg::CloseKey(k);
  std::vector<std::string> fresh = FreshServiceNames(GetParam().os);
  // Both lists are sorted with this one rule, so the order in which the registry or
  // FreshServiceNames gives the names does not count. The comparison afterwards is exact: a
  // missing, extra or differently cased name fails.
  auto byName = [](const std::string& a, const std::string& b) { return LessNoCase(a, b); };
  std::sort(names.begin(), names.end(), byName);
  std::sort(fresh.begin(), fresh.end(), byName);
  EXPECT_EQ(names, fresh);
  if (IsWindowsNt(GetParam().os)) {
    // The setup registers its event-log source below this key.
    EXPECT_TRUE(reg::KeyExists(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application"));
    EXPECT_EQ(reg::GetDword(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog", "Start"), 2u);
  }
}

// The hive files are ordinary regf files: Debian's own tools read them.
TEST_P(FreshImage, HivesAreReadByTheHivexTools) {
  // The tools read the hive files from the host, so the machine is shut down before they run.
  // booted_ is kept in step by hand because the test does the shutdown itself.
  Machine::Shutdown();
  booted_ = false;
  for (const char* tool : {"/usr/bin/hivexregedit", "/usr/bin/hivexml"}) {
    // Both tools are looked for before either is run, so a host with just one of them skips the
    // test instead of failing halfway.
    struct stat st;
    if (::stat(tool, &st) != 0) GTEST_SKIP() << tool << " is not installed (libwin-hivex-perl, libhivex-bin)";
  }
  for (const char* hive : GetParam().hives) {
    std::string file = HostC(hive);
    std::string out = dir_.path() + "/tool.out";
    // The shell sees '\' as the key to export, which is the root of the hive. Standard error goes
    // into the same file, so a failure message can show what the tool complained about.
    std::string exportCmd = "/usr/bin/hivexregedit --export '" + file + "' '\\' > '" + out + "' 2>&1";
    int status = std::system(exportCmd.c_str());
    std::string text;
    ReadHostFile(out, text);
    // std::system returns a wait status, not an exit code. The macros tell a tool that ended with
    // 0 from one that failed or was killed by a signal.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hive << ":\n" << text;
    EXPECT_NE(text.find("Windows Registry Editor Version 5.00"), std::string::npos) << hive;
    std::string xmlCmd = "/usr/bin/hivexml '" + file + "' > '" + out + "' 2>&1";
    status = std::system(xmlCmd.c_str());
    ReadHostFile(out, text);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hive << ":\n" << text;
    // The version value lies in the SOFTWARE hive, so the other two are checked for being readable
    // and no more. For nt351 the text looked for is key="CurrentVersion" value="3.51".
    if (std::string(hive).find("SOFTWARE") != std::string::npos) {
      std::string expected = std::string("key=\"") + GetParam().versionValue + "\" value=\"" + GetParam().version + "\"";
      EXPECT_NE(text.find(expected), std::string::npos) << expected << " not in\n" << text.substr(0, 2000);
    }
  }
}

TEST_P(FreshImage, SystemProgramsAreCopiedIntoTheWindowsFolder) {
  // The default source is the folder "system" beside the test program.
  bool built = std::none_of(report_.notes.begin(), report_.notes.end(),
                            [](const std::string& n) { return n.find("left out") != std::string::npos; });
  // notes.front() is there to read: none_of gives true for an empty list, so reaching the skip
  // means at least one note exists.
  if (!built) GTEST_SKIP() << "the system programs are not built: " << report_.notes.front();
  std::string windows = IsWindowsNt(GetParam().os) ? "WINNT" : "WINDOWS";
  for (const char* p : {"notepad.exe", "regedit.exe"}) {
    struct stat st;
    ASSERT_EQ(::stat(HostC(windows + "/" + p).c_str(), &st), 0) << p;
    // The owner's execute bit is checked on the host file, so a copy that lost it would fail
    // although its bytes are right.
    EXPECT_TRUE(st.st_mode & S_IXUSR) << p;
  }
  if (IsWindowsNt(GetParam().os)) {
    // The NT systems carry notepad.exe twice, in the Windows folder and in system32.
    EXPECT_TRUE(IsFile("C:\\WINNT\\system32\\notepad.exe"));
  }
}

INSTANTIATE_TEST_SUITE_P(Systems, FreshImage, ::testing::ValuesIn(kSystems), CaseName);

// ---- options, refusals and failures ----------------------------------------------------

class CreateImageTest : public ::testing::Test {
 protected:
  // Builds a path and creates nothing. CreateImage can therefore be given a folder that does not
  // exist yet, and a test that needs one calls MakeHostDirs.
  std::string Dir(const std::string& name) { return tmp_.path() + "/" + name; }
  testing::TempDir tmp_;
};

TEST_F(CreateImageTest, OptionsReachMachineIniAndTheHives) {
  std::string medium = Dir("medium");
  MakeHostDirs(medium);
  WriteHostFileAtomic(medium + "/SETUP.INF", "x");
  CreateOptions o;
  o.os = OsVersion::kWin95;
  o.userName = "pat";
  o.administrator = false;
  o.codePage = 932;
  o.systemDriveMb = 40;
  o.mediumHostDir = medium;
  o.fastClock = true;
  o.computerName = "ZORLAB";
  DriveConfig floppy;
  // Given in lower case on purpose of the check below, where the letter reads back as 'A'.
  floppy.letter = 'a';
  floppy.kind = DriveKind::kRemovable;
  DriveConfig emptyCd;
  emptyCd.letter = 'E';
  emptyCd.kind = DriveKind::kCdrom;
  // C: and D: are not listed here; they come from systemDriveMb and mediumHostDir. With these two
  // that makes the four drives expected below, in the order of their letters and not in the order
  // given.
  o.drives = {floppy, emptyCd};
  CreateImage(Dir("m"), o);

  MachineConfig c = ReadMachineConfig(Dir("m"));
  EXPECT_EQ(c.userName, "pat");
  EXPECT_FALSE(c.administrator);
  // What a user who is not an administrator gets when the options name no privileges.
  EXPECT_EQ(c.privileges, std::vector<std::string>{"SeShutdownPrivilege"});
  EXPECT_EQ(c.codePage, 932u);
  EXPECT_TRUE(c.fastClock);
  ASSERT_EQ(c.drives.size(), 4u);
  EXPECT_EQ(c.drives[0].letter, 'A');
  EXPECT_EQ(c.drives[0].kind, DriveKind::kRemovable);
  EXPECT_EQ(c.drives[1].letter, 'C');
  // 40 MB is 40 x 1048576 = 41943040 bytes.
  EXPECT_EQ(c.drives[1].capacityBytes, 40u * 1024 * 1024);
  EXPECT_EQ(c.drives[1].clusterBytes, 2048u);  // FAT16 of 40 MB
  EXPECT_EQ(c.drives[2].letter, 'D');
  EXPECT_EQ(c.drives[2].kind, DriveKind::kCdrom);
  EXPECT_EQ(c.drives[2].hostFolder, medium);
  EXPECT_EQ(c.drives[3].letter, 'E');

  // CreateImage has shut its own machine down again, so the finished image must be booted before
  // its drives and hives can be asked.
  Machine::Boot(Dir("m"));
  ResolvedPath rp;
  // The host file is called SETUP.INF; finding it as setup.inf shows that names are matched
  // without regard to case.
  EXPECT_EQ(ResolvePath("D:\\setup.inf", rp), ERROR_SUCCESS);
  EXPECT_TRUE(rp.exists);
  EXPECT_EQ(ResolvePath("E:\\X", rp), static_cast<DWORD>(ERROR_NOT_READY));  // no disc
  // Unlike the CD-ROM drive E:, the removable drive had its folder made in the image, so it is
  // ready. The call succeeds although there is no file X.
  EXPECT_EQ(ResolvePath("A:\\X", rp), ERROR_SUCCESS);
  EXPECT_EQ(reg::HiveWinPath(reg::Hive::kUser), "C:\\WINDOWS\\Profiles\\pat\\USER.DAT");
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage", "ACP"), "932");
  // The country follows from code page 932; the options have no field for it.
  EXPECT_EQ(reg::GetString(HKEY_CURRENT_USER, "Control Panel\\International", "sCountry"), "Japan");
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                           "ComputerName"),
            "ZORLAB");
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "RegisteredOwner"), "pat");
  Machine::Shutdown();
}

TEST_F(CreateImageTest, RefusesAFolderThatIsNotEmptyAndLeavesItAlone) {
  MakeHostDirs(Dir("m"));
  WriteHostFileAtomic(Dir("m/keep.txt"), "mine");
  // The empty braces stand for the default CreateOptions. The refusal must come from the folder's
  // content alone, and the file in it must outlive the failed call.
  EXPECT_THROW(CreateImage(Dir("m"), {}), MachineError);
  std::string text;
  ASSERT_TRUE(ReadHostFile(Dir("m/keep.txt"), text));
  EXPECT_EQ(text, "mine");
  struct stat st;
  EXPECT_NE(::stat(Dir("m/machine.ini").c_str(), &st), 0);
}

TEST_F(CreateImageTest, RefusesBadDrivesBeforeWritingAnything) {
  struct BadCase { const char* what; DriveConfig drive; };
  DriveConfig missingHost;
  missingHost.letter = 'E';
  missingHost.kind = DriveKind::kCdrom;
  // This folder is deliberately not made. A host folder that is named must exist, whereas a drive
  // with no host folder named is allowed.
  missingHost.hostFolder = Dir("no-such-folder");
  DriveConfig cdromC;
  cdromC.letter = 'C';
  cdromC.kind = DriveKind::kCdrom;
  DriveConfig badLetter;
  badLetter.letter = '1';
  for (const BadCase& b : {BadCase{"missing host folder", missingHost}, BadCase{"C: not fixed", cdromC},
                           BadCase{"bad letter", badLetter}}) {
    CreateOptions o;
    o.drives = {b.drive};
    // The cases share the folder "m". That works because a refused creation leaves it missing or
    // empty, so each throw comes from the case's own bad drive and not from what the case before
    // left behind.
    EXPECT_THROW(CreateImage(Dir("m"), o), MachineError) << b.what;
    struct stat st;
    EXPECT_NE(::stat(Dir("m/machine.ini").c_str(), &st), 0) << b.what;
  }
  CreateOptions twice;
  DriveConfig a;
  a.letter = 'A';
  // Each entry is valid by itself; the letter used twice is what must be refused.
  twice.drives = {a, a};
  EXPECT_THROW(CreateImage(Dir("m"), twice), MachineError);
}

TEST_F(CreateImageTest, RefusesWhileAMachineIsBooted) {
  testing::WriteBareImage(Dir("bare"), MachineConfig{});
  Machine::Boot(Dir("bare"));
  EXPECT_THROW(CreateImage(Dir("m"), {}), MachineError);
  // The refusal must not touch the machine that was already running, so it is still booted here
  // and the test has to shut it down.
  EXPECT_TRUE(Machine::IsBooted());
  Machine::Shutdown();
}

TEST_F(CreateImageTest, MissingSystemProgramsAreNotedNotFatal) {
  CreateOptions o;
  // The folder exists but holds neither program, so both are reported, notepad.exe first.
  o.systemProgramsDir = Dir("empty");
  MakeHostDirs(o.systemProgramsDir);
  CreateReport r = CreateImage(Dir("m"), o);
  ASSERT_EQ(r.notes.size(), 2u);
  EXPECT_NE(r.notes[0].find("notepad.exe"), std::string::npos);
  EXPECT_NE(r.notes[1].find("regedit.exe"), std::string::npos);
  struct stat st;
  EXPECT_NE(::stat(Dir("m/drives/C/WINNT/notepad.exe").c_str(), &st), 0);
  // The hive is there although the programs are not: leaving them out does not stop the rest of
  // the creation.
  EXPECT_EQ(::stat(Dir("m/drives/C/WINNT/system32/config/SOFTWARE").c_str(), &st), 0);
}

TEST_F(CreateImageTest, CopiesTheSystemProgramsGiven) {
  CreateOptions o;
  // An NT system, so notepad.exe is expected in two places while regedit.exe is looked for in the
  // Windows folder. The short texts written as programs show that the bytes are copied as they
  // are.
  o.os = OsVersion::kNt351;
  o.systemProgramsDir = Dir("programs");
  MakeHostDirs(o.systemProgramsDir);
  WriteHostFileAtomic(o.systemProgramsDir + "/notepad.exe", "NOTEPAD");
  WriteHostFileAtomic(o.systemProgramsDir + "/regedit.exe", "REGEDIT");
  CreateReport r = CreateImage(Dir("m"), o);
  EXPECT_TRUE(r.notes.empty());
  std::string text;
  for (auto [path, bytes] : {std::pair{"WINNT/notepad.exe", "NOTEPAD"}, std::pair{"WINNT/system32/notepad.exe", "NOTEPAD"},
                             std::pair{"WINNT/regedit.exe", "REGEDIT"}}) {
    ASSERT_TRUE(ReadHostFile(Dir("m/drives/C/") + path, text)) << path;
    EXPECT_EQ(text, bytes);
  }
}

// Names directly below dir, in no set order. A folder that cannot be opened gives an empty list as
// well, so the host-fault test also accepts a creation that failed before its folder was made.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Every file and folder under dir, by its path below dir, with each file's size.
std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    std::string rel = std::filesystem::relative(e.path(), dir).string();
    // A file becomes "volumes/C.lock 0" and a folder "volumes/", so a file that is there but cut
    // short does not compare equal.
    out.push_back(e.is_regular_file() ? rel + " " + std::to_string(e.file_size()) : rel + "/");
  }
  // The host-fault test runs set_difference over the result, which needs sorted input.
  std::sort(out.begin(), out.end());
  return out;
}

// A host call failing at any point of the creation gives a MachineError, an empty folder and
// no machine left booted, or an image as whole as one made without the failure.
int g_failAt = 0;
// Counts the calls of the one kind that is hooked at the time. It must be set to 0 before each
// creation, or the numbering of the calls would run on from the one before.
int g_calls = 0;
// Fails exactly one call. With g_failAt 3, calls 1 and 2 go through, call 3 reports EIO and call 4
// onwards work again, so the cleanup after a failure has working host calls. With g_failAt 0
// nothing fails, because the counter is raised to 1 before the first comparison.
bool FailNow() {
  if (++g_calls != g_failAt) return false;
  errno = EIO;
  return true;
}
// When the call is to fail, the real one is not made, so the host stays as if it had been refused
// outright. The wrappers below do the same.
int FailingOpen(const char* path, int flags, mode_t mode) { return FailNow() ? -1 : ::open(path, flags, mode); }
int FailingRename(const char* from, const char* to) { return FailNow() ? -1 : ::rename(from, to); }
int FailingMkdir(const char* path, mode_t mode) { return FailNow() ? -1 : ::mkdir(path, mode); }
int FailingSyncfs(int fd) { return FailNow() ? -1 : ::syncfs(fd); }
ssize_t FailingWrite(int fd, const void* b, size_t n) { return FailNow() ? -1 : ::write(fd, b, n); }
ssize_t FailingPwrite(int fd, const void* b, size_t n, off_t at) { return FailNow() ? -1 : ::pwrite(fd, b, n, at); }

struct HostFault {
  const char* name;
  // A plain function pointer; the lambdas in the table capture nothing and so convert to it. Each
  // one replaces a single entry of the host call table.
  void (*install)();
};
const HostFault kHostFaults[] = {
    {"open", [] { Host().open = FailingOpen; }},
    {"rename", [] { Host().rename = FailingRename; }},
    {"mkdir", [] { Host().mkdir = FailingMkdir; }},
    {"syncfs", [] { Host().syncfs = FailingSyncfs; }},
    {"write", [] { Host().write = FailingWrite; }},
    {"pwrite", [] { Host().pwrite = FailingPwrite; }},
};

void PrintTo(const HostFault& f, std::ostream* os) { *os << f.name; }

class CreateImageHostFault : public CreateImageTest, public ::testing::WithParamInterface<HostFault> {};

// Each call of the kind a clean creation makes is failed in turn: creation then either
// fails and leaves an empty folder, or (a failure it may go on from, such as the registry's
// change counters that cannot be opened) gives an image that boots with its hives.
TEST_P(CreateImageHostFault, LeavesAnEmptyFolderAndNoMachine) {
  // The first round fails nothing. It counts how often a clean creation makes this call and gives
  // the tree that later images are compared with.
  g_failAt = 0;
  g_calls = 0;
  GetParam().install();
  CreateImage(Dir("clean"), {});
  ResetHostCalls();
  // Copied out because g_calls starts again at 0 in each round of the loop.
  const int total = g_calls;
  const std::vector<std::string> whole = Tree(Dir("clean"));
  int failures = 0;
  for (g_failAt = 1; g_failAt <= total; ++g_failAt) {
    // A folder of its own for each round, so nothing a previous round left can influence this one.
    std::string dir = Dir("m" + std::to_string(g_failAt));
    g_calls = 0;
    GetParam().install();
    bool failed = false;
    // Catches MachineError alone: any other exception type escapes and fails the test, which holds
    // CreateImage to the error type it promises.
    try {
      CreateImage(dir, {});
    } catch (const MachineError&) {
      failed = true;
    }
    // Placed after the try so that it runs on both paths. The boot and the file reads below must
    // work with the real host calls.
    ResetHostCalls();
    // An ASSERT, because a machine left booted would make every later CreateImage refuse and hide
    // the real cause.
    ASSERT_FALSE(Machine::IsBooted()) << GetParam().name << " #" << g_failAt;
    if (failed) {
      ++failures;
      EXPECT_EQ(Entries(dir), std::vector<std::string>{}) << GetParam().name << " #" << g_failAt;
      continue;
    }
    // The drive's lock and the registry's change counters are made when first needed.
    std::vector<std::string> tree = Tree(dir), missing, extra;
    // Added where absent, since the clean tree has both and their absence is allowed. One that
    // exists with another size still shows up as extra.
    for (const char* onDemand : {"state/registry.seq 4096", "volumes/C.lock 0"})
      if (std::find(tree.begin(), tree.end(), onDemand) == tree.end()) tree.push_back(onDemand);
    // The entries pushed at the end broke the order that set_difference relies on.
    std::sort(tree.begin(), tree.end());
    std::set_difference(whole.begin(), whole.end(), tree.begin(), tree.end(), std::back_inserter(missing));
    std::set_difference(tree.begin(), tree.end(), whole.begin(), whole.end(), std::back_inserter(extra));
    EXPECT_TRUE(missing.empty() && extra.empty())
        << GetParam().name << " #" << g_failAt << ": missing " << ::testing::PrintToString(missing) << ", extra "
        << ::testing::PrintToString(extra);
    Machine::Boot(dir);
    EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"),
              "4.0")
        << GetParam().name << " #" << g_failAt;
    EXPECT_TRUE(reg::KeyExists(HKEY_CURRENT_USER, "Control Panel\\International")) << GetParam().name << " #" << g_failAt;
    Machine::Shutdown();
  }
  // Guards against an empty pass: were the hook not reached at all, total would be 0 and the loop
  // would not run once.
  EXPECT_GT(failures, 0) << "no " << GetParam().name << " call failed the creation";
}

INSTANTIATE_TEST_SUITE_P(Calls, CreateImageHostFault, ::testing::ValuesIn(kHostFaults),
                         [](const ::testing::TestParamInfo<HostFault>& i) { return std::string(i.param.name); });

// A new image is made durable by the one syncfs at its end: no file, folder or hive commit of
// it is flushed on its own. machine.ini takes its name only after that syncfs, and the one
// fsync, of the image folder, makes the name durable: an image cut short has no machine.ini.
struct FlushWatch {
  // First on purpose: the test fills it with FlushWatch{Dir("m")}, which sets the first member and
  // leaves the counters at 0.
  std::string dir;
  int fsyncs = 0;
  int folderFsyncsWithIni = 0;  // fsyncs of the image folder once machine.ini was there
  int syncfss = 0;
  int syncfssWithIni = 0;
};
FlushWatch g_flush;
bool HostExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}
// A descriptor carries no path, so the image folder is recognised by comparing inode numbers. The
// check for machine.ini comes before the real fsync, so the count tells what was there when the
// flush was asked for.
int WatchedFsync(int fd) {
  ++g_flush.fsyncs;
  struct stat of, dir;
  if (::fstat(fd, &of) == 0 && ::stat(g_flush.dir.c_str(), &dir) == 0 && of.st_ino == dir.st_ino &&
      HostExists(g_flush.dir + "/machine.ini"))
    ++g_flush.folderFsyncsWithIni;
  return ::fsync(fd);
}
// Looks for machine.ini before syncing, so a sync that comes after the file got its name is
// counted as a wrong order.
int WatchedSyncfs(int fd) {
  ++g_flush.syncfss;
  if (HostExists(g_flush.dir + "/machine.ini")) ++g_flush.syncfssWithIni;
  return ::syncfs(fd);
}

TEST_F(CreateImageTest, IsFlushedByOneSyncfsBeforeItsMachineIniIsThere) {
  g_flush = FlushWatch{Dir("m")};
  Host().fsync = WatchedFsync;
  Host().syncfs = WatchedSyncfs;
  CreateImage(Dir("m"), {});
  ResetHostCalls();
  // The four counts together prove the order. There is one syncfs, made while machine.ini was not
  // there, and one fsync in all, on the image folder once machine.ini was there.
  EXPECT_EQ(g_flush.syncfss, 1);
  EXPECT_EQ(g_flush.syncfssWithIni, 0);
  EXPECT_EQ(g_flush.fsyncs, 1);
  EXPECT_EQ(g_flush.folderFsyncsWithIni, 1);
}

// A creation killed at any host call of it leaves no machine.ini, or an image that is whole:
// one that boots, with its hives and its short-name table. The child process dies at the Nth
// call, N = 1, 2 ... until a child gets through.
int g_dieAt = 0;
// One counter for all nine kinds of call, so N numbers the host calls in the order they are made,
// whatever their kind.
int g_callsMade = 0;
// _exit runs no destructors and no exit handlers, so none of CreateImage's cleanup takes place, as
// when a process is killed. The code 9 tells this end from the child's own 1 (an exception) and 0
// (finished).
void DieNow() {
  if (++g_callsMade == g_dieAt) ::_exit(9);
}
// The comma operator calls DieNow first, so at the Nth call the child is gone before that call has
// any effect.
int DyingOpen(const char* path, int flags, mode_t mode) { return DieNow(), ::open(path, flags, mode); }
int DyingClose(int fd) { return DieNow(), ::close(fd); }
ssize_t DyingWrite(int fd, const void* b, size_t n) { return DieNow(), ::write(fd, b, n); }
ssize_t DyingPwrite(int fd, const void* b, size_t n, off_t at) { return DieNow(), ::pwrite(fd, b, n, at); }
int DyingRename(const char* from, const char* to) { return DieNow(), ::rename(from, to); }
int DyingMkdir(const char* path, mode_t mode) { return DieNow(), ::mkdir(path, mode); }
int DyingChmod(const char* path, mode_t mode) { return DieNow(), ::chmod(path, mode); }
int DyingSyncfs(int fd) { return DieNow(), ::syncfs(fd); }
int DyingFsync(int fd) { return DieNow(), ::fsync(fd); }

TEST_F(CreateImageTest, KilledAtAnyCallLeavesNoMachineIniOrAWholeImage) {
  int killed = 0;
  for (g_dieAt = 1;; ++g_dieAt) {
    // Ends the loop with a failure should no child ever get through; the loop has no other upper
    // limit.
    ASSERT_LT(g_dieAt, 5000);
    std::string dir = Dir("m" + std::to_string(g_dieAt));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child has its own copy of the counter and of the host call table. The parent's table
      // keeps the real calls, which is why it can boot the image below without ResetHostCalls.
      g_callsMade = 0;
      HostCalls& h = Host();
      h.open = DyingOpen;
      h.close = DyingClose;
      h.write = DyingWrite;
      h.pwrite = DyingPwrite;
      h.rename = DyingRename;
      h.mkdir = DyingMkdir;
      h.chmod = DyingChmod;
      h.syncfs = DyingSyncfs;
      h.fsync = DyingFsync;
      // No exception may leave the child, or it would go on as a second copy of the test program.
      // Both ways out therefore end in _exit.
      try {
        CreateImage(dir, {});
      } catch (...) {
        ::_exit(1);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "call " << g_dieAt;
    int code = WEXITSTATUS(status);
    ASSERT_NE(code, 1) << "creation failed without a fault at call " << g_dieAt;
    if (code == 9) {
      ++killed;
      // A child that died before machine.ini appeared has kept the promise and needs no more
      // checks. One that died later, or finished, goes on to the full check.
      if (!HostExists(dir + "/machine.ini")) continue;
    }
    // machine.ini is there: the image is whole.
    Machine::Boot(dir);
    EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentVersion"),
              "4.0")
        << "killed at call " << g_dieAt;
    EXPECT_TRUE(reg::KeyExists(HKEY_CURRENT_USER, "Control Panel\\International")) << "killed at call " << g_dieAt;
    EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Windows", "SystemDirectory"),
              "%SystemRoot%\\system32")
        << "killed at call " << g_dieAt;
    Machine::Shutdown();
    std::string names;
    EXPECT_TRUE(ReadHostFile(dir + "/volumes/C.names", names)) << "killed at call " << g_dieAt;
    // The short name of "Program Files". Finding it shows that the table was filled and not just
    // created.
    EXPECT_NE(names.find("PROGRA~1"), std::string::npos) << "killed at call " << g_dieAt;
    // Code 0 means that N has passed the last host call of a creation, so every earlier call has
    // had its turn.
    if (code == 0) break;
  }
  // Shows that the hooks really ended children; without this a first child that simply finished
  // would pass the test.
  EXPECT_GT(killed, 20);
}

// A drive C: of the image's own is laid out without looking at the disk; a host folder given
// for C: goes through the resolver. Both give the same tree and the same short names, also
// for user names that meet another entry of the profiles folder or need their own care.
struct LayoutCase {
  const char* name;
  OsVersion os;
  const char* user;
  unsigned codePage;
};
// The later rows are the difficult names. "ALL USERS" meets the profile folder "All Users" when
// case is ignored, and "ALLUSE~1" has the form of that folder's short name. "pat." ends in a dot,
// which Win32 drops from names. The last row starts with double-byte characters of code page 932;
// the blank after them also ends the last hex escape.
const LayoutCase kLayoutCases[] = {
    {"nt40", OsVersion::kNt40, "Administrator", 1252},
    {"nt350", OsVersion::kNt350, "Administrator", 1252},
    {"win95", OsVersion::kWin95, "Mary Ann Long-Name", 1252},
    {"blank", OsVersion::kNt40, "John Smith", 1252},
    {"allUsers", OsVersion::kNt40, "ALL USERS", 1252},
    {"tilde", OsVersion::kNt40, "ALLUSE~1", 1252},
    {"trailingDot", OsVersion::kNt40, "pat.", 1252},
    {"dbcs", OsVersion::kWin95, "\x83\x74\x83\x67 Long User", 932},
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// "path dir" or "path file MODE" of everything below dir, sorted (the hives' bytes differ by
// their timestamps).
std::vector<std::string> TreeLines(const std::string& dir, const std::string& below = "") {
  std::vector<std::string> lines;
  for (const std::string& name : Entries(dir + below)) {
    std::string rel = below + "/" + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link would be listed as itself. An entry that
    // cannot be read is left out of the lines.
    if (::lstat((dir + rel).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      lines.push_back(rel + " dir");
      // The recursion passes the same dir and a longer rel, so the lines of deeper folders are
      // still relative to the top and two trees in different places can be compared.
      for (auto& l : TreeLines(dir, rel)) lines.push_back(std::move(l));
    } else {
      // The permission bits are written in decimal: mode 0644 appears as 420.
      lines.push_back(rel + " file " + std::to_string(st.st_mode & 07777));
    }
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class SameLayout : public CreateImageTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SameLayout, OnTheImagesOwnDriveAndOnAGivenFolder) {
  CreateOptions o;
  o.os = GetParam().os;
  o.userName = GetParam().user;
  o.codePage = GetParam().codePage;
  CreateImage(Dir("own"), o);
  MakeHostDirs(Dir("c"));
  DriveConfig c;
  c.letter = 'C';
  // Naming a host folder is what sends C: through the other way of laying out the drive. The rest
  // of the options stay as they were for the first image.
  c.hostFolder = Dir("c");
  o.drives = {c};
  CreateImage(Dir("given"), o);

  // The second image's C: lies in the given folder "c" and not below "given", so that folder is
  // the one compared.
  EXPECT_EQ(TreeLines(Dir("own/drives/C")), TreeLines(Dir("c")));
  std::string own, given;
  ASSERT_TRUE(ReadHostFile(Dir("own/volumes/C.names"), own));
  ASSERT_TRUE(ReadHostFile(Dir("given/volumes/C.names"), given));
  // The short-name tables are compared byte for byte, so the same names with other numbers after
  // the tilde would fail.
  EXPECT_EQ(own, given);
}

INSTANTIATE_TEST_SUITE_P(Users, SameLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// machine.ini may leave a drive's host folder empty ("host="): that drive has no medium, and
// it never stands for the image folder itself (which holds machine.ini and the state).
TEST(ImageDrives, ADriveWithAnEmptyHostFolderIsNotReady) {
  testing::TempDir dir;
  MachineConfig c;
  DriveConfig system;
  system.hostFolder = "drives/C";
  DriveConfig empty;
  empty.letter = 'E';
  empty.kind = DriveKind::kCdrom;
  empty.hostFolder = "";
  c.drives = {system, empty};
  testing::WriteBareImage(dir.path(), c);
  Machine::Boot(dir.path());
  ResolvedPath rp;
  // machine.ini does exist in the image folder, so this path would be found if an empty host
  // folder were taken for the image folder.
  EXPECT_EQ(ResolvePath("E:\\machine.ini", rp), static_cast<DWORD>(ERROR_NOT_READY));
  EXPECT_EQ(Machine::Current().DriveHostFolder('E'), "");
  Machine::Shutdown();
}

// ---- the fault plan and the call log of an image ---------------------------------------

struct FaultSource {
  const char* name;
  // Both sources must lead to the same results and the same log, so the checks after the boot do
  // not ask which one was used.
  bool fromEnvironment;   // QX7_FAULTS and QX7_CALL_LOG, else machine.ini
};

void PrintTo(const FaultSource& f, std::ostream* os) { *os << f.name; }

class ImageFaultPlan : public testing::ImageMachineTest, public ::testing::WithParamInterface<FaultSource> {
 protected:
  // The variables belong to the process, so they are removed here and not at the end of the test
  // body, which a failed ASSERT would skip. Later tests would otherwise boot with this fault plan.
  void TearDown() override {
    ImageMachineTest::TearDown();
    ::unsetenv("QX7_FAULTS");
    ::unsetenv("QX7_CALL_LOG");
  }
};

TEST_P(ImageFaultPlan, TheThirdRegSetValueExAFailsAndTheLogSaysWhich) {
  std::string log = dir_.path() + "/state/calls.log";
  // Creates the image without booting it for the test, because the fault plan has to be in place
  // between the creation and the boot.
  CreateImage(dir_.path(), options_);
  if (GetParam().fromEnvironment) {
    ::setenv("QX7_FAULTS", "GetTickCount#1=5; RegSetValueExA#3=5", 1);
    ::setenv("QX7_CALL_LOG", log.c_str(), 1);
  } else {
    MachineConfig c = ReadMachineConfig(dir_.path());
    // The rule names a function, which of its calls fails and the error it gives: the third
    // RegSetValueExA returns 5, which is ERROR_ACCESS_DENIED.
    c.faults.push_back(*ParseFaultRule("RegSetValueExA#3=5"));
    // A relative path that ends up at the same file as the full path the environment case uses.
    c.callLog = "state/calls.log";
    WriteMachineConfig(dir_.path(), c);
  }
  Machine::Boot(dir_.path());
  booted_ = true;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::vector<LONG> results;
  for (const char* name : {"V1", "V2", "V3", "V4"})
    results.push_back(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2));
  EXPECT_EQ(results, (std::vector<LONG>{ERROR_SUCCESS, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_SUCCESS}));
  RegCloseKey(key);
  // The failed call must not have stored its value, and the calls around it must have stored
  // theirs: the fault takes the place of the call's work and does not just change its result.
  EXPECT_TRUE(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR", "V2"));
  EXPECT_FALSE(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR", "V3"));
  EXPECT_TRUE(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR", "V4"));
  Machine::Shutdown();
  booted_ = false;

  std::string text;
  ASSERT_TRUE(ReadHostFile(log, text)) << log;
  std::vector<std::string> sets;
  for (const auto& line : Split(text, '\n'))
    if (line.rfind("RegSetValueExA(", 0) == 0) sets.push_back(line);
  // All four calls are logged, the failed one too, so the indexes below match V1 to V4.
  ASSERT_EQ(sets.size(), 4u) << text;
  EXPECT_NE(sets[2].find("value=\"V3\""), std::string::npos) << sets[2];
  EXPECT_NE(sets[2].find("key=\"HKLM\\\\SOFTWARE\\\\ZOR\""), std::string::npos) << sets[2];
  EXPECT_NE(sets[2].find(") = 5 error=5 [fault]"), std::string::npos) << sets[2];
  // The mark must be missing from the other three lines, or the log could not tell an injected
  // error from a real one.
  for (size_t i : {0u, 1u, 3u}) EXPECT_EQ(sets[i].find("[fault]"), std::string::npos) << sets[i];
}

const FaultSource kFaultSources[] = {{"MachineIni", false}, {"Environment", true}};
INSTANTIATE_TEST_SUITE_P(Sources, ImageFaultPlan, ::testing::ValuesIn(kFaultSources),
                         [](const ::testing::TestParamInfo<FaultSource>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace qx7::machine
