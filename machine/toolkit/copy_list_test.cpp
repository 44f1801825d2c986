#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "image/host_file.h"
#include "toolkit/log.h"
#include "test_machine.h"
#include "toolkit/script.h"
#include "toolkit/symbols.h"
#include "toolkit_state.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace {

// A medium on D: (CD-ROM) with a script of two sections, and a small C: drive.
class CopyListTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override {
    qx7::machine::DriveConfig c, d;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    c.capacityBytes = 1024 * 1024;
    c.clusterBytes = 4096;
    d.letter = 'D';
    d.kind = qx7::machine::DriveKind::kCdrom;
    d.hostFolder = "drives/D";
    config_.drives = {c, d};
    BootMachine();
    medium_ = dir_.path() + "/drives/D/";
    qx7::machine::MakeHostDirs(medium_ + "BIN");
    Write(medium_ + "BIN/one.dll", std::string(1, 'a'));
    Write(medium_ + "BIN/page.dll", std::string(4096, 'b'));
    Write(medium_ + "BIN/more.dll", std::string(4097, 'c'));
    Write(medium_ + "BIN/big.dat", std::string(600 * 1024, 'd'));
    Write(medium_ + "qx7mrv.inf",
          "[Setup]\nServiceLevel =\n"
          "[clp]\nBIN\\one.dll = BIN\\one.dll, 1\nBIN\\page.dll = BIN\\page.dll, 4096\n"
          "BIN\\more.dll = BIN\\more.dll, 4097, 2.1.0.1\n"
          "[big]\nBIN\\big.dat = BIN\\big.dat, 614400\n"
          "[broken]\nBIN\\gone.dll = BIN\\gone.dll, 10\n"
          "[huge]\nBIN\\one.dll = BIN\\one.dll, 18446744073709551615\n"
          "BIN\\page.dll = BIN\\page.dll, 9223372036854775807\n");
    ASSERT_TRUE(FOpenInf("D:\\qx7mrv.inf", TRUE, FALSE));
  }
  static void Write(const std::string& host, const std::string& text) { std::ofstream(host, std::ios::binary) << text; }
  static std::string Read(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static long long Item(const char* list, int drive) {
    char buf[40];
    CbGetListItem(list, static_cast<USHORT>(drive), buf, sizeof buf);
    return std::stoll(buf);
  }
  static long long FreeC() {
    DWORD spc, bps, freeClusters, total;
    GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeClusters, &total);
    return static_cast<long long>(spc) * bps * freeClusters;
  }
  std::string medium_;
};

TEST_F(CopyListTest, CostIsClusterRoundedLessWhatReplacedFilesTake) {
  ResetCopyList();
  // The script spells the section "[clp]", so this also checks that section names ignore case.
  ASSERT_TRUE(FAddSectionFilesToCopyList("CLP", "D:\\", "C:\\ZEDEDI\\"));
  // 4096 + 4096 + 8192 = 16384. ExtraNeeded has not been filled yet and adds nothing.
  EXPECT_EQ(LcbGetCopyListCost("ExtraNeeded", "CopyCost", "Delta"), 16384);
  ASSERT_EQ(UsGetListLength("CopyCost"), 26);
  ASSERT_EQ(UsGetListLength("Delta"), 26);
  EXPECT_EQ(Item("CopyCost", 3), 4096 + 4096 + 8192);
  // D: is only the source, so reading from it costs nothing.
  EXPECT_EQ(Item("CopyCost", 4), 0);
  EXPECT_EQ(Item("Delta", 3), 16384 - FreeC());
  EXPECT_LT(Item("Delta", 3), 0);

  // A file the copy replaces counts only by what it adds; a larger one makes the cost negative.
  qx7::machine::MakeHostDirs(HostC("ZEDEDI/BIN"));
  // 5000 bytes take 8192, the same as the new more.dll, which leaves only the two single clusters
  // to pay for.
  Write(HostC("ZEDEDI/BIN/more.dll"), std::string(5000, 'x'));
  EXPECT_EQ(LcbGetCopyListCost("", "CopyCost", "Delta"), 8192);
  // 20000 bytes take five clusters, 20480, so C: ends at -12288 in the list.
  Write(HostC("ZEDEDI/BIN/one.dll"), std::string(20000, 'x'));
  LcbGetCopyListCost("", "CopyCost", "Delta");
  EXPECT_EQ(Item("CopyCost", 3), (4096 - 20480) + 4096 + (8192 - 8192));
}

// Each target folder is listed once, and nothing is looked up below a folder that does not
// exist; a file already there counts in any case of its name, or by its short name.
TEST_F(CopyListTest, EachFolderIsListedOnceAndAMissingFolderTakesItsFoldersAlong) {
  auto findCalls = [] {
    int n = 0;
    for (const auto& line : qx7::machine::CallLogLines())
      if (line.rfind("FindFirstFileA(", 0) == 0) ++n;
    return n;
  };
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\SUB\\"));
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\OTHER\\"));
  qx7::machine::ClearCallLog();
  EXPECT_EQ(LcbGetCopyListCost("", "CopyCost", "Delta"), 3 * 16384);
  // C:\ZEDEDI\BIN is found missing, then C:\ZEDEDI; the other two folders lie below it.
  EXPECT_EQ(findCalls(), 2);

  qx7::machine::MakeHostDirs(HostC("ZEDEDI/BIN"));
  qx7::machine::MakeHostDirs(HostC("ZEDEDI/SUB/BIN"));
  Write(HostC("ZEDEDI/BIN/ONE.DLL"), std::string(5000, 'x'));     // another case of one.dll
  Write(HostC("ZEDEDI/SUB/BIN/page.dll"), std::string(10, 'x'));
  qx7::machine::ClearCallLog();
  // one.dll: 4096 less 8192; page.dll below SUB: 4096 less 4096; OTHER is still missing.
  EXPECT_EQ(LcbGetCopyListCost("", "CopyCost", "Delta"), 3 * 16384 - 8192 - 4096);
  // The three folders once each, and for the missing one its parent, found missing, and
  // C:\ZEDEDI above that.
  EXPECT_EQ(findCalls(), 5);
}

