#include "toolkit/detection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "image/host_file.h"
#include "test_machine.h"
#include "toolkit/symbols.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace {

class DetectionTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override {
    qx7::machine::DriveConfig c, d, e;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    c.capacityBytes = 8 * 1024 * 1024;
    d.letter = 'D';
    d.kind = qx7::machine::DriveKind::kCdrom;
    d.hostFolder = "drives/D";
    e.letter = 'E';
    e.hostFolder = "drives/E";
    config_.drives = {c, d, e};
    // The locked file can be opened for reading but not for writing; the tests build on that
    // difference.
    config_.lockedFiles = {"C:\\QX7\\BIN\\qx7sys.dll"};
    // The drives and the locked file have to be in config_ before the boot.
    BootMachine();
    qx7::machine::MakeHostDirs(HostC("QX7/BIN"));
    qx7::machine::MakeHostDirs(dir_.path() + "/drives/D/SETUP");
    Write(HostC("QX7/BIN/qx7sys.dll"), "x");
    Write(HostC("QX7/readme.txt"), "x");
    Write(dir_.path() + "/drives/D/readme.txt", "x");
  }
  static void Write(const std::string& host, const std::string& text) { std::ofstream(host) << text; }
};

// One path with the answer expected from each of the four probes.
struct ProbeCase {
  const char* path;
  BOOL dirExists, dirWritable, fileWritable, fileExists;
};

const ProbeCase kProbes[] = {
    {"C:\\QX7", TRUE, TRUE, FALSE, FALSE},
    {"c:\\qx7\\", TRUE, TRUE, FALSE, FALSE},
    {"C:\\QX7\\readme.txt", FALSE, FALSE, TRUE, TRUE},
    {"C:\\QX7\\new.log", FALSE, FALSE, TRUE, FALSE},              // creatable, not left behind
    {"C:\\QX7\\BIN\\qx7sys.dll", FALSE, FALSE, FALSE, TRUE},       // held open by a running program
    {"D:\\SETUP", TRUE, FALSE, FALSE, FALSE},                       // CD-ROM
    {"D:\\readme.txt", FALSE, FALSE, FALSE, TRUE},
    {"C:\\missing\\x.log", FALSE, FALSE, FALSE, FALSE},
    {"Q:\\", FALSE, FALSE, FALSE, FALSE},
};

// Takes the drives from DetectionTest, so each table row runs on a freshly set up machine.
class Probes : public DetectionTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probes, AnswerAsTheDriveAndFileAllow) {
  const auto& c = GetParam();
  EXPECT_EQ(FDirExists(c.path), c.dirExists) << c.path;
  EXPECT_EQ(FIsDirWritable(c.path), c.dirWritable) << c.path;
  EXPECT_EQ(FIsFileWritable(c.path), c.fileWritable) << c.path;
  // Runs after the writability probe, so for new.log the FALSE also shows that the probe file was
  // removed.
  EXPECT_EQ(FDoesFileExist(c.path, 0), c.fileExists) << c.path;
  EXPECT_EQ(GetFileAttributesA("C:\\QX7\\new.log"), INVALID_FILE_ATTRIBUTES);
}

// Test names may hold only letters, digits and underscores, so the row index is used and the path
// appears in the failure message.
std::string ProbeName(const ::testing::TestParamInfo<ProbeCase>& p) { return "Path" + std::to_string(p.index); }
INSTANTIATE_TEST_SUITE_P(Paths, Probes, ::testing::ValuesIn(kProbes), ProbeName);

// The probes are gone whatever their close does: a close that fails once is tried again,
// and a handle that cannot be closed at all takes its file with it when the process ends.
TEST_F(DetectionTest, ProbesAreNeverLeftBehind) {
  namespace fs = std::filesystem;
  struct { const char* name; bool always; } closes[] = {{"CloseFailsOnce", false}, {"CloseAlwaysFails", true}};
  for (const auto& c : closes) {
    qx7::machine::SetFaultPlan({{"CloseHandle", 1, c.always, 5, ""}});
    EXPECT_TRUE(FIsDirWritable("C:\\QX7")) << c.name;
    EXPECT_TRUE(FIsFileWritable("C:\\QX7\\new.log")) << c.name;
    qx7::machine::SetFaultPlan({});
    bool left = fs::exists(HostC("QX7/~QX7W000.TMP")) || fs::exists(HostC("QX7/new.log"));
    EXPECT_EQ(left, c.always) << c.name << ": still open while the process runs";
  }
  qx7::machine::Machine::Shutdown();
  booted_ = false;
  EXPECT_FALSE(fs::exists(HostC("QX7/~QX7W000.TMP")));
  EXPECT_FALSE(fs::exists(HostC("QX7/new.log")));
  EXPECT_FALSE(fs::exists(HostC("QX7/~QX7W001.TMP")));
}

// A probe left by a process killed before it closed it is taken away by the next probe of
// its folder, not passed over for another name.
TEST_F(DetectionTest, AProbeAKilledProcessLeftIsTakenAway) {
  namespace fs = std::filesystem;
  Write(HostC("QX7/~QX7W000.TMP"), "");
  EXPECT_TRUE(FIsDirWritable("C:\\QX7"));
  EXPECT_FALSE(fs::exists(HostC("QX7/~QX7W000.TMP")));
  EXPECT_FALSE(fs::exists(HostC("QX7/~QX7W001.TMP")));
}

