/*
 * Checks the drive calls on machines whose drives are described in config_ and backed by folders
 * on the host. One fixture has a drive of each kind and boots in its setup; the other leaves
 * drives and boot to the test, which needs cluster sizes of its own. Files are written through the
 * machine's calls or straight to the host folder, depending on whether the kept usage figures
 * should learn of them. Most figures are turned into bytes by multiplying clusters, sectors and
 * sector size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <utility>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/files.h"
#include "win32/files/file_system.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

class DriveTest : public qx7::testing::BareMachineTest {
 protected:
  // The machine is already running when a test body starts, so the drive list has to be complete
  // here.
  void SetUp() override {
    // A capacity of 0 leaves the size to the host's disk, which brings in the 2 GB limit on the
    // reported figures.
    auto drive = [](char letter, DriveKind kind, uint64_t capacity = 0) {
      DriveConfig d;
      d.letter = letter;
      d.kind = kind;
      d.capacityBytes = capacity;
      d.hostFolder = std::string("drives/") + letter;
      return d;
    };
    config_.drives = {drive('C', DriveKind::kFixed, 8 * 1024 * 1024), drive('D', DriveKind::kCdrom),
                      drive('A', DriveKind::kRemovable), drive('R', DriveKind::kRamdisk),
                      drive('N', DriveKind::kRemote)};
    // Index 0 is drive C. Its 8 MB then make 4096 clusters of four 512-byte sectors, the figures
    // the free space test expects.
    config_.drives[0].clusterBytes = 2048;
    BootMachine();
  }
};

struct TypeCase {
  const char* root;
  UINT type;
};

// A null root and "\" mean the current drive, here C. A folder below the root, an empty string and
// a digit for the letter give the same answer as a drive that isn't there.
const TypeCase kTypes[] = {
    {"C:\\", DRIVE_FIXED},     {"c:", DRIVE_FIXED},           {nullptr, DRIVE_FIXED},
    {"\\", DRIVE_FIXED},       {"D:\\", DRIVE_CDROM},         {"a:/", DRIVE_REMOVABLE},
    {"R:\\", DRIVE_RAMDISK},   {"N:\\", DRIVE_REMOTE},        {"Q:\\", DRIVE_NO_ROOT_DIR},
    {"C:\\WINNT", DRIVE_NO_ROOT_DIR}, {"", DRIVE_NO_ROOT_DIR}, {"1:\\", DRIVE_NO_ROOT_DIR},
};

class DriveType : public DriveTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DriveType, ComesFromMachineIni) { EXPECT_EQ(GetDriveTypeA(GetParam().root), GetParam().type); }

INSTANTIATE_TEST_SUITE_P(Drives, DriveType, ::testing::ValuesIn(kTypes));

TEST_F(DriveTest, FreeSpaceFollowsCapacityAndUse) {
  DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeC, &totalC));
  EXPECT_EQ(spc, 4u);
  EXPECT_EQ(bps, 512u);
  EXPECT_EQ(totalC, 4096u);
  EXPECT_EQ(freeC, 4096u);
  HANDLE h = CreateFileA("C:\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string data(5000, 'x');  // three clusters of 2048
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr));
  CloseHandle(h);
  // The null root is the current drive, and outputs passed as null are skipped. 5000 bytes need
  // three clusters, since two hold only 4096, so 4096 - 3 = 4093 stay free.
  ASSERT_TRUE(GetDiskFreeSpaceA(nullptr, nullptr, nullptr, &freeC, nullptr));
  EXPECT_EQ(freeC, 4093u);
  // A CD-ROM has nothing free; a drive without a host folder is not ready.
  ASSERT_TRUE(GetDiskFreeSpaceA("D:\\", &spc, &bps, &freeC, &totalC));
  EXPECT_EQ(freeC, 0u);
  // A failing call must leave the caller's variables as they were.
  DWORD untouched = 77;
  EXPECT_FALSE(GetDiskFreeSpaceA("Q:\\", &untouched, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(untouched, 77u);
  EXPECT_FALSE(GetDiskFreeSpaceA("C:\\WINNT\\", &untouched, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

// What another process may have written is counted again after a child has ended; a
// read-only drive, which no process of the machine writes, keeps the figure it had.
TEST_F(DriveTest, AChildsEndRecountsTheWritableDrivesOnly) {
  // Returns total and free space in bytes, so that the results of two calls can be compared
  // directly.
  auto totalAndFree = [](const char* root) {
    DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
    EXPECT_TRUE(GetDiskFreeSpaceA(root, &spc, &bps, &freeC, &totalC)) << root;
    return std::make_pair(uint64_t{totalC} * spc * bps, uint64_t{freeC} * spc * bps);
  };
  auto put = [](const std::string& path) { std::ofstream(path) << std::string(10000, 'x'); };
  // Written before the first query, so the disc's first count includes this file; second.bin,
  // added later, must not change the figure.
  put(dir_.path() + "/drives/D/first.bin");
  auto disc = totalAndFree("D:\\");
  auto fixed = totalAndFree("C:\\");
  // Goes straight to the host folder, past the machine's file calls, as a write by another process
  // would.
  put(dir_.path() + "/drives/C/behind.bin");
  put(dir_.path() + "/drives/D/second.bin");
  InvalidateDriveUsage();
  EXPECT_EQ(totalAndFree("D:\\"), disc);
  // 10000 bytes fill five clusters of 2048, which is 10240 bytes.
  EXPECT_EQ(totalAndFree("C:\\").second, fixed.second - 10240);
}

// One host folder mounted as two CD-ROM drives of different cluster sizes: each figure is
// rounded to its own drive's clusters.
class TwoDiscsOfOneFolder : public qx7::testing::BareMachineTest {};

TEST_F(TwoDiscsOfOneFolder, EachDriveRoundsToItsOwnClusters) {
  DriveConfig c, d, r;
  c.hostFolder = "drives/C";
  d.letter = 'D';
  r.letter = 'R';
  d.kind = r.kind = DriveKind::kCdrom;
  d.hostFolder = r.hostFolder = "drives/D";
  d.clusterBytes = 2048;
  r.clusterBytes = 8192;
  config_.drives = {c, d, r};
  BootMachine();
  MakeHostDirs(dir_.path() + "/drives/D/sub");
  std::ofstream(dir_.path() + "/drives/D/a.bin") << std::string(10000, 'x');
  std::ofstream(dir_.path() + "/drives/D/sub/b.bin") << std::string(100, 'y');
  // With 2048-byte clusters the files take 10240 + 2048 = 12288 bytes; with 8192-byte clusters,
  // 16384 + 8192 = 24576. D is asked again after R to show that a figure kept for one drive isn't
  // handed out for the other, though they share a folder.
  for (auto [root, total] : {std::pair{"D:\\", 12288u}, std::pair{"R:\\", 24576u}, std::pair{"D:\\", 12288u}}) {
    DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA(root, &spc, &bps, &freeC, &totalC)) << root;
    EXPECT_EQ(uint64_t{totalC} * spc * bps, total) << root;
    EXPECT_EQ(freeC, 0u) << root;
  }
}

int g_entriesLookedAt = 0;
// Counts the look-up and passes it on to the real function, so the figures under test don't
// change.
int CountedFstatat(int dirFd, const char* name, struct stat* st, int flags) {
  ++g_entriesLookedAt;
  return ::fstatat(dirFd, name, st, flags);
}

// Only the total of a CD-ROM takes a count of its files: a caller asking for the free space
// alone gets the same figures without one.
TEST_F(TwoDiscsOfOneFolder, OnlyATotalCountsTheDiscsFiles) {
  DriveConfig c, d;
  c.hostFolder = "drives/C";
  d.letter = 'D';
  d.kind = DriveKind::kCdrom;
  d.hostFolder = "drives/D";
  d.clusterBytes = 2048;
  config_.drives = {c, d};
  BootMachine();
  std::ofstream(dir_.path() + "/drives/D/a.bin") << std::string(10000, 'x');
  // Reset after the boot and before the counting function goes in, so that only the two queries
  // below are counted.
  g_entriesLookedAt = 0;
  Host().fstatat = CountedFstatat;
  // Free clusters start at 7, so the 0 expected later must have been written by the call.
  DWORD spc = 0, bps = 0, freeC = 7;
  BOOL freeOnly = GetDiskFreeSpaceA("D:\\", &spc, &bps, &freeC, nullptr);
  int lookedAt = g_entriesLookedAt;
  DWORD spc2 = 0, bps2 = 0, freeC2 = 7, totalC = 0;
  BOOL whole = GetDiskFreeSpaceA("D:\\", &spc2, &bps2, &freeC2, &totalC);
  int lookedAtForTotal = g_entriesLookedAt - lookedAt;
  // The real host calls are restored before the first ASSERT, because a failing ASSERT leaves the
  // test at once and would otherwise leave the counting function in place for later tests.
  ResetHostCalls();
  ASSERT_TRUE(freeOnly);
  ASSERT_TRUE(whole);
  EXPECT_EQ(lookedAt, 0);
  // The disc holds one file, so the count looks at one entry.
  EXPECT_EQ(lookedAtForTotal, 1);
  EXPECT_EQ(std::make_pair(spc, bps), std::make_pair(spc2, bps2));
  EXPECT_EQ(freeC, 0u);
  EXPECT_EQ(freeC2, 0u);
  EXPECT_EQ(uint64_t{totalC} * spc2 * bps2, 10240u);
}

// Drive A has no capacity of its own, so its cluster counts are capped to keep the product within
// a signed 32-bit number.
TEST_F(DriveTest, HostLimitedDriveReportsAtMostTwoGigabytes) {
  DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA("A:\\", &spc, &bps, &freeC, &totalC));
  EXPECT_LE(uint64_t{totalC} * spc * bps, 0x7FFFFFFFull);
  EXPECT_LE(freeC, totalC);
}

TEST_F(DriveTest, LogicalDrivesAndVolumes) {
  // Bit 0 is A, so C, D, N and R are bits 2, 3, 13 and 17.
  EXPECT_EQ(GetLogicalDrives(), (1u << 0) | (1u << 2) | (1u << 3) | (1u << 13) | (1u << 17));
  char name[32] = "x", fs[16] = "";
  DWORD serial = 0, maxLen = 0, flags = 0;
  ASSERT_TRUE(GetVolumeInformationA("C:\\", name, sizeof name, &serial, &maxLen, &flags, fs, sizeof fs));
  EXPECT_STREQ(fs, "NTFS");
  EXPECT_EQ(maxLen, 255u);
  DWORD again = 0;
  // Another spelling of the same root must give the same serial number. Strings passed as null
  // with a size of 0 are skipped, not treated as buffers that are too small.
  ASSERT_TRUE(GetVolumeInformationA("c:", nullptr, 0, &again, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(again, serial);
  ASSERT_TRUE(GetVolumeInformationA("D:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, sizeof fs));
  EXPECT_STREQ(fs, "CDFS");
  EXPECT_FALSE(GetVolumeInformationA("Q:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