// Sizes near 2^64 neither wrap round nor overflow the sums: the cost stays at the top of the
// range, and so does the need beyond the free space.
TEST_F(CopyListTest, HugeSizesSaturateTheCost) {
  constexpr long long kTop = std::numeric_limits<long long>::max();
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("huge", "D:\\", "C:\\ZEDEDI\\"));
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\OTHER\\"));
  EXPECT_EQ(LcbGetCopyListCost("", "CopyCost", "Delta"), 0x7FFFFFFF);
  EXPECT_EQ(Item("CopyCost", 3), kTop);
  EXPECT_EQ(Item("Delta", 3), kTop - FreeC());
  // An extra list cannot take a saturated cost back down through a wrap.
  for (int n = 1; n <= 26; ++n) FAddListItem("ExtraNeeded", n == 3 ? "9223372036854775807" : "0");
  LcbGetCopyListCost("ExtraNeeded", "CopyCost", "Delta");
  EXPECT_EQ(Item("CopyCost", 3), kTop);
}

// The free space of a drive the copy writes to that cannot be read fails the cost with the
// call's error, and the log names the drive and the call; it is never taken for no space.
TEST_F(CopyListTest, UnreadableFreeSpaceFailsTheCostAndSaysWhy) {
  ASSERT_TRUE(FOpenLogFile("C:\\QX7.LOG", 1));
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  qx7::machine::SetFaultPlan({qx7::machine::FaultRule{"GetDiskFreeSpaceA", 1, true, ERROR_ACCESS_DENIED, "C:*"}});
  EXPECT_EQ(LcbGetCopyListCost("", "CopyCost", "Delta"), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A drive the copy does not write to keeps no free space and no error.
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "D:\\ZEDEDI\\"));
  EXPECT_EQ(LcbGetCopyListCost("", "CopyCost", "Delta"), 16384);
  qx7::machine::SetFaultPlan({});
  EXPECT_TRUE(FCloseLogFile());
  EXPECT_NE(Read(HostC("QX7.LOG")).find("The free space of drive C: cannot be read: GetDiskFreeSpaceA failed with "
                                        "system error 5 (Access is denied)."),
            std::string::npos)
      << Read(HostC("QX7.LOG"));
}

TEST_F(CopyListTest, ExtraListIsAddedPerDrive) {
  ResetCopyList();
  // The target has no trailing backslash here, yet the base cost must still be 16384.
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI"));
  // An item's position picks the drive, so all 26 are filled and only the third, C:, is above
  // zero.
  for (int n = 1; n <= 26; ++n) FAddListItem("ExtraNeeded", n == 3 ? "100" : "0");
  LcbGetCopyListCost("ExtraNeeded", "CopyCost", "Delta");
  EXPECT_EQ(Item("CopyCost", 3), 16384 + 100);
}

TEST_F(CopyListTest, MissingSectionOrScriptIsRefused) {
  EXPECT_FALSE(FAddSectionFilesToCopyList("nosuch", "D:\\", "C:\\ZEDEDI\\"));
  EXPECT_FALSE(FOpenInf("D:\\missing.inf", TRUE, FALSE));
}

TEST_F(CopyListTest, SectionFieldListsFieldOfEveryLine) {
  // Field 1 is the name to the left of the equals sign, listed in script order.
  ASSERT_TRUE(FMakeListInfSectionField("Filelist", "clp", 1));
  ASSERT_EQ(UsGetListLength("Filelist"), 3);
  char buf[64];
  CbGetListItem("Filelist", 3, buf, sizeof buf);
  EXPECT_STREQ(buf, "BIN\\more.dll");
  // A line with nothing after the equals sign still has its first field.
  ASSERT_TRUE(FMakeListInfSectionField("Levels", "Setup", 1));
  CbGetListItem("Levels", 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "ServiceLevel");
  EXPECT_FALSE(FMakeListInfSectionField("X", "nosuch", 1));
}

TEST_F(CopyListTest, BillboardsAndGaugeAreKept) {
  EXPECT_TRUE(ProSetPos(200, 145));
  EXPECT_TRUE(FAddToBillboardList("mscuistf.dll", 7050, "FBill1DlgProc", 10));
  // The refused call must leave no entry, which the size of 1 below confirms.
  EXPECT_FALSE(FAddToBillboardList("mscuistf.dll", 7050, "", 10));
  EXPECT_EQ(qx7::toolkit::State().billboards.size(), 1u);
  EXPECT_EQ(qx7::toolkit::State().gaugeY, 145);
}

}  // namespace