// "Not there" is an answer; "could not look" is a failed call, so the caller can say so.
TEST_F(DetectionTest, AnAttributeReadThatFailsIsAFailedCallNotAnAnswer) {
  for (const char* function : {"FDirExists", "FDoesFileExist"}) {
    qx7::machine::SetFaultPlan({{"GetFileAttributesA", 1, false, ERROR_ACCESS_DENIED, ""}});
    BOOL answer = std::string(function) == "FDirExists" ? FDirExists("C:\\QX7") : FDoesFileExist("C:\\QX7\\readme.txt", 0);
    qx7::machine::SetFaultPlan({});
    EXPECT_FALSE(answer) << function;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << function;
    EXPECT_EQ(qx7::machine::LastFailedCall().call.rfind(std::string(function) + "(", 0), 0u) << function;
  }
  EXPECT_FALSE(FDoesFileExist("C:\\QX7\\missing.txt", 0));
  EXPECT_FALSE(FDirExists("Q:\\"));
  EXPECT_EQ(qx7::machine::LastFailedCall().call, "");
}

TEST_F(DetectionTest, ReadWriteModeRefusesALockedFile) {
  EXPECT_TRUE(FDoesFileExist("C:\\QX7\\readme.txt", 3));
  // Mode 1 asks only to read, which the lock allows; mode 3 adds writing and is refused.
  EXPECT_TRUE(FDoesFileExist("C:\\QX7\\BIN\\qx7sys.dll", 1));
  EXPECT_FALSE(FDoesFileExist("C:\\QX7\\BIN\\qx7sys.dll", 3));
}

TEST_F(DetectionTest, ValidPathsAndDirectories) {
  // FValidPath and FValidDir differ only in the trailing backslash, as the second row shows. The
  // bare root passes both.
  struct { const char* text; BOOL path, dir; } rows[] = {
      {"C:\\ZEDEDI", TRUE, TRUE},   {"C:\\ZEDEDI\\", FALSE, TRUE}, {"C:\\", TRUE, TRUE},
      {"C:ZEDEDI", FALSE, FALSE},   {"\\ZEDEDI", FALSE, FALSE},    {"C:\\A\\\\B", FALSE, FALSE},
      {"C:\\A<B", FALSE, FALSE},    {"C:\\A\\..\\B", FALSE, FALSE}, {"", FALSE, FALSE},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FValidPath(r.text), r.path) << r.text;
    EXPECT_EQ(FValidDir(r.text), r.dir) << r.text;
  }
}

TEST_F(DetectionTest, CreateDirMakesEveryLevel) {
  // None of the three levels exists beforehand, so each must be created in turn.
  EXPECT_TRUE(FCreateDir("C:\\ZEDEDI\\FUNCTION\\UNFENCED", 0));
  EXPECT_TRUE(FDirExists("C:\\ZEDEDI\\FUNCTION\\UNFENCED"));
  EXPECT_TRUE(FCreateDir("C:\\ZEDEDI\\", 0));  // existing: still true
  EXPECT_FALSE(FCreateDir("D:\\NEW", 0));       // read-only medium
}

// On code page 932 the toolkit's path checks walk characters: a name ending in 0x83 0x5C
// has no trailing backslash, and 0x83 0x7C is no bad character.
class DbcsDetectionTest : public DetectionTest {
 protected:
  void SetUp() override {
    config_.codePage = 932;
    DetectionTest::SetUp();
  }
};

TEST_F(DbcsDetectionTest, PathChecksWalkCharacters) {
  struct { const char* text; BOOL path, dir; } rows[] = {
      {"C:\\QX7\x83\x5C", TRUE, TRUE},          // one folder, no final backslash
      {"C:\\QX7\x83\x5C\\", FALSE, TRUE},     // now with one
      {"C:\\QX7\\\x83\x7C", TRUE, TRUE},      // 0x7C as a second byte is no "|"
      {"C:\\QX7\\\x83\x5C\\\\B", FALSE, FALSE},  // an empty part stays an error
      {"C:\\QX7\\A|B", FALSE, FALSE},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FValidPath(r.text), r.path) << r.text;
    EXPECT_EQ(FValidDir(r.text), r.dir) << r.text;
  }
}

TEST_F(DbcsDetectionTest, CreateDirSplitsAtOneByteBackslashesOnly) {
  ASSERT_TRUE(FCreateDir("C:\\QX7\x83\x5C\\SUB", 0));
  EXPECT_TRUE(FDirExists("C:\\QX7\x83\x5C\\SUB"));
  // The host holds one folder whose name ends in the byte 0x5C, not "QX7" with a folder in it.
  struct stat st;
  EXPECT_EQ(::stat(HostC("QX7\x83\x5C/SUB").c_str(), &st), 0);
  EXPECT_NE(::stat(HostC("QX7/SUB").c_str(), &st), 0);
  EXPECT_NE(::stat(HostC("QX7\x83").c_str(), &st), 0);
}

TEST_F(DetectionTest, LocalHardDrivesAndTheirFreeBytes) {
  ASSERT_TRUE(FGetLocalHardDrivesList("LocalDrives"));
  char buf[64];
  CbGetSymbolValue("LocalDrives", buf, sizeof buf);
  // D: is missing because only fixed drives are listed. The value is the list in its text form,
  // with quoted items in braces.
  EXPECT_STREQ(buf, "{\"C\",\"E\"}");
  LONG freeC = LcbFreeDrive(3);
  // The few small files take well under 1 MB of the 8 MB drive, so the bounds do not depend on the
  // cluster size.
  EXPECT_GT(freeC, 7 * 1024 * 1024);
  EXPECT_LE(freeC, 8 * 1024 * 1024);
  EXPECT_EQ(LcbFreeDrive(17), -1);  // Q: does not exist
}

}  // namespace
