#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <vector>

#include "test_machine.h"
#include "version_test_support.h"
#include "win32/files.h"
#include "win32/kernel/restart_operations.h"
#include "win32/kernel/runtime.h"
#include "win32/system.h"
#include "win32/version.h"
#include "win32/version/version_internal.h"

using namespace qx7::machine;
using qx7::testing::ReadHostFile;
using qx7::testing::VersionedFile;
using qx7::testing::WriteHostFile;

namespace fs = std::filesystem;

namespace {

// C:\WINNT with system32, the application's folder C:\APP, the source C:\SRC and another
// folder C:\OLD.
class VersionFolders : public qx7::testing::BareMachineTest {
 protected:
  void Prepare() {
    for (const char* dir : {"WINNT", "WINNT/system32", "APP", "SRC", "OLD", "DEST"}) fs::create_directories(HostC(dir));
  }
  void SetUp() override { BareMachineTest::SetUp(); }
};

// ---- VerFindFileA -----------------------------------------------------------------------

struct FindCase {
  const char* name;
  DWORD flags;
  std::vector<const char*> copies;  // where a copy of the file is (host paths under C:)
  const char* locked;               // a copy held by a running program, or null
  const char* cur;
  const char* dest;
  DWORD result;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

const FindCase kFindCases[] = {
    {"SharedNowhere", VFFF_ISSHAREDFILE, {}, nullptr, "", "C:\\WINNT\\system32", 0},
    {"SharedInSystem", VFFF_ISSHAREDFILE, {"WINNT/system32"}, nullptr, "C:\\WINNT\\system32", "C:\\WINNT\\system32", 0},
    {"SharedInWindows", VFFF_ISSHAREDFILE, {"WINNT"}, nullptr, "C:\\WINNT", "C:\\WINNT\\system32", VFF_CURNEDEST},
    {"SharedSystemBeforeWindows", VFFF_ISSHAREDFILE, {"WINNT", "WINNT/system32"}, nullptr, "C:\\WINNT\\system32",
     "C:\\WINNT\\system32", 0},
    {"SharedInApp", VFFF_ISSHAREDFILE, {"APP"}, nullptr, "C:\\APP", "C:\\WINNT\\system32", VFF_CURNEDEST},
    {"SharedInUse", VFFF_ISSHAREDFILE, {"WINNT/system32"}, "C:\\WINNT\\system32\\qx7util.dll", "C:\\WINNT\\system32",
     "C:\\WINNT\\system32", VFF_FILEINUSE},
    {"PrivateNowhere", 0, {}, nullptr, "", "C:\\APP", 0},
    {"PrivateInApp", 0, {"APP", "WINNT/system32"}, nullptr, "C:\\APP", "C:\\APP", 0},
    {"PrivateInSystem", 0, {"WINNT/system32"}, nullptr, "C:\\WINNT\\system32", "C:\\APP", VFF_CURNEDEST},
    {"PrivateInWindowsInUse", 0, {"WINNT"}, "C:\\WINNT\\qx7util.dll", "C:\\WINNT", "C:\\APP",
     VFF_CURNEDEST | VFF_FILEINUSE},
};

class FindFile : public VersionFolders, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindFile, TellsWhereTheCopyInUseIsAndWhereItBelongs) {
  const FindCase& c = GetParam();
  if (c.locked) config_.lockedFiles = {c.locked};
  BootMachine();
  Prepare();
  for (const char* dir : c.copies) WriteHostFile(HostC(std::string(dir) + "/qx7util.dll"), "x");
  char cur[MAX_PATH] = "junk";
  char dest[MAX_PATH] = "junk";
  UINT curLength = MAX_PATH, destLength = MAX_PATH;
  DWORD result = VerFindFileA(c.flags, "qx7util.dll", "C:\\WINNT", "C:\\APP\\", cur, &curLength, dest, &destLength);
  EXPECT_EQ(result, c.result);
  EXPECT_STREQ(cur, c.cur);
  EXPECT_STREQ(dest, c.dest);
  EXPECT_EQ(curLength, std::strlen(c.cur) + 1);
  EXPECT_EQ(destLength, std::strlen(c.dest) + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindFile, ::testing::ValuesIn(kFindCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(VersionFolders, FindFileTellsTheSizeAShortBufferNeeds) {
  BootMachine();
  Prepare();
  WriteHostFile(HostC("WINNT/qx7util.dll"), "x");
  char cur[4] = "abc";
  char dest[MAX_PATH] = "";
  UINT curLength = sizeof cur, destLength = MAX_PATH;
  DWORD result =
      VerFindFileA(VFFF_ISSHAREDFILE, "qx7util.dll", "C:\\WINNT", "C:\\APP", cur, &curLength, dest, &destLength);
  // Result 5: the copy in use is elsewhere, and its directory did not fit.
  EXPECT_EQ(result, VFF_CURNEDEST | VFF_BUFFTOOSMALL);
  EXPECT_STREQ(cur, "abc");
  EXPECT_EQ(curLength, sizeof "C:\\WINNT");
  EXPECT_STREQ(dest, "C:\\WINNT\\system32");
}

TEST_F(VersionFolders, AFailedFindFillsInNothing) {
  BootMachine();
  Prepare();
  SetFaultPlan({FaultRule{"VerFindFileA", 1, false, ERROR_NOT_ENOUGH_MEMORY, ""}});
  char cur[MAX_PATH] = "junk";
  char dest[MAX_PATH] = "junk";
  UINT curLength = MAX_PATH, destLength = MAX_PATH;
  EXPECT_EQ(VerFindFileA(VFFF_ISSHAREDFILE, "qx7util.dll", "C:\\WINNT", "C:\\APP", cur, &curLength, dest,
                         &destLength),
            VFF_BUFFTOOSMALL);
  SetFaultPlan({});
  EXPECT_STREQ(cur, "junk");
  EXPECT_STREQ(dest, "junk");
  EXPECT_EQ(curLength, MAX_PATH);
}

// ---- VerInstallFileA --------------------------------------------------------------------

// A file of a case: absent (null version and not plain), without a resource (plain), or
// with a version.
struct FileSpec {
  const char* version = nullptr;
  bool plain = false;
  bool there() const { return version || plain; }
};

constexpr FileSpec kAbsent{};
constexpr FileSpec kPlain{nullptr, true};
constexpr FileSpec V(const char* v) { return FileSpec{v, false}; }

struct InstallCase {
  const char* name;
  FileSpec source;
  FileSpec dest;           // C:\DEST\qx7util.dll
  FileSpec old;            // C:\OLD\qx7util.dll, the current copy elsewhere
  DWORD flags;
  DWORD result;
  const char* destAfter;   // marker of the file in DEST afterwards ("SRC", "DEST") or null
  bool oldAfter;           // whether C:\OLD's copy is still there
  // Variations of the setting.
  bool destReadOnly = false;
  bool destLocked = false;
  bool oldLocked = false;
  uint64_t capacity = 0;          // C:'s capacity in bytes (whole MB)
  size_t sourceSize = 4096;
  UINT tmpLength = MAX_PATH;
  uint32_t destType = 0;          // a VFT_ type for the destination other than the source's
  uint16_t destLanguage = 0;      // a language for the destination other than the source's
  uint16_t sourceCodePage = 0;    // a code page for the source other than 1252
  bool destDirMissing = false;
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

constexpr DWORD kOlder = VIF_TEMPFILE | VIF_MISMATCH | VIF_SRCOLD;

InstallCase Case(const char* name, FileSpec source, FileSpec dest, FileSpec old, DWORD flags, DWORD result,
                 const char* destAfter, bool oldAfter) {
  InstallCase c{};
  c.name = name;
  c.source = source;
  c.dest = dest;
  c.old = old;
  c.flags = flags;
  c.result = result;
  c.destAfter = destAfter;
  c.oldAfter = oldAfter;
  c.tmpLength = MAX_PATH;
  return c;
}

template <class F>
InstallCase With(InstallCase c, F change) {
  change(c);
  return c;
}

const InstallCase kInstallCases[] = {
    Case("IntoEmptyDirectory", V("2.1.2.117"), kAbsent, kAbsent, 0, 0, "SRC", false),
    Case("NewerReplacesOlder", V("2.1.2.117"), V("2.1.0.3"), kAbsent, 0, 0, "SRC", false),
    Case("SameVersionReplaced", V("2.1.2.117"), V("2.1.2.117"), kAbsent, 0, 0, "SRC", false),
    Case("NewerDestinationKept", V("2.0.0.6"), V("2.11.0.0"), kAbsent, 0, kOlder, "DEST", false),
    Case("NewerDestinationForced", V("2.0.0.6"), V("2.11.0.0"), kAbsent, VIFF_FORCEINSTALL, 0, "SRC", false),
    Case("UnversionedFilesReplaced", kPlain, kPlain, kAbsent, 0, 0, "SRC", false),
    Case("UnversionedSourceOverVersioned", kPlain, V("2.1.2.117"), kAbsent, 0, 0, "SRC", false),
    With(Case("DifferentType", V("2.1.2.117"), V("2.1.2.117"), kAbsent, 0,
              VIF_TEMPFILE | VIF_MISMATCH | VIF_DIFFTYPE, "DEST", false),
         [](InstallCase& c) { c.destType = VFT_APP; }),
    With(Case("DifferentLanguage", V("2.1.2.117"), V("2.1.2.117"), kAbsent, 0,
              VIF_TEMPFILE | VIF_MISMATCH | VIF_DIFFLANG, "DEST", false),
         [](InstallCase& c) { c.destLanguage = 0x0407; }),
    With(Case("DoubleByteCodePage", V("2.1.2.117"), kAbsent, kAbsent, 0,
              VIF_TEMPFILE | VIF_MISMATCH | VIF_DIFFCODEPG, nullptr, false),
         [](InstallCase& c) { c.sourceCodePage = 932; }),
    With(Case("ReadOnlyDestination", V("2.1.2.117"), V("2.1.0.3"), kAbsent, 0, VIF_TEMPFILE | VIF_WRITEPROT, "DEST",
              false),
         [](InstallCase& c) { c.destReadOnly = true; }),
    With(Case("ReadOnlyDestinationForced", V("2.1.2.117"), V("2.1.0.3"), kAbsent, VIFF_FORCEINSTALL, 0, "SRC", false),
         [](InstallCase& c) { c.destReadOnly = true; }),
    With(Case("DestinationInUse", V("2.1.2.117"), V("2.1.0.3"), kAbsent, 0, VIF_TEMPFILE | VIF_FILEINUSE, "DEST",
              false),
         [](InstallCase& c) { c.destLocked = true; }),
    With(Case("DestinationInUseForced", V("2.1.2.117"), V("2.1.0.3"), kAbsent, VIFF_FORCEINSTALL | VIFF_DONTDELETEOLD,
              VIF_TEMPFILE | VIF_FILEINUSE, "DEST", false),
         [](InstallCase& c) { c.destLocked = true; }),
    With(Case("OutOfSpace", V("2.1.2.117"), kAbsent, kAbsent, 0, VIF_CANNOTCREATE | VIF_OUTOFSPACE, nullptr, false),
         [](InstallCase& c) {
           c.capacity = 1024 * 1024;
           c.sourceSize = 600 * 1024;  // the source and its copy do not fit together
         }),
    Case("SourceMissing", kAbsent, V("2.1.0.3"), kAbsent, VIFF_FORCEINSTALL, VIF_CANNOTREADSRC, "DEST", false),
    With(Case("DestinationFolderMissing", V("2.1.2.117"), kAbsent, kAbsent, 0, VIF_CANNOTCREATE, nullptr, false),
         [](InstallCase& c) { c.destDirMissing = true; }),
    Case("OldCopyElsewhereRemoved", V("2.1.2.117"), kAbsent, V("2.1.0.3"), 0, 0, "SRC", false),
    Case("OldCopyElsewhereKept", V("2.1.2.117"), kAbsent, V("2.1.0.3"), VIFF_DONTDELETEOLD, 0, "SRC", true),
    Case("NewerCopyElsewhereWins", V("2.0.0.6"), kAbsent, V("2.11.0.0"), VIFF_DONTDELETEOLD, kOlder, nullptr, true),
    With(Case("OldCopyElsewhereInUse", V("2.1.2.117"), kAbsent, V("2.1.0.3"), 0, VIF_CANNOTDELETECUR, "SRC", true),
         [](InstallCase& c) { c.oldLocked = true; }),
    With(Case("TemporaryNameTooLong", V("2.0.0.6"), V("2.11.0.0"), kAbsent, 0,
              VIF_MISMATCH | VIF_SRCOLD | VIF_BUFFTOOSMALL, "DEST", false),
         [](InstallCase& c) { c.tmpLength = 5; }),
};

class InstallFile : public VersionFolders, public ::testing::WithParamInterface<InstallCase> {
 protected:
  void Write(const char* where, const char* marker, const FileSpec& file, uint32_t type = 0, uint16_t language = 0,
             uint16_t codePage = 0, size_t size = 4096) {
    if (!file.there()) return;
    verres::VersionInfo info;
    verres::VersionInfo* custom = nullptr;
    if (type || language || codePage) {
      info.fileType = type ? type : verres::kTypeDll;
      if (language) info.language = language;
      if (codePage) info.codePage = codePage;
      custom = &info;
    }
    WriteHostFile(HostC(std::string(where) + "/qx7util.dll"), VersionedFile(marker, file.version, custom, size));
  }

  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> names;
    if (!fs::exists(HostC("DEST"))) return names;
    for (const auto& e : fs::directory_iterator(HostC("DEST")))
      if (e.path().filename().string().rfind("VER", 0) == 0) names.push_back(e.path().filename().string());
    return names;
  }
};

TEST_P(InstallFile, KeepsNewerFilesAndReportsWhatStoodInTheWay) {
  const InstallCase& c = GetParam();
  if (c.capacity) {
    DriveConfig drive;
    drive.hostFolder = "drives/C";
    drive.capacityBytes = c.capacity;
    config_.drives = {drive};
  }
  if (c.destLocked) config_.lockedFiles.push_back("C:\\DEST\\qx7util.dll");
  if (c.oldLocked) config_.lockedFiles.push_back("C:\\OLD\\qx7util.dll");
  BootMachine();
  Prepare();
  if (c.destDirMissing) fs::remove_all(HostC("DEST"));
  Write("SRC", "SRC", c.source, 0, 0, c.sourceCodePage, c.sourceSize);
  Write("DEST", "DEST", c.dest, c.destType, c.destLanguage);
  Write("OLD", "OLD", c.old);
  if (c.destReadOnly) {
    ASSERT_TRUE(SetFileAttributesA("C:\\DEST\\qx7util.dll", FILE_ATTRIBUTE_READONLY));
  }

  char tmp[MAX_PATH] = "";
  UINT tmpLength = c.tmpLength;
  const char* curDir = c.old.there() ? "C:\\OLD" : (c.dest.there() ? "C:\\DEST" : "");
  DWORD result = VerInstallFileA(c.flags, "qx7util.dll", "qx7util.dll", "C:\\SRC", "C:\\DEST", curDir, tmp, &tmpLength);
  EXPECT_EQ(result, c.result) << std::hex << result;

  std::string after = ReadHostFile(HostC("DEST/qx7util.dll"));
  if (c.destAfter) {
    EXPECT_EQ(after.substr(0, std::strlen(c.destAfter)), c.destAfter);
  } else {
    EXPECT_FALSE(fs::exists(HostC("DEST/qx7util.dll")));
  }
  EXPECT_EQ(fs::exists(HostC("OLD/qx7util.dll")), c.oldAfter);

  std::vector<std::string> temps = TemporaryFiles();
  if (result & VIF_TEMPFILE) {
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0], tmp);
    EXPECT_EQ(tmpLength, std::strlen(tmp) + 1);
    EXPECT_EQ(ReadHostFile(HostC("DEST/" + temps[0])), ReadHostFile(HostC("SRC/qx7util.dll")));
  } else {
    EXPECT_TRUE(temps.empty()) << temps.size();
  }
  if (result & VIF_BUFFTOOSMALL) {
    EXPECT_EQ(tmpLength, sizeof "VER0000.TMP");
  }
  EXPECT_EQ(OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallFile, ::testing::ValuesIn(kInstallCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(VersionFolders, ForcedInstallAfterAMismatchTakesTheFileAndKeepsItsTime) {
  BootMachine();
  Prepare();
  WriteHostFile(HostC("SRC/qx7util.dll"), VersionedFile("SRC", "2.0.0.6"));
  WriteHostFile(HostC("DEST/qx7util.dll"), VersionedFile("DEST", "2.11.0.0"));
  struct timespec times[2] = {{0, UTIME_OMIT}, {852076800, 0}};  // 1997-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, HostC("SRC/qx7util.dll").c_str(), times, 0), 0);
  char tmp[MAX_PATH] = "";
  UINT tmpLength = MAX_PATH;
  ASSERT_EQ(VerInstallFileA(0, "qx7util.dll", "qx7util.dll", "C:\\SRC", "C:\\DEST", "C:\\DEST", tmp, &tmpLength),
            kOlder);
  std::string left = tmp;
  // The second, forced call makes its own copy; the first one is the caller's to delete.
  tmpLength = MAX_PATH;
  EXPECT_EQ(VerInstallFileA(VIFF_FORCEINSTALL, "qx7util.dll", "qx7util.dll", "C:\\SRC", "C:\\DEST", "C:\\DEST", tmp,
                            &tmpLength),
            0u);
  EXPECT_EQ(ReadHostFile(HostC("DEST/qx7util.dll")).substr(0, 3), "SRC");
  struct stat st;
  ASSERT_EQ(stat(HostC("DEST/qx7util.dll").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 852076800);
  EXPECT_TRUE(DeleteFileA(("C:\\DEST\\" + left).c_str()));
}

// A shared library whose copy in use is in the Windows directory: that copy is brought up to
// date where it is, then the library is installed where it belongs as well, and both
// copies read the new version.
TEST_F(VersionFolders, ACopyElsewhereIsUpdatedThenTheFileGoesWhereItBelongs) {
  BootMachine();
  Prepare();
  WriteHostFile(HostC("SRC/qx7util.dll"), VersionedFile("SRC", "2.11.0.0"));
  WriteHostFile(HostC("WINNT/qx7util.dll"), VersionedFile("WIN", "2.0.0.6"));
  char cur[MAX_PATH], dest[MAX_PATH];
  UINT curLength = MAX_PATH, destLength = MAX_PATH;
  DWORD found =
      VerFindFileA(VFFF_ISSHAREDFILE, "qx7util.dll", "C:\\WINNT", "C:\\APP", cur, &curLength, dest, &destLength);
  ASSERT_EQ(found, VFF_CURNEDEST);
  ASSERT_STREQ(cur, "C:\\WINNT");
  char tmp[MAX_PATH] = "";
  UINT tmpLength = MAX_PATH;
  EXPECT_EQ(VerInstallFileA(VIFF_DONTDELETEOLD, "qx7util.dll", "qx7util.dll", "C:\\SRC", cur, cur, tmp, &tmpLength), 0u);
  tmpLength = MAX_PATH;
  EXPECT_EQ(VerInstallFileA(VIFF_DONTDELETEOLD, "qx7util.dll", "qx7util.dll", "C:\\SRC", dest, cur, tmp, &tmpLength),
            0u);
  for (const char* copy : {"WINNT/qx7util.dll", "WINNT/system32/qx7util.dll"})
    EXPECT_EQ(ReadHostFile(HostC(copy)).substr(0, 3), "SRC") << copy;
  // Found again, the copy in use is now the one where it belongs.
  curLength = destLength = MAX_PATH;
  EXPECT_EQ(
      VerFindFileA(VFFF_ISSHAREDFILE, "qx7util.dll", "C:\\WINNT", "C:\\APP", cur, &curLength, dest, &destLength), 0u);
  EXPECT_STREQ(cur, dest);
}

struct FaultCase {
  const char* name;
  const char* rule;
  DWORD result;
  const char* destAfter;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const FaultCase kFaultCases[] = {
    {"CreatingTheCopy", "CreateFileA#2=5", VIF_CANNOTCREATE | VIF_ACCESSVIOLATION, "DEST"},
    {"WritingTheCopy", "WriteFile#1=112", VIF_CANNOTCREATE | VIF_OUTOFSPACE, "DEST"},
    {"ReadingTheSource", "ReadFile#1=30", VIF_CANNOTREADSRC, "DEST"},
    {"DeletingTheOld", "DeleteFileA#1=32", VIF_TEMPFILE | VIF_CANNOTDELETE | VIF_SHARINGVIOLATION, "DEST"},
    {"Renaming", "MoveFileA#1=5", VIF_TEMPFILE | VIF_CANNOTRENAME | VIF_ACCESSVIOLATION, nullptr},
    {"TheCallItself", "VerInstallFileA#1=8", VIF_CANNOTCREATE | VIF_OUTOFMEMORY, "DEST"},
    // A close that fails once is tried again: the copy is installed, and no handle is left.
    {"ClosingTheCopy", "CloseHandle#1=6", 0, "SRC"},
    {"ClosingTheSource", "CloseHandle#2=6", 0, "SRC"},
};

class InstallFault : public VersionFolders, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(InstallFault, AFailedStepIsReportedAndLeavesNoStrayCopy) {
  BootMachine();
  Prepare();
  WriteHostFile(HostC("SRC/qx7util.dll"), VersionedFile("SRC", "2.1.2.117"));
  WriteHostFile(HostC("DEST/qx7util.dll"), VersionedFile("DEST", "2.1.0.3"));
  SetFaultPlan({*ParseFaultRule(GetParam().rule)});
  char tmp[MAX_PATH] = "";
  UINT tmpLength = MAX_PATH;
  DWORD result = VerInstallFileA(VIFF_FORCEINSTALL, "qx7util.dll", "qx7util.dll", "C:\\SRC", "C:\\DEST", "C:\\DEST",
                                 tmp, &tmpLength);
  SetFaultPlan({});
  EXPECT_EQ(result, GetParam().result) << std::hex << result;
  if (GetParam().destAfter) {
    const std::string after = GetParam().destAfter;
    EXPECT_EQ(ReadHostFile(HostC("DEST/qx7util.dll")).substr(0, after.size()), after);
  } else {
    EXPECT_FALSE(fs::exists(HostC("DEST/qx7util.dll")));
  }
  size_t temps = 0;
  for (const auto& e : fs::directory_iterator(HostC("DEST")))
    if (e.path().filename().string().rfind("VER", 0) == 0) ++temps;
  EXPECT_EQ(temps, (result & VIF_TEMPFILE) ? 1u : 0u);
  EXPECT_EQ(OpenHandleCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, InstallFault, ::testing::ValuesIn(kFaultCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- temporary copies that outlive their install ----------------------------------------

// A fresh image and the source C:\SRC\qx7util.dll (2.1.2.117), installed into the system
// directory; Restart() ends this process's machine and boots the image again, as the next
// run of a program does.
class LeftCopies : public qx7::testing::ImageMachineTest {
 protected:
  void Boot(OsVersion os) {
    options_.os = os;
    BootMachine();
    char system[MAX_PATH] = "";
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    system_ = system;
    systemHost_ = system_.substr(3);
    for (char& c : systemHost_)
      if (c == '\\') c = '/';
    fs::create_directories(HostC("SRC"));
    WriteHostFile(HostC("SRC/qx7util.dll"), VersionedFile("SRC", "2.1.2.117"));
  }
  void Restart() {
    Machine::Shutdown();
    Machine::Boot(dir_.path());
  }
  std::string InSystem(const std::string& name) const { return HostC(systemHost_ + "/" + name); }
  DWORD Install(const std::string& name, DWORD flags, std::string* left = nullptr, const char* srcDir = "C:\\SRC") {
    char tmp[MAX_PATH] = "";
    UINT tmpLength = MAX_PATH;
    DWORD r = VerInstallFileA(flags, name.c_str(), name.c_str(), srcDir, system_.c_str(), system_.c_str(), tmp,
                              &tmpLength);
    if (left) *left = (r & VIF_TEMPFILE) ? tmp : "";
    return r;
  }
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(HostC(systemHost_))) {
      std::string leaf = e.path().filename().string();
      if (leaf.size() == 11 && leaf.rfind("VER", 0) == 0 && leaf.substr(7) == ".TMP") names.push_back(leaf);
    }
    return names;
  }

  std::string system_;      // C:\WINNT\system32
  std::string systemHost_;  // WINNT/system32
};

TEST_F(LeftCopies, ACopyAKilledInstallLeftIsTakenOverByTheNextInstallOfTheFile) {
  Boot(OsVersion::kNt40);
  const std::string source = ReadHostFile(HostC("SRC/qx7util.dll"));
  // Cut short, as a kill in the middle of the copy leaves it; the name does not depend on
  // the case the file is named in.
  WriteHostFile(InSystem(version::TemporaryCopyName("QX7UTIL.DLL", 0)), source.substr(0, 100));
  EXPECT_EQ(Install("qx7util.dll", 0), 0u);
  EXPECT_EQ(ReadHostFile(InSystem("qx7util.dll")), source);
  EXPECT_TRUE(Temporaries().empty());

  // A copy left to a caller that died without deleting it: the next run's refused install
  // hands out that same copy again, and a forced one after it takes it away.
  WriteHostFile(InSystem("qx7util.dll"), VersionedFile("DEST", "2.11.0.0"));
  std::string first, second;
  ASSERT_EQ(Install("qx7util.dll", 0, &first), kOlder);
  Restart();
  ASSERT_EQ(Install("qx7util.dll", 0, &second), kOlder);
  EXPECT_EQ(second, first);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{first});
  EXPECT_EQ(ReadHostFile(InSystem(first)), source);
  Restart();
  EXPECT_EQ(Install("qx7util.dll", VIFF_FORCEINSTALL), 0u);
  EXPECT_EQ(ReadHostFile(InSystem("qx7util.dll")), source);
  EXPECT_TRUE(Temporaries().empty());
}

// Until the caller has done with a copy it was left, its process takes another name for the
// next copy of the same file.
TEST_F(LeftCopies, ACopyLeftToARunningCallerIsNotOverwritten) {
  Boot(OsVersion::kNt40);
  WriteHostFile(InSystem("qx7util.dll"), VersionedFile("DEST", "2.11.0.0"));
  fs::create_directories(HostC("OLD"));
  WriteHostFile(HostC("OLD/qx7util.dll"), VersionedFile("OLD", "2.0.0.7"));
  std::string first, second;
  ASSERT_EQ(Install("qx7util.dll", 0, &first), kOlder);
  ASSERT_EQ(Install("qx7util.dll", 0, &second, "C:\\OLD"), kOlder);
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadHostFile(InSystem(first)).substr(0, 3), "SRC");
  EXPECT_EQ(ReadHostFile(InSystem(second)).substr(0, 3), "OLD");
}

// Two files whose temporary copies take the same first name: the copy of one that a pending
// replacement at the next start still needs is passed over by the install of the other, on
// Windows NT (its list of moves) and Windows 95 (WININIT.INI), and so is any copy of that
// name while the list of moves cannot be read.
struct NeededCase {
  const char* name;
  OsVersion os;
  bool queued;        // the copy is queued to replace the file in use at the next start
  const char* fault;  // a failure while the other file is installed, or null
};

void PrintTo(const NeededCase& c, std::ostream* os) { *os << c.name; }

const NeededCase kNeededCases[] = {
    {"QueuedOnNt", OsVersion::kNt40, true, nullptr},
    {"QueuedInWininit", OsVersion::kWin95, true, nullptr},
    {"MovesUnreadable", OsVersion::kNt40, false, "RegOpenKeyExA#1=5"},
};

class NeededCopy : public LeftCopies, public ::testing::WithParamInterface<NeededCase> {};

TEST_P(NeededCopy, IsPassedOverByAnotherFileOfTheSameTemporaryName) {
  const NeededCase& c = GetParam();
  Boot(c.os);
  std::string other;
  for (unsigned i = 0; other.empty() && i < 1000000; ++i) {
    std::string name = "f" + std::to_string(i) + ".dll";
    if (version::TemporaryCopyName(name, 0) == version::TemporaryCopyName("qx7util.dll", 0)) other = name;
  }
  ASSERT_FALSE(other.empty());
  WriteHostFile(HostC("SRC/" + other), VersionedFile("OTHER", "1.0.0.1"));

  // The copy of a refused install stands for the one a forced install leaves beside a file
  // in use.
  WriteHostFile(InSystem("qx7util.dll"), VersionedFile("DEST", "2.11.0.0"));
  std::string copy;
  ASSERT_EQ(Install("qx7util.dll", 0, &copy), kOlder);
  ASSERT_EQ(copy, version::TemporaryCopyName("qx7util.dll", 0));
  const std::string target = system_ + "\\qx7util.dll";
  if (c.queued && c.os == OsVersion::kWin95) {
    WriteHostFile(HostC("WINDOWS/WININIT.INI"), "[rename]\r\n" + target + "=" + system_ + "\\" + copy + "\r\n");
  } else if (c.queued) {
    ASSERT_TRUE(MoveFileExA((system_ + "\\" + copy).c_str(), target.c_str(),
                            MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  }
  Restart();
  if (c.fault) SetFaultPlan({*ParseFaultRule(c.fault)});
  EXPECT_EQ(Install(other, 0), 0u);
  SetFaultPlan({});
  EXPECT_EQ(ReadHostFile(InSystem(other)).substr(0, 5), "OTHER");
  EXPECT_EQ(Temporaries(), std::vector<std::string>{copy});
  EXPECT_EQ(ReadHostFile(InSystem(copy)), ReadHostFile(HostC("SRC/qx7util.dll")));
  if (c.queued) {
    RunRestartOperations();
    EXPECT_EQ(ReadHostFile(InSystem("qx7util.dll")).substr(0, 3), "SRC");
    EXPECT_TRUE(Temporaries().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NeededCopy, ::testing::ValuesIn(kNeededCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
