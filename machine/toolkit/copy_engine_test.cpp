#include <gtest/gtest.h>

#include <cerrno>

#include <fstream>
#include <sstream>
#include <string>

#include "image/host_file.h"
#include "test_machine.h"
#include "toolkit/frame.h"
#include "toolkit/log.h"
#include "toolkit/script.h"
#include "toolkit_state.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace {

class CopyEngineTest : public qx7::testing::BareMachineTest {
 protected:
  void Boot(uint64_t capacityMb) {
    qx7::machine::DriveConfig c, d;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    c.capacityBytes = capacityMb * 1024 * 1024;
    d.letter = 'D';
    d.kind = qx7::machine::DriveKind::kCdrom;
    d.hostFolder = "drives/D";
    config_.drives = {c, d};
    BootMachine();
    FSetSilent(1);  // the engine alone: no front end shows its gauge
    std::string medium = dir_.path() + "/drives/D/";
    // An ofstream creates no folders, so BIN has to exist before the part files are written.
    qx7::machine::MakeHostDirs(medium + "BIN");
    for (int i = 0; i < 5; ++i) Write(medium + "BIN/part" + std::to_string(i) + ".dat", Pattern(300 * 1024, i));
    std::string inf = "[clp]\n";
    for (int i = 0; i < 5; ++i)
      inf += "BIN\\SUB\\part" + std::to_string(i) + ".dat = BIN\\part" + std::to_string(i) + ".dat, 307200\n";
    // BIN\gone.dll is listed here but never written to the medium, so opening it as a source
    // fails.
    inf += "[gone]\nBIN\\gone.dll = BIN\\gone.dll, 10\n";
    Write(medium + "qx7mrv.inf", inf);
    ASSERT_TRUE(FOpenInf("D:\\qx7mrv.inf", TRUE, FALSE));
  }
  static std::string Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    // The seed shifts the start of the sequence, so swapped files compare unequal: seed 0 begins
    // 0, 31, 62 and seed 2 begins 14, 45, 76.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xFF);
    return s;
  }
  static void Write(const std::string& host, const std::string& text) { std::ofstream(host, std::ios::binary) << text; }
  static std::string Read(const std::string& host) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(CopyEngineTest, EveryByteArrivesAndTheGaugeReachesTheEnd) {
  Boot(16);
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  uint64_t last = 0, total = 0;
  qx7::toolkit::State().copyObserver = [&](const qx7::toolkit::CopyProgress& p) {
    EXPECT_GE(p.done, last);
    last = p.done;
    total = p.total;
    return true;
  };
  ASSERT_EQ(GrcCopyFilesInCopyList(nullptr), kGrcOkay);
  // Each file takes two pieces, 262144 and 45056 bytes, and the very last piece brings done to
  // 1536000. The engine skips the report after the final file, so this value comes from that
  // piece.
  EXPECT_EQ(last, total);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Read(HostC("ZEDEDI/BIN/SUB/part" + std::to_string(i) + ".dat")), Pattern(300 * 1024, i)) << i;
}

TEST_F(CopyEngineTest, FullDiskStopsWithTheCodeAndLeavesNoPartialFile) {
  // Three files take 921600 of the 1048576 bytes; a fourth would need 1228800.
  Boot(1);  // room for three of the five files
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), static_cast<INT>(ERROR_DISK_FULL));
  int complete = 0;
  for (int i = 0; i < 5; ++i) {
    std::string host = HostC("ZEDEDI/BIN/SUB/part" + std::to_string(i) + ".dat");
    std::ifstream probe(host);
    // A file that was never started, or was deleted after its failed write, is absent and skipped;
    // one that exists must be whole.
    if (!probe) continue;
    EXPECT_EQ(Read(host), Pattern(300 * 1024, i)) << "a partial file was left: " << i;
    ++complete;
  }
  EXPECT_GE(complete, 1);
  EXPECT_LT(complete, 5);
}

TEST_F(CopyEngineTest, MissingSourceEndsAboveZero) {
  Boot(16);
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("gone", "D:\\", "C:\\ZEDEDI\\"));
  EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), static_cast<INT>(ERROR_FILE_NOT_FOUND));
}

TEST_F(CopyEngineTest, UserQuitGives48) {
  Boot(16);
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  // Reports run 262144, 307200, 307200 again between the files, then 569344, which is over 409600:
  // the quit falls inside the second file.
  qx7::toolkit::State().copyObserver = [](const qx7::toolkit::CopyProgress& p) { return p.done < 400 * 1024; };
  EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), kGrcUserQuit);
  PostQuitMessage(0);
  // With no observer to refuse, only the queued WM_QUIT can end this second run; the engine finds
  // it after the first piece.
  qx7::toolkit::State().copyObserver = nullptr;
  EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), kGrcUserQuit);  // a quit message in the queue
}

