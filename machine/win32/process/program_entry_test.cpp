// The program entry, run in this process: it boots the machine it is handed, gives
// ProgramMain the command line, directory and environment, and reports the 32-bit code.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "image/image_create.h"
#include "test_machine.h"
#include "win32/process/process_internal.h"
#include "win32/process/program_entry.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace qx7::machine {
namespace {

// What the program saw; filled by the ProgramMain functions below.
struct Seen {
  std::string commandLine, directory, variable, program;
  bool booted = false;
};
Seen g_seen;

void Record(const char* commandLine) {
  g_seen.booted = Machine::IsBooted();
  g_seen.commandLine = commandLine;
  char buf[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof buf, buf);
  g_seen.directory = buf;
  buf[0] = '\0';
  GetEnvironmentVariableA("ZOR_MODE", buf, sizeof buf);
  g_seen.variable = buf;
  buf[0] = '\0';
  GetModuleFileNameA(nullptr, buf, sizeof buf);
  g_seen.program = buf;
}

int ExitsWithInformationalCode(const char* commandLine) {
  Record(commandLine);
  ExitProcess(0x40000015);
}

int ReturnsSeven(const char* commandLine) {
  Record(commandLine);
  return 7;
}

int ThrowsAMachineError(const char*) { throw std::runtime_error("hive went away"); }

class ProgramEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    image_ = dir_.path() + "/image";
    CreateImage(image_, CreateOptions{});
    std::filesystem::create_directories(image_ + "/drives/C/WORK");
    ASSERT_EQ(::pipe2(exitPipe_, O_CLOEXEC), 0);
  }
  void TearDown() override {
    ::close(exitPipe_[0]);
    ::close(exitPipe_[1]);
    ::unsetenv(kMachineVariable);
    ::unsetenv(kHandoverFdVariable);
    ::unsetenv(kExitFdVariable);
    if (Machine::IsBooted()) Machine::Shutdown();
  }

  // Sets up the host environment a parent's CreateProcessA gives.
  void HandOver(const Handover& handover) {
    int memfd = static_cast<int>(::memfd_create("handover", MFD_CLOEXEC));
    ASSERT_GE(memfd, 0);
    std::string data = EncodeHandover(handover);
    ASSERT_EQ(::write(memfd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::setenv(kMachineVariable, image_.c_str(), 1);
    ::setenv(kHandoverFdVariable, std::to_string(memfd).c_str(), 1);
    ::setenv(kExitFdVariable, std::to_string(exitPipe_[1]).c_str(), 1);
    exitPipe_[1] = -1;  // the entry closes it after reporting
  }

  DWORD ReportedCode() {
    unsigned char b[4] = {};
    EXPECT_EQ(::read(exitPipe_[0], b, 4), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
  }

  testing::TempDir dir_;
  std::string image_;
  int exitPipe_[2] = {-1, -1};
};

TEST_F(ProgramEntry, TakesTheHandoverAndReportsTheWholeExitCode) {
  HandOver({"C:\\ZOR\\ZORSRV.EXE", "ZORSRV.EXE -install \"C:\\A B\"", "C:\\WORK",
            std::string("ZOR_MODE=server\0Path=C:\\WINNT\0\0", 32)});
  char name[] = "zorsrv";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, &ExitsWithInformationalCode), 0x15);
  EXPECT_EQ(ReportedCode(), 0x40000015u);
  EXPECT_TRUE(g_seen.booted);
  EXPECT_EQ(g_seen.commandLine, "ZORSRV.EXE -install \"C:\\A B\"");
  EXPECT_EQ(g_seen.directory, "C:\\WORK");
  EXPECT_EQ(g_seen.variable, "server");
  EXPECT_EQ(g_seen.program, "C:\\ZOR\\ZORSRV.EXE");
  EXPECT_FALSE(Machine::IsBooted()) << "the entry shuts the machine down";
  EXPECT_EQ(std::getenv(kMachineVariable), nullptr) << "the handover leaves the host environment";
}

TEST_F(ProgramEntry, DirectRunTakesTheMachineAndTheCommandLineFromItsArguments) {
  std::string image = image_;
  char a0[] = "tool", a1[] = "--machine", a3[] = "two words", a4[] = "x";
  char* argv[] = {a0, a1, image.data(), a3, a4, nullptr};
  EXPECT_EQ(RunProgram(5, argv, &ReturnsSeven), 7);
  EXPECT_TRUE(g_seen.booted);
  // The test binary lies outside the image: the program is named by its file name alone.
  std::vector<std::string> words = SplitCommandLine(g_seen.commandLine);
  ASSERT_EQ(words.size(), 3u) << g_seen.commandLine;
  EXPECT_EQ(words[0], g_seen.program);
  EXPECT_EQ(words[1], "two words");
  EXPECT_EQ(words[2], "x");
  EXPECT_EQ(g_seen.directory, "C:\\");
}

TEST_F(ProgramEntry, MachineThatCannotBootIsReportedAsAMachineFailure) {
  HandOver({"C:\\X.EXE", "X.EXE", "C:\\", std::string("\0\0", 2)});
  ::setenv(kMachineVariable, (dir_.path() + "/no-image").c_str(), 1);
  char name[] = "x";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, &ReturnsSeven), 1);
  EXPECT_EQ(ReportedCode(), QX7_EXIT_MACHINE_FAILURE);
  EXPECT_FALSE(g_seen.booted);
}

TEST_F(ProgramEntry, ErrorEscapingTheProgramIsAMachineFailureAfterShutdown) {
  HandOver({"C:\\X.EXE", "X.EXE", "C:\\", std::string("\0\0", 2)});
  char name[] = "x";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, &ThrowsAMachineError), static_cast<int>(QX7_EXIT_MACHINE_FAILURE & 0xFF));
  EXPECT_EQ(ReportedCode(), QX7_EXIT_MACHINE_FAILURE);
  EXPECT_FALSE(Machine::IsBooted());
}

TEST_F(ProgramEntry, WithoutAMachineItOnlySaysHowToRunIt) {
  char name[] = "x";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunProgram(1, argv, &ReturnsSeven), 2);
  EXPECT_FALSE(g_seen.booted);
}

}  // namespace
}  // namespace qx7::machine
