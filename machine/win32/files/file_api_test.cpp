/*
 * Runs the Win32 file calls on a booted machine and compares their results and last errors with
 * what the host's file system holds afterwards. A test sets config_ first, then boots, then lays
 * out files directly on the host, and after that works through handles and machine paths. Tables
 * of cases cover the error codes, with one test body per table and the row's name as the test's
 * name. Other tests swap single host calls for failing ones and must put them back with
 * ResetHostCalls before they look at the files.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <ostream>
#include <sstream>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/files/file_system.h"
#include "win32/registry/registry_internal.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

// The outcome of ReadHostFile is not looked at, so a test that has to tell a missing file from an
// empty one asks HostExists.
std::string ReadAll(const std::string& host) {
  std::string s;
  ReadHostFile(host, s);
  return s;
}

// Uses lstat, so a symbolic link counts as existing by itself, whatever it points at.
bool HostExists(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0;
}

// Common base of the tests here. It does not boot the machine itself: the test body or a derived
// SetUp calls BootMachine, after any change to config_ that the machine is to see.
class FileTest : public qx7::testing::BareMachineTest {
 protected:
  // Writes on the host, past the machine: no handle, no share check and no count of drive usage is
  // involved. That makes it fit for preparing files and for playing a writer the machine does not
  // know of.
  void Put(const std::string& relative, const std::string& data) {
    auto slash = relative.find_last_of('/');
    // For "dst/old.txt" the folder "dst" is made first, because an ofstream does not create
    // folders. A name without a slash goes straight into the root of C:.
    if (slash != std::string::npos) MakeHostDirs(HostC(relative.substr(0, slash)));
    // The temporary stream is closed at the end of the statement, so the data is in the file
    // before the next line runs.
    std::ofstream(HostC(relative), std::ios::binary) << data;
  }
  // Shortens CreateFileA to what the tests vary. The flags come last here, after the disposition,
  // so that they can be left out.
  HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
    return CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
  }
  // Writes data through a handle of the machine.
  DWORD WriteAll(HANDLE h, const std::string& data) {
    // The result is 0 or the last error, which lets a test compare in one step. The count in n is
    // not checked.
    DWORD n = 0;
    return WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &n, nullptr) ? 0 : GetLastError();
  }
};

// ---- CreateFileA dispositions ----------------------------------------------------------

struct DispositionCase {
  // Becomes the last part of the test's name, for which googletest takes letters, digits and
  // underscores and wants no duplicates.
  const char* name;
  // Whether f.txt, holding "old", is there before the call.
  bool exists;
  DWORD access;
  DWORD disposition;
  // Kept apart from error, because a successful open can also report ERROR_ALREADY_EXISTS.
  bool opens;
  DWORD error;         // last error after the call (0 or ERROR_ALREADY_EXISTS on success)
  const char* after;   // content afterwards, or nullptr when the file must not exist
};

// Each of the five dispositions meets a missing and an existing file; the last rows give a
// truncation without write access and the values 0 and 6, which lie outside the range.
// CREATE_ALWAYS on an existing file, for instance, opens it, reports ERROR_ALREADY_EXISTS and
// leaves it empty, while OPEN_ALWAYS reports the same and keeps "old".
const DispositionCase kDispositions[] = {
    {"CreateNewMissing", false, GENERIC_WRITE, CREATE_NEW, true, 0, ""},
    {"CreateNewExisting", true, GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
    {"CreateAlwaysMissing", false, GENERIC_WRITE, CREATE_ALWAYS, true, 0, ""},
    {"CreateAlwaysExisting", true, GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
    {"OpenExistingMissing", false, GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"OpenExistingExisting", true, GENERIC_READ, OPEN_EXISTING, true, 0, "old"},
    {"OpenAlwaysMissing", false, GENERIC_READ, OPEN_ALWAYS, true, 0, ""},
    {"OpenAlwaysExisting", true, GENERIC_READ, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
    {"TruncateMissing", false, GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
    {"TruncateExisting", true, GENERIC_WRITE, TRUNCATE_EXISTING, true, 0, ""},
    {"TruncateWithoutWrite", true, GENERIC_READ, TRUNCATE_EXISTING, false, ERROR_INVALID_PARAMETER, "old"},
    {"DispositionZero", true, GENERIC_READ, 0, false, ERROR_INVALID_PARAMETER, "old"},
    {"DispositionSix", false, GENERIC_READ, 6, false, ERROR_INVALID_PARAMETER, nullptr},
};

class Disposition : public FileTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(Disposition, OpensCreatesOrFailsAsWindows) {
  const auto& c = GetParam();
  BootMachine();
  if (c.exists) Put("f.txt", "old");
  // A value no case expects. A successful open has to replace it with 0, so a call that merely
  // left the last error alone would be noticed.
  SetLastError(12345);
  HANDLE h = Open("C:\\f.txt", c.access, 0, c.disposition);
  // Read right after the open, before CloseHandle or another call can change the last error.
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
  if (h != INVALID_HANDLE_VALUE) {
    EXPECT_TRUE(CloseHandle(h));
  }
  // The contents are checked after the handle is closed, and for refused opens as well: a failed
  // call must neither truncate the file nor create one.
  if (c.after) {
    EXPECT_EQ(ReadAll(HostC("f.txt")), c.after);
  } else {
    EXPECT_FALSE(HostExists(HostC("f.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, Disposition, ::testing::ValuesIn(kDispositions),
                         [](const auto& row) { return std::string(row.param.name); });

struct OpenErrorCase {
  const char* name;
  const char* path;
  DWORD access;
  DWORD disposition;
  DWORD error;
};

// The codes tell near misses apart. A missing folder, a missing drive, an empty path and a path
// that leads through a file give ERROR_PATH_NOT_FOUND; characters not allowed in a name give
// ERROR_INVALID_NAME. A folder refuses to be opened with ERROR_ACCESS_DENIED, yet CREATE_NEW on it
// finds the name taken and gives ERROR_FILE_EXISTS.
const OpenErrorCase kOpenErrors[] = {
    {"MissingFolder", "C:\\nope\\f.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    {"CreateInMissingFolder", "C:\\nope\\f.txt", GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND},
    {"ThroughAFile", "C:\\plain.txt\\x", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    {"Directory", "C:\\dir", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    {"NewOverDirectory", "C:\\dir", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
    {"Root", "C:\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    {"ReadOnlyForWrite", "C:\\ro.txt", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
    {"ReadOnlyRecreated", "C:\\ro.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
    {"MissingDrive", "Q:\\f.txt", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    {"Empty", "", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    {"BadCharacter", "C:\\a|b", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
    {"Wildcard", "C:\\*.txt", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
};

class OpenError : public FileTest, public ::testing::WithParamInterface<OpenErrorCase> {};

// Lays out the same files for every row, so a row needs just a path and the way it is opened.
TEST_P(OpenError, FailsWithTheWindowsCode) {
  const auto& c = GetParam();
  BootMachine();
  Put("plain.txt", "p");
  Put("ro.txt", "r");
  ::chmod(HostC("ro.txt").c_str(), 0444);
  MakeHostDirs(HostC("dir"));
  EXPECT_EQ(Open(c.path, c.access, 0, c.disposition), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), c.error);
  // A refused open must not leave a handle behind.
  EXPECT_EQ(OpenHandleCount(), 0u);
  // Matters for the row that uses CREATE_ALWAYS on the read-only file: the refusal has to come
  // before the truncation.
  EXPECT_EQ(ReadAll(HostC("ro.txt")), "r");
}

INSTANTIATE_TEST_SUITE_P(Files, OpenError, ::testing::ValuesIn(kOpenErrors),
                         [](const auto& row) { return std::string(row.param.name); });

struct SeparatorCase {
  const char* name;
  const char* path;
  DWORD access;
  DWORD disposition;
  DWORD error;
};

// A path that ends in a backslash names a folder: CreateFileA neither opens nor creates it,
// so a log path given as a folder fails where a file is wanted.
const SeparatorCase kSeparatorCases[] = {
    {"ExistingFolderAppend", "C:\\QX7LOG\\", GENERIC_WRITE, OPEN_ALWAYS, ERROR_INVALID_NAME},
    {"ExistingFolderRead", "C:\\QX7LOG\\", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
    {"ExistingFolderOtherCase", "c:\\qx7log\\", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
    {"MissingFolderCreate", "C:\\NEWLOG\\", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
    {"MissingFolderNew", "C:\\NEWLOG\\", GENERIC_WRITE, CREATE_NEW, ERROR_INVALID_NAME},
    {"MissingFolderSlash", "C:\\NEWLOG/", GENERIC_WRITE, OPEN_ALWAYS, ERROR_INVALID_NAME},
    {"MissingFolderTwoSeparators", "C:\\NEWLOG\\\\", GENERIC_WRITE, OPEN_ALWAYS, ERROR_INVALID_NAME},
    {"FileWithSeparator", "C:\\plain.txt\\", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
    {"MissingParent", "C:\\nope\\NEWLOG\\", GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
    {"BackToTheRoot", "C:\\QX7LOG\\..\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
};

// Googletest finds this by the type of its argument and prints the row's name in its messages
// instead of the bytes of the struct. It has to stay in the namespace of the struct for that.
void PrintTo(const SeparatorCase& c, std::ostream* os) { *os << c.name; }

class TrailingSeparator : public FileTest, public ::testing::WithParamInterface<SeparatorCase> {};

// The folder before the final separator decides some of the codes: with a missing parent the
// answer is ERROR_PATH_NOT_FOUND, and a path that resolves to the root gets the root's own
// ERROR_ACCESS_DENIED. The remaining rows give ERROR_INVALID_NAME whether the name belongs to a
// folder, to a file or to nothing.
TEST_P(TrailingSeparator, RefusesTheFolderName) {
  const auto& c = GetParam();
  BootMachine();
  Put("plain.txt", "p");
  MakeHostDirs(HostC("QX7LOG"));
  SetLastError(0);
  EXPECT_EQ(Open(c.path, c.access, FILE_SHARE_READ, c.disposition), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), c.error);
  EXPECT_EQ(OpenHandleCount(), 0u);
  EXPECT_FALSE(HostExists(HostC("NEWLOG"))) << "nothing is created under the folder's name";
  struct stat st;
  // The existing folder must still be a folder, not replaced by a file of the same name, even
  // after the CREATE_ALWAYS row in another case.
  ASSERT_EQ(::stat(HostC("QX7LOG").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadAll(HostC("plain.txt")), "p");
}

INSTANTIATE_TEST_SUITE_P(Files, TrailingSeparator, ::testing::ValuesIn(kSeparatorCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileTest, ReadOnlyFileOpensForReading) {
  BootMachine();
  Put("ro.txt", "r");
  ::chmod(HostC("ro.txt").c_str(), 0444);
  // The read-only attribute stands against write access alone.
  HANDLE h = Open("C:\\ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

// A piece of a copy goes by the sizes as they are: a source whose open shares writing has
// grown by what another handle wrote since, and an appending target ends after its own writes.
TEST_F(FileTest, CopyPieceGoesBySizesAsTheyAre) {
  BootMachine();
  Put("src.txt", "abc");
  // Shares writing, without which the writer opened next would be refused.
  HANDLE in = Open("C:\\src.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE writer = Open("C:\\src.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  // Append access is enough for CopyFilePiece to write. The data lands after what this handle
  // wrote itself, not at the start.
  HANDLE out = Open("C:\\dst.txt", FILE_APPEND_DATA, 0, CREATE_ALWAYS);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  // A new handle starts at position 0; without this seek "defg" would overwrite "abc" instead of
  // following it.
  ASSERT_NE(SetFilePointer(writer, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  ASSERT_EQ(WriteAll(writer, "defg"), 0u);
  ASSERT_EQ(WriteAll(out, "xy"), 0u);
  // Smaller than the piece on purpose: the 7 bytes of the source have to arrive in one call even
  // if the buffer must be filled more than once.
  char buffer[4];
  DWORD got = 0;
  bool writing = false;
  ASSERT_TRUE(CopyFilePiece(in, out, buffer, sizeof buffer, 64, &got, &writing));
  EXPECT_EQ(got, 7u);
  // The source is now at its end, so the call succeeds with 0 bytes. This is the sign on which a
  // copying loop stops.
  ASSERT_TRUE(CopyFilePiece(in, out, buffer, sizeof buffer, 64, &got, &writing));
  EXPECT_EQ(got, 0u);
  for (HANDLE h : {in, writer, out}) CloseHandle(h);
  // The target's own "xy" comes first, then the 3 bytes the source began with and the 4 that were
  // added while it was open.
  EXPECT_EQ(ReadAll(HostC("dst.txt")), "xyabcdefg");
}

TEST_F(FileTest, CreateWithAttributesKeepsThem) {
  BootMachine();
  // The read-only attribute applies to later opens. The handle that creates the file keeps the
  // write access it asked for.
  HANDLE h = Open("C:\\new.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteAll(h, "still writable through its handle"), 0u);
  CloseHandle(h);
  // The archive bit was not asked for; a newly created file has it in addition to the attributes
  // given.
  EXPECT_EQ(GetFileAttributesA("C:\\new.txt"),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  // A hidden file is not recreated by a caller that does not say hidden.
  ASSERT_TRUE(SetFileAttributesA("C:\\new.txt", FILE_ATTRIBUTE_HIDDEN));
  // This open passes no attributes. The file's read-only bit was dropped just before, so the
  // hidden bit alone causes the refusal.
  EXPECT_EQ(Open("C:\\new.txt", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// ---- sharing ------------------------------------------------------------------------------

struct ShareCase {
  const char* name;
  // What the two opens ask for and what each lets the other do, in the order in which they are
  // made.
  DWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

// The check goes both ways: the access of the second open must be shared by the first, and the
// access of the first must be shared by the second. ReaderNotSharingTheWrite fails on the second
// rule, as the new reader does not accept the writer already there. An open without any access
// conflicts with nothing, even if it shares nothing.
const ShareCase kShares[] = {
    {"ReadersSharingRead", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
    {"WriterAgainstReadShare", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
    {"WriterWhereWriteIsShared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_READ, true},
    {"ReaderNotSharingTheWrite", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, GENERIC_READ, FILE_SHARE_READ, false},
    {"ExclusiveFirst", GENERIC_READ, 0, GENERIC_READ, FILE_SHARE_READ, false},
    {"ExclusiveSecond", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, 0, false},
    {"QueryOnlyConflictsWithNothing", 0, 0, GENERIC_WRITE, 0, true},
    {"DeleteNeedsShareDelete", GENERIC_READ, FILE_SHARE_READ, DELETE, FILE_SHARE_READ, false},
    {"DeleteShared", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, DELETE, FILE_SHARE_READ, true},
};

class Sharing : public FileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(Sharing, SecondOpenMeetsTheFirstOnesShareMode) {
  const auto& c = GetParam();
  BootMachine();
  Put("s.txt", "data");
  HANDLE a = Open("C:\\s.txt", c.firstAccess, c.firstShare, OPEN_EXISTING);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  // The other spelling names the same file, so the share check has to go by the file and not by
  // the text of the path.
  HANDLE b = Open("C:\\S.TXT", c.secondAccess, c.secondShare, OPEN_EXISTING);
  EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.secondOpens);
  if (b == INVALID_HANDLE_VALUE) {
    // Every refused row ends with this one code, whichever side did not share.
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  } else {
    CloseHandle(b);
  }
  // Closing the first handle ends its claim.
  ASSERT_TRUE(CloseHandle(a));
  // The same request succeeds once the first handle is gone, which proves that the handle and not
  // the file was in the way. For the rows that opened at once, b had to be closed before this.
  b = Open("C:\\s.txt", c.secondAccess, c.secondShare, OPEN_EXISTING);
  EXPECT_NE(b, INVALID_HANDLE_VALUE);
  CloseHandle(b);
}

INSTANTIATE_TEST_SUITE_P(Files, Sharing, ::testing::ValuesIn(kShares),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileTest, OpenHandlesStandInTheWayOfDeleteMoveAndCopyOver) {
  BootMachine();
  Put("s.txt", "data");
  Put("other.txt", "other");
  // The handle shares reading alone, so deleting, moving and overwriting are all against its share
  // mode.
  HANDLE h = Open("C:\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileA("C:\\s.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA("C:\\s.txt", "C:\\t.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Here the open file is the target. It would have to be opened for writing, which the handle
  // does not share.
  EXPECT_FALSE(CopyFileA("C:\\other.txt", "C:\\s.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CopyFileA("C:\\s.txt", "C:\\copy.txt", FALSE));  // reading it is shared
  CloseHandle(h);
  // The same delete that failed above now works, as closing the handle was all that was missing.
  EXPECT_TRUE(DeleteFileA("C:\\s.txt"));
}

// ---- MoveFileExA ---------------------------------------------------------------------

struct MoveExCase {
  const char* name;
  OsVersion os;
  const char* to;        // C:\s.txt moves here; C:\t.txt holds "old", E: is a second fixed drive
  DWORD flags;
  // Sets the read-only attribute on the target before the move.
  bool readOnlyTarget;
  DWORD error;           // 0: the move succeeds
};

void PrintTo(const MoveExCase& c, std::ostream* os) { *os << c.name; }

// The first rows stay on drive C: and vary the target: an existing file, a free name, a read-only
// file, a folder. The next ones go to drive E:, where the copy flag decides between
// ERROR_NOT_SAME_DEVICE and a copy. The last ones are refused for their flags or their system.
const MoveExCase kMoveEx[] = {
    {"ReplacesAFileInOneStep", OsVersion::kNt40, "C:\\t.txt", MOVEFILE_REPLACE_EXISTING, false, 0},
    {"KeepsAnExistingFileWithoutTheReplaceFlag", OsVersion::kNt40, "C:\\t.txt", 0, false, ERROR_ALREADY_EXISTS},
    {"MovesToAFreeName", OsVersion::kNt351, "C:\\free.txt", 0, false, 0},
    {"LeavesAReadOnlyTarget", OsVersion::kNt40, "C:\\t.txt", MOVEFILE_REPLACE_EXISTING, true, ERROR_ACCESS_DENIED},
    {"DoesNotReplaceAFolder", OsVersion::kNt40, "C:\\dir", MOVEFILE_REPLACE_EXISTING, false, ERROR_ACCESS_DENIED},
    {"StaysOnItsDriveWithoutCopyAllowed", OsVersion::kNt40, "E:\\t.txt", MOVEFILE_REPLACE_EXISTING, false,
     ERROR_NOT_SAME_DEVICE},
    {"CopiesToAnotherDriveWhenAllowed", OsVersion::kNt40, "E:\\t.txt",
     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED, false, 0},
    // A delayed move happens at the next start, when no copy to another drive can be made.
    {"RefusesADelayedCopy", OsVersion::kNt40, "E:\\t.txt", MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED,
     false, ERROR_INVALID_PARAMETER},
    // Windows 95 exports MoveFileExA but does not implement it.
    {"IsNotImplementedOnWindows95", OsVersion::kWin95, "C:\\t.txt", MOVEFILE_REPLACE_EXISTING, false,
     ERROR_CALL_NOT_IMPLEMENTED},
};

class MoveEx : public FileTest, public ::testing::WithParamInterface<MoveExCase> {};

TEST_P(MoveEx, MovesOrLeavesBothFilesAsTheyWere) {
  const MoveExCase& c = GetParam();
  // Both drives are set up here and put into config_ before the boot, since the machine takes its
  // drives from there.
  DriveConfig drive_c, drive_e;
  drive_c.letter = 'C';
  drive_c.hostFolder = "drives/C";
  drive_e.letter = 'E';
  drive_e.hostFolder = "drives/E";
  config_.drives = {drive_c, drive_e};
  config_.os = c.os;
  BootMachine();
  MakeHostDirs(dir_.path() + "/drives/E");
  MakeHostDirs(HostC("dir"));
  Put("s.txt", "new");
  Put("t.txt", "old");
  // Written by hand because Put reaches drive C: only.
  std::ofstream(dir_.path() + "/drives/E/t.txt") << "old";
  if (c.readOnlyTarget) {
    ASSERT_TRUE(SetFileAttributesA(c.to, FILE_ATTRIBUTE_READONLY));
  }
  SetLastError(0);
  BOOL moved = MoveFileExA("C:\\s.txt", c.to, c.flags);
  if (c.error != 0) {
    EXPECT_FALSE(moved);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(ReadAll(HostC("s.txt")), "new");
    // The folder row is left out, as a folder cannot be opened to read its contents back.
    if (std::string(c.to) != "C:\\dir") {
      // The target is read through the machine, so the same lines serve for C: and E:. After a
      // refused move it must still hold "old".
      HANDLE h = Open(c.to, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      char buffer[8] = "";
      DWORD n = 0;
      ReadFile(h, buffer, sizeof buffer, &n, nullptr);
      CloseHandle(h);
      EXPECT_EQ(std::string(buffer, n), "old");
    }
    return;
  }
  EXPECT_TRUE(moved);
  // A move has to take the source away, also where it was carried out as a copy to the other
  // drive.
  EXPECT_EQ(GetFileAttributesA("C:\\s.txt"), INVALID_FILE_ATTRIBUTES);
  HANDLE h = Open(c.to, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[8] = "";
  DWORD n = 0;
  ReadFile(h, buffer, sizeof buffer, &n, nullptr);
  CloseHandle(h);
  // The whole content must be the new one. For the free name this also shows that the file was
  // created.
  EXPECT_EQ(std::string(buffer, n), "new");
}

INSTANTIATE_TEST_SUITE_P(Files, MoveEx, ::testing::ValuesIn(kMoveEx),
                         [](const auto& row) { return std::string(row.param.name); });

// The replacing rename never leaves a moment without the target: the host rename either
// happened or not.
TEST_F(FileTest, ReplacingMoveFailsWholeWhenTheRenameFails) {
  BootMachine();
  Put("s.txt", "new");
  Put("t.txt", "old");
  // Stands in for the host's rename and fails with an input/output error.
  Host().rename = [](const char*, const char*) {
    errno = EIO;
    return -1;
  };
  BOOL moved = MoveFileExA("C:\\s.txt", "C:\\t.txt", MOVEFILE_REPLACE_EXISTING);
  // Put back before the checks, so that these and whatever follows run on the real call.
  ResetHostCalls();
  EXPECT_FALSE(moved);
  // The old target has to be intact. A move that deleted the target first and then renamed would
  // fail here.
  EXPECT_EQ(ReadAll(HostC("t.txt")), "old");
  EXPECT_EQ(ReadAll(HostC("s.txt")), "new");
}

// ---- locked files of machine.ini ---------------------------------------------------------

class LockedFile : public FileTest {
 protected:
  void SetUp() override {
    // The spelling differs from the file on the host and from the path the test uses, so the lock
    // has to match without regard to case.
    config_.lockedFiles = {"C:\\Program Files\\Zor\\ZORSRV.EXE"};
    BootMachine();
    // The file is laid out on the host directly, since the machine's own calls would refuse to
    // write it.
    Put("Program Files/Zor/zorsrv.exe", "running");
    Put("new.exe", "new");
  }
};

TEST_F(LockedFile, RefusesWritesAndDeletesButLetsReaders) {
  const char* locked = "c:\\program files\\zor\\zorsrv.exe";
  // Reading is allowed as long as the open shares writing. The handle is closed at once, so it
  // plays no part in the refusals below.
  HANDLE h = Open(locked, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Every one of these dispositions would write to the file or could empty it. The open shares
  // both reading and writing, so the violation comes from the lock and not from the caller's share
  // mode.
  for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
    EXPECT_EQ(Open(locked, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << disposition;
  }
  EXPECT_FALSE(DeleteFileA(locked));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA(locked, "C:\\moved.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Overwriting is refused although failIfExists is FALSE, which would otherwise allow it.
  EXPECT_FALSE(CopyFileA("C:\\new.exe", locked, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Copying from the locked file needs nothing but reading it.
  EXPECT_TRUE(CopyFileA(locked, "C:\\backup.exe", TRUE));
  // None of the refused calls may have touched the content, neither the truncating opens nor the
  // copy.
  EXPECT_EQ(ReadAll(HostC("Program Files/Zor/zorsrv.exe")), "running");
  // Its short name is the same file.
  EXPECT_FALSE(DeleteFileA("C:\\PROGRA~1\\ZOR\\ZORSRV.EXE"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Nor does the folder holding it move.
  EXPECT_FALSE(MoveFileA("C:\\Program Files\\Zor", "C:\\Program Files\\Zor2"));
  // For a folder the code is ERROR_ACCESS_DENIED, not the sharing violation the file itself gives.
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// ---- hive files the system holds ---------------------------------------------------------

enum class HiveOp { kOpenRead, kOpenWrite, kCreateNew, kOpenNoAccess, kDelete, kMoveAway, kCopyOnto, kCopyFrom };

// One operation on one path, under the system whose folder layout the path follows.
struct HeldHiveCase {
  const char* name;
  OsVersion os;
  const char* path;
  HiveOp op;
  DWORD error;  // 0: the call succeeds
};

// The system opens its loaded hives and their logs without sharing: nobody else reads,
// writes, replaces, moves or deletes them while it runs. An open without data access, and
// files that only share a hive's name, are not concerned.
const HeldHiveCase kHeldHives[] = {
    {"SoftwareRead", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SOFTWARE", HiveOp::kOpenRead, ERROR_SHARING_VIOLATION},
    {"SystemWrite", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SYSTEM", HiveOp::kOpenWrite, ERROR_SHARING_VIOLATION},
    {"UserHiveOtherCase", OsVersion::kNt40, "c:\\winnt\\profiles\\administrator\\ntuser.dat", HiveOp::kOpenRead,
     ERROR_SHARING_VIOLATION},
    {"SoftwareLogWrite", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SOFTWARE.LOG", HiveOp::kOpenWrite,
     ERROR_SHARING_VIOLATION},
    {"UserLogNotWrittenYet", OsVersion::kNt40, "C:\\WINNT\\Profiles\\Administrator\\NTUSER.DAT.LOG", HiveOp::kCreateNew,
     ERROR_SHARING_VIOLATION},
    {"SystemDelete", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SYSTEM", HiveOp::kDelete, ERROR_SHARING_VIOLATION},
    {"SoftwareLogDelete", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SOFTWARE.LOG", HiveOp::kDelete,
     ERROR_SHARING_VIOLATION},
    {"SoftwareMove", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SOFTWARE", HiveOp::kMoveAway, ERROR_SHARING_VIOLATION},
    {"ConfigFolderMove", OsVersion::kNt40, "C:\\WINNT\\system32\\config", HiveOp::kMoveAway, ERROR_ACCESS_DENIED},
    {"CopyOntoSoftware", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SOFTWARE", HiveOp::kCopyOnto,
     ERROR_SHARING_VIOLATION},
    {"CopyOntoSystemLog", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SYSTEM.LOG", HiveOp::kCopyOnto,
     ERROR_SHARING_VIOLATION},
    {"CopyFromUserHive", OsVersion::kNt40, "C:\\WINNT\\Profiles\\Administrator\\NTUSER.DAT", HiveOp::kCopyFrom,
     ERROR_SHARING_VIOLATION},
    {"AttributesOnlyOpen", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SOFTWARE", HiveOp::kOpenNoAccess, 0},
    {"SavedCopyBeside", OsVersion::kNt40, "C:\\WINNT\\system32\\config\\SOFTWARE.SAV", HiveOp::kOpenWrite, 0},
    {"SameNameElsewhere", OsVersion::kNt40, "C:\\SOFTWARE", HiveOp::kDelete, 0},
    {"Win95UserHiveDelete", OsVersion::kWin95, "C:\\WINDOWS\\Profiles\\Administrator\\USER.DAT", HiveOp::kDelete,
     ERROR_SHARING_VIOLATION},
    {"Win95SoftwareRead", OsVersion::kWin95, "C:\\WINDOWS\\SYSTEM\\config\\SOFTWARE", HiveOp::kOpenRead,
     ERROR_SHARING_VIOLATION},
};

void PrintTo(const HeldHiveCase& c, std::ostream* os) { *os << c.name; }

// Prepares hives and their logs as a running system has them, together with two files that merely
// resemble a hive by name.
class HeldHive : public FileTest, public ::testing::WithParamInterface<HeldHiveCase> {
 protected:
  void SetUp() override {
    // Taken from the row before the boot, since the places of the hives differ between the two
    // systems.
    config_.os = GetParam().os;
    BootMachine();
    // The hives are created on the host at the paths the registry itself uses, so the rows meet
    // the very files it holds.
    for (auto h : {reg::Hive::kSoftware, reg::Hive::kSystem, reg::Hive::kUser})
      reg::CreateEmptyHive(reg::HiveHostPath(h), "ROOT");
    // The logs of SOFTWARE and SYSTEM are there; the user hive's is not written yet.
    for (auto h : {reg::Hive::kSoftware, reg::Hive::kSystem}) std::ofstream(reg::HiveHostPath(h) + ".LOG");
    // Has the name of a hive but lies in the root of C:. Deleting it must work.
    Put("SOFTWARE", "not a hive");
    Put("new.dat", "new");
    std::string config = reg::HiveHostPath(reg::Hive::kSoftware);
    // The folder is cut out of the SOFTWARE hive's own host path, so the file lies beside it on
    // either system.
    std::ofstream(config.substr(0, config.find_last_of('/')) + "/SOFTWARE.SAV") << "saved";
  }
};

TEST_P(HeldHive, OnlyTheSystemUsesIt) {
  const HeldHiveCase& c = GetParam();
  std::string host = reg::HiveHostPath(reg::Hive::kSoftware);
  // Kept for a comparison at the end: no row may change the SOFTWARE hive, whether its call fails
  // or succeeds.
  std::string before = ReadAll(host);
  SetLastError(0);
  BOOL ok = FALSE;
  HANDLE h = INVALID_HANDLE_VALUE;
  // An open reports through h and the other operations through ok. The lines after the switch
  // bring both to the one value ok.
  switch (c.op) {
    case HiveOp::kOpenRead: h = Open(c.path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING); break;
    case HiveOp::kOpenWrite: h = Open(c.path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS); break;
    // CREATE_NEW fits the log that is not on the disk yet: its name is held all the same, so the
    // answer is a sharing violation and not a new file.
    case HiveOp::kCreateNew: h = Open(c.path, GENERIC_WRITE, 0, CREATE_NEW); break;
    // Asks for no access at all and shares nothing, which the held hive still permits.
    case HiveOp::kOpenNoAccess: h = Open(c.path, 0, 0, OPEN_EXISTING); break;
    case HiveOp::kDelete: ok = DeleteFileA(c.path); break;
    case HiveOp::kMoveAway: ok = MoveFileA(c.path, "C:\\moved"); break;
    case HiveOp::kCopyOnto: ok = CopyFileA("C:\\new.dat", c.path, FALSE); break;
    case HiveOp::kCopyFrom: ok = CopyFileA(c.path, "C:\\copy.dat", FALSE); break;
  }
  // A handle means success. It is closed here, so that the count of open handles further down can
  // be 0.
  if (h != INVALID_HANDLE_VALUE) {
    ok = TRUE;
    CloseHandle(h);
  }
  if (c.error) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), c.error);
    // A refused move or copy may not leave its target behind, not even an empty one.
    EXPECT_FALSE(HostExists(HostC("moved")));
    EXPECT_FALSE(HostExists(HostC("copy.dat"))) << "nothing of a hive is copied";
  } else {
    EXPECT_TRUE(ok) << GetLastError();
  }
  EXPECT_EQ(ReadAll(host), before);
  EXPECT_EQ(OpenHandleCount(), 0u);
  // The registry goes on using its files.
  EXPECT_EQ(reg::SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept", "1"), ERROR_SUCCESS);
  EXPECT_NO_THROW(Machine::Commit());
  EXPECT_EQ(reg::GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept"), "1");
}

INSTANTIATE_TEST_SUITE_P(Files, HeldHive, ::testing::ValuesIn(kHeldHives),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- read-only media -------------------------------------------------------------------

class CdromTest : public FileTest {
 protected:
  // Sets up a hard drive C: and a CD-ROM drive D: with one file on it. That file has to be made on
  // the host, because the machine refuses to write to D:.
  void SetUp() override {
    DriveConfig c;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    DriveConfig d;
    d.letter = 'D';
    // The kind alone makes the drive read-only; nothing else is set for it.
    d.kind = DriveKind::kCdrom;
    d.hostFolder = "drives/D";
    config_.drives = {c, d};
    BootMachine();
    MakeHostDirs(dir_.path() + "/drives/D/SETUP");
    std::ofstream(dir_.path() + "/drives/D/SETUP/DATA.CAB") << "cab";
    Put("local.txt", "local");
  }
};

TEST_F(CdromTest, EveryWriteIsAccessDenied) {
  // Reading comes first, to show that the refusals below concern writing and not the file or the
  // drive as such.
  HANDLE h = Open("D:\\SETUP\\DATA.CAB", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // Files on the medium show the read-only attribute without the archive bit.
  EXPECT_EQ(GetFileAttributesA("D:\\SETUP\\DATA.CAB"), FILE_ATTRIBUTE_READONLY);
  // The attempts run while the array is filled, in the order they are written. The loop then
  // checks them one by one, with the text naming the one that got through.
  struct Attempt {
    const char* what;
    bool ok;
  } attempts[] = {
      {"open for write", Open("D:\\SETUP\\DATA.CAB", GENERIC_WRITE, 0, OPEN_EXISTING) != INVALID_HANDLE_VALUE},
      {"create new", Open("D:\\NEW.TXT", GENERIC_WRITE, 0, CREATE_NEW) != INVALID_HANDLE_VALUE},
      {"delete", DeleteFileA("D:\\SETUP\\DATA.CAB") != FALSE},
      {"create folder", CreateDirectoryA("D:\\NEWDIR", nullptr) != FALSE},
      {"remove folder", RemoveDirectoryA("D:\\SETUP") != FALSE},
      {"copy onto", CopyFileA("C:\\local.txt", "D:\\local.txt", FALSE) != FALSE},
      {"move from", MoveFileA("D:\\SETUP\\DATA.CAB", "C:\\DATA.CAB") != FALSE},
      {"set attributes", SetFileAttributesA("D:\\SETUP\\DATA.CAB", FILE_ATTRIBUTE_NORMAL) != FALSE},
  };
  for (const auto& a : attempts) {
    EXPECT_FALSE(a.ok) << a.what;
  }
  // Looked up on the host, where a change would show no matter what the calls reported.
  EXPECT_EQ(ReadAll(dir_.path() + "/drives/D/SETUP/DATA.CAB"), "cab");
  EXPECT_FALSE(HostExists(dir_.path() + "/drives/D/NEW.TXT"));
  // A move from D: to C: would be a copy followed by a delete. As the delete cannot happen, the
  // copy must not be left on C: either.
  EXPECT_FALSE(HostExists(HostC("DATA.CAB")));
  // Each one gives the code Windows gives for read-only media.
  EXPECT_FALSE(DeleteFileA("D:\\SETUP\\DATA.CAB"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CreateDirectoryA("D:\\NEWDIR", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(CdromTest, CopyFromTheCdKeepsTheReadOnlyAttribute) {
  ASSERT_TRUE(CopyFileA("D:\\SETUP\\DATA.CAB", "C:\\DATA.CAB", TRUE));
  // The copy takes over the read-only attribute and, being a new file on C:, gains the archive
  // bit.
  EXPECT_EQ(GetFileAttributesA("C:\\DATA.CAB"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(ReadAll(HostC("DATA.CAB")), "cab");
}

// ---- reading, writing and the file pointer -----------------------------------------------

TEST_F(FileTest, ReadWriteSeekAndCut) {
  BootMachine();
  HANDLE h = Open("C:\\rw.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteAll(h, "hello world"), 0u);
  // The write moved the pointer to 11, the end of "hello world"; the seeks that follow start from
  // there.
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16] = {};
  // Starts with a value the read must replace.
  DWORD n = 99;
  // Asks for 16 bytes with 5 left after position 6. A short read at the end is a success with the
  // smaller count.
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  // 5 back from the end at 11 is 6, and one more step back from there is 5, where the file is cut.
  EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 5u);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  // A write past the end fills the gap with zeros.
  EXPECT_EQ(SetFilePointer(h, 8, nullptr, FILE_BEGIN), 8u);
  EXPECT_EQ(WriteAll(h, "!"), 0u);
  // The length is given because the string holds zero bytes, which would end it after "hello". The
  // count is 5 letters, 3 zeros and the last character.
  EXPECT_EQ(ReadAll(HostC("rw.bin")), std::string("hello\0\0\0!", 9));
  // The pointer stands at 9 after the write, so this would lead to -11. It is refused and the
  // pointer stays.
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // 7 is none of the three move methods.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Goes in as the upper half of the distance and comes back as the upper half of the new
  // position.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);  // 4 GiB: the position is 64 bits
  EXPECT_EQ(high, 1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);      // untouched by a success with a plain value
  ASSERT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
}

TEST_F(FileTest, LargeFilesAndDeleteOnClose) {
  BootMachine();
  // With this flag the file lives as long as its handle. Sharing the delete leaves others free to
  // open it for deletion.
  HANDLE h = Open("C:\\big.tmp", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The high half counts 4 GiB and 0x40000000 is another 1 GiB.
  LONG high = 1;
  ASSERT_EQ(SetFilePointer(h, 0x40000000, &high, FILE_BEGIN), 0x40000000u);  // 5 GiB, a sparse file
  // Extends the file to the pointer without writing data, so the test needs no 5 GiB of space.
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x40000000u);
  EXPECT_EQ(sizeHigh, 1u);
  // The end lies at 5 GiB. Without a high half the result could not carry that position, so the
  // seek is refused.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);  // beyond 32 bits
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Setting the flag must not remove the file early; it goes with the close below.
  EXPECT_TRUE(HostExists(HostC("big.tmp")));
  CloseHandle(h);
  EXPECT_FALSE(HostExists(HostC("big.tmp")));
}

TEST_F(FileTest, HandleAccessAndBadHandles) {
  BootMachine();
  Put("r.txt", "abc");
  // Both opens share reading and writing, or the second would be refused for the first.
  HANDLE r = Open("C:\\r.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  HANDLE w = Open("C:\\r.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  // Starts with a value other than 0, so that the zeroing by the failed call can be seen.
  DWORD n = 77;
  char buf[4];
  EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);  // zeroed before any check, as documented
  EXPECT_FALSE(ReadFile(w, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A handle without write access may not change the length, and neither may it flush.
  EXPECT_FALSE(SetEndOfFile(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(FlushFileBuffers(r));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A number that belongs to no open handle. Each call must answer it with its own failure value
  // and ERROR_INVALID_HANDLE.
  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7770));
  EXPECT_FALSE(ReadFile(bogus, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetFileSize(bogus, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SetFilePointer(bogus, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(r));
  // The first close ended the handle, so the second has to fail as it would for any unknown
  // number.
  EXPECT_FALSE(CloseHandle(r));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(w);
}

TEST_F(FileTest, FileTimesRoundTrip) {
  BootMachine();
  HANDLE h = Open("C:\\t.txt", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The low half comes first in FILETIME. It is not zero, so a time kept in whole seconds only
  // would fail the comparison of the low halves.
  FILETIME when{0x12345600u, 0x01BC0000u};  // a date of 1997
  // The two null arguments leave the creation and access times alone.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &when));
  FILETIME got{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &got));
  EXPECT_EQ(got.dwHighDateTime, when.dwHighDateTime);
  EXPECT_EQ(got.dwLowDateTime, when.dwLowDateTime);
  CloseHandle(h);
}

// ---- copy, move, delete -------------------------------------------------------------------

struct CopyCase {
  const char* name;
  const char* from;
  const char* to;
  BOOL failIfExists;
  DWORD error;  // 0: copies
};

// Source errors come first, then target errors. A missing source file and a source in a missing
// folder have different codes, and a folder on either side gives ERROR_ACCESS_DENIED. Copying a
// file onto itself under another spelling is a sharing violation. Hidden and read-only targets are
// not overwritten, even where overwriting is allowed.
const CopyCase kCopies[] = {
    {"ToNewFile", "C:\\src.txt", "C:\\dst\\new.txt", TRUE, 0},
    {"OverExistingAllowed", "C:\\src.txt", "C:\\dst\\old.txt", FALSE, 0},
    {"OverExistingRefused", "C:\\src.txt", "C:\\dst\\old.txt", TRUE, ERROR_FILE_EXISTS},
    {"MissingSource", "C:\\none.txt", "C:\\dst\\new.txt", FALSE, ERROR_FILE_NOT_FOUND},
    {"SourceInMissingFolder", "C:\\none\\x.txt", "C:\\dst\\new.txt", FALSE, ERROR_PATH_NOT_FOUND},
    {"SourceIsFolder", "C:\\dst", "C:\\dst2", FALSE, ERROR_ACCESS_DENIED},
    {"TargetFolderMissing", "C:\\src.txt", "C:\\none\\new.txt", FALSE, ERROR_PATH_NOT_FOUND},
    {"TargetIsFolder", "C:\\src.txt", "C:\\dst", FALSE, ERROR_ACCESS_DENIED},
    {"TargetReadOnly", "C:\\src.txt", "C:\\dst\\ro.txt", FALSE, ERROR_ACCESS_DENIED},
    {"OntoItself", "C:\\src.txt", "C:\\SRC.TXT", FALSE, ERROR_SHARING_VIOLATION},
    {"OverHiddenTarget", "C:\\src.txt", "C:\\dst\\hidden.txt", FALSE, ERROR_ACCESS_DENIED},
};

class Copy : public FileTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copy, CopiesOrFailsLeavingTheTargetAlone) {
  const auto& c = GetParam();
  BootMachine();
  Put("src.txt", "source");
  Put("dst/old.txt", "old");
  Put("dst/ro.txt", "ro");
  ::chmod(HostC("dst/ro.txt").c_str(), 0444);
  Put("dst/hidden.txt", "hidden");
  ASSERT_TRUE(SetFileAttributesA("C:\\dst\\hidden.txt", FILE_ATTRIBUTE_HIDDEN));
  std::string before;
  // The target's host path comes from the machine's own resolver, since the rows write it in
  // Windows form. It has to resolve even where the folder is missing, as the checks need the path
  // then too.
  ResolvedPath r;
  ASSERT_EQ(ResolvePath(c.to, r), 0u);
  bool existed = HostExists(r.host);
  // A folder has no content to compare, so its row checks only that it still exists.
  if (existed && !r.isDirectory) before = ReadAll(r.host);
  BOOL ok = CopyFileA(c.from, c.to, c.failIfExists);
  if (c.error == 0) {
    ASSERT_TRUE(ok) << GetLastError();
    EXPECT_EQ(ReadAll(r.host), "source");
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), c.error);
    // A failed copy may neither create the target nor remove it.
    EXPECT_EQ(HostExists(r.host), existed);
    if (existed && !r.isDirectory) {
      EXPECT_EQ(ReadAll(r.host), before);
    }
  }
  // The source must survive in every row. This counts most when a file is copied onto itself,
  // where opening the target for writing could have emptied it.
  EXPECT_EQ(ReadAll(HostC("src.txt")), "source");
}

INSTANTIATE_TEST_SUITE_P(Files, Copy, ::testing::ValuesIn(kCopies),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileTest, CopyCarriesAttributesAndTheWriteTime) {
  BootMachine();
  Put("src.txt", "s");
  ASSERT_TRUE(SetFileAttributesA("C:\\src.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(CopyFileA("C:\\src.txt", "C:\\dst.txt", TRUE));
  // The attributes of the source are carried over although the target is read-only from then on.
  // The archive bit is expected as well.
  EXPECT_EQ(GetFileAttributesA("C:\\dst.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  struct stat a, b;
  ASSERT_EQ(::stat(HostC("src.txt").c_str(), &a), 0);
  ASSERT_EQ(::stat(HostC("dst.txt").c_str(), &b), 0);
  // Compares whole seconds; fractions are left out.
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
}

class TwoDrives : public FileTest {
 protected:
  // A second hard drive, so that a move can leave its drive. Both folders are given, as the list
  // of drives is replaced as a whole.
  void SetUp() override {
    DriveConfig c;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    DriveConfig e;
    e.letter = 'E';
    e.hostFolder = "drives/E";
    config_.drives = {c, e};
    BootMachine();
  }
  // The counterpart of HostC for drive E:.
  std::string HostE(const std::string& relative) { return dir_.path() + "/drives/E/" + relative; }
};

TEST_F(TwoDrives, MoveFileRenamesCopiesAcrossDrivesAndRefusesExistingTargets) {
  Put("a.txt", "A");
  Put("b.txt", "B");
  MakeHostDirs(HostC("folder/inner"));
  // MoveFileA does not replace an existing file, not even on the same drive.
  EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(MoveFileA("C:\\none.txt", "C:\\c.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\none\\c.txt"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(SetFileAttributesA("C:\\a.txt", FILE_ATTRIBUTE_HIDDEN));
  // Another drive means a copy and then a delete of the source. The three checks that follow look
  // for both steps and for the hidden attribute set just before.
  ASSERT_TRUE(MoveFileA("C:\\a.txt", "E:\\moved.txt"));
  EXPECT_FALSE(HostExists(HostC("a.txt")));
  EXPECT_EQ(ReadAll(HostE("moved.txt")), "A");
  EXPECT_EQ(GetFileAttributesA("E:\\moved.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  // A file may be copied across drives, but a folder is not.
  EXPECT_FALSE(MoveFileA("C:\\folder", "E:\\folder"));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  // A folder in use does not move: a file in it is open, or the current directory is in it.
  Put("folder/inner/open.txt", "o");
  // Sharing the delete makes no difference: an open file deep in the tree is enough to hold the
  // folder above it.
  HANDLE h = Open("C:\\folder\\inner\\open.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileA("C:\\folder", "C:\\renamed"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\folder\\inner"));
  EXPECT_FALSE(MoveFileA("C:\\folder", "C:\\renamed"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Here the folder to be moved is itself the current directory, which gives a sharing violation.
  // When the current directory lies below the moved folder, as above, the code is
  // ERROR_ACCESS_DENIED.
  EXPECT_FALSE(MoveFileA("C:\\folder\\inner", "C:\\folder\\other"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Leaves the folder, so that the same move can now succeed.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  ASSERT_TRUE(MoveFileA("C:\\folder", "C:\\renamed"));
  EXPECT_EQ(GetFileAttributesA("C:\\renamed\\inner"), FILE_ATTRIBUTE_DIRECTORY);
  // Only the spelling changes: the same entry, so no "already exists".
  ASSERT_TRUE(MoveFileA("C:\\b.txt", "C:\\B.TXT"));
  // Checked on the host, where the two spellings are different names: the entry must really have
  // been renamed.
  EXPECT_TRUE(HostExists(HostC("B.TXT")));
  EXPECT_FALSE(HostExists(HostC("b.txt")));
}

struct DeleteCase {
  const char* name;
  const char* path;
  DWORD error;
};

// The short form reaches the file "long file name.txt": spaces dropped, the first six letters,
// then ~1. Folders and read-only files both give ERROR_ACCESS_DENIED.
const DeleteCase kDeletes[] = {
    {"File", "C:\\f.txt", 0},
    {"ShortForm", "C:\\LONGFI~1.TXT", 0},
    {"Missing", "C:\\none.txt", ERROR_FILE_NOT_FOUND},
    {"MissingFolder", "C:\\none\\f.txt", ERROR_PATH_NOT_FOUND},
    {"Folder", "C:\\dir", ERROR_ACCESS_DENIED},
    {"ReadOnly", "C:\\ro.txt", ERROR_ACCESS_DENIED},
};

class Delete : public FileTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(Delete, DeletesOrFails) {
  const auto& c = GetParam();
  BootMachine();
  Put("f.txt", "f");
  Put("long file name.txt", "l");
  Put("ro.txt", "r");
  ::chmod(HostC("ro.txt").c_str(), 0444);
  MakeHostDirs(HostC("dir"));
  BOOL ok = DeleteFileA(c.path);
  EXPECT_EQ(ok != FALSE, c.error == 0);
  if (c.error) {
    EXPECT_EQ(GetLastError(), c.error);
  } else {
    // Asked by the same path that was deleted, so the short name has to be gone along with the
    // long one.
    EXPECT_EQ(GetFileAttributesA(c.path), INVALID_FILE_ATTRIBUTES);
  }
  // These two stand in every row, so no delete may have reached beyond its own path.
  EXPECT_TRUE(HostExists(HostC("ro.txt")));
  EXPECT_TRUE(HostExists(HostC("dir")));
}

INSTANTIATE_TEST_SUITE_P(Files, Delete, ::testing::ValuesIn(kDeletes),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- attributes ----------------------------------------------------------------------------

struct AttributeCase {
  const char* name;
  const char* path;
  DWORD expected;
  DWORD error;
};

// Folders show the directory bit and no archive bit. "c:/DIR/" combines forward slashes, another
// case and a final separator, which this call accepts, while CreateFileA refuses such a name for
// files.
const AttributeCase kAttributes[] = {
    {"PlainFile", "C:\\f.txt", FILE_ATTRIBUTE_ARCHIVE, 0},
    {"ReadOnlyFile", "C:\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0},
    {"Folder", "C:\\dir", FILE_ATTRIBUTE_DIRECTORY, 0},
    {"FolderWithSlash", "c:/DIR/", FILE_ATTRIBUTE_DIRECTORY, 0},
    {"Root", "C:\\", FILE_ATTRIBUTE_DIRECTORY, 0},
    {"Missing", "C:\\none.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
    {"MissingFolder", "C:\\none\\x.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    {"MissingDrive", "Q:\\x.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    {"Wildcard", "C:\\*.txt", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
};

class Attributes : public FileTest, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(Attributes, GetFileAttributesTellsWhatIsThere) {
  const auto& c = GetParam();
  BootMachine();
  Put("f.txt", "f");
  Put("ro.txt", "r");
  ::chmod(HostC("ro.txt").c_str(), 0444);
  MakeHostDirs(HostC("dir"));
  // Success leaves the last error alone in this call, so it must be 0 beforehand for the rows that
  // expect 0.
  SetLastError(0);
  EXPECT_EQ(GetFileAttributesA(c.path), c.expected);
  EXPECT_EQ(GetLastError(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Files, Attributes, ::testing::ValuesIn(kAttributes),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FileTest, SetAttributesPersistAcrossReboots) {
  BootMachine();
  Put("f.txt", "f");
  MakeHostDirs(HostC("dir"));
  // FILE_ATTRIBUTE_NORMAL clears the rest, including the archive bit the file started with.
  ASSERT_TRUE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("C:\\f.txt"), FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
  // The directory bit may be passed along for a folder and still reads back afterwards.
  ASSERT_TRUE(SetFileAttributesA("C:\\dir", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
  // Starting again from the same folder drops what was held in memory, so the attributes must have
  // been stored on the disk.
  Machine::Shutdown();
  Machine::Boot(dir_.path());
  EXPECT_EQ(GetFileAttributesA("C:\\F.TXT"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesA("C:\\dir"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
  // A write marks the file for backup again.
  ASSERT_TRUE(SetFileAttributesA("C:\\f.txt", FILE_ATTRIBUTE_NORMAL));
  HANDLE h = Open("C:\\f.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The file was set to normal just before; the write alone brings the archive bit back.
  EXPECT_EQ(WriteAll(h, "more"), 0u);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\f.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_FALSE(SetFileAttributesA("C:\\none.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// A new file has its archive bit; one cleared while the file is open comes back with the next
// write through that handle, as on Windows.
TEST_F(FileTest, AWriteAfterTheArchiveBitWasClearedSetsItAgain) {
  BootMachine();
  HANDLE h = CreateFileA("C:\\fresh.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(GetFileAttributesA("C:\\fresh.txt") & FILE_ATTRIBUTE_ARCHIVE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "one", 3, &n, nullptr));
  // Done by path while h stays open, so the handle's own state is not told of it directly.
  ASSERT_TRUE(SetFileAttributesA("C:\\fresh.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_FALSE(GetFileAttributesA("C:\\fresh.txt") & FILE_ATTRIBUTE_ARCHIVE);
  // The second write through the same handle has to mark the file again. Remembering that the
  // first write already did so would not be enough.
  ASSERT_TRUE(WriteFile(h, "two", 3, &n, nullptr));
  EXPECT_TRUE(GetFileAttributesA("C:\\fresh.txt") & FILE_ATTRIBUTE_ARCHIVE);
  CloseHandle(h);
}

// ---- directories -----------------------------------------------------------------------------

TEST_F(FileTest, CreateAndRemoveDirectories) {
  BootMachine();
  ASSERT_TRUE(CreateDirectoryA("C:\\Zor", nullptr));
  // The name differs in case only, so the folder is already there.
  EXPECT_FALSE(CreateDirectoryA("C:\\ZOR", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\none\\sub", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  ASSERT_TRUE(CreateDirectoryA("C:\\Zor\\Sub", nullptr));
  Put("Zor/file.txt", "x");
  // A file that holds the name blocks the folder with the same code as a folder would.
  EXPECT_FALSE(CreateDirectoryA("C:\\Zor\\file.txt", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(RemoveDirectoryA("C:\\Zor"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // The path exists but is no folder, which has a code of its own, apart from the one for a
  // missing name.
  EXPECT_FALSE(RemoveDirectoryA("C:\\Zor\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(RemoveDirectoryA("C:\\Zor\\none"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Zor\\Sub"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\Zor\\Sub"));  // the process holds it as its current folder
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Leaves the folder, so the removal refused above can go through.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Zor\\Sub"));
  EXPECT_FALSE(HostExists(HostC("Zor/Sub")));
  // A read-only folder still takes new files, as on Windows, but cannot be removed.
  ASSERT_TRUE(CreateDirectoryA("C:\\Zor\\Kept", nullptr));
  ASSERT_TRUE(SetFileAttributesA("C:\\Zor\\Kept", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA("C:\\Zor\\Kept"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY);
  HANDLE h = Open("C:\\Zor\\Kept\\new.txt", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  // The folder has to be empty again, or the next removal would fail for its content and not for
  // its read-only attribute.
  ASSERT_TRUE(DeleteFileA("C:\\Zor\\Kept\\new.txt"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\Zor\\Kept"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Taking the attribute away is all it needs before the folder can be removed.
  ASSERT_TRUE(SetFileAttributesA("C:\\Zor\\Kept", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Zor\\Kept"));
  EXPECT_EQ(GetFileAttributesA("C:\\Zor\\Kept"), INVALID_FILE_ATTRIBUTES);
  // Removing the root is refused.
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CreateDirectoryA("C:\\", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

// ---- capacity ---------------------------------------------------------------------------------

class DiskFull : public FileTest {
 protected:
  // A drive of 1 MiB with clusters of 4096 bytes, which makes 256 clusters; small enough to be
  // filled by a few writes.
  void SetUp() override {
    DriveConfig c;
    c.letter = 'C';
    c.hostFolder = "drives/C";
    c.capacityBytes = 1024 * 1024;
    c.clusterBytes = 4096;
    config_.drives = {c};
    BootMachine();
  }
  // Asks through GetDiskFreeSpaceA and multiplies free clusters by sectors per cluster and bytes
  // per sector. The total is checked on the way, so every use also confirms the capacity.
  uint64_t FreeBytes() {
    DWORD spc = 0, bps = 0, freeC = 0, totalC = 0;
    EXPECT_TRUE(GetDiskFreeSpaceA("C:\\", &spc, &bps, &freeC, &totalC));
    EXPECT_EQ(uint64_t{totalC} * spc * bps, 1024u * 1024u);
    // Widened before the multiplication, so the product is formed in 64 bits.
    return uint64_t{freeC} * spc * bps;
  }
};

TEST_F(DiskFull, AWriteThatDoesNotFitWritesNothing) {
  EXPECT_EQ(FreeBytes(), 1024u * 1024u);
  HANDLE h = Open("C:\\big.bin", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // One byte more than 150 clusters, so the file takes 151 of them, which is 604 KiB.
  EXPECT_EQ(WriteAll(h, std::string(600 * 1024 + 1, 'a')), 0u);
  EXPECT_EQ(FreeBytes(), 1024u * 1024u - 604u * 1024u);  // rounded up to whole clusters
  DWORD n = 5;
  // The 604 KiB in use and 500 KiB more come to 1104 KiB, which is over the capacity of 1024 KiB.
  std::string more(500 * 1024, 'b');
  EXPECT_FALSE(WriteFile(h, more.data(), static_cast<DWORD>(more.size()), &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  // The refused write must not have put down the part that would have fitted.
  EXPECT_EQ(GetFileSize(h, nullptr), 600u * 1024u + 1u);
  // What fits in the last cluster's slack still goes.
  EXPECT_EQ(WriteAll(h, std::string(4095, 'c')), 0u);
  EXPECT_EQ(FreeBytes(), 1024u * 1024u - 604u * 1024u);
  // Extending with SetEndOfFile is held to the capacity too.
  EXPECT_EQ(SetFilePointer(h, 2 * 1024 * 1024, nullptr, FILE_BEGIN), 2u * 1024u * 1024u);
  EXPECT_FALSE(SetEndOfFile(h));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  CloseHandle(h);
  // A copy that does not fit leaves no partial target; a delete gives the space back.
  EXPECT_FALSE(CopyFileA("C:\\big.bin", "C:\\copy.bin", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(HostExists(HostC("copy.bin")));
  ASSERT_TRUE(DeleteFileA("C:\\big.bin"));
  EXPECT_EQ(FreeBytes(), 1024u * 1024u);
}

TEST_F(DiskFull, UsageIsCountedAfreshAfterInvalidation) {
  // This first question makes the machine count the drive and keep the figure; without it the next
  // one would already see the new file.
  EXPECT_EQ(FreeBytes(), 1024u * 1024u);
  Put("from_a_child.bin", std::string(8192, 'x'));  // written behind this process's back
  // The old figure still stands, because a change made on the host is not accounted for.
  EXPECT_EQ(FreeBytes(), 1024u * 1024u);
  InvalidateDriveUsage();
  // 8192 bytes are exactly two clusters, so nothing is added by rounding.
  EXPECT_EQ(FreeBytes(), 1024u * 1024u - 8192u);
}

// ---- host failures: success, or an error with nothing half-done ----------------------------

int g_hostWritesLeft = 0;
// Lets g_hostWritesLeft calls through to the real write and then fails like a full disk. The
// counter goes on falling below 0, so later calls fail too.
ssize_t FailingWrite(int fd, const void* buf, size_t n) {
  if (g_hostWritesLeft-- <= 0) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, buf, n);
}
// Like FailingWrite, but the first call after the allowed ones writes half of its data, as a disk
// does that fills up in the middle. The calls after that fail outright.
ssize_t FailingPwrite(int fd, const void* buf, size_t n, off_t at) {
  int left = g_hostWritesLeft--;
  if (left > 0) return ::pwrite(fd, buf, n, at);
  if (left == 0 && n > 1) return ::pwrite(fd, buf, n / 2, at);  // short: the disk filled up
  errno = ENOSPC;
  return -1;
}

// The host calls are reset in TearDown as well, since a failed ASSERT leaves the test before its
// own reset.
class HostFailure : public FileTest {
 protected:
  void TearDown() override {
    ResetHostCalls();
    FileTest::TearDown();
  }
};

// The kernel copy: the first g_kernelCopiesLeft calls move at most 64 KB each, the next
// fail with g_kernelCopyErrno (ENOSPC: the disk filled; EXDEV: these file systems cannot,
// and the copy goes on through the buffer, whose writes FailingWrite may fail).
int g_kernelCopiesLeft = 0;
int g_kernelCopyErrno = ENOSPC;
ssize_t FailingCopyFileRange(int in, off_t* inAt, int out, off_t* outAt, size_t n, unsigned flags) {
  if (g_kernelCopiesLeft-- <= 0) {
    errno = g_kernelCopyErrno;
    return -1;
  }
  // The limit of 64 KB splits a copy into several calls, so that it can be made to fail in the
  // middle. 200 KB take four: three full ones and one of 8 KB.
  return ::copy_file_range(in, inAt, out, outAt, std::min<size_t>(n, 64 * 1024), flags);
}

TEST_F(HostFailure, CopyEndsWholeOrNotAtAll) {
  BootMachine();
  std::string data(200 * 1024, 'd');
  Put("src.bin", data);
  struct Way {
    const char* name;
    int kernelCopyErrno;
  };
  // ENOSPC makes the kernel copy end the whole copy. EXDEV makes it hand over to the buffer, whose
  // writes are then the ones to fail.
  for (Way way : {Way{"the kernel copy fails", ENOSPC}, Way{"the buffer's writes fail", EXDEV}}) {
    int failures = 0;
    // Moves the point of failure one call further in each round, from the very first call up to a
    // point where the copy can get through.
    for (int n = 0; n < 6; ++n) {
      SCOPED_TRACE(std::string(way.name) + " after " + std::to_string(n));
      bool kernel = way.kernelCopyErrno == ENOSPC;
      // The buffer takes over half-way through once the kernel copy gives up.
      g_kernelCopiesLeft = kernel ? n : 1;
      g_kernelCopyErrno = way.kernelCopyErrno;
      g_hostWritesLeft = kernel ? 0 : n;
      Host().copy_file_range = FailingCopyFileRange;
      Host().write = FailingWrite;
      BOOL ok = CopyFileA("C:\\src.bin", "C:\\dst.bin", FALSE);
      // Reset before the checks, because DeleteFileA and the reading of the target should meet
      // working host calls.
      ResetHostCalls();
      if (ok) {
        EXPECT_EQ(ReadAll(HostC("dst.bin")), data);
        // Removed so the next round starts without a target. Otherwise the check for leftovers
        // would find this one.
        ASSERT_TRUE(DeleteFileA("C:\\dst.bin"));
      } else {
        ++failures;
        EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
        EXPECT_FALSE(HostExists(HostC("dst.bin")));
      }
    }
    // Makes sure the failing path was really taken; with successes alone the checks for leftovers
    // would not have run.
    EXPECT_GT(failures, 0);
  }
}

TEST_F(HostFailure, AFailedWriteLeavesTheSizeAsItWas) {
  BootMachine();
  HANDLE h = Open("C:\\w.bin", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(WriteAll(h, "keep"), 0u);
  // With 0 left, the first call still writes 5000 of the 10000 bytes and the next one fails. The
  // file has thus grown on the host before the error appears.
  g_hostWritesLeft = 0;
  Host().pwrite = FailingPwrite;
  DWORD n = 9;
  std::string more(10000, 'm');
  EXPECT_FALSE(WriteFile(h, more.data(), static_cast<DWORD>(more.size()), &n, nullptr));
  ResetHostCalls();
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  // The 5000 bytes already written have to be cut off again, so the size is back at the 4 bytes of
  // "keep".
  EXPECT_EQ(GetFileSize(h, nullptr), 4u);
  CloseHandle(h);
  EXPECT_EQ(ReadAll(HostC("w.bin")), "keep");
}

// ---- fault plan -------------------------------------------------------------------------------

TEST_F(FileTest, FaultPlanFailsTheFirstCopyAndTheLogShowsIt) {
  BootMachine();
  Put("a.txt", "a");
  // The rule applies to the first CopyFileA and gives the error to report. The second copy is left
  // alone, as the test shows below.
  SetFaultPlan({FaultRule{"CopyFileA", 1, false, ERROR_WRITE_PROTECT, ""}});
  // Drops the lines logged so far, so that the two copies are the only ones counted.
  ClearCallLog();
  EXPECT_FALSE(CopyFileA("C:\\a.txt", "C:\\b.txt", FALSE));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  // A planned fault ends the call before it does any work, so there is no target.
  EXPECT_FALSE(HostExists(HostC("b.txt")));
  EXPECT_TRUE(CopyFileA("C:\\a.txt", "C:\\b.txt", FALSE));
  auto lines = CallLogLines();
  ASSERT_EQ(lines.size(), 2u);
  // The log writes text arguments in quotes with each backslash doubled, hence four in this
  // literal for the two in the line.
  EXPECT_NE(lines[0].find("CopyFileA(from=\"C:\\\\a.txt\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("[fault]"), std::string::npos);
  EXPECT_EQ(lines[1].find("[fault]"), std::string::npos);
}

// ---- confinement -------------------------------------------------------------------------------

// Every call that takes a path is tried with paths that would lead out of the drive: none may
// reach or change anything outside.
class Confinement : public FileTest {
 protected:
  // Puts a folder with a file beside the drive and two links inside the drive that lead there, one
  // to the folder and one to the file.
  void SetUp() override {
    BootMachine();
    outside_ = dir_.path() + "/outside";
    MakeHostDirs(outside_);
    std::ofstream(outside_ + "/secret.txt") << "secret";
    ASSERT_EQ(::symlink(outside_.c_str(), HostC("link").c_str()), 0);
    ASSERT_EQ(::symlink((outside_ + "/secret.txt").c_str(), HostC("filelink").c_str()), 0);
    Put("inside.txt", "inside");
  }
  // Takes the names in the outer folder together with the text of its file, so that an added,
  // removed or renamed entry shows up as well as a changed content.
  std::string Outside() {
    std::string listing;
    DIR* d = ::opendir(outside_.c_str());
    while (dirent* e = ::readdir(d)) listing += std::string(e->d_name) + ";";
    ::closedir(d);
    return listing + ReadAll(outside_ + "/secret.txt");
  }
  // Host path of the folder no call may reach.
  std::string outside_;
};

TEST_F(Confinement, NoFileCallLeavesTheDrive) {
  // Taken before the first attempt, and compared once all paths have been through every call.
  const std::string before = Outside();
  // The paths try links to a folder and to a file, also in another case, parent steps above the
  // root, and absolute paths of the host. Some name things that do not exist yet, for the calls
  // that create.
  const char* escapes[] = {
      "C:\\link\\secret.txt", "C:\\filelink", "C:\\LINK\\SECRET.TXT", "C:\\..\\..\\outside\\secret.txt",
      "C:\\..\\..\\etc\\passwd", "/etc/passwd", "\\..\\outside\\secret.txt", "C:\\link\\new.txt",
      "C:\\link\\newdir", "C:\\link",
  };
  char buf[MAX_PATH];
  WIN32_FIND_DATAA fd;
  for (const char* p : escapes) {
    SCOPED_TRACE(p);
    HANDLE h = Open(p, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    // CREATE_ALWAYS would empty the outer file or create a new one, so a leak here would show in
    // the comparison at the end.
    EXPECT_EQ(Open(p, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileAttributesA(p), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(SetFileAttributesA(p, FILE_ATTRIBUTE_HIDDEN));
    EXPECT_FALSE(DeleteFileA(p));
    // Each path is tried as source and as target of both copy and move, since the two sides are
    // resolved separately.
    EXPECT_FALSE(CopyFileA(p, "C:\\stolen.txt", FALSE));
    EXPECT_FALSE(CopyFileA("C:\\inside.txt", p, FALSE));
    EXPECT_FALSE(MoveFileA(p, "C:\\stolen.txt"));
    EXPECT_FALSE(MoveFileA("C:\\inside.txt", p));
    EXPECT_FALSE(CreateDirectoryA(p, nullptr));
    EXPECT_FALSE(RemoveDirectoryA(p));
    EXPECT_EQ(GetShortPathNameA(p, buf, sizeof buf), 0u);
    EXPECT_FALSE(SetCurrentDirectoryA(p));
    // Searching below the path must not list the outer folder either.
    EXPECT_EQ(FindFirstFileA((std::string(p) + "\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
  }
  // The return values alone would not do: a call could report a failure and still have changed
  // something outside.
  EXPECT_EQ(Outside(), before);
  EXPECT_FALSE(HostExists(HostC("stolen.txt")));
  EXPECT_EQ(ReadAll(HostC("inside.txt")), "inside");
  // A listing of the root does not show the links that lead out.
  HANDLE f = FindFirstFileA("C:\\*", &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::string names;
  do names += std::string(fd.cFileName) + ";";
  while (FindNextFileA(f, &fd));
  FindClose(f);
  // The file made by Put is the only entry: both links are left out, and so is anything the loop
  // might have created.
  EXPECT_EQ(names, "inside.txt;");
}

}  // namespace
