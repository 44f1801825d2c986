// Child processes of the machine: starting the programs of an image, waiting for them, their
// 32-bit exit codes, what they are handed, and the registry and drives they share with their
// parent. The programs come from the build (QX7_BUILD_DIR, set by ctest).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/kernel/environment.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/ui/desktop.h"
#include "win32/win32.h"

namespace qx7::machine {
namespace {

namespace fs = std::filesystem;

// Starts real child processes from a machine booted for each test and checks what comes back.
// SetUp boots the machine and copies the probe program to drive C; Run starts a command line,
// waits for its end and returns the exit code, and RunReport has the probe write what it was
// handed into a file and parses that. Tables cover exit codes, the search order and failing
// starts. Tests that need a child still running, or a failed start, call CreateProcessA themselves
// and own the two handles it gives. Without QX7_BUILD_DIR the tests are skipped.
std::string BuildDir() {
  const char* dir = std::getenv("QX7_BUILD_DIR");
  return dir ? dir : "";
}

// A Windows command line or path as a mutable buffer, as CreateProcessA takes it.
struct Line {
  explicit Line(std::string t) : text(std::move(t)) {}
  char* get() { return text.data(); }
  std::string text;
};

// Reads name=value lines into a map. A line without an equals sign is left out, a repeated name
// keeps its last value, and a last line without a line break still counts.
std::map<std::string, std::string> ParseReport(const std::string& text) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // Windows environment names may begin with an equals sign, so for "env:" lines the search
    // starts after the first character of the name: "env:=C:=C:\X" gives "env:=C:" and "C:\X",
    // where a search from the start would give an empty "env:".
    size_t eq = line.find('=', line.compare(0, 4, "env:") == 0 ? 5 : 0);
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

class ProcessTest : public testing::ImageMachineTest {
 protected:
  void SetUp() override {
    if (BuildDir().empty()) GTEST_SKIP() << "QX7_BUILD_DIR names the build with the test programs";
    BootMachine();
    Install("bin/testing/probe.exe", "APP/PROBE.EXE");
  }

  // Copies a built file into drive C (relative is a host path below the drive's folder).
  void Install(const std::string& built, const std::string& relative) {
    fs::path to = HostC(relative);
    fs::create_directories(to.parent_path());
    fs::copy_file(BuildDir() + "/" + built, to, fs::copy_options::overwrite_existing);
  }

  void WriteC(const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(HostC(relative)).parent_path());
    std::string data = text;
    WriteHostFileAtomic(HostC(relative), data);
  }

  std::string ReadC(const std::string& relative) {
    std::string text;
    ReadHostFile(HostC(relative), text);
    return text;
  }

  // Starts commandLine and waits for it; returns its exit code, or fails the test.
  DWORD Run(const std::string& commandLine, DWORD flags = 0, const char* environment = nullptr,
            const char* directory = nullptr) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    Line line(commandLine);
    if (!CreateProcessA(nullptr, line.get(), nullptr, nullptr, FALSE, flags, const_cast<char*>(environment),
                        directory, &si, &pi)) {
      ADD_FAILURE() << "CreateProcessA(" << commandLine << ") failed with " << GetLastError();
      // The same value is a valid exit code, as the ReturnAllOnes case shows; the failure recorded
      // above is what tells the two apart.
      return 0xFFFFFFFF;
    }
    // The wait must come before the exit code is read, since a running child gives STILL_ACTIVE.
    // It has no limit, so a child that never ends holds up the test.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    return code;
  }

  std::map<std::string, std::string> RunReport(const std::string& commandLineBeforeFile, DWORD flags = 0,
                                               const char* environment = nullptr, const char* directory = nullptr) {
    // The report's path is added as the last argument, so it also shows up in the command line
    // that the child reports.
    EXPECT_EQ(Run(commandLineBeforeFile + " C:\\report.txt", flags, environment, directory), 0u);
    return ParseReport(ReadC("report.txt"));
  }
};

