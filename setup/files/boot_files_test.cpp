#include "setup/files/boot_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "image/host_file.h"
#include "setup/base/setup_test_support.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace qx7::setup {
namespace {

// ---- RemoveListEntry ---------------------------------------------------------------------

struct ListCase {
  const char* name;
  const char* value;
  const char* entry;
  const char* after;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

const ListCase kListCases[] = {
    {"Middle", "C:\\DOS;C:\\OLD\\BIN;C:\\WIN", "C:\\OLD\\BIN", "C:\\DOS;C:\\WIN"},
    {"First", "C:\\OLD\\BIN;C:\\DOS", "C:\\OLD\\BIN", "C:\\DOS"},
    {"Last", "C:\\DOS;C:\\OLD\\BIN", "C:\\OLD\\BIN", "C:\\DOS"},
    {"ElementThatBeginsWithTheEntry", "C:\\OLD\\BIN2;C:\\DOS", "C:\\OLD\\BIN", "C:\\DOS"},
    {"Alone", "C:\\OLD\\BIN", "C:\\OLD\\BIN", ""},
    {"OnlyTheFirstOccurrence", "C:\\OLD\\BIN;C:\\DOS;C:\\OLD\\BIN", "C:\\OLD\\BIN", "C:\\DOS;C:\\OLD\\BIN"},
    {"TrailingSeparatorsGo", "C:\\DOS;C:\\OLD\\BIN;;", "C:\\OLD\\BIN", "C:\\DOS"},
    {"TextBeforeItInTheElementStays", "C:\\DOS;X=C:\\OLD\\BIN;C:\\WIN", "C:\\OLD\\BIN", "C:\\DOS;X=C:\\WIN"},
};

class RemoveEntry : public ::testing::TestWithParam<ListCase> {};

TEST_P(RemoveEntry, CutsTheElementOfTheFirstOccurrence) {
  std::string value = GetParam().value;
  RemoveListEntry(value, GetParam().entry);
  EXPECT_EQ(value, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Lists, RemoveEntry, ::testing::ValuesIn(kListCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- the boot files of a Windows 95 image ------------------------------------------------

constexpr const char* kInstall = "C:\\ZEDEDI";
constexpr const char* kShell = "SHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n";

// What every edit of a file without product lines appends after them, in the order of the
// table: the whole values first, then the list variables that had no line.
const std::string kProductLines =
    "SET QX7PATH=C:\\ZEDEDI\n"
    "SET QX7INSTANCE=QX7\n"
    "SET PATH=C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"
    "SET LIB=C:\\ZEDEDI\\LIB\n"
    "SET INCLUDE=C:\\ZEDEDI\\INCLUDE\n"
    "SET BOOKSHELF=C:\\ZEDEDI\\BOOK\n"
    "SET HELP=C:\\ZEDEDI\\HELP\n";

// AUTOEXEC.BAT as a run without one writes it.
const std::string kCreated =
    "SET PATH=%PATH%;C:\\ZEDEDI\\BIN\n"
    "SET PATH=%PATH%;C:\\ZEDEDI\\FUNCTION\n"
    "SET LIB=%LIB%;C:\\ZEDEDI\\LIB\n"
    "SET INCLUDE=C:\\ZEDEDI\\INCLUDE;%INCLUDE%\n"
    "SET QX7PATH=C:\\ZEDEDI\n"
    "SET QX7INSTANCE=QX7\n"
    "SET BOOKSHELF=C:\\ZEDEDI\\BOOK;%BOOKSHELF%\n"
    "SET HELP=C:\\ZEDEDI\\HELP;%HELP%\n";

class BootFilesTest : public testing::SetupRunTest {
 protected:
  void StartOn(machine::OsVersion os) {
    options_.os = os;
    Start();
    Silent();
    if (os != machine::OsVersion::kWin95) {
      // Windows NT keeps no boot directory of its own; the tests give it one.
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0,
                                nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      ASSERT_EQ(RegSetValueExA(key, "BootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>("C:\\"), 4), ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }
  // The host file of a name in C:\, whatever the case it was made with.
  std::string HostOf(const char* name) const {
    std::string folder = HostC("");
    if (DIR* d = ::opendir(folder.c_str())) {
      while (dirent* e = ::readdir(d)) {
        if (::strcasecmp(e->d_name, name) == 0) {
          std::string found = folder + "/" + e->d_name;
          ::closedir(d);
          return found;
        }
      }
      ::closedir(d);
    }
    return HostC(name);
  }
  // Writes a boot file (nullptr: removes it); lines end with CR LF as DOS editors leave them.
  void Put(const char* name, const char* text) {
    std::string host = HostOf(name);
    if (!text) {
      ::unlink(host.c_str());
      return;
    }
    std::string dos;
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') dos += '\r';
      dos += *p;
    }
    std::ofstream(host, std::ios::binary) << dos;
  }
  // A boot file with its CR LF read as LF; "<none>" when it is not there.
  std::string Get(const char* name) const {
    std::string host = HostOf(name), text;
    if (!machine::ReadHostFile(host, text)) return "<none>";
    std::string lf;
    for (char c : text)
      if (c != '\r') lf += c;
    return lf;
  }
  static std::string Variable(const char* name) {
    char buffer[4096] = "";
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return n < sizeof buffer ? std::string(buffer, n) : "<long>";
  }
};

struct AutoexecCase {
  std::string name;
  const char* before;   // nullptr: there is none
  std::string after;
};

void PrintTo(const AutoexecCase& c, std::ostream* os) { *os << c.name; }

std::vector<AutoexecCase> AutoexecCases() {
  const std::string longDirectory = "C:\\" + std::string(290, 'L');
  static const std::string longLine = "SET PATH=" + longDirectory + "\n";
  return {
      {"NoneYet", nullptr, kCreated},
      {"WithoutAnyPathLine", "@ECHO OFF\n", "@ECHO OFF\n" + kProductLines},
      {"PathSetTwice",
       "SET PATH=C:\\DOS\nPATH %PATH%;C:\\UTIL\n",
       "SET PATH=C:\\DOS\n"
       "PATH %PATH%;C:\\UTIL;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"
       "SET QX7PATH=C:\\ZEDEDI\n"
       "SET QX7INSTANCE=QX7\n"
       "SET LIB=C:\\ZEDEDI\\LIB\n"
       "SET INCLUDE=C:\\ZEDEDI\\INCLUDE\n"
       "SET BOOKSHELF=C:\\ZEDEDI\\BOOK\n"
       "SET HELP=C:\\ZEDEDI\\HELP\n"},
      {"IncludeGoesFirstOnItsFirstLine",
       "SET INCLUDE=C:\\TOOLS\\INCLUDE\nSET INCLUDE=C:\\OTHER\n",
       "SET INCLUDE=C:\\ZEDEDI\\INCLUDE;C:\\TOOLS\\INCLUDE\n"
       "SET INCLUDE=C:\\OTHER\n"
       "SET QX7PATH=C:\\ZEDEDI\n"
       "SET QX7INSTANCE=QX7\n"
       "SET PATH=C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"
       "SET LIB=C:\\ZEDEDI\\LIB\n"
       "SET BOOKSHELF=C:\\ZEDEDI\\BOOK\n"
       "SET HELP=C:\\ZEDEDI\\HELP\n"},
      {"ReinstallOverACreatedFile", kCreated.c_str(), kProductLines},
      {"ReinstallEmptiesTheOnlyPath",
       "SET PATH=C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\nSET QX7PATH=C:\\ZEDEDI\n",
       "SET PATH=;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"
       "SET QX7PATH=C:\\ZEDEDI\n"
       "SET QX7INSTANCE=QX7\n"
       "SET LIB=C:\\ZEDEDI\\LIB\n"
       "SET INCLUDE=C:\\ZEDEDI\\INCLUDE\n"
       "SET BOOKSHELF=C:\\ZEDEDI\\BOOK\n"
       "SET HELP=C:\\ZEDEDI\\HELP\n"},
      {"ForeignInstanceSurvivesInUpperCase", "set qx7path=c:\\zededi\nset qx7instance=mydb\n",
       "SET QX7INSTANCE=MYDB\n" + kProductLines},
      {"RemAndIndentedLines",
       "REM SET PATH=C:\\X\n   SET PATH=C:\\DOS\n",
       "REM SET PATH=C:\\X\n"
       "   SET PATH=C:\\DOS;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"
       "SET QX7PATH=C:\\ZEDEDI\n"
       "SET QX7INSTANCE=QX7\n"
       "SET LIB=C:\\ZEDEDI\\LIB\n"
       "SET INCLUDE=C:\\ZEDEDI\\INCLUDE\n"
       "SET BOOKSHELF=C:\\ZEDEDI\\BOOK\n"
       "SET HELP=C:\\ZEDEDI\\HELP\n"},
      {"LastLineWithoutLineFeed", "SET TEMP=C:\\TEMP", "SET TEMP=C:\\TEMP\n" + kProductLines},
      {"LongLineIsNeitherCutNorSplit", longLine.c_str(),
       "SET PATH=" + longDirectory + ";C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION\n"
       "SET QX7PATH=C:\\ZEDEDI\n"
       "SET QX7INSTANCE=QX7\n"
       "SET LIB=C:\\ZEDEDI\\LIB\n"
       "SET INCLUDE=C:\\ZEDEDI\\INCLUDE\n"
       "SET BOOKSHELF=C:\\ZEDEDI\\BOOK\n"
       "SET HELP=C:\\ZEDEDI\\HELP\n"},
  };
}

class AutoexecEdit : public BootFilesTest, public ::testing::WithParamInterface<AutoexecCase> {};

TEST_P(AutoexecEdit, LeavesTheFileAsUsersExpect) {
  StartOn(machine::OsVersion::kWin95);
  const std::string config = Get("CONFIG.SYS");
  Put("AUTOEXEC.BAT", GetParam().before);
  EXPECT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_EQ(Get("AUTOEXEC.BAT"), GetParam().after);
  EXPECT_EQ(Get("AUTOEXEC.TMP"), "<none>");
  if (GetParam().before) {
    EXPECT_EQ(Get("AUTOEXEC.QX7"), GetParam().before);
    EXPECT_EQ(Get("CONFIG.SYS"), config + kShell);
  } else {
    // A new AUTOEXEC.BAT leaves CONFIG.SYS alone.
    EXPECT_EQ(Get("CONFIG.SYS"), config);
    EXPECT_EQ(Get("AUTOEXEC.QX7"), "<none>");
  }
}

INSTANTIATE_TEST_SUITE_P(BootFiles, AutoexecEdit, ::testing::ValuesIn(AutoexecCases()),
                         [](const auto& row) { return row.param.name; });

TEST_F(BootFilesTest, BackupsHoldTheFilesAsTheyWereBeforeTheEdit) {
  StartOn(machine::OsVersion::kWin95);
  const std::string autoexec = Get("AUTOEXEC.BAT"), config = Get("CONFIG.SYS");
  Put("AUTOEXEC.QX7", "an older backup\n");
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_EQ(Get("AUTOEXEC.QX7"), autoexec);
  EXPECT_EQ(Get("CONFIG.QX7"), config);
  EXPECT_NE(Get("AUTOEXEC.BAT"), autoexec);
}

// The later steps of the run see the variables without a restart.
TEST_F(BootFilesTest, TheRunningProcessGetsTheVariables) {
  StartOn(machine::OsVersion::kWin95);
  SetEnvironmentVariableA("PATH", "C:\\WINDOWS");
  SetEnvironmentVariableA("INCLUDE", nullptr);
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_EQ(Variable("QX7PATH"), "C:\\ZEDEDI");
  EXPECT_EQ(Variable("QX7INSTANCE"), "QX7");
  EXPECT_EQ(Variable("PATH"), "C:\\WINDOWS;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION");
  EXPECT_EQ(Variable("INCLUDE"), "C:\\ZEDEDI\\INCLUDE;");
}

TEST_F(BootFilesTest, ANewAutoexecGivesTheProcessTheListsAfterTheirOldValues) {
  StartOn(machine::OsVersion::kWin95);
  Put("AUTOEXEC.BAT", nullptr);
  SetEnvironmentVariableA("PATH", "C:\\WINDOWS");
  SetEnvironmentVariableA("HELP", "C:\\OLDHELP");
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_EQ(Variable("PATH"), "C:\\WINDOWS;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION");
  EXPECT_EQ(Variable("HELP"), "C:\\ZEDEDI\\HELP;C:\\OLDHELP");
}

// Books left on the CD: BOOKSHELF points there.
TEST_F(BootFilesTest, BooksOnTheMediumMoveTheBookshelf) {
  StartOn(machine::OsVersion::kWin95);
  run_.state.DocsFromMedium = 1;
  run_.state.CdBookDirectory = "d:\\nt\\books\\inf";
  Put("AUTOEXEC.BAT", "@ECHO OFF\n");
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_NE(Get("AUTOEXEC.BAT").find("SET BOOKSHELF=D:\\NT\\BOOKS\\INF\n"), std::string::npos) << Get("AUTOEXEC.BAT");
  Put("AUTOEXEC.BAT", nullptr);
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_NE(Get("AUTOEXEC.BAT").find("SET BOOKSHELF=d:\\nt\\books\\inf;%BOOKSHELF%\n"), std::string::npos);
}

// Installing again does not add the product's lines twice: from the second run on the file
// stays as it is.
TEST_F(BootFilesTest, RepeatedInstallsDoNotRepeatLines) {
  StartOn(machine::OsVersion::kWin95);
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  const std::string second = Get("AUTOEXEC.BAT"), config = Get("CONFIG.SYS");
  ASSERT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_EQ(Get("AUTOEXEC.BAT"), second);
  EXPECT_EQ(Get("CONFIG.SYS"), config);
  for (const char* once : {"C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\FUNCTION", "QX7PATH", "QX7INSTANCE", "C:\\ZEDEDI\\LIB",
                           "SHELL="}) {
    const std::string both = second + config;
    EXPECT_EQ(both.find(once), both.rfind(once)) << once << " in\n" << both;
  }
}

struct ConfigCase {
  const char* name;
  const char* before;  // nullptr: there is none
  const char* after;
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

const ConfigCase kConfigCases[] = {
    {"LargerEnvironmentStays", "SHELL=C:\\COMMAND.COM C:\\ /E:65535 /P\n", "SHELL=C:\\COMMAND.COM C:\\ /E:65535 /P\n"},
    {"SmallerEnvironmentIsReplaced", "FILES=40\nSHELL=C:\\DOS\\COMMAND.COM /E:2048 /P\nBUFFERS=20\n",
     "FILES=40\nSHELL=C:\\COMMAND.COM C:\\ /P /E:32768\nBUFFERS=20\n"},
    {"ExactlyTheSizeIsReplaced", "SHELL=C:\\COMMAND.COM /E:32768 /F\n", "SHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n"},
    {"LowerCaseSwitch", "shell=c:\\command.com /p /e:1024\n", "SHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n"},
    {"WithoutSizeIsReplaced", "SHELL=C:\\COMMAND.COM /P\n", "SHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n"},
    {"NoShellLineAppendsOne", "FILES=40", "FILES=40\nSHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n"},
    {"RemarkIsNoShellLine", "REM SHELL=C:\\COMMAND.COM /E:256\n",
     "REM SHELL=C:\\COMMAND.COM /E:256\nSHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n"},
    {"MissingIsCreated", nullptr, "SHELL=C:\\COMMAND.COM C:\\ /P /E:32768\n"},
};

class ConfigEdit : public BootFilesTest, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigEdit, GivesTheShellAnEnvironmentOf32768Bytes) {
  StartOn(machine::OsVersion::kWin95);
  Put("CONFIG.SYS", GetParam().before);
  EXPECT_EQ(EditBootFiles(run_, kInstall), 0);
  EXPECT_EQ(Get("CONFIG.SYS"), GetParam().after);
  EXPECT_EQ(Get("CONFIG.TMP"), "<none>");
  EXPECT_EQ(Log().find("QX7005AI"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BootFiles, ConfigEdit, ::testing::ValuesIn(kConfigCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- failures ----------------------------------------------------------------------------

TEST_F(BootFilesTest, AFailedConfigSysRewriteLeavesAutoexecEditedAndTheStepSuccessful) {
  StartOn(machine::OsVersion::kWin95);
  const std::string config = Get("CONFIG.SYS");
  machine::SetFaultPlan({machine::FaultRule{"fopen", 1, true, ERROR_ACCESS_DENIED, "*config.tmp"}});
  EXPECT_EQ(EditBootFiles(run_, kInstall), 0);
  machine::SetFaultPlan({});
  EXPECT_NE(Get("AUTOEXEC.BAT").find("SET QX7PATH=C:\\ZEDEDI\n"), std::string::npos);
  EXPECT_EQ(Get("CONFIG.SYS"), config);
  std::string log = Log();
  EXPECT_NE(log.find("QX7005AI"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70023I"), std::string::npos) << log;
}

TEST_F(BootFilesTest, AConfigSysThatCanBeNeitherReadNorMadeEndsTheEdit) {
  StartOn(machine::OsVersion::kWin95);
  Put("CONFIG.SYS", nullptr);
  BootFileNames names;
  ASSERT_EQ(LocateBootFiles(run_, names), 0);
  machine::SetFaultPlan({machine::FaultRule{"fopen", 1, true, ERROR_ACCESS_DENIED, "*config.*"}});
  EXPECT_EQ(EditConfigSys(run_, names), kFileOpenFailed);
  machine::SetFaultPlan({});
  EXPECT_EQ(Get("CONFIG.SYS"), "<none>");
  EXPECT_EQ(Get("CONFIG.TMP"), "<none>");
}

struct LocateCase {
  const char* name;
  bool removeKey;      // else only the value goes
  const char* operation;
};

void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.name; }

const LocateCase kLocateCases[] = {
    {"NoSetupKey", true, "OPEN"},
    {"NoBootDir", false, "QUERY VALUE"},
};

class NoBootDirectory : public BootFilesTest, public ::testing::WithParamInterface<LocateCase> {};

// Without a boot directory no file name is known: nothing is touched.
TEST_P(NoBootDirectory, EndsTheStepWithTheRegistryCode) {
  StartOn(machine::OsVersion::kWin95);
  const std::string autoexec = Get("AUTOEXEC.BAT");
  const char* key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup";
  if (GetParam().removeKey) {
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
  } else {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(k, "BootDir"), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  EXPECT_EQ(EditBootFiles(run_, kInstall), static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Get("AUTOEXEC.BAT"), autoexec);
  EXPECT_EQ(Get("AUTOEXEC.QX7"), "<none>");
  std::string log = Log();
  EXPECT_NE(log.find(std::string("registry operation ") + GetParam().operation + " on CurrentVersion\\Setup"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("QX70023I"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(BootFiles, NoBootDirectory, ::testing::ValuesIn(kLocateCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The edit's sequence of whole files: what AUTOEXEC.BAT and CONFIG.SYS may be at any moment.
struct States {
  std::vector<std::string> autoexec;
  std::vector<std::string> config;
  bool Holds(const std::vector<std::string>& set, const std::string& text) const {
    for (const auto& s : set)
      if (s == text) return true;
    return false;
  }
};

constexpr const char* kReinstallAutoexec = "@ECHO OFF\nSET QX7PATH=C:\\OLD\nPATH C:\\WINDOWS;C:\\OLD\\BIN\n";
constexpr const char* kReinstallConfig = "FILES=40\nSHELL=C:\\COMMAND.COM /E:1024\n";

class BootFilesEveryMoment : public BootFilesTest, public ::testing::WithParamInterface<machine::OsVersion> {
 protected:
  void Arrange() {
    Put("AUTOEXEC.BAT", kReinstallAutoexec);
    Put("CONFIG.SYS", kReinstallConfig);
    for (const char* stale : {"AUTOEXEC.TMP", "AUTOEXEC.QX7", "CONFIG.TMP", "CONFIG.QX7"}) Put(stale, nullptr);
  }
  // Runs the edit's operations one by one and notes the files after each.
  States Sequence() {
    Arrange();
    States states;
    states.autoexec.push_back(Get("AUTOEXEC.BAT"));
    states.config.push_back(Get("CONFIG.SYS"));
    BootFileNames names;
    EXPECT_EQ(LocateBootFiles(run_, names), 0);
    std::string old;
    EXPECT_EQ(ReadOldProductPath(old, names.autoexec), 0);
    EXPECT_EQ(old, "C:\\OLD");
    EXPECT_EQ(RemoveOldSettings(run_.environment, old, names), 0);
    states.autoexec.push_back(Get("AUTOEXEC.BAT"));
    EXPECT_EQ(AppendWholeSettings(run_, kInstall, names), 0);
    states.autoexec.push_back(Get("AUTOEXEC.BAT"));
    for (size_t r = 0; r < run_.environment.size(); ++r) {
      if (run_.environment[r].setWhole) continue;
      EXPECT_EQ(MergeListSetting(run_, r, kInstall, names), 0);
      states.autoexec.push_back(Get("AUTOEXEC.BAT"));
    }
    EXPECT_EQ(EditConfigSys(run_, names), 0);
    states.config.push_back(Get("CONFIG.SYS"));
    return states;
  }
  // The files after an edit that failed or died: each is one of the whole files of the
  // sequence. On Windows 95, between deleting a boot file and renaming its successor, the
  // file is missing; the successor is then whole under its ".tmp" name and the original in
  // the backup.
  void ExpectWhole(const States& states, const std::string& where) {
    bool nt = GetParam() != machine::OsVersion::kWin95;
    for (const auto& [file, temporary, backup, set] :
         {std::tuple{"AUTOEXEC.BAT", "AUTOEXEC.TMP", "AUTOEXEC.QX7", &states.autoexec},
          std::tuple{"CONFIG.SYS", "CONFIG.TMP", "CONFIG.QX7", &states.config}}) {
      std::string now = Get(file);
      if (states.Holds(*set, now)) continue;
      if (!nt && now == "<none>") {
        EXPECT_TRUE(states.Holds(*set, Get(temporary))) << where << ": " << file << " is gone and " << temporary
                                                       << " holds\n" << Get(temporary);
        EXPECT_EQ(Get(backup), set->front()) << where;
        continue;
      }
      ADD_FAILURE() << where << ": " << file << " holds\n" << now;
    }
  }
};

// Each call of the edit fails in turn; whatever the outcome, each boot file is whole.
TEST_P(BootFilesEveryMoment, AFailedCallLeavesWholeFiles) {
  StartOn(GetParam());
  const States states = Sequence();
  const char* functions[] = {"fopen", "fgets", "CopyFileA", "MoveFileExA", "MoveFileA", "DeleteFileA",
                             "RegOpenKeyExA", "RegQueryValueExA", "SetEnvironmentVariableA"};
  for (const char* function : functions) {
    for (uint32_t nth = 1;; ++nth) {
      Arrange();
      machine::ClearCallLog();
      machine::SetFaultPlan({machine::FaultRule{function, nth, false, ERROR_ACCESS_DENIED, ""}});
      int32_t result = EditBootFiles(run_, kInstall);
      machine::SetFaultPlan({});
      bool fired = false;
      for (const auto& line : machine::CallLogLines())
        if (line.find("[fault]") != std::string::npos) fired = true;
      if (!fired) {
        EXPECT_EQ(result, 0) << function;
        break;
      }
      std::string where = std::string(function) + "#" + std::to_string(nth);
      ExpectWhole(states, where);
      // A failure of the AUTOEXEC.BAT edit is never reported as success.
      if (result == 0) {
        EXPECT_EQ(Get("AUTOEXEC.BAT"), states.autoexec.back()) << where;
      }
      ASSERT_LT(nth, 200u) << function;
    }
  }
}

int g_hostCallsLeft = 0;

void CountDown() {
  if (--g_hostCallsLeft == 0) ::_exit(9);
}

// The process dies at each host call that changes the drive; every boot file is whole.
TEST_P(BootFilesEveryMoment, AKilledProcessLeavesWholeFiles) {
  StartOn(GetParam());
  const States states = Sequence();
  for (int nth = 1;; ++nth) {
    Arrange();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_hostCallsLeft = nth;
      auto& host = machine::Host();
      static auto realWrite = host.write;
      static auto realRename = host.rename;
      static auto realUnlink = host.unlink;
      static auto realOpen = host.open;
      static auto realPwrite = host.pwrite;
      static auto realTruncate = host.ftruncate;
      host.write = [](int fd, const void* buffer, size_t count) {
        CountDown();
        return realWrite(fd, buffer, count);
      };
      host.pwrite = [](int fd, const void* buffer, size_t count, off_t at) {
        CountDown();
        return realPwrite(fd, buffer, count, at);
      };
      host.ftruncate = [](int fd, off_t length) {
        CountDown();
        return realTruncate(fd, length);
      };
      host.rename = [](const char* from, const char* to) {
        CountDown();
        return realRename(from, to);
      };
      host.unlink = [](const char* path) {
        CountDown();
        return realUnlink(path);
      };
      host.open = [](const char* path, int flags, mode_t mode) {
        if (flags & (O_WRONLY | O_RDWR)) CountDown();
        return realOpen(path, flags, mode);
      };
      EditBootFiles(run_, kInstall);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) {
      EXPECT_EQ(Get("AUTOEXEC.BAT"), states.autoexec.back());
      EXPECT_EQ(Get("CONFIG.SYS"), states.config.back());
      break;
    }
    ASSERT_EQ(WEXITSTATUS(status), 9);
    ExpectWhole(states, "host call " + std::to_string(nth));
    ASSERT_LT(nth, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(BootFiles, BootFilesEveryMoment,
                         ::testing::Values(machine::OsVersion::kWin95, machine::OsVersion::kNt40),
                         [](const auto& row) {
                           return std::string(row.param == machine::OsVersion::kWin95 ? "Windows95" : "WindowsNT40");
                         });

}  // namespace
}  // namespace qx7::setup
