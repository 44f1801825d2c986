/*
 * Drives the shell link through the machine's COM calls and checks its results, the state it keeps
 * in memory and the bytes that reach the file. Each test starts on a freshly booted machine with
 * COM initialized and a small folder tree holding one real target. MakeLink saves a link through
 * one object and ReadLink loads it through another, so a round trip depends on the file alone.
 * Some tests also parse the saved file straight from the host's disk, and one compares it with
 * what the lnkinfo tool reports. Two tables repeat tests over systems, code pages and field
 * values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/base.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"
#include "win32/shell.h"
#include "win32/shell/link_format.h"
#include "win32/text/chars_internal.h"
#include "win32/ui.h"

namespace qx7::machine {
namespace {

// Widens each byte by itself, with no code page, so it fits only ASCII. The double-byte cases keep
// such texts in the link's fields and out of the file names passed here.
std::u16string Wide(const std::string& ansi) { return std::u16string(ansi.begin(), ansi.end()); }

// An interface pointer released when it goes out of scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  // A copy would release the same reference twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  void Reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // Drops the held pointer first, so a Ref can be filled again without losing a reference, and
  // then hands out its address in the void** form that CoCreateInstance and QueryInterface write
  // to.
  void** out() {
    Reset();
    return reinterpret_cast<void**>(&p_);
  }

 private:
  T* p_ = nullptr;
};

// The fields a link reads back with, all through IShellLinkA.
struct LinkFields {
  // The tables below fill these by position, with arguments second and description fourth, so a
  // change of order here must be carried into them.
  std::string target, arguments, workingDirectory, description, icon;
  int iconIndex = 0;
  int showCmd = 0;
  WORD hotkey = 0;
};

class ShellLinkTest : public testing::BareMachineTest {
 protected:
  void SetUp() override { Boot(OsVersion::kNt40); }
  // The system and the code page go into config_ before BootMachine. initialized_ is set only
  // after CoInitialize has worked, so TearDown undoes no more than was done.
  void Boot(OsVersion os, unsigned codePage = 1252) {
    config_.os = os;
    config_.codePage = codePage;
    BootMachine();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    initialized_ = true;
    ASSERT_TRUE(CreateDirectoryA("C:\\QX7", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\QX7\\BIN", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\Links", nullptr));
    // The target exists and has 1234 bytes, so links saved to it carry attributes, times and a
    // size that are worth comparing.
    WriteFileText("C:\\QX7\\BIN\\qx7cmd.exe", std::string(1234, 'x'));
  }
  void TearDown() override {
    // The apartment count belongs to the thread and outlives a test, so leaving it raised would
    // make the CoInitialize of the next Boot answer S_FALSE and fail.
    if (initialized_) CoUninitialize();
    BareMachineTest::TearDown();
  }
  static void WriteFileText(const char* path, const std::string& text) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
    CloseHandle(h);
  }
  void Create(Ref<IShellLinkA>& link) {
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.out()), S_OK);
  }
  // Makes a link as the setup does: the setters in its order, then Save through IPersistFile.
  HRESULT MakeLink(const std::string& file, const LinkFields& f) {
    Ref<IShellLinkA> link;
    Create(link);
    // The ASSERT forms need a function that returns void, so this one uses EXPECT. The result of
    // Save is handed back unchecked, as some tests want it to fail.
    EXPECT_EQ(link->SetPath(f.target.c_str()), S_OK);
    EXPECT_EQ(link->SetDescription(f.description.c_str()), S_OK);
    EXPECT_EQ(link->SetArguments(f.arguments.c_str()), S_OK);
    EXPECT_EQ(link->SetIconLocation(f.icon.c_str(), f.iconIndex), S_OK);
    EXPECT_EQ(link->SetWorkingDirectory(f.workingDirectory.c_str()), S_OK);
    // Zero means that the case sets no show command. The object's own default is then saved, and
    // ExpectSameFields expects the normal one.
    if (f.showCmd) {
      EXPECT_EQ(link->SetShowCmd(f.showCmd), S_OK);
    }
    if (f.hotkey) {
      EXPECT_EQ(link->SetHotkey(f.hotkey), S_OK);
    }
    Ref<IPersistFile> persist;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
    return persist->Save(Wide(file).c_str(), TRUE);
  }
  HRESULT ReadLink(const std::string& file, LinkFields& f) {
    // Loading into a new object shows what the file holds, not what the saving object still has in
    // memory. On a failed Load f stays as it was passed.
    Ref<IShellLinkA> link;
    Create(link);
    Ref<IPersistFile> persist;
    EXPECT_EQ(link->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
    HRESULT hr = persist->Load(Wide(file).c_str(), STGM_READ);
    if (FAILED(hr)) return hr;
    Fields(link.get(), f);
    return hr;
  }
  static void Fields(IShellLinkA* link, LinkFields& f) {
    // Each text read here must be shorter than MAX_PATH, or the getter would cut it without an
    // error.
    char buf[MAX_PATH];
    // GetPath answers S_FALSE for a link without a target, which is a success code, so the test is
    // SUCCEEDED and not S_OK.
    EXPECT_TRUE(SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, 0)));
    f.target = buf;
    EXPECT_EQ(link->GetArguments(buf, MAX_PATH), S_OK);
    f.arguments = buf;
    EXPECT_EQ(link->GetWorkingDirectory(buf, MAX_PATH), S_OK);
    f.workingDirectory = buf;
    EXPECT_EQ(link->GetDescription(buf, MAX_PATH), S_OK);
    f.description = buf;
    EXPECT_EQ(link->GetIconLocation(buf, MAX_PATH, &f.iconIndex), S_OK);
    f.icon = buf;
    EXPECT_EQ(link->GetShowCmd(&f.showCmd), S_OK);
    EXPECT_EQ(link->GetHotkey(&f.hotkey), S_OK);
  }
  std::string Host(const std::string& relativeToC) const { return HostC(relativeToC); }

  bool initialized_ = false;
};

const LinkFields kCommandWindow = {"C:\\QX7\\BIN\\qx7cmd.exe", "qx7.exe", "C:\\QX7\\BIN", "QX7 Command Window",
                                   "C:\\QX7\\BIN\\qx7clp.ico", 0, SW_SHOWNORMAL, 0};

void ExpectSameFields(const LinkFields& got, const LinkFields& want) {
  EXPECT_EQ(got.target, want.target);
  EXPECT_EQ(got.arguments, want.arguments);
  EXPECT_EQ(got.workingDirectory, want.workingDirectory);
  EXPECT_EQ(got.description, want.description);
  EXPECT_EQ(got.icon, want.icon);
  EXPECT_EQ(got.iconIndex, want.iconIndex);
  EXPECT_EQ(got.showCmd, want.showCmd ? want.showCmd : SW_SHOWNORMAL);
  EXPECT_EQ(got.hotkey, want.hotkey);
}

struct RoundTripCase {
  const char* name;
  OsVersion os;
  unsigned codePage;
  LinkFields fields;
};
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

// Beyond the plain link, the rows cover a target that is not there and ends in a blank which must
// survive, quotes in a description, a negative icon index, a link whose other texts are empty, and
// a target on another drive than the link's, for which no relative path is written. Rows with show
// command 0 leave the setter out.
const RoundTripCase kRoundTrips[] = {
    {"Nt40CommandWindow", OsVersion::kNt40, 1252, kCommandWindow},
    {"Win95CommandWindow", OsVersion::kWin95, 1252, kCommandWindow},
    {"MissingTargetWithBlankAndAllFields", OsVersion::kNt40, 1252,
     {"C:\\QX7\\BIN\\iview.exe ", "C:\\QX7\\BOOK\\sqlzw0aa.inf", "C:\\QX7\\BIN", "Book, \"quoted\" (1)",
      "C:\\QX7\\BIN\\qx7books.ico", -3, SW_SHOWMAXIMIZED, 0x0651}},
    {"OnlyATarget", OsVersion::kWin95, 1252, {"C:\\QX7\\BIN\\qx7cmd.exe", "", "", "", "", 0, SW_SHOWMINNOACTIVE, 0}},
    {"TargetOnAnotherDrive", OsVersion::kNt40, 1252,
     {"E:\\NT\\BIN\\iview.exe", "E:\\NT\\BOOKS\\INF\\x.inf", "E:\\NT\\BOOKS\\INF", "On the disc", "", 0, 0, 0}},
    // Double-byte texts: UTF-16 in the file on NT, the code page's bytes on Windows 95.
    {"Nt40DoubleByteTexts", OsVersion::kNt40, 932,
     {"C:\\QX7\\BIN\\qx7cmd.exe", "\x83\x65\x83\x58\x83\x67.txt", "C:\\QX7\\BIN", "\x83\x65\x83\x58\x83\x67 QX7", "", 0, 0, 0}},
    {"Win95DoubleByteTexts", OsVersion::kWin95, 932,
     {"C:\\QX7\\BIN\\qx7cmd.exe", "\x83\x65\x83\x58\x83\x67.txt", "C:\\QX7\\BIN", "\x83\x65\x83\x58\x83\x67 QX7", "", 0, 0, 0}},
};

class ShellLinkRoundTrip : public ShellLinkTest, public ::testing::WithParamInterface<RoundTripCase> {
 protected:
  // Replaces the base SetUp instead of calling it, since the machine must boot once, with the
  // system and code page of the case.
  void SetUp() override { Boot(GetParam().os, GetParam().codePage); }
};

TEST_P(ShellLinkRoundTrip, LoadReadsWhatSaveWrote) {
  ASSERT_EQ(MakeLink("C:\\Links\\Item.lnk", GetParam().fields), S_OK);
  LinkFields got;
  ASSERT_EQ(ReadLink("C:\\Links\\Item.lnk", got), S_OK);
  ExpectSameFields(got, GetParam().fields);
}

INSTANTIATE_TEST_SUITE_P(Links, ShellLinkRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& row) { return std::string(row.param.name); });

bool HaveLnkInfo() { return std::system("command -v lnkinfo > /dev/null 2>&1") == 0; }

// lnkinfo's report of a host file; false when it refuses the file.
bool LnkInfoReport(const std::string& hostPath, const char* codePage, std::string& out) {
  // Error output is joined to the report, so that a refusal shows up in the failure text. The
  // quotes keep the path one word, as long as it holds no single quote itself.
  std::string command = std::string("lnkinfo -c ") + codePage + " '" + hostPath + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  // The pipe has been read to its end by now, so lnkinfo was not cut off while writing. pclose
  // gives a wait status: the tool must have ended by itself and with code 0.
  int status = ::pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// lnkinfo's "Label : value" lines.
std::map<std::string, std::string> LnkInfoFields(const std::string& report) {
  std::map<std::string, std::string> fields;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(": ");
    if (colon == std::string::npos || line.empty() || line[0] != '\t') continue;
    // The label starts at index 1, after the tab, so the index of its last character is also its
    // length. In "\tFile size\t: 1234 bytes" the colon is at 11, the search back from 10 passes
    // the tab and ends at 9, and the entry is "File size" with "1234 bytes".
    size_t end = line.find_last_not_of(" \t", colon - 1);
    fields[line.substr(1, end)] = line.substr(colon + 2);
  }
  return fields;
}

// A FILETIME as lnkinfo prints it: "Jan 04, 2021 00:00:05.123456700 UTC", "Not set (0)".
std::string LnkInfoTime(uint64_t ticks) {
  if (ticks == 0) return "Not set (0)";
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A FILETIME counts units of 100 nanoseconds from 1601; the division gives seconds and the
  // subtraction moves the start to 1970. The remainder times 100 is nanoseconds, so 1234567 prints
  // as .123456700.
  time_t seconds = static_cast<time_t>(ticks / 10000000 - 11644473600ull);
  struct tm t;
  gmtime_r(&seconds, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %02d, %04d %02d:%02d:%02d.%09llu UTC", kMonths[t.tm_mon], t.tm_mday,
                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<unsigned long long>(ticks % 10000000) * 100);
  return buf;
}

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::string Utf8(unsigned codePage, const std::string& text) {
  std::u16string wide;
  // The expected text is compared as UTF-8, so it goes from the code page to UTF-16 and from there
  // to 65001, the UTF-8 code page.
  DecodeCodePage(codePage, text, wide, false);
  return EncodeCodePage(65001, wide, '?', false, nullptr);
}

// Every field the writer put into the file reads the same in Debian's lnkinfo as in our
// reader, and lnkinfo finds no text we did not write.
TEST_P(ShellLinkRoundTrip, LnkinfoReadsTheSameFields) {
  // The link is made before the tool is looked for, so Save is still tested where lnkinfo is
  // missing.
  ASSERT_EQ(MakeLink("C:\\Links\\Item.lnk", GetParam().fields), S_OK);
  const char* page = GetParam().codePage == 932 ? "windows-932" : "windows-1252";
  if (!HaveLnkInfo()) GTEST_SKIP() << "lnkinfo (Debian package liblnk-utils) is not installed";
  std::string report;
  ASSERT_TRUE(LnkInfoReport(Host("Links/Item.lnk"), page, report)) << report;
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(Host("Links/Item.lnk"), bytes));
  shell::LinkData link;
  ASSERT_EQ(shell::ReadLink({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, GetParam().codePage, link),
            "");
  auto got = LnkInfoFields(report);
  std::map<std::string, std::string> want = {
      {"Creation time", LnkInfoTime(link.creationTime)},
      {"Modification time", LnkInfoTime(link.writeTime)},
      {"Access time", LnkInfoTime(link.accessTime)},
      {"File size", std::to_string(link.fileSize) + " bytes"},
      {"Icon index", std::to_string(link.iconIndex)},
      {"File attribute flags", Hex32(link.fileAttributes)},
  };
  // This lnkinfo prints the file size on its show-window and hot-key lines, so those two
  // fields are checked by the round trip through Load alone.
  if (link.hasLinkInfo) {
    // The word for the drive type is taken from the report itself, so only the number in brackets
    // is really compared. A report of "Fixed (3)" with driveType 3 gives "Fixed" and " (3)", which
    // matches.
    want["Drive type"] = got["Drive type"].substr(0, got["Drive type"].find(" (")) + " (" +
                         std::to_string(link.driveType) + ")";
    want["Drive serial number"] = Hex32(link.driveSerial);
    want["Volume label"] = link.volumeLabel;
    want["Local path"] = Utf8(GetParam().codePage, link.localBasePath);
  }
  const std::pair<const char*, const std::string*> texts[] = {
      {"Description", &link.description},           {"Relative path", &link.relativePath},
      {"Working directory", &link.workingDirectory}, {"Command line arguments", &link.arguments},
      {"Icon location", &link.iconLocation}};
  for (const auto& [label, text] : texts)
    if (!text->empty()) want[label] = Utf8(GetParam().codePage, *text);
  // got[label] adds an empty entry for a label the report lacks, so a missing line fails unless
  // the wanted value is empty, as a volume label may be. The absence checks below are not
  // disturbed, because empty texts were never put into want.
  for (const auto& [label, value] : want) EXPECT_EQ(got[label], value) << label;
  for (const auto& [label, text] : texts)
    if (text->empty()) {
      EXPECT_EQ(got.count(label), 0u) << label;
    }
  EXPECT_EQ(got.count("Local path"), link.hasLinkInfo ? 1u : 0u);
}

TEST_F(ShellLinkTest, AnInterfaceTheObjectLacksIsRefused) {
  Ref<IShellLinkA> link;
  Create(link);
  // A mark that is not null, and is never followed, shows that a refused query sets the pointer to
  // null.
  void* wide = reinterpret_cast<void*>(1);
  EXPECT_EQ(link->QueryInterface(IID_IShellLinkW, &wide), E_NOINTERFACE);
  EXPECT_EQ(wide, nullptr);
  EXPECT_EQ(link->QueryInterface(IID_IPersistFile, nullptr), E_POINTER);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Every interface of the object answers for the same object.
  Ref<IPersistFile> persist;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
  Ref<IShellLinkA> back;
  ASSERT_EQ(persist->QueryInterface(IID_IShellLinkA, back.out()), S_OK);
  EXPECT_EQ(back.get(), link.get());
  CLSID id{};
  EXPECT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_TRUE(id == CLSID_ShellLink);
}

TEST_F(ShellLinkTest, CreationNeedsAnInitializedThreadAndAnInProcessContext) {
  // The depth is 1 after Boot, 2 here and 1 again after CoUninitialize. The refused CoInitialize
  // that follows does not count, so the single CoUninitialize further down brings it to 0.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "a nested initialization";
  CoUninitialize();
  int marker = 0;
  EXPECT_EQ(CoInitialize(&marker), E_INVALIDARG);
  void* object = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellLinkA, &object),
            REGDB_E_CLASSNOTREG);
  // The pointer is only compared with null and never called, so the address of any local serves.
  auto* outer = reinterpret_cast<IUnknown*>(&marker);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, outer, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, nullptr), E_POINTER);
  CoUninitialize();
  initialized_ = false;
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, &object),
            CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);
}

struct SystemCase {
  const char* name;
  OsVersion os;
  HRESULT created;
};
void PrintTo(const SystemCase& c, std::ostream* os) { *os << c.name; }

const SystemCase kSystems[] = {
    {"Nt350", OsVersion::kNt350, REGDB_E_CLASSNOTREG},
    {"Nt351", OsVersion::kNt351, REGDB_E_CLASSNOTREG},
    {"Nt40", OsVersion::kNt40, S_OK},
    {"Win95", OsVersion::kWin95, S_OK},
};

class ShellLinkSystems : public ShellLinkTest, public ::testing::WithParamInterface<SystemCase> {
 protected:
  void SetUp() override { Boot(GetParam().os); }
};

// The shell of Windows NT 3.5x has no shell links; its programs use Program Manager.
TEST_P(ShellLinkSystems, OnlyTheNewShellHasLinks) {
  Ref<IShellLinkA> link;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.out()),
            GetParam().created);
  EXPECT_EQ(link.get() != nullptr, SUCCEEDED(GetParam().created));
}

INSTANTIATE_TEST_SUITE_P(Systems, ShellLinkSystems, ::testing::ValuesIn(kSystems),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShellLinkTest, SaveToAFolderThatIsNotThereFailsAndWritesNothing) {
  // The error of CreateFileA comes up through WriteWhole and Save, changed only into its HRESULT
  // form.
  EXPECT_EQ(MakeLink("C:\\Links\\Gone\\Item.lnk", kCommandWindow), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA("C:\\Links\\Gone"), 0xFFFFFFFFu);
}

TEST_F(ShellLinkTest, SaveWritesThroughTheFileCallsAndAFailedWriteLeavesNoFile) {
  // Boot itself writes qx7cmd.exe through CreateFileA and WriteFile, so the log is emptied first;
  // otherwise those lines could satisfy the search for a WriteFile.
  ClearCallLog();
  ASSERT_EQ(MakeLink("C:\\Links\\Item.lnk", kCommandWindow), S_OK);
  bool opened = false, wrote = false;
  for (const auto& line : CallLogLines()) {
    if (line.rfind("CreateFileA(", 0) == 0 && line.find("Item.lnk") != std::string::npos) opened = true;
    if (line.rfind("WriteFile(", 0) == 0) wrote = true;
  }
  EXPECT_TRUE(opened);
  EXPECT_TRUE(wrote);

  // Saving a link takes one WriteFile call, and it comes after CreateFileA has made the file,
  // which WriteWhole must then delete.
  SetFaultPlan({{"WriteFile", 1, false, ERROR_DISK_FULL, ""}});
  EXPECT_EQ(MakeLink("C:\\Links\\Full.lnk", kCommandWindow), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  SetFaultPlan({});
  EXPECT_EQ(GetFileAttributesA("C:\\Links\\Full.lnk"), 0xFFFFFFFFu) << "no half-written link stays";
  LinkFields got;
  EXPECT_EQ(ReadLink("C:\\Links\\Item.lnk", got), S_OK);
}

TEST_F(ShellLinkTest, LoadOfACutFileFailsAndKeepsTheFields) {
  ASSERT_EQ(MakeLink("C:\\Links\\Item.lnk", kCommandWindow), S_OK);
  std::string bytes;
  ASSERT_TRUE(ReadHostFile(Host("Links/Item.lnk"), bytes));
  // With its last six bytes gone the file still opens and reads whole, so the refusal has to come
  // from ReadLink, and Load answers E_FAIL.
  WriteFileText("C:\\Links\\Cut.lnk", bytes.substr(0, bytes.size() - 6));

  Ref<IShellLinkA> link;
  Create(link);
  ASSERT_EQ(link->SetPath("C:\\QX7\\BIN\\qx7cmd.exe"), S_OK);
  ASSERT_EQ(link->SetArguments("kept"), S_OK);
  Ref<IPersistFile> persist;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
  // The three loads fail at different stages: parsing, opening and the argument test. None of them
  // may touch the object's fields.
  EXPECT_EQ(persist->Load(Wide("C:\\Links\\Cut.lnk").c_str(), STGM_READ), E_FAIL);
  EXPECT_EQ(persist->Load(Wide("C:\\Links\\Nope.lnk").c_str(), STGM_READ), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(persist->Load(nullptr, STGM_READ), E_INVALIDARG);
  char buf[MAX_PATH];
  EXPECT_EQ(link->GetArguments(buf, MAX_PATH), S_OK);
  EXPECT_STREQ(buf, "kept");
  EXPECT_EQ(persist->IsDirty(), S_OK);
}

TEST_F(ShellLinkTest, TheCurrentFileAndDirtyStateFollowLoadAndSave) {
  Ref<IShellLinkA> link;
  Create(link);
  Ref<IPersistFile> persist;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  LPOLESTR name = nullptr;
  EXPECT_EQ(persist->GetCurFile(&name), S_FALSE);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"*.lnk");
  CoTaskMemFree(name);
  EXPECT_EQ(persist->Save(nullptr, TRUE), E_INVALIDARG) << "no current file to save to";

  ASSERT_EQ(link->SetPath("C:\\QX7\\BIN\\qx7cmd.exe"), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK);
  ASSERT_EQ(persist->Save(Wide("C:\\Links\\Copy.lnk").c_str(), FALSE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_OK) << "a copy saved without remembering it";
  ASSERT_EQ(persist->Save(Wide("C:\\Links\\Item.lnk").c_str(), TRUE), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ASSERT_EQ(persist->GetCurFile(&name), S_OK);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"C:\\Links\\Item.lnk");
  CoTaskMemFree(name);
  ASSERT_EQ(link->SetArguments("again"), S_OK);
  // The current file is Item.lnk, from the remembered save; Copy.lnk never became it.
  ASSERT_EQ(persist->Save(nullptr, TRUE), S_OK) << "saves to the current file";
  LinkFields got;
  ASSERT_EQ(ReadLink("C:\\Links\\Item.lnk", got), S_OK);
  EXPECT_EQ(got.arguments, "again");
}

TEST_F(ShellLinkTest, GettersCutToTheBufferAndRefuseNone) {
  Ref<IShellLinkA> link;
  Create(link);
  ASSERT_EQ(link->SetDescription("QX7 Command Window"), S_OK);
  // The array holds no zero at first, so the getter must write its own. Of the 18 characters three
  // fit beside it.
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(link->GetDescription(small, 4), S_OK);
  EXPECT_STREQ(small, "QX7");
  EXPECT_EQ(link->GetDescription(nullptr, 10), E_INVALIDARG);
  EXPECT_EQ(link->SetDescription(nullptr), E_INVALIDARG);
  // 260 characters leave no place for the closing zero; 259 is the longest path accepted.
  EXPECT_EQ(link->SetPath(std::string(MAX_PATH, 'a').c_str()), E_INVALIDARG);
  char path[MAX_PATH] = "unchanged";
  EXPECT_EQ(link->GetPath(path, MAX_PATH, nullptr, 0), S_FALSE) << "a link without a target";
  EXPECT_STREQ(path, "");
  int index = 7;
  EXPECT_EQ(link->GetIconLocation(path, MAX_PATH, nullptr), E_INVALIDARG);
  EXPECT_EQ(link->GetIconLocation(path, MAX_PATH, &index), S_OK);
  EXPECT_EQ(index, 0);
  // Show commands a link cannot keep read back as the normal one.
  EXPECT_EQ(link->SetShowCmd(SW_HIDE), S_OK);
  int show = -1;
  EXPECT_EQ(link->GetShowCmd(&show), S_OK);
  EXPECT_EQ(show, SW_SHOWNORMAL);
  LPITEMIDLIST list = nullptr;
  EXPECT_EQ(link->GetIDList(&list), E_NOTIMPL);
}

// Old product versions kept the arguments inside the target; the setup finds the target
// with Resolve and GetPath's short form and splits it.
TEST_F(ShellLinkTest, ResolveAndShortPathOfTargetsThereAndNotThere) {
  // The base name has 12 letters, more than the 8 of a short name, so the short and long forms
  // differ.
  WriteFileText("C:\\QX7\\BIN\\longtoolname.exe", "x");
  Ref<IShellLinkA> link;
  Create(link);
  ASSERT_EQ(link->SetPath("C:\\QX7\\BIN\\longtoolname.exe"), S_OK);
  EXPECT_EQ(link->Resolve(nullptr, SLR_NO_UI), S_OK);
  char path[MAX_PATH];
  WIN32_FIND_DATAA found;
  ASSERT_EQ(link->GetPath(path, MAX_PATH, &found, SLGP_SHORTPATH), S_OK);
  EXPECT_STREQ(path, "C:\\QX7\\BIN\\LONGTO~1.EXE");
  EXPECT_STREQ(found.cFileName, "longtoolname.exe");

  // The text starts with a drive, so SetPath keeps it whole, blank and arguments included, instead
  // of passing it through GetFullPathNameA.
  const char* old = "C:\\ZEDEDI\\BIN\\IVIEW.EXE C:\\ZEDEDI\\BOOK\\X.INF";
  ASSERT_EQ(link->SetPath(old), S_OK);
  EXPECT_EQ(link->Resolve(nullptr, SLR_NO_UI), S_FALSE) << "not found, link unchanged";
  ASSERT_EQ(link->GetPath(path, MAX_PATH, nullptr, SLGP_SHORTPATH), S_OK);
  EXPECT_STREQ(path, old);
}

TEST_F(ShellLinkTest, RelativePathIsTakenFromTheLinkOrTheGivenFile) {
  // The link and its target share the folder QX7\BIN, so no step up is needed and the result
  // starts with a single dot.
  ASSERT_EQ(MakeLink("C:\\QX7\\BIN\\Item.lnk", kCommandWindow), S_OK);
  std::string bytes;
  shell::LinkData data;
  ASSERT_TRUE(ReadHostFile(Host("QX7/BIN/Item.lnk"), bytes));
  ASSERT_EQ(shell::ReadLink({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 1252, data), "");
  EXPECT_EQ(data.relativePath, ".\\qx7cmd.exe");

  Ref<IShellLinkA> link;
  Create(link);
  ASSERT_EQ(link->SetPath("C:\\QX7\\BIN\\qx7cmd.exe"), S_OK);
  // The base lies in another folder than the file saved below. Its two folders, Other and Deep,
  // give the two steps up; measured from C:\Links\Item.lnk there would be one.
  ASSERT_EQ(link->SetRelativePath("C:\\Other\\Deep\\x.lnk", 0), S_OK);
  Ref<IPersistFile> persist;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, persist.out()), S_OK);
  ASSERT_EQ(persist->Save(Wide("C:\\Links\\Item.lnk").c_str(), TRUE), S_OK);
  ASSERT_TRUE(ReadHostFile(Host("Links/Item.lnk"), bytes));
  ASSERT_EQ(shell::ReadLink({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, 1252, data), "");
  EXPECT_EQ(data.relativePath, "..\\..\\QX7\\BIN\\qx7cmd.exe");
}

// A fault plan fails a method by its name; a Win32 number comes back as its HRESULT, an
// HRESULT as it stands.
TEST_F(ShellLinkTest, PlannedFaultsFailMethodsByName) {
  SetFaultPlan({{"IPersistFile::Save", 1, false, ERROR_DISK_FULL, "*.lnk"}});
  EXPECT_EQ(MakeLink("C:\\Links\\Item.lnk", kCommandWindow), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
  // Save asks for the fault before it opens anything, so no file is created.
  EXPECT_EQ(GetFileAttributesA("C:\\Links\\Item.lnk"), 0xFFFFFFFFu);
  // This code has its top bit set and comes back as it is, while ERROR_DISK_FULL above had to be
  // wrapped.
  SetFaultPlan({{"IShellLinkA::SetPath", 1, false, static_cast<uint32_t>(E_OUTOFMEMORY), ""}});
  Ref<IShellLinkA> link;
  Create(link);
  EXPECT_EQ(link->SetPath("C:\\QX7\\BIN\\qx7cmd.exe"), E_OUTOFMEMORY);
  SetFaultPlan({});
  EXPECT_EQ(link->SetPath("C:\\QX7\\BIN\\qx7cmd.exe"), S_OK);
}

}  // namespace
}  // namespace qx7::machine