TEST_F(CopyEngineTest, BillboardsTakeTurnsByWeight) {
  Boot(16);
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  FAddToBillboardList("mscuistf.dll", 7050, "FBill1DlgProc", 10);
  FAddToBillboardList("mscuistf.dll", 7050, "FBill2DlgProc", 30);
  std::vector<std::string> shown;
  qx7::toolkit::State().billboardObserver = [&](const qx7::toolkit::ToolkitState::Billboard& b) {
    shown.push_back(b.procedure);
  };
  ASSERT_EQ(GrcCopyFilesInCopyList(nullptr), kGrcOkay);
  // The weights 10 and 30 split 1536000 bytes at 384000. The first file ends at position 307200 *
  // 40 / 1536000 = 8, still the first share; the next piece gives 14, the second. Each billboard
  // is announced once, on the change.
  EXPECT_EQ(shown, (std::vector<std::string>{"FBill1DlgProc", "FBill2DlgProc"}));
}

TEST_F(CopyEngineTest, ReadOnlyTargetIsReplaced) {
  Boot(16);
  ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI\\BIN", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI\\BIN\\SUB", nullptr));
  Write(HostC("ZEDEDI/BIN/SUB/part2.dat"), "old");
  // The attribute makes the engine's first open fail with access denied, so it has to clear the
  // attribute and open again.
  ASSERT_TRUE(SetFileAttributesA("C:\\ZEDEDI\\BIN\\SUB\\part2.dat", FILE_ATTRIBUTE_READONLY));
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  ASSERT_EQ(GrcCopyFilesInCopyList(nullptr), kGrcOkay);
  EXPECT_EQ(Read(HostC("ZEDEDI/BIN/SUB/part2.dat")), Pattern(300 * 1024, 2));
}

TEST_F(CopyEngineTest, FolderRemovedDuringTheCopyIsMadeAgain) {
  Boot(16);
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  bool removed = false;
  // Once the first file is closed, it and its folder go; the next file needs the folder.
  qx7::toolkit::State().copyObserver = [&](const qx7::toolkit::CopyProgress& p) {
    // done is 307200 at two reports, first with the target still open, then after it is closed.
    // The folder is removed only once the delete succeeds, so a refused delete is tried again at
    // the second report.
    if (!removed && p.done == 300 * 1024 && DeleteFileA("C:\\ZEDEDI\\BIN\\SUB\\part0.dat"))
      removed = RemoveDirectoryA("C:\\ZEDEDI\\BIN\\SUB") != FALSE;
    return true;
  };
  // The engine still remembers the folder as existing, so opening part1 fails with path not found;
  // it then forgets the folder, makes it again and retries.
  ASSERT_EQ(GrcCopyFilesInCopyList(nullptr), kGrcOkay);
  ASSERT_TRUE(removed);
  for (int i = 1; i < 5; ++i)
    EXPECT_EQ(Read(HostC("ZEDEDI/BIN/SUB/part" + std::to_string(i) + ".dat")), Pattern(300 * 1024, i)) << i;
}

// How the host's in-kernel copy fails, and what the engine makes of it: file systems that
// cannot do it leave the copy to the buffer, whole; a real failure stops the copy with its
// code and leaves no partial file.
struct KernelCopyCase {
  const char* name;
  int error;           // errno of the failing copy_file_range calls
  int failFrom;        // the first call that fails (1-based); every later one fails too
  INT expected;        // the engine's result
};

const KernelCopyCase kKernelCopyCases[] = {
    {"CrossDeviceFallsBackToTheBuffer", EXDEV, 1, kGrcOkay},
    {"UnsupportedAfterSomeFilesFallsBack", EOPNOTSUPP, 3, kGrcOkay},
    {"NoSpaceStopsWithDiskFull", ENOSPC, 2, static_cast<INT>(ERROR_DISK_FULL)},
    {"IoErrorStopsTheCopy", EIO, 1, static_cast<INT>(ERROR_GEN_FAILURE)},
};

void PrintTo(const KernelCopyCase& c, std::ostream* os) { *os << c.name; }

int g_kernelCopyCalls = 0;
const KernelCopyCase* g_kernelCopyCase = nullptr;

ssize_t FailingCopyFileRange(int in, off_t* inAt, int out, off_t* outAt, size_t count, unsigned flags) {
  if (++g_kernelCopyCalls >= g_kernelCopyCase->failFrom) {
    errno = g_kernelCopyCase->error;
    return -1;
  }
  return ::copy_file_range(in, inAt, out, outAt, count, flags);
}

class CopyEngineKernelCopy : public CopyEngineTest, public ::testing::WithParamInterface<KernelCopyCase> {
 protected:
  void TearDown() override {
    qx7::machine::ResetHostCalls();
    CopyEngineTest::TearDown();
  }
};

