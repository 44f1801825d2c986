// Moves and deletions left for the system's next start (MoveFileExA with
// MOVEFILE_DELAY_UNTIL_REBOOT), and what the start does with them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/files/file_system.h"
#include "win32/kernel/runtime.h"
#include "win32/registry/registry_internal.h"
#include "win32/win32.h"

using namespace qx7::machine;

namespace {

// Key under HKEY_LOCAL_MACHINE that Pending() opens to look at the queue from outside the code
// that fills it.
constexpr const char* kSessionManager = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";

// Each test changes options_, where it needs to, before BootMachine(), and puts its files in place
// after it, when the drive's folders are there.
class DelayedMoves : public qx7::testing::ImageMachineTest {
 protected:
  // Written in binary so that the "\r\n" line ends of an INI file reach the disk unchanged. The
  // stream creates no folders, so the folder named in relative must exist already.
  void Put(const std::string& relative, const std::string& data) {
    std::ofstream(HostC(relative), std::ios::binary) << data;
  }
  // "(none)" stands for a file that can't be read, which lets one string comparison check both
  // that a file is gone and what it holds.
  std::string Get(const std::string& relative) {
    std::string text;
    return ReadHostFile(HostC(relative), text) ? text : "(none)";
  }
  // The value's items as the system reads them, deletions' empty targets included.
  static std::vector<std::string> Pending() {
    std::vector<std::string> items;
    HKEY key = nullptr;
    // A missing key and a missing value both give an empty list, so an empty result means that
    // nothing is waiting.
    if (reg::OpenKey(HKEY_LOCAL_MACHINE, kSessionManager, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return items;
    DWORD type = 0;
    std::string data;
    LONG e = reg::QueryValue(key, "PendingFileRenameOperations", &type, &data);
    reg::CloseKey(key);
    if (e != ERROR_SUCCESS) return items;
    EXPECT_EQ(type, REG_MULTI_SZ);
    // Each item runs up to its zero byte, and two zeros in a row give an empty item. The bytes
    // "a", 0, 0, "b", 0 become "a", "" and "b". The zero that closes the whole list therefore
    // shows up as one last empty item.
    for (size_t at = 0; at < data.size();) {
      size_t end = data.find('\0', at);
      items.push_back(data.substr(at, end - at));
      at = end + 1;
    }
    return items;
  }
};

TEST_F(DelayedMoves, WaitForTheNextStartWhichCarriesThemOutInOrder) {
  BootMachine();
  Put("new.dll", "new");
  Put("lib.dll", "old");
  Put("stale.tmp", "stale");
  Put("keep.txt", "kept");
  Put("other.txt", "other");
  ASSERT_TRUE(MoveFileExA("C:\\NEW.DLL", "c:\\lib.dll", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  ASSERT_TRUE(MoveFileExA("C:\\stale.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // Without the replace flag a move onto a file that is there is left out at the start.
  ASSERT_TRUE(MoveFileExA("C:\\other.txt", "C:\\keep.txt", MOVEFILE_DELAY_UNTIL_REBOOT));
  // Nothing moves before the start.
  EXPECT_EQ(Get("lib.dll"), "old");
  EXPECT_EQ(Get("stale.tmp"), "stale");
  // Three requests make six items, and the seventh, empty one is the end of the list. The names
  // are stored in their on-disk case, although the first request spelled NEW.DLL in capitals. The
  // "!" before a target records the replace flag, and the empty item after stale.tmp marks a
  // deletion.
  EXPECT_EQ(Pending(), (std::vector<std::string>{"\\??\\C:\\new.dll", "!\\??\\C:\\lib.dll", "\\??\\C:\\stale.tmp", "",
                                                 "\\??\\C:\\other.txt", "\\??\\C:\\keep.txt", ""}));

  // Called directly, this does the work of a start without booting the machine again.
  std::vector<std::string> done = CarryOutPendingRenames();
  // Error 183 is ERROR_ALREADY_EXISTS: keep.txt is there and its entry has no "!".
  EXPECT_EQ(done, (std::vector<std::string>{"moved C:\\new.dll to C:\\lib.dll", "deleted C:\\stale.tmp",
                                            "could not move C:\\other.txt to C:\\keep.txt (error 183)"}));
  EXPECT_EQ(Get("lib.dll"), "new");
  EXPECT_EQ(Get("new.dll"), "(none)");
  EXPECT_EQ(Get("stale.tmp"), "(none)");
  EXPECT_EQ(Get("keep.txt"), "kept");
  // The queue is emptied even though one move failed, so that move isn't tried again at a later
  // start.
  EXPECT_TRUE(Pending().empty());
  EXPECT_TRUE(CarryOutPendingRenames().empty());
}

// Windows 95 has no such call: its start carries out WININIT.INI's [rename] section, a file
// at the target replaced, and keeps the file as WININIT.BAK.
TEST_F(DelayedMoves, Windows95StartsWithWininitsRenames) {
  // The system is chosen before the boot, which reads the options.
  options_.os = OsVersion::kWin95;
  BootMachine();
  Put("WINDOWS/SYSTEM/VER1234.TMP", "new");
  Put("WINDOWS/SYSTEM/LIB.DLL", "old");
  Put("WINDOWS/STALE.TMP", "stale");
  // A [rename] line is target=source, the reverse of MoveFileExA's argument order, and the target
  // NUL means deletion. The line under [settings] has the same shape but must not be taken for a
  // rename.
  Put("WINDOWS/WININIT.INI", "[settings]\r\nx=C:\\KEEP.TXT\r\n[rename]\r\nC:\\WINDOWS\\SYSTEM\\LIB.DLL="
                             "C:\\WINDOWS\\SYSTEM\\VER1234.TMP\r\nNUL=C:\\WINDOWS\\STALE.TMP\r\n");
  // The refused call queues nothing; STALE.TMP goes later because of the NUL line in WININIT.INI.
  EXPECT_FALSE(MoveFileExA("C:\\WINDOWS\\STALE.TMP", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(CarryOutPendingRenames(),
            (std::vector<std::string>{"moved C:\\WINDOWS\\SYSTEM\\VER1234.TMP to C:\\WINDOWS\\SYSTEM\\LIB.DLL",
                                      "deleted C:\\WINDOWS\\STALE.TMP"}));
  EXPECT_EQ(Get("WINDOWS/SYSTEM/LIB.DLL"), "new");
  EXPECT_EQ(Get("WINDOWS/SYSTEM/VER1234.TMP"), "(none)");
  EXPECT_EQ(Get("WINDOWS/STALE.TMP"), "(none)");
  // With the file renamed to WININIT.BAK, the second run below finds no section to carry out.
  EXPECT_EQ(Get("WINDOWS/WININIT.INI"), "(none)");
  EXPECT_NE(Get("WINDOWS/WININIT.BAK").find("[rename]"), std::string::npos);
  EXPECT_TRUE(CarryOutPendingRenames().empty());
}

TEST_F(DelayedMoves, AreTheAdministratorsOnly) {
  options_.administrator = false;
  BootMachine();
  Put("new.dll", "new");
  // Clears the last error so that the code checked below can come only from the refused call.
  SetLastError(0);
  EXPECT_FALSE(MoveFileExA("C:\\new.dll", "C:\\lib.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A refused request must leave no entry behind, or the next start would carry it out.
  EXPECT_TRUE(Pending().empty());
}

}  // namespace
