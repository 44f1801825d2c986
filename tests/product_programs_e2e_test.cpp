// The product's programs as an installation leaves them: the Server edition installed from
// the built medium by qx7setup, then the installed QX7ICRT.EXE, QX7PERFI.EXE, QX7MIGWW.EXE and
// SHORTCUT.DLL started and loaded from the install directory the way the setup does it, so
// that the medium is shown to carry the built programs and not their stand-ins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "e2e_support.h"
#include "image/image_create.h"
#include "test_machine.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace qx7 {
namespace {

using e2e::BuildDir;
using e2e::Quote;
using e2e::Read;

class InstalledProductPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::CreateImage(image(), e2e::InstallImageOptions());
    std::string command = Quote(BuildDir() + "/bin/qx7setup") + " --machine " + Quote(image()) + " -r " +
                          Quote(BuildDir() + "/medium/sample-server.rsp") + " -p QX7SRV >" +
                          Quote(dir_.path() + "/out.txt") + " 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read(dir_.path() + "/out.txt");
    machine::Machine::Boot(image());
    booted_ = true;
  }
  void TearDown() override {
    if (booted_) machine::Machine::Shutdown();
  }

  // Starts an installed program as the setup does (detached, in C:\ZEDEDI\BIN) and waits.
  DWORD Run(const std::string& commandLine) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | NORMAL_PRIORITY_CLASS,
                        nullptr, "C:\\ZEDEDI\\BIN", &si, &pi)) {
      ADD_FAILURE() << commandLine << ": CreateProcessA failed with " << GetLastError();
      return 0xFFFFFFFF;
    }
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0xFFFFFFFF;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code;
  }

  std::string image() const { return dir_.path() + "/m"; }
  std::string C(const std::string& relative) const { return image() + "/drives/C/" + relative; }

  testing::TempDir dir_;
  bool booted_ = false;
};

TEST_F(InstalledProductPrograms, RunFromTheInstallDirectory) {
  ASSERT_TRUE(SetEnvironmentVariableA("QX7PATH", "C:\\ZEDEDI"));
  // The setup made the default instance; it is there once, and another is made the same way.
  EXPECT_NE(Read(C("ZEDEDI/QX7/INSTANCE.INI")).find("Path=C:\\ZEDEDI\\QX7"), std::string::npos);
  EXPECT_EQ(Run("C:\\ZEDEDI\\BIN\\QX7ICRT.EXE QX7"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Run("C:\\ZEDEDI\\BIN\\QX7ICRT.EXE SECOND"), 0u);
  EXPECT_NE(Read(C("ZEDEDI/SECOND/INSTANCE.INI")).find("Path=C:\\ZEDEDI\\SECOND"), std::string::npos);
  EXPECT_EQ(Run("C:\\ZEDEDI\\BIN\\QX7PERFI.EXE /u"), 0u);
  EXPECT_EQ(Run("C:\\ZEDEDI\\BIN\\QX7PERFI.EXE /i"), 0u);
  EXPECT_EQ(Run("C:\\ZEDEDI\\INSTALL\\QX7MIGWW.EXE  C:\\ZEDEDI  C:\\ZEDEDI  /Q"), 0u);
  EXPECT_EQ(Run("C:\\ZEDEDI\\INSTALL\\QX7MIGWW.EXE  C:\\NOWHERE  C:\\ZEDEDI  /Q"), 0x40000131u);

  HMODULE library = LoadLibraryA("C:\\ZEDEDI\\INSTALL\\SHORTCUT.DLL");
  ASSERT_NE(library, nullptr) << GetLastError();
  using GetStartPathProc = LONG(WINAPI*)(LPSTR, BOOL);
  auto getStartPath =
      reinterpret_cast<GetStartPathProc>(reinterpret_cast<void (*)()>(GetProcAddress(library, "GetStartPath")));
  ASSERT_NE(getStartPath, nullptr);
  char folder[MAX_PATH] = {};
  EXPECT_EQ(getStartPath(folder, FALSE), 0);
  EXPECT_STREQ(folder, "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs");
  FreeLibrary(library);
}

}  // namespace
}  // namespace qx7
