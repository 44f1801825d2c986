/*
 * Checks the CrtF calls for line reading, text translation, open modes, error codes and full
 * disks. Tables of cases feed the parameterized tests, while single tests cover sequences of
 * calls. Put and Bytes reach the host file directly in binary, so the expected strings show the
 * exact CR, LF and Ctrl-Z bytes on disk. Settings in config_ have to be made before BootMachine,
 * and files are put in place after it.
 */
#include "win32/crt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

class CrtTest : public qx7::testing::BareMachineTest {
 protected:
  void Put(const std::string& relative, const std::string& data) {
    std::ofstream(HostC(relative), std::ios::binary) << data;
  }
  std::string Bytes(const std::string& relative) {
    std::string s;
    ReadHostFile(HostC(relative), s);
    return s;
  }
  // Every line CrtFGets gives with a buffer of n, "|"-separated.
  std::string Lines(const char* path, const char* mode, int n) {
    // Keep n between 2 and 64: buf holds 64, and with an n of 1 CrtFGets returns an empty string
    // without reading, so the loop would not end. A failed open comes back as text, so it shows up
    // in the caller's comparison.
    CrtFile* f = CrtFOpen(path, mode);
    if (!f) return "error " + std::to_string(GetLastError());
    std::string out;
    char buf[64];
    while (CrtFGets(buf, n, f)) out += std::string(buf) + "|";
    // CrtFGets returns null both at the end and on a read error; only the end sets this flag.
    EXPECT_TRUE(CrtFEof(f));
    EXPECT_EQ(CrtFClose(f), 0);
    return out;
  }
};

struct ReadCase {
  const char* name;
  const char* content;
  const char* mode;
  int n;
  const char* lines;
};

// A CR LF pair counts as one character in text mode, so "abc" and its line end fit an n of 5 with
// the terminator. With an n of 4, "abcdef" gives "abc" and "def", and the line end follows as a
// piece of its own. The literal "a\x1A" "b" is split because the b would otherwise be read as part
// of the hex escape.
const ReadCase kReads[] = {
    {"TextLines", "one\r\ntwo\r\n", "r", 64, "one\n|two\n|"},
    {"AtMostNMinusOne", "abcdef\r\nxy", "r", 4, "abc|def|\n|xy|"},
    {"NewlineFitsExactly", "abc\r\n", "r", 5, "abc\n|"},
    {"BinaryKeepsCr", "one\r\ntwo", "rb", 64, "one\r\n|two|"},
    {"LoneCrStays", "a\rb\n", "rt", 64, "a\rb\n|"},
    {"CtrlZEndsText", "one\r\n\x1Ahidden\r\n", "r", 64, "one\n|"},
    {"CtrlZIsDataInBinary", "a\x1A" "b", "rb", 64, "a\x1A" "b|"},
    {"Empty", "", "r", 64, ""},
};

class CrtRead : public CrtTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(CrtRead, ReadsLinesAsTheWindowsRuntime) {
  BootMachine();
  Put("f.txt", GetParam().content);
  EXPECT_EQ(Lines("C:\\f.txt", GetParam().mode, GetParam().n), GetParam().lines);
}

// The case name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Crt, CrtRead, ::testing::ValuesIn(kReads),
                         [](const auto& row) { return std::string(row.param.name); });

struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* mode;
  const char* text;
  const char* after;
};

// Only "a+" in text mode strips a final Ctrl-Z: the six bytes before shrink to five, and "two"
// follows directly. The "r+b" case keeps the old content and starts at position 0, so two bytes
// are replaced and four stay.
const WriteCase kWrites[] = {
    {"TextWrite", nullptr, "w", "a\nb\n", "a\r\nb\r\n"},
    {"BinaryWrite", nullptr, "wb", "a\nb\n", "a\nb\n"},
    {"WriteTruncates", "old content", "w", "new", "new"},
    {"Append", "one\r\n", "a", "two\n", "one\r\ntwo\r\n"},
    {"AppendCreates", nullptr, "a", "x\n", "x\r\n"},
    {"AppendPlusDropsCtrlZ", "one\r\n\x1A", "a+", "two\n", "one\r\ntwo\r\n"},
    {"AppendBinaryKeepsCtrlZ", "one\x1A", "ab", "two", "one\x1Atwo"},
    {"ReadPlusOverwrites", "abcdef", "r+b", "XY", "XYcdef"},
};