// ---- the product test program ----------------------------------------------------------

TEST_F(ProcessTest, ProductProgramSetsARegistryValueAndExitsWithA32BitCode) {
  Install("bin/product/testprog.exe", "ZOR/BIN/TESTPROG.EXE");
  // The code needs more than the eight bits that a host exit status carries; those would leave
  // 0x15. The quotes keep "forty two" one argument, and the value is stored without them.
  EXPECT_EQ(Run("C:\\ZOR\\BIN\\TESTPROG.EXE HKLM\\SOFTWARE\\ZOR\\Test Answer \"forty two\""), 0x40000015u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
  char data[64] = {};
  DWORD size = sizeof data, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Answer", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(data, "forty two");
  RegCloseKey(key);
}

TEST_F(ProcessTest, ChildSeesTheParentsUncommittedRegistryChanges) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const char value[] = "from the parent";
  // sizeof counts the closing NUL, which belongs to the data of a REG_SZ value.
  ASSERT_EQ(RegSetValueExA(key, "Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Run("C:\\APP\\PROBE.EXE regquery SOFTWARE\\ZOR Note C:\\note.txt"), 0u);
  EXPECT_EQ(ReadC("note.txt"), "from the parent");
}

// ---- exit codes --------------------------------------------------------------------------

struct ExitCase {
  const char* name;
  const char* arguments;
  DWORD code;
};

// A cut to eight bits would show here: 256 would arrive as 0 and 0xFFFFFFFF as 255. A child ended
// by a signal has no code of its own and gives the flag combined with the signal's number.
const ExitCase kExitCases[] = {
    {"ExitProcessZero", "exit 0", 0},
    {"ExitProcessBeyondEightBits", "exit 256", 256},
    {"ExitProcessInformational", "exit 0x40000015", 0x40000015},
    {"ReturnAllOnes", "return 0xFFFFFFFF", 0xFFFFFFFF},
    {"ReturnSmall", "return 3", 3},
    {"KilledBySignal", "crash", QX7_EXIT_SIGNALLED | SIGABRT},
};

class ProcessExitCodes : public ProcessTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProcessExitCodes, ReachTheParentWhole) {
  EXPECT_EQ(Run(std::string("C:\\APP\\PROBE.EXE ") + GetParam().arguments), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Codes, ProcessExitCodes, ::testing::ValuesIn(kExitCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- what the child is handed ----------------------------------------------------------------

TEST_F(ProcessTest, ChildGetsTheCommandLineDirectoryAndEnvironmentGiven) {
  fs::create_directories(HostC("WORK"));
  // The literal writes one NUL after the last entry and the language adds another; the two
  // together end the block.
  const char block[] = "A=1\0Path=C:\\BIN\0B=two words\0";
  // The directory is given in lower case and comes back as the folder is written on the drive. The
  // two blanks after the program must reach the child unchanged, as the command line is passed
  // whole.
  auto r = RunReport("\"C:\\APP\\PROBE.EXE\"  report", 0, block, "c:\\work");
  EXPECT_EQ(r["cmdline"], "\"C:\\APP\\PROBE.EXE\"  report C:\\report.txt");
  EXPECT_EQ(r["program"], "C:\\APP\\PROBE.EXE");
  EXPECT_EQ(r["cwd"], "C:\\WORK");
  EXPECT_EQ(r["env:A"], "1");
  EXPECT_EQ(r["env:B"], "two words");
  EXPECT_EQ(r["env:Path"], "C:\\BIN");
  // count is used because indexing a missing name would add it with an empty value, which looks
  // like a variable set to nothing.
  EXPECT_EQ(r.count("env:windir"), 0u) << "an environment given replaces the parent's";
}

TEST_F(ProcessTest, ChildInheritsTheCurrentDirectoryAndEnvironmentByDefault) {
  fs::create_directories(HostC("HOME"));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\HOME"));
  ASSERT_TRUE(SetEnvironmentValue("ZOR_ROOT", "C:\\ZOR"));
  auto r = RunReport("C:\\APP\\PROBE.EXE report");
  EXPECT_EQ(r["cwd"], "C:\\HOME");
  EXPECT_EQ(r["env:ZOR_ROOT"], "C:\\ZOR");
  // A variable missing from the report reads as "", and one missing here as "?", so the two cannot
  // match by both being absent.
  EXPECT_EQ(r["env:windir"], GetEnvironmentValue("windir").value_or("?"));
}

TEST_F(ProcessTest, ChildDropsTheFaultPlanKeepsTheCallLogAndGetsNoStrayFds) {
  ::setenv("QX7_FAULTS", "DeleteFileA#1=5", 1);
  ::setenv("QX7_CALL_LOG", (dir_.path() + "/child-calls.log").c_str(), 1);
  // A descriptor opened without O_CLOEXEC must still not reach the child.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  // dup2 leaves close-on-exec off for the new descriptor, so 200 would pass into a child unless it
  // is closed on the way. The fixed number makes it easy to find in the child's list.
  ASSERT_EQ(::dup2(stray, 200), 200);
  auto r = RunReport("C:\\APP\\PROBE.EXE report");
  ::close(200);
  ::close(stray);
  ::unsetenv("QX7_FAULTS");
  ::unsetenv("QX7_CALL_LOG");
  EXPECT_EQ(r["host:QX7_FAULTS"], "(unset)");
  EXPECT_EQ(r["host:QX7_CALL_LOG"], dir_.path() + "/child-calls.log");
  EXPECT_EQ(r["host:QX7_MACHINE"], "(unset)") << "the handover is taken out of the child's host environment";
  // Commas are put around the list so that 200 matches as a whole number, not as part of 1200 or
  // 2001, and also at either end.
  EXPECT_EQ(("," + r["host:fds"] + ",").find(",200,"), std::string::npos) << r["host:fds"];
  std::string log;
  ReadHostFile(dir_.path() + "/child-calls.log", log);
  EXPECT_NE(log.find("GetCommandLineA("), std::string::npos);
}

// Parent and child write one log; each line says whose call it was, since each process
// counts its own calls against its own plan.
TEST_F(ProcessTest, EachLineOfASharedCallLogNamesItsProcess) {
  const std::string path = dir_.path() + "/shared-calls.log";
  ::setenv("QX7_CALL_LOG", path.c_str(), 1);
  SetCallLog(path);
  Run("C:\\APP\\PROBE.EXE report C:\\report.txt");
  SetCallLog("");
  ::unsetenv("QX7_CALL_LOG");
  std::string log;
  ReadHostFile(path, log);
  const std::string mine = " [process " + std::to_string(::getpid()) + "]";
  std::set<std::string> others;
  bool parentStarted = false, childRead = false;
  size_t at = 0;
  for (size_t nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
    std::string line = log.substr(at, nl - at);
    size_t tag = line.rfind(" [process ");
    ASSERT_NE(tag, std::string::npos) << line;
    std::string process = line.substr(tag);
    if (process == mine) {
      parentStarted |= line.rfind("CreateProcessA(", 0) == 0;
    } else {
      others.insert(process);
      childRead |= line.rfind("GetCommandLineA(", 0) == 0;
    }
  }
  EXPECT_TRUE(parentStarted) << log;
  EXPECT_TRUE(childRead) << log;
  EXPECT_EQ(others.size(), 1u) << "one child, one process id";
  EXPECT_EQ(CallLogLines().back().find(" [process "), std::string::npos) << "the lines in memory are the process's own";
}

TEST_F(ProcessTest, DetachedChildHasNoTerminal) {
  auto r = RunReport("C:\\APP\\PROBE.EXE report", DETACHED_PROCESS | NORMAL_PRIORITY_CLASS);
  EXPECT_EQ(r["host:stdout"], "/dev/null");
}

// ---- finding the program -----------------------------------------------------------------------

TEST_F(ProcessTest, UnquotedNameWithBlanksRunsTheFirstCandidateThatExists) {
  Install("bin/testing/probe.exe", "Program Files/ZOR/PROBE.EXE");
  // C:\Program.exe is tried first and is not there yet, so the next candidate, C:\Program
  // Files\ZOR\probe.exe, is taken. It is found without regard to case and reported under the name
  // on the drive.
  EXPECT_EQ(RunReport("C:\\Program Files\\ZOR\\probe report")["program"], "C:\\Program Files\\ZOR\\PROBE.EXE");
  // With C:\Program.exe present, Windows runs that one: the reason to quote such names.
  Install("bin/testing/probe.exe", "Program.exe");
  EXPECT_EQ(RunReport("C:\\Program Files\\ZOR\\probe report")["program"], "C:\\Program.exe");
  EXPECT_EQ(RunReport("\"C:\\Program Files\\ZOR\\probe\" report")["program"], "C:\\Program Files\\ZOR\\PROBE.EXE");
}

struct SearchCase {
  const char* name;
  std::vector<std::string> placedIn;   // where copies of the program are: program, cwd, system, windows, path
  const char* found;                   // the Windows folder of the copy that runs
};

// Each row leaves out the place that won the row before, so the next one in the order has to win.
// The directories left without a copy must be passed over, whether or not they exist.
const SearchCase kSearchCases[] = {
    {"ProgramDirectoryFirst", {"program", "cwd", "system", "windows", "path"}, "C:\\SETUP"},
    {"ThenCurrentDirectory", {"cwd", "system", "windows", "path"}, "C:\\WORK"},
    {"ThenSystemDirectory", {"system", "windows", "path"}, "C:\\WINNT\\system32"},
    {"ThenWindowsDirectory", {"windows", "path"}, "C:\\WINNT"},
    {"ThenPath", {"path"}, "C:\\TOOLS"},
};

class ProgramSearch : public ProcessTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(ProgramSearch, FollowsTheWindowsOrder) {
  const std::map<std::string, std::string> folders = {
      {"program", "SETUP"}, {"cwd", "WORK"}, {"system", "WINNT/system32"}, {"windows", "WINNT"}, {"path", "TOOLS"}};
  fs::create_directories(HostC("WORK"));
  for (const auto& place : GetParam().placedIn) Install("bin/testing/probe.exe", folders.at(place) + "/QPROBE.EXE");
  // The record alone makes C:\SETUP the program's directory; SETUP.EXE itself need not exist,
  // because the path is cut as text. It must be set after the boot, which resets it.
  SetProcessStartup({"C:\\SETUP\\SETUP.EXE", "SETUP.EXE"});
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK"));
  // C:\NOWHERE does not exist and stands first, so the search has to go on past a bad entry.
  ASSERT_TRUE(SetEnvironmentValue("PATH", "C:\\NOWHERE;C:\\TOOLS"));
  EXPECT_EQ(RunReport("qprobe report")["program"], std::string(GetParam().found) + "\\QPROBE.EXE");
}

INSTANTIATE_TEST_SUITE_P(Order, ProgramSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProcessTest, ApplicationNameIsUsedAsGivenAndTheCommandLinePassedWhole) {
  fs::create_directories(HostC("WORK"));
  Install("bin/testing/probe.exe", "WORK/RUNME.BIN");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK"));
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  Line line("anything report C:\\report.txt");
  // The application name is resolved against the current directory, and the first word of the
  // command line names no file. The probe still skips that word and takes "report" as its first
  // argument.
  ASSERT_TRUE(CreateProcessA("runme.bin", line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      << GetLastError();
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  auto r = ParseReport(ReadC("report.txt"));
  EXPECT_EQ(r["program"], "C:\\WORK\\RUNME.BIN");
  EXPECT_EQ(r["cmdline"], "anything report C:\\report.txt");
}

struct StartFailure {
  const char* name;
  const char* applicationName;
  const char* commandLine;
  DWORD flags;
  const char* directory;
  DWORD error;
};

// A command line and an application name fail in different ways: an empty command line leaves no
// candidate to try and gives ERROR_FILE_NOT_FOUND, while an application name gets no ".exe" added,
// so C:\APP\PROBE is not found beside PROBE.EXE. With a directory in the name, a missing folder is
// told apart from a missing file.
const StartFailure kStartFailures[] = {
    {"MissingFile", nullptr, "C:\\APP\\NONE.EXE", 0, nullptr, ERROR_FILE_NOT_FOUND},
    {"MissingFileSearched", nullptr, "nosuchprogram /x", 0, nullptr, ERROR_FILE_NOT_FOUND},
    {"MissingFolder", nullptr, "C:\\NODIR\\X.EXE arg", 0, nullptr, ERROR_PATH_NOT_FOUND},
    {"TextFileIsNoProgram", nullptr, "C:\\APP\\TEXT.EXE", 0, nullptr, ERROR_BAD_EXE_FORMAT},
    {"SharedObjectIsNoProgram", "C:\\APP\\STRINGS.DLL", nullptr, 0, nullptr, ERROR_BAD_EXE_FORMAT},
    {"ApplicationNameGetsNoExtension", "C:\\APP\\PROBE", nullptr, 0, nullptr, ERROR_FILE_NOT_FOUND},
    {"ApplicationNameInMissingFolder", "C:\\NODIR\\PROBE.EXE", nullptr, 0, nullptr, ERROR_PATH_NOT_FOUND},
    {"FolderIsNoProgram", "C:\\APP", nullptr, 0, nullptr, ERROR_FILE_NOT_FOUND},
    {"DetachedWithNewConsole", nullptr, "C:\\APP\\PROBE.EXE", DETACHED_PROCESS | CREATE_NEW_CONSOLE, nullptr,
     ERROR_INVALID_PARAMETER},
    {"SuspendedIsNotSupported", nullptr, "C:\\APP\\PROBE.EXE", CREATE_SUSPENDED, nullptr, ERROR_NOT_SUPPORTED},
    {"MissingCurrentDirectory", nullptr, "C:\\APP\\PROBE.EXE", 0, "C:\\NODIR", ERROR_DIRECTORY},
    {"FileAsCurrentDirectory", nullptr, "C:\\APP\\PROBE.EXE", 0, "C:\\APP\\PROBE.EXE", ERROR_DIRECTORY},
    {"NoNameAtAll", nullptr, nullptr, 0, nullptr, ERROR_INVALID_PARAMETER},
    {"EmptyCommandLine", nullptr, "", 0, nullptr, ERROR_FILE_NOT_FOUND},
};

class ProcessStartFailures : public ProcessTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(ProcessStartFailures, GiveTheWindowsCodeAndLeaveTheInformationUntouched) {
  // The text starts with the two letters of a Windows program, but lacks the ELF magic that
  // ElfKindOfFile looks for.
  WriteC("APP/TEXT.EXE", "MZ this is not a program of this machine");
  Install("bin/testing/strings.dll", "APP/STRINGS.DLL");
  const auto& c = GetParam();
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi;
  // A pattern other than zero shows up a write of zeros as well as of real values; the comparison
  // below takes in padding bytes, so both structs are filled the same way.
  std::memset(&pi, 0xCD, sizeof pi);
  // CreateProcessA takes a buffer it may write to, so the row's text is copied; a null command
  // line stays null and is not turned into an empty one, which gives another error.
  std::string text = c.commandLine ? c.commandLine : "";
  SetLastError(0);
  EXPECT_FALSE(CreateProcessA(c.applicationName, c.commandLine ? text.data() : nullptr, nullptr, nullptr, FALSE,
                              c.flags, nullptr, c.directory, &si, &pi));
  EXPECT_EQ(GetLastError(), c.error);
  PROCESS_INFORMATION untouched;
  std::memset(&untouched, 0xCD, sizeof untouched);
  EXPECT_EQ(std::memcmp(&pi, &untouched, sizeof pi), 0);
  EXPECT_EQ(OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Errors, ProcessStartFailures, ::testing::ValuesIn(kStartFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProcessTest, ProgramFileWithoutTheHostExecuteBitStillRuns) {
  ASSERT_EQ(::chmod(HostC("APP/PROBE.EXE").c_str(), 0644), 0);
  EXPECT_EQ(Run("C:\\APP\\PROBE.EXE exit 7"), 7u);
}

TEST_F(ProcessTest, ForeignProgramThatReportsNothingGivesItsHostStatus) {
  if (!fs::exists("/bin/false")) GTEST_SKIP() << "no /bin/false on this host";
  fs::copy_file("/bin/false", HostC("APP/FALSE.EXE"));
  // The copied program knows nothing of the exit code descriptor, so its host exit status, 1 for
  // false, is what the parent has to go by.
  EXPECT_EQ(Run("C:\\APP\\FALSE.EXE"), 1u);
}

TEST_F(ProcessTest, FaultPlanFailsTheCreateProcessAOfAMatchingCommandLine) {
  // A rule with a pattern counts matching calls alone: the probe's start does not use up the first
  // call, and the later one matches although its command line has notepad in lower case.
  SetFaultPlan({FaultRule{"CreateProcessA", 1, false, ERROR_ACCESS_DENIED, "*NOTEPAD*"}});
  EXPECT_EQ(Run("C:\\APP\\PROBE.EXE exit 4"), 4u) << "another command line does not count";
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  Line line("notepad C:\\README.TXT");
  EXPECT_FALSE(CreateProcessA(nullptr, line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  auto log = CallLogLines();
  ASSERT_FALSE(log.empty());
  // The log writes a backslash inside quotes as two, so the four in this literal stand for the two
  // in the line, and a null name as (null).
  EXPECT_NE(log.back().find("CreateProcessA(applicationName=\"(null)\", commandLine=\"notepad C:\\\\README.TXT\""),
            std::string::npos)
      << log.back();
  EXPECT_NE(log.back().find("[fault]"), std::string::npos);
}

TEST_F(ProcessTest, FaultPlanFailsCreateProcessA) {
  SetFaultPlan({FaultRule{"CreateProcessA", 1, false, ERROR_NOT_ENOUGH_MEMORY, ""}});
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  Line line("C:\\APP\\PROBE.EXE exit 0");
  EXPECT_FALSE(CreateProcessA(nullptr, line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(Run("C:\\APP\\PROBE.EXE exit 0"), 0u) << "the plan fails the first call only";
}

// ---- waiting ----------------------------------------------------------------------------------

TEST_F(ProcessTest, WaitTimesOutWhileTheChildRunsThenSeesItsEnd) {
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  Line line("C:\\APP\\PROBE.EXE sleep 700");
  ASSERT_TRUE(CreateProcessA(nullptr, line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_NE(pi.dwProcessId, 0u);
  // A time of zero polls without blocking. These checks rely on the child still sleeping, so its
  // sleep must stay much longer than the short waits here.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 50), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // STILL_ACTIVE is an ordinary number, 259, that a program could also exit with, so a wait and
  // not this code tells whether the child has ended.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0) << "an ended process stays signalled";
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0u);
  ASSERT_TRUE(GetExitCodeThread(pi.hThread, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ProcessTest, TerminateProcessGivesItsCode) {
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  Line line("C:\\APP\\PROBE.EXE sleep 20000");
  ASSERT_TRUE(CreateProcessA(nullptr, line.get(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_FALSE(TerminateProcess(pi.hThread, 1)) << "a thread handle is not a process";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 0xC0DE));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 0xC0DEu);
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 2));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(ProcessTest, HandlesThatAreNoProcessFail) {
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FF0));
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  DWORD code = 12345;
  EXPECT_FALSE(GetExitCodeProcess(bogus, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(code, 12345u);
  ASSERT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The running process cannot see its own end, so a wait on it must have a limit.
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 10), WAIT_TIMEOUT);
  EXPECT_EQ(GetCurrentProcess(), reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)));
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(::getpid()));
}

TEST_F(ProcessTest, ChildWithClosedHandlesIsReapedAfterItEnds) {
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  Line line("C:\\APP\\PROBE.EXE sleep 100");
  ASSERT_TRUE(CreateProcessA(nullptr, line.get(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si,
                             &pi));
  // The process id is the host's own, so the child has an entry in /proc. A child that ended but
  // was not reaped keeps its entry as a zombie, so the entry going away shows both.
  std::string proc = "/proc/" + std::to_string(pi.dwProcessId);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Nobody waits for it; once it has ended nothing of it may stay behind, not even a zombie.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::exists(proc) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(fs::exists(proc));
}

class ProcessOnSmallDrive : public ProcessTest {
 protected:
  void SetUp() override {
    // The size must be set before the base SetUp, which boots the machine with these options.
    options_.systemDriveMb = 64;
    ProcessTest::SetUp();
  }
};

TEST_F(ProcessOnSmallDrive, FreeSpaceCountsWhatAChildWrote) {
  DWORD spc = 0, bps = 0, freeBefore = 0, total = 0, freeAfter = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeBefore, &total));
  EXPECT_EQ(Run("C:\\APP\\PROBE.EXE write C:\\big.bin 0x100000"), 0u);
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeAfter, &total));
  // The count is in clusters, and times sectors per cluster and bytes per sector it gives bytes:
  // 0x100000 is 1024 * 1024. Widening first keeps the product from overflowing 32 bits. Nothing
  // else may write to the drive between the two readings.
  EXPECT_EQ(static_cast<uint64_t>(freeBefore - freeAfter) * spc * bps, 1024u * 1024u);
}

TEST_F(ProcessTest, ProgramLoadsStringsOfItsOwnTable) {
  // The exit code is the length of the string, 23 characters without a closing NUL; for the
  // missing number 8 it is 0 and the file is written empty.
  EXPECT_EQ(Run("C:\\APP\\PROBE.EXE loadstring 7 C:\\string.txt"), 23u);
  EXPECT_EQ(ReadC("string.txt"), "A string of the program");
  EXPECT_EQ(Run("C:\\APP\\PROBE.EXE loadstring 8 C:\\string.txt"), 0u);
  EXPECT_EQ(ReadC("string.txt"), "");
}

// ---- the system's own programs ----------------------------------------------------------

TEST_F(ProcessTest, NotepadRecordsTheFileItWasAskedToShow) {
  ASSERT_TRUE(fs::exists(HostC("WINNT/notepad.exe"))) << "the image has the system programs";
  fs::create_directories(HostC("ZOR"));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\ZOR"));
  // The relative name is completed with the current directory before it is logged. The test
  // creates no README.TXT, and the exit code is still 0.
  EXPECT_EQ(Run("notepad README.TXT"), 0u);
  EXPECT_EQ(Run("notepad.exe C:\\Program Files\\ZOR\\read me.txt"), 0u);
  EXPECT_EQ(Run("notepad \"C:\\A B\\x.txt\""), 0u);
  EXPECT_EQ(Run("notepad"), 0u);
  std::string log;
  ReadHostFile(dir_.path() + "/state/notepad.log", log);
  EXPECT_EQ(log, "C:\\ZOR\\README.TXT\nC:\\Program Files\\ZOR\\read me.txt\nC:\\A B\\x.txt\n(untitled)\n");
}

// Started detached (no terminal) by a process whose text UI shows the desktop, notepad shows
// the file there; a print, a missing file, or a session without a desktop shows nothing.
TEST_F(ProcessTest, NotepadShowsTheFileOnTheDesktopATextUiShows) {
  WriteC("ZOR/README.TXT", "First line\r\n\tindented\r\n");
  machine::SetDesktopShown(true);
  EXPECT_EQ(Run("notepad C:\\ZOR\\README", DETACHED_PROCESS), 0u);
  EXPECT_EQ(Run("notepad /p C:\\ZOR\\README.TXT", DETACHED_PROCESS), 0u);
  EXPECT_EQ(Run("notepad C:\\ZOR\\NONE.TXT", DETACHED_PROCESS), 0u);
  // Taken after three runs: the print and the missing file must have shown nothing, which the
  // empty second take confirms.
  auto shown = machine::TakeDesktopWindow();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->title, "README.TXT - Notepad");
  EXPECT_EQ(shown->text, "First line\r\n\tindented\r\n");
  EXPECT_FALSE(machine::TakeDesktopWindow().has_value()) << "a window is taken once";
  machine::SetDesktopShown(false);
  EXPECT_EQ(Run("notepad C:\\ZOR\\README.TXT", DETACHED_PROCESS), 0u);
  EXPECT_FALSE(machine::TakeDesktopWindow().has_value());
  std::string log;
  ReadHostFile(dir_.path() + "/state/notepad.log", log);
  EXPECT_EQ(log, "C:\\ZOR\\README.TXT\nprint C:\\ZOR\\README.TXT\nC:\\ZOR\\NONE.TXT\nC:\\ZOR\\README.TXT\n");
}

TEST_F(ProcessTest, RegeditImportsAScriptSilently) {
  WriteC("ZOR/ZOR.REG",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\Imported]\r\n\"Answer\"=\"yes\"\r\n");
  EXPECT_EQ(Run("regedit -s C:\\ZOR\\ZOR.REG"), 0u);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\Imported", 0, KEY_READ, &key), ERROR_SUCCESS);
  char data[16] = {};
  DWORD size = sizeof data;
  EXPECT_EQ(RegQueryValueExA(key, "Answer", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_STREQ(data, "yes");
  RegCloseKey(key);
  std::string log;
  ReadHostFile(dir_.path() + "/state/regedit.log", log);
  EXPECT_EQ(log, "imported C:\\ZOR\\ZOR.REG\n");
}

TEST_F(ProcessTest, RegeditRecordsTheFailingLineOfABadScript) {
  WriteC("ZOR/BAD.REG", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZOR\\Bad]\r\n\"A\"=\"1\"\r\nthis is wrong\r\n");
  EXPECT_EQ(Run("regedit /s C:\\ZOR\\BAD.REG", DETACHED_PROCESS), 1u);
  EXPECT_EQ(Run("regedit -s C:\\ZOR\\NONE.REG", DETACHED_PROCESS), 1u);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\Bad", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND)
      << "nothing of a bad script is applied";
  std::string log;
  ReadHostFile(dir_.path() + "/state/regedit.log", log);
  EXPECT_NE(log.find("failed C:\\ZOR\\BAD.REG: line 5"), std::string::npos) << log;
  EXPECT_NE(log.find("failed C:\\ZOR\\NONE.REG: cannot read the file (error 2)"), std::string::npos) << log;
}

TEST_F(ProcessTest, TerminatingTheCurrentProcessIsExitProcess) {
  try {
    // For the current process the call does not return but throws ProcessExit, so the test catches
    // it; reaching the line after the handler means it came back.
    TerminateProcess(GetCurrentProcess(), 0xC000013A);
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0xC000013Au);
    return;
  }
  ADD_FAILURE() << "TerminateProcess returned";
}

TEST_F(ProcessTest, ExitProcessUnwindsWithItsCode) {
  try {
    ExitProcess(0x40000015);
  } catch (const ProcessExit& exit) {
    EXPECT_EQ(exit.code, 0x40000015u);
    return;
  }
  ADD_FAILURE() << "ExitProcess returned";
}

}  // namespace
}  // namespace qx7::machine
