// Moves and deletes left for the machine's next start: queued by MoveFileExA on Windows NT
// and by WININIT.INI on Windows 95, carried out by RunRestartOperations; and the rule that
// makes them needed, that a running program's own file cannot be deleted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/files.h"
#include "win32/kernel/restart_operations.h"
#include "win32/process/process_internal.h"
#include "win32/registry/registry_internal.h"

namespace qx7::machine {
namespace {

namespace fs = std::filesystem;

class RestartOperations : public qx7::testing::ImageMachineTest {
 protected:
  void Put(const std::string& relative, const std::string& data) {
    fs::create_directories(fs::path(HostC(relative)).parent_path());
    std::ofstream(HostC(relative), std::ios::binary) << data;
  }
  bool Exists(const std::string& relative) { return fs::exists(HostC(relative)); }
  std::string Read(const std::string& hostPath) {
    std::string text;
    ReadHostFile(hostPath, text);
    return text;
  }
};

TEST_F(RestartOperations, NtQueuesMovesAndDeletesUntilTheNextStart) {
  BootMachine();
  Put("APP/old.exe", "old");
  Put("APP/new.exe", "new");
  Put("APP/EMPTY/.keep", "");
  fs::remove(HostC("APP/EMPTY/.keep"));
  Put("APP/FULL/file.txt", "stays");
  ASSERT_TRUE(MoveFileExA("C:\\APP\\new.exe", "C:\\APP\\old.exe",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(MoveFileExA("C:\\APP\\EMPTY", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExA("C:\\APP\\FULL", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Nothing moves before the start; the value holds the pairs as Windows keeps them.
  EXPECT_EQ(Read(HostC("APP/old.exe")), "old");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(reg::QueryValue(key, kPendingRenamesValue, &type, &data), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
  static const char kPairs[] =
      "\\??\\C:\\APP\\new.exe\0!\\??\\C:\\APP\\old.exe\0\\??\\C:\\APP\\EMPTY\0\0\\??\\C:\\APP\\FULL\0\0";
  EXPECT_EQ(data, std::string(kPairs, sizeof kPairs));  // the literal's own zero closes the list

  std::vector<std::string> done = RunRestartOperations();
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0], "moved C:\\APP\\new.exe to C:\\APP\\old.exe");
  EXPECT_EQ(Read(HostC("APP/old.exe")), "new");
  EXPECT_FALSE(Exists("APP/new.exe"));
  EXPECT_FALSE(Exists("APP/EMPTY"));
  // A folder that is not empty stays, as the session manager leaves it.
  EXPECT_EQ(done[2].rfind("kept C:\\APP\\FULL", 0), 0u) << done[2];
  EXPECT_TRUE(Exists("APP/FULL/file.txt"));
  // Done once: the value is gone.
  EXPECT_FALSE(reg::GetString(HKEY_LOCAL_MACHINE, kSessionManagerKey, kPendingRenamesValue).has_value());
  EXPECT_TRUE(RunRestartOperations().empty());
}

TEST_F(RestartOperations, NtQueuesOnlyForAnAdministrator) {
  options_.administrator = false;
  BootMachine();
  Put("x.txt", "x");
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA("C:\\x.txt", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(RunRestartOperations().empty());
  EXPECT_TRUE(Exists("x.txt"));
}

TEST_F(RestartOperations, Windows95RunsWininitAndDeletesIt) {
  options_.os = OsVersion::kWin95;
  BootMachine();
  Put("TEMP/gone.exe", "x");
  Put("TEMP/a.dll", "new");
  Put("WINDOWS/SYSTEM/a.dll", "old");
  Put("WINDOWS/WININIT.INI", "[other]\r\nNUL=C:\\WINDOWS\\SYSTEM\\a.dll\r\n[Rename]\r\nNUL=C:\\TEMP\\gone.exe\r\n"
                              "C:\\WINDOWS\\SYSTEM\\a.dll=C:\\TEMP\\a.dll\r\n");
  std::vector<std::string> done = RunRestartOperations();
  EXPECT_EQ(done.size(), 2u);
  EXPECT_FALSE(Exists("TEMP/gone.exe"));
  EXPECT_EQ(Read(HostC("WINDOWS/SYSTEM/a.dll")), "new");
  EXPECT_FALSE(Exists("WINDOWS/WININIT.INI"));
  // Windows 95 has no delayed MoveFileExA: programs write WININIT.INI themselves.
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA("C:\\TEMP\\a.dll", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
}

// Windows maps a running program's file: it can be neither deleted nor moved away, while
// a copy of it can.
TEST_F(RestartOperations, ARunningProgramCannotDeleteOrMoveItsOwnFile) {
  BootMachine();
  Put("APP/prog.exe", "program");
  SetProcessStartup({"C:\\APP\\PROG.EXE", "PROG.EXE"});
  SetLastError(0);
  EXPECT_FALSE(DeleteFileA("C:\\app\\prog.exe"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(MoveFileA("C:\\APP\\prog.exe", "C:\\APP\\moved.exe"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CopyFileA("C:\\APP\\prog.exe", "C:\\APP\\copy.exe", FALSE));
  EXPECT_TRUE(DeleteFileA("C:\\APP\\copy.exe"));
  EXPECT_TRUE(MoveFileExA("C:\\APP\\prog.exe", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  SetProcessStartup({});
  EXPECT_TRUE(Exists("APP/prog.exe"));
}

}  // namespace
}  // namespace qx7::machine