class CrtWrite : public CrtTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(CrtWrite, WritesAsTheWindowsRuntime) {
  const auto& c = GetParam();
  BootMachine();
  if (c.before) Put("f.txt", c.before);
  CrtFile* f = CrtFOpen("C:\\f.txt", c.mode);
  ASSERT_NE(f, nullptr) << GetLastError();
  EXPECT_GE(CrtFPuts(c.text, f), 0);
  // Short texts stay in the write buffer until the close, so the file can be compared only after
  // it.
  EXPECT_EQ(CrtFClose(f), 0);
  EXPECT_EQ(Bytes("f.txt"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Crt, CrtWrite, ::testing::ValuesIn(kWrites),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CrtTest, AppendPlusReadsFromTheStartAndWritesAtTheEnd) {
  BootMachine();
  Put("log.txt", "first\r\n");
  CrtFile* f = CrtFOpen("C:\\log.txt", "a+");
  ASSERT_NE(f, nullptr);
  char buf[32];
  ASSERT_NE(CrtFGets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "first\n");
  // The result counts characters before translation: "second 2" and its newline make 9, though 10
  // bytes reach the file. Writing straight after a read works because the read-ahead is dropped
  // first.
  EXPECT_EQ(CrtFPrintf(f, "%s %d\n", "second", 2), 9);
  EXPECT_EQ(CrtFClose(f), 0);
  EXPECT_EQ(Bytes("log.txt"), "first\r\nsecond 2\r\n");
}

TEST_F(CrtTest, ReadAndWriteBlocks) {
  BootMachine();
  CrtFile* f = CrtFOpen("C:\\b.bin", "wb");
  ASSERT_NE(f, nullptr);
  const int values[3] = {1, 2, 3};
  EXPECT_EQ(CrtFWrite(values, sizeof(int), 3, f), 3u);
  EXPECT_EQ(CrtFClose(f), 0);
  f = CrtFOpen("C:\\b.bin", "rb");
  ASSERT_NE(f, nullptr);
  int back[4] = {};
  // Asks for one item more than the file holds: only whole items are counted, and the attempt at
  // the fourth sets the end flag.
  EXPECT_EQ(CrtFRead(back, sizeof(int), 4, f), 3u);
  EXPECT_EQ(back[2], 3);
  EXPECT_TRUE(CrtFEof(f));
  EXPECT_EQ(CrtFPuts("x", f), EOF);  // opened for reading only
  // The refused write did not set the error flag, so the close still succeeds.
  EXPECT_EQ(CrtFClose(f), 0);
}

struct OpenFailCase {
  const char* name;
  const char* path;
  const char* mode;
  DWORD error;
};

// The two bad modes are rejected while the mode is parsed, before the path is opened.
const OpenFailCase kOpenFails[] = {
    {"ReadMissing", "C:\\none.txt", "r", ERROR_FILE_NOT_FOUND},
    {"WriteInMissingFolder", "C:\\none\\x.txt", "w", ERROR_PATH_NOT_FOUND},
    {"BadMode", "C:\\f.txt", "x", ERROR_INVALID_PARAMETER},
    {"BadModeLetter", "C:\\f.txt", "rq", ERROR_INVALID_PARAMETER},
    {"WriteLocked", "C:\\locked.txt", "w", ERROR_SHARING_VIOLATION},
    {"AppendLocked", "C:\\locked.txt", "a", ERROR_SHARING_VIOLATION},
    {"Folder", "C:\\dir", "r", ERROR_ACCESS_DENIED},
    {"EscapingLink", "C:\\link\\passwd", "r", ERROR_ACCESS_DENIED},
};

class CrtOpenFail : public CrtTest, public ::testing::WithParamInterface<OpenFailCase> {};

TEST_P(CrtOpenFail, GivesNullAndTheLastError) {
  config_.lockedFiles = {"C:\\locked.txt"};
  BootMachine();
  Put("f.txt", "f");
  Put("locked.txt", "l");
  MakeHostDirs(HostC("dir"));
  // This link leads out of the drive's host folder, and opening a file through it must be denied.
  ASSERT_EQ(::symlink("/etc", HostC("link").c_str()), 0);
  EXPECT_EQ(CrtFOpen(GetParam().path, GetParam().mode), nullptr);
  EXPECT_EQ(GetLastError(), GetParam().error);
  // A refused "w" must not have truncated the file.
  EXPECT_EQ(Bytes("locked.txt"), "l");
}

INSTANTIATE_TEST_SUITE_P(Crt, CrtOpenFail, ::testing::ValuesIn(kOpenFails),
                         [](const auto& row) { return std::string(row.param.name); });

// The lock that turns away "w" and "a" lets a plain read through.
TEST_F(CrtTest, LockedFileStillReads) {
  config_.lockedFiles = {"C:\\locked.txt"};
  BootMachine();
  Put("locked.txt", "line\r\n");
  EXPECT_EQ(Lines("C:\\locked.txt", "r", 64), "line\n|");
}

TEST_F(CrtTest, EachOpenIsOneFopenCallOfTheFaultPlan) {
  BootMachine();
  Put("f.txt", "f");
  // The rule strikes the second matching fopen, so the first open below succeeds and the next one
  // gets the rule's error.
  SetFaultPlan({FaultRule{"fopen", 2, false, ERROR_ACCESS_DENIED, "*f.txt"}});
  ClearCallLog();
  CrtFile* f = CrtFOpen("C:\\f.txt", "r");
  ASSERT_NE(f, nullptr);
  CrtFClose(f);
  EXPECT_EQ(CrtFOpen("C:\\f.txt", "r"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  auto lines = CallLogLines();
  // CrtFClose makes no ApiCall, so the log holds just the two opens.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("fopen(path=", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("[fault]"), std::string::npos);
}

class CrtDiskFull : public CrtTest {
 protected:
  void SetUp() override {
    DriveConfig c;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    c.capacityBytes = 1024 * 1024;
    config_.drives = {c};
    BootMachine();
  }
};

TEST_F(CrtDiskFull, FailedWritesShowAtTheLatestInClose) {
  CrtFile* f = CrtFOpen("C:\\full.txt", "w");
  ASSERT_NE(f, nullptr);
  std::string line(1000, 'x');
  // Each line takes 1002 bytes on disk, as the newline gains a CR. About 1046 lines fill the 1 MiB
  // drive, well within the 2000 tries. The first call cannot fail, since its bytes stay below the
  // 4096 of the buffer, so 0 can stand for no failure.
  line += '\n';
  int failed = 0;
  for (int i = 0; i < 2000 && !failed; ++i)
    if (CrtFPuts(line.c_str(), f) == EOF) failed = i;
  EXPECT_GT(failed, 0);
  // The failed flush emptied the buffer but left the error flag set, and that flag makes the close
  // fail too.
  EXPECT_EQ(CrtFClose(f), EOF);
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  std::string kept;
  ReadHostFile(HostC("full.txt"), kept);
  EXPECT_LE(kept.size(), 1024u * 1024u);
}

TEST_F(CrtDiskFull, ABufferedTailThatDoesNotFitFailsTheClose) {
  HANDLE h = CreateFileA("C:\\fill.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Leaves 4096 bytes free. The three bytes of tail.txt use up that whole cluster, so even the
  // single byte of tail2.txt finds no room.
  std::string fill(1024 * 1024 - 4096, 'f');
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, fill.data(), static_cast<DWORD>(fill.size()), &n, nullptr));
  CloseHandle(h);
  CrtFile* f = CrtFOpen("C:\\tail.txt", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(CrtFWrite("abc", 1, 3, f), 3u);  // fits: one cluster is left
  EXPECT_EQ(CrtFClose(f), 0);
  f = CrtFOpen("C:\\tail2.txt", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(CrtFPuts("x", f), 0);  // buffered: the failure comes with the flush
  EXPECT_EQ(CrtFClose(f), EOF);
}

}  // namespace