TEST_P(CopyEngineKernelCopy, FallsBackOrStopsCleanly) {
  const KernelCopyCase& c = GetParam();
  Boot(16);
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  g_kernelCopyCalls = 0;
  g_kernelCopyCase = &c;
  qx7::machine::Host().copy_file_range = FailingCopyFileRange;
  INT result = GrcCopyFilesInCopyList(nullptr);
  qx7::machine::ResetHostCalls();
  EXPECT_EQ(result, c.expected);
  EXPECT_GE(g_kernelCopyCalls, c.failFrom);
  for (int i = 0; i < 5; ++i) {
    std::string host = HostC("ZEDEDI/BIN/SUB/part" + std::to_string(i) + ".dat");
    std::ifstream probe(host, std::ios::binary);
    if (c.expected == kGrcOkay) {
      EXPECT_EQ(Read(host), Pattern(300 * 1024, i)) << i;
    } else if (probe) {
      EXPECT_EQ(Read(host), Pattern(300 * 1024, i)) << "a partial file was left: " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Host, CopyEngineKernelCopy, ::testing::ValuesIn(kKernelCopyCases),
                         [](const ::testing::TestParamInfo<KernelCopyCase>& p) { return std::string(p.param.name); });

// Each piece is still a ReadFile and a WriteFile to the call log and the fault plan.
TEST_F(CopyEngineTest, PiecesAreCountedAsReadsAndWrites) {
  Boot(16);
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  qx7::machine::SetFaultPlan({qx7::machine::FaultRule{"WriteFile", 3, false, ERROR_DISK_FULL, ""}});
  qx7::machine::ClearCallLog();
  EXPECT_EQ(GrcCopyFilesInCopyList(nullptr), static_cast<INT>(ERROR_DISK_FULL));
  qx7::machine::SetFaultPlan({});
  int reads = 0, writes = 0;
  for (const auto& line : qx7::machine::CallLogLines()) {
    if (line.rfind("ReadFile(", 0) == 0) ++reads;
    if (line.rfind("WriteFile(", 0) == 0) ++writes;
  }
  // A 300 KiB file is one piece, larger than the buffer, and a read that finds its end: two
  // reads and one write for each of the first two files, then the third file's read and
  // its write that fails.
  EXPECT_EQ(reads, 5);
  EXPECT_EQ(writes, 3);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Read(HostC("ZEDEDI/BIN/SUB/part" + std::to_string(i) + ".dat")), Pattern(300 * 1024, i)) << i;
  std::ifstream third(HostC("ZEDEDI/BIN/SUB/part2.dat"));
  EXPECT_FALSE(third) << "the failed file is not left behind";
}

// A close that fails: the source's loses nothing, the copy goes on; the target's may have
// lost data, so the copy stops with its error, the target goes and the log says why.
struct CloseCase {
  const char* name;
  uint32_t nth;          // the failing CloseHandle: the source's and the target's close of each file in turn
  uint32_t failedWrite;  // a WriteFile that fails before it, 0 for none
  INT expected;          // the engine's result
  int whole;             // how many of the five files are there, whole
  const char* logged;    // text the log holds, or "" for no failure line
};

const CloseCase kCloseCases[] = {
    {"SourceCloseIsHarmless", 1, 0, kGrcOkay, 5, ""},
    {"TargetCloseFailsTheCopy", 4, 0, static_cast<INT>(ERROR_ACCESS_DENIED), 1,
     "part1.dat failed while closing the target: system error 5"},
    // The write's failure is the one told, and the target still goes.
    {"TargetCloseAfterAFailedWrite", 2, 1, static_cast<INT>(ERROR_ACCESS_DENIED), 0,
     "part0.dat failed while writing the target: system error 5"},
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CopyEngineClose : public CopyEngineTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CopyEngineClose, FailedCloseOfTheTargetFailsTheCopy) {
  const CloseCase& c = GetParam();
  Boot(16);
  ASSERT_TRUE(FOpenLogFile("C:\\QX7.LOG", 1));
  ResetCopyList();
  ASSERT_TRUE(FAddSectionFilesToCopyList("clp", "D:\\", "C:\\ZEDEDI\\"));
  std::vector<qx7::machine::FaultRule> plan = {{"CloseHandle", c.nth, false, ERROR_ACCESS_DENIED, ""}};
  if (c.failedWrite) plan.push_back({"WriteFile", c.failedWrite, false, ERROR_ACCESS_DENIED, ""});
  qx7::machine::SetFaultPlan(plan);
  INT result = GrcCopyFilesInCopyList(nullptr);
  qx7::machine::SetFaultPlan({});
  FCloseLogFile();
  EXPECT_EQ(result, c.expected);
  int whole = 0;
  for (int i = 0; i < 5; ++i) {
    std::string host = HostC("ZEDEDI/BIN/SUB/part" + std::to_string(i) + ".dat");
    std::ifstream probe(host, std::ios::binary);
    if (!probe) continue;
    // Compared whole, so a failure names the file rather than printing its bytes.
    EXPECT_TRUE(Read(host) == Pattern(300 * 1024, i)) << "a partial file was left: " << i;
    ++whole;
  }
  EXPECT_EQ(whole, c.whole);
  std::string log = Read(HostC("QX7.LOG"));
  if (*c.logged) {
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  } else {
    EXPECT_EQ(log.find("failed while"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Handles, CopyEngineClose, ::testing::ValuesIn(kCloseCases),
                         [](const ::testing::TestParamInfo<CloseCase>& p) { return std::string(p.param.name); });

}  // namespace
