/*
 * Drives the Reg* entry points against a booted test machine and compares their codes, sizes and
 * buffers with the behaviour expected of Windows. The base fixture creates empty hives and one
 * small key; derived fixtures add a parameter row, and a few tests reach past the API to the
 * shared registry functions to prepare or inspect state. Where persistence matters, a test reboots
 * the machine on the same directory, so that what it reads next has been through the hive files.
 * Handles do not survive that reboot and must be opened again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/registry/hive_store.h"
#include "win32/registry.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine::reg {
namespace {

// A value that no open call in these tests has handed out, used to provoke ERROR_INVALID_HANDLE.
HKEY BadKey() { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234)); }

// A bare image with three empty hives and HKLM\SOFTWARE\Zor holding a few values.
class RegistryApi : public testing::BareMachineTest {
 protected:
  // The privileges belong to the configuration, so they are set before the boot. The hives must
  // exist before the two values can be stored in SOFTWARE.
  void SetUp() override {
    config_.privileges = DefaultPrivileges(true);
    BootMachine();
    for (Hive h : {Hive::kSoftware, Hive::kSystem, Hive::kUser}) CreateEmptyHive(HiveHostPath(h), "ROOT");
    // The order of these two values matters: the enumeration test expects "Name" at index 0 and
    // "Level" at index 1. Both go in through the shared functions, so the setup does not lean on
    // the calls under test.
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Name", "Zor Server"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Level", 3), ERROR_SUCCESS);
  }
  // Handles are closed while the machine is still up; the base class comes last.
  void TearDown() override {
    for (HKEY k : open_) RegCloseKey(k);
    BareMachineTest::TearDown();
  }
  // The handle is recorded in open_ and closed by Reboot or TearDown, so a test must not close it
  // itself. A failed open is reported but does not stop the test, because a function that returns
  // a value cannot use ASSERT.
  HKEY Open(HKEY root, const char* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(root, path, 0, access, &k), ERROR_SUCCESS) << path;
    open_.push_back(k);
    return k;
  }
  // Takes the machine down and boots it again from the same directory. Changes that were not
  // committed explicitly are expected to survive, as in DeleteValue, which reboots without a
  // commit.
  void Reboot() {
    for (HKEY k : open_) RegCloseKey(k);
    // Without this, TearDown would close handles of the earlier machine a second time.
    open_.clear();
    Machine::Shutdown();
    Machine::Boot(dir_.path());
  }
  // Handles owned by the fixture; a test that opens a key by a direct call adds its handle here
  // when it wants the same cleanup.
  std::vector<HKEY> open_;
};

// One open attempt and its code. The path is a std::string because one row builds a 256-character
// name at run time.
struct OpenCase {
  const char* name;
  HKEY root;
  std::string path;
  LONG expected;
};

class RegistryOpen : public RegistryApi, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(RegistryOpen, GivesTheWindowsCode) {
  const OpenCase& c = GetParam();
  // An arbitrary marker: if it is still there after a failed call, the out-parameter was not
  // written.
  HKEY k = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x77));
  LONG e = RegOpenKeyExA(c.root, c.path.c_str(), 0, KEY_READ, &k);
  EXPECT_EQ(e, c.expected);
  if (e == ERROR_SUCCESS) {
    RegCloseKey(k);
  } else {
    EXPECT_EQ(k, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x77))) << "out-parameter touched on failure";
  }
}

// The limit of 255 applies to a single name, so the 256 characters after "SOFTWARE\" are refused.
// The ClassesRoot row fails even with an empty path because the setup creates no Classes key in
// SOFTWARE for that root to stand for.
const OpenCase kOpenCases[] = {
    {"Existing", HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", ERROR_SUCCESS},
    {"OtherCase", HKEY_LOCAL_MACHINE, "software\\zOR", ERROR_SUCCESS},
    {"TrailingSeparator", HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\", ERROR_SUCCESS},
    {"MissingKey", HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Nothing", ERROR_FILE_NOT_FOUND},
    {"HiveHklmLacks", HKEY_LOCAL_MACHINE, "HARDWARE", ERROR_FILE_NOT_FOUND},
    {"LeadingSeparator", HKEY_LOCAL_MACHINE, "\\SOFTWARE\\Zor", ERROR_BAD_PATHNAME},
    {"NameOver255", HKEY_LOCAL_MACHINE, "SOFTWARE\\" + std::string(256, 'n'), ERROR_INVALID_PARAMETER},
    {"BadHandle", BadKey(), "SOFTWARE", ERROR_INVALID_HANDLE},
    {"ClassesRoot", HKEY_CLASSES_ROOT, "", ERROR_FILE_NOT_FOUND},
};

// The row's name becomes part of the test's name, so it has to be unique within the table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Keys, RegistryOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& row) { return std::string(row.param.name); });

// One call creates both missing levels, NewKey and Deep. A second call in other letter case must
// find the same key, and both its spelling and its class must remain those of the first call.
TEST_F(RegistryApi, CreateReportsDispositionAndKeepsTheFirstCase) {
  HKEY k = nullptr;
  DWORD disp = 0;
  // A writable array, because the class parameter is a plain LPSTR and does not accept a string
  // literal.
  char cls[] = "REG_SZ";
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\NewKey\\Deep", 0, cls, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_CREATED_NEW_KEY);
  RegCloseKey(k);
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\ZOR\\newkey\\DEEP", 0, nullptr, 0, KEY_READ, nullptr, &k,
                            &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, REG_OPENED_EXISTING_KEY);
  // The path shows the names as they were first stored, not as the second call spelled them.
  EXPECT_EQ(KeyPathOf(k), "HKLM\\SOFTWARE\\Zor\\NewKey\\Deep");
  char buf[32];
  DWORD size = sizeof buf;
  ASSERT_EQ(RegQueryInfoKeyA(k, buf, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(buf, "REG_SZ");
  // Went in as the capacity, 32, and comes back as the length of the class without its zero.
  EXPECT_EQ(size, 6u);
  RegCloseKey(k);
}

// Each call is wrong in one respect, which ties the code to that one check. The variables for
// handle and disposition are shared, so the last lines can tell whether one of the failures wrote
// or created something.
TEST_F(RegistryApi, CreateArgumentsAreCheckedAsNtDoes) {
  HKEY k = nullptr;
  DWORD disp = 0;
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 1, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_INVALID_PARAMETER);
  // The missing result pointer gives ERROR_BADKEY, unlike the reserved argument above.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, &disp),
            ERROR_BADKEY);
  EXPECT_EQ(RegCreateKeyExA(BadKey(), "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "\\SOFTWARE\\A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_BAD_PATHNAME);
  // HKLM holds the hives only; nothing is created beside them.
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "NEWHIVE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_ACCESS_DENIED);
  // Still the initial value after the failed calls: a refusal does not report a disposition.
  EXPECT_EQ(disp, 0u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\A"));
}

TEST_F(RegistryApi, QueryValueFollowsTheBufferRules) {
  // Opened with the query right alone, which shows that reading values takes no more than that.
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_QUERY_VALUE);
  DWORD type = 0, size = 0;
  // Size query without a buffer.
  ASSERT_EQ(RegQueryValueExA(k, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 11u);  // "Zor Server" and its terminating zero
  // Short buffer: ERROR_MORE_DATA with the needed size, buffer untouched.
  BYTE small[4] = {'#', '#', '#', '#'};
  // The size is input and output at once, so it has to be set to the capacity again before each
  // call that passes a buffer.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(k, "name", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 11u);
  EXPECT_EQ(small[0], '#');
  BYTE buf[16];
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(k, "NAME", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 11u);
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "Zor Server");
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueExA(k, "Level", nullptr, &type, buf, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  // A DWORD is stored with its low byte first, so the value 3 shows up in the first byte.
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(RegQueryValueExA(k, "Missing", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size is refused even though the value exists.
  EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, &type, buf, nullptr), ERROR_INVALID_PARAMETER);
  DWORD reserved = 0;
  // The reserved pointer must be null; what it points to does not matter.
  EXPECT_EQ(RegQueryValueExA(k, "Name", &reserved, &type, nullptr, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(BadKey(), "Name", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

// How a value stored without its terminating zero came to be where it is read from.
enum class Stored {
  kPending,    // set, not committed: as our writer will lay it out
  kRebooted,   // committed and read back from the hive file
  kJunkAfter,  // read back from a hive whose cell holds something else after the data
};

struct MissingZeroCase {
  const char* name;
  DWORD type;
  std::string data;  // as given to RegSetValueExA
  Stored stored;
  DWORD buffer;      // bytes of the caller's buffer; 0: a size query without one
  LONG result;
  DWORD size;        // what *dataSize says afterwards
};

// googletest finds this function through the type's namespace and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const MissingZeroCase& c, std::ostream* os) { *os << c.name; }

// NT reads a string stored without its zero with the zero the hive has right after it (the
// zeroed rest of its cell): the size counts it, a buffer with room gets it. "abc" is six
// bytes of UTF-16 in a 16-byte cell; "abcdef" fills its cell to the end; up to two
// characters live in the vk cell, where the value's type follows four bytes.
const MissingZeroCase kMissingZeroCases[] = {
    {"PendingCountsTheZero", REG_SZ, "abc", Stored::kPending, 8, ERROR_SUCCESS, 4},
    {"RebootedCountsTheZero", REG_SZ, "abc", Stored::kRebooted, 8, ERROR_SUCCESS, 4},
    {"SizeQuery", REG_SZ, "abc", Stored::kRebooted, 0, ERROR_SUCCESS, 4},
    {"ShortBufferAsksForTheZero", REG_SZ, "abc", Stored::kRebooted, 2, ERROR_MORE_DATA, 4},
    {"BufferWithoutRoomForTheZero", REG_SZ, "abc", Stored::kRebooted, 3, ERROR_SUCCESS, 3},
    {"SomethingElseAfterTheData", REG_SZ, "abc", Stored::kJunkAfter, 8, ERROR_SUCCESS, 3},
    {"SomethingElseSizeQuery", REG_SZ, "abc", Stored::kJunkAfter, 0, ERROR_SUCCESS, 3},
    {"CellFilledPending", REG_SZ, "abcdef", Stored::kPending, 16, ERROR_SUCCESS, 6},
    {"CellFilledRebooted", REG_SZ, "abcdef", Stored::kRebooted, 16, ERROR_SUCCESS, 6},
    {"OneCharacterInTheVk", REG_SZ, "a", Stored::kRebooted, 8, ERROR_SUCCESS, 2},
    {"TwoCharactersInTheVk", REG_SZ, "ab", Stored::kRebooted, 8, ERROR_SUCCESS, 2},
    {"ExpandString", REG_EXPAND_SZ, "%ZOR%", Stored::kRebooted, 8, ERROR_SUCCESS, 6},
    {"MultiStringWithoutItsLastZero", REG_MULTI_SZ, std::string("a\0bc", 4), Stored::kRebooted, 8, ERROR_SUCCESS, 5},
    {"LongStringLeftInTheFile", REG_SZ, std::string(129, 'q'), Stored::kRebooted, 200, ERROR_SUCCESS, 130},
    {"LongStringSomethingElseAfter", REG_SZ, std::string(129, 'q'), Stored::kJunkAfter, 200, ERROR_SUCCESS, 129},
    {"TerminatedString", REG_SZ, std::string("abc\0", 4), Stored::kRebooted, 8, ERROR_SUCCESS, 4},
    {"BinaryIsNoString", REG_BINARY, "abc", Stored::kRebooted, 8, ERROR_SUCCESS, 3},
};

class MissingZero : public RegistryApi, public ::testing::WithParamInterface<MissingZeroCase> {
 protected:
  // Writes a nonzero character over the two bytes after the value's data in the hive file.
  void PutJunkAfter(const std::string& data) {
    // Works on the file, not on the running machine, so the value must have been committed before
    // and the machine must boot again afterwards to see the change.
    std::string file;
    ASSERT_TRUE(ReadHostFile(HiveHostPath(Hive::kSoftware), file));
    std::string wide;
    // The hive keeps strings as UTF-16 with the low byte first, so each character is followed by a
    // zero byte: "abc" is searched for as six bytes. This widening holds for ASCII test data.
    for (char c : data) wide += std::string{c, '\0'};
    size_t at = file.find(wide);
    ASSERT_NE(at, std::string::npos);
    // A second occurrence would leave it open which one belongs to the value, and the junk could
    // land in another cell.
    ASSERT_EQ(file.find(wide, at + 1), std::string::npos) << "the data is in the file once";
    // Confirms that the two bytes about to be overwritten are unused and zero. Data that fills its
    // cell to the end would not qualify.
    ASSERT_EQ(file.compare(at + wide.size(), 2, std::string(2, '\0')), 0) << "our writer zeroes the rest of a cell";
    // One UTF-16 character, J, replaces two bytes by two bytes, so the file keeps its length and
    // the cell offsets in it stay valid.
    file.replace(at + wide.size(), 2, std::string("J\0", 2));
    WriteHostFileAtomic(HiveHostPath(Hive::kSoftware), file);
  }
};

// Stores the raw value without a zero, brings it into the state the row asks for, then queries it
// once. The row "abc" with an 8-byte buffer reports 4 when a zero follows the data and 3 when junk
// does.
TEST_P(MissingZero, CountsTheZeroTheHiveHasAfterTheData) {
  const MissingZeroCase& c = GetParam();
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  ASSERT_EQ(RegSetValueExA(k, "Raw", 0, c.type, reinterpret_cast<const BYTE*>(c.data.data()),
                           static_cast<DWORD>(c.data.size())),
            ERROR_SUCCESS);
  // A pending value skips the file altogether and is queried from the machine that set it.
  if (c.stored != Stored::kPending) {
    // The commit puts the data into the file, where PutJunkAfter can find it; the reboot after
    // that makes the machine read the altered file.
    Machine::Commit();
    if (c.stored == Stored::kJunkAfter) PutJunkAfter(c.data);
    Reboot();
    // The handle from before the reboot was closed with the old machine.
    k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  }
  // Larger than the largest buffer in the table, 200, so the byte just past the caller's buffer
  // can be inspected.
  std::string buf(256, '#');
  DWORD type = 0, size = c.buffer;
  // A row with buffer 0 passes a null pointer and thus asks for the size alone.
  LONG e = RegQueryValueExA(k, "Raw", nullptr, &type, c.buffer ? reinterpret_cast<BYTE*>(buf.data()) : nullptr, &size);
  EXPECT_EQ(e, c.result);
  EXPECT_EQ(size, c.size);
  EXPECT_EQ(type, c.type);
  // Both a size query and ERROR_MORE_DATA must leave the buffer full of marker characters.
  if (c.buffer == 0 || e != ERROR_SUCCESS) {
    EXPECT_EQ(buf, std::string(256, '#')) << "nothing is written";
    return;
  }
  EXPECT_EQ(buf.substr(0, c.data.size()), c.data);
  // When the reported size exceeds what was stored, the extra byte must be the terminating zero
  // and not a marker.
  if (c.size > c.data.size()) {
    EXPECT_EQ(buf[c.data.size()], '\0');
  }
  EXPECT_EQ(buf[c.buffer], '#') << "nothing past the buffer";
}

INSTANTIATE_TEST_SUITE_P(Values, MissingZero, ::testing::ValuesIn(kMissingZeroCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The rights a handle is opened with, followed by the codes that setting, querying, enumerating
// and creating must give through it.
struct AccessCase {
  const char* name;
  REGSAM access;
  LONG set, query, enumerate, create;
};

class RegistryAccess : public RegistryApi, public ::testing::WithParamInterface<AccessCase> {};

// Rights are checked per handle: what the handle was opened for, not what the caller could.
TEST_P(RegistryAccess, HandleRightsDecide) {
  // The four calls run in a fixed order on one handle. Enumeration has to come before the creation
  // of "Sub", since it expects a key without subkeys.
  const AccessCase& c = GetParam();
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", c.access);
  DWORD v = 1;
  EXPECT_EQ(RegSetValueExA(k, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), c.set);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, nullptr, &size), c.query);
  char name[64];
  // Where enumeration is allowed the answer is ERROR_NO_MORE_ITEMS, as Zor has no subkeys yet;
  // that still tells it apart from ERROR_ACCESS_DENIED.
  EXPECT_EQ(RegEnumKeyA(k, 0, name, sizeof name), c.enumerate);
  HKEY sub = nullptr;
  EXPECT_EQ(RegCreateKeyExA(k, "Sub", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr), c.create);
  // Stays null in the rows where creation is refused.
  if (sub) RegCloseKey(sub);
}

// KEY_READ includes the rights to query values and enumerate subkeys, KEY_WRITE those to set
// values and create subkeys. Read and Write therefore come out as opposites, and a handle with
// full access passes all four calls.
const AccessCase kAccessCases[] = {
    {"QueryOnly", KEY_QUERY_VALUE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {"SetOnly", KEY_SET_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    {"Read", KEY_READ, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_NO_MORE_ITEMS, ERROR_ACCESS_DENIED},
    {"Write", KEY_WRITE, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
    {"All", KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_NO_MORE_ITEMS, ERROR_SUCCESS},
    {"Maximum", MAXIMUM_ALLOWED, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_NO_MORE_ITEMS, ERROR_SUCCESS},
};

INSTANTIATE_TEST_SUITE_P(Rights, RegistryAccess, ::testing::ValuesIn(kAccessCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(RegistryApi, DeleteKeyRefusesAKeyWithSubkeysAsNtDoes) {
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent\\Child"), ERROR_SUCCESS);
  // Opened before the deletion, to see what becomes of a handle whose key goes away.
  HKEY child = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent\\Child");
  // The parent still has a child, so it must be refused now; the same call succeeds once the child
  // has been deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\parent\\CHILD"), ERROR_SUCCESS);
  // The open handle outlives its key.
  DWORD size = 0;
  // No value "x" ever existed, yet the code is not ERROR_FILE_NOT_FOUND: the deleted key is
  // noticed before the value is looked up.
  EXPECT_EQ(RegQueryValueExA(child, "x", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent"), ERROR_FILE_NOT_FOUND);
  // SOFTWARE is the root of a hive and cannot be removed through HKLM.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegDeleteKeyA(BadKey(), "X"), ERROR_INVALID_HANDLE);
  // Shows that the deletion reached the hive file and did not take Zor along.
  Reboot();
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor"));
}

// Same hives and values under a machine that reports Windows 95. The version has to be set before
// the base SetUp, which boots.
class RegistryApi95 : public RegistryApi {
 protected:
  void SetUp() override {
    config_.os = OsVersion::kWin95;
    RegistryApi::SetUp();
  }
};

// The counterpart of the NT test: a key with a child is deleted in one call, and the child goes
// with it.
TEST_F(RegistryApi95, DeleteKeyTakesTheWholeTree) {
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent\\Child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent"), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent\\Child"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Parent"));
}

TEST_F(RegistryApi, DeleteValue) {
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  // Value names are matched without regard to case. The second attempt, in the stored spelling,
  // finds nothing because the first has already removed it.
  EXPECT_EQ(RegDeleteValueA(k, "level"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(k, "Level"), ERROR_FILE_NOT_FOUND);
  // Deleting a value changes the key, so a handle opened for reading is turned away even though
  // the value exists.
  HKEY ro = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_READ);
  EXPECT_EQ(RegDeleteValueA(ro, "Name"), ERROR_ACCESS_DENIED);
  Reboot();
  EXPECT_FALSE(GetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Level").has_value());
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Name"), "Zor Server");
}

TEST_F(RegistryApi, EnumKeyListsSubkeysInRegistryOrder) {
  // Created out of order on purpose: the enumeration must return sorted names while keeping the
  // case they were created with.
  for (const char* n : {"beta", "Alpha", "gamma"}) ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, std::string("SOFTWARE\\Zor\\") + n), ERROR_SUCCESS);
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_READ);
  std::vector<std::string> names;
  char name[16];
  DWORD i = 0;
  // Declared outside the loop so that the code that ended it can be checked: the list must have
  // run out, not failed in some other way.
  LONG e;
  while ((e = RegEnumKeyA(k, i++, name, sizeof name)) == ERROR_SUCCESS) names.emplace_back(name);
  EXPECT_EQ(e, ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(RegEnumKeyA(k, 0, name, 5), ERROR_MORE_DATA);  // "Alpha" needs 6
  // The extended call applies the same rule as the old one: 5 bytes cannot hold "Alpha" and its
  // zero.
  DWORD size = 5;
  EXPECT_EQ(RegEnumKeyExA(k, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(k, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // The length on return excludes the zero, whereas the size passed in counted it.
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(name, "gamma");
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Alpha\\Classy", "REG_SZ"), ERROR_SUCCESS);
  HKEY alpha = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Alpha", KEY_READ);
  char cls[8];
  DWORD clsSize = 6;  // "REG_SZ" needs 7
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(alpha, 0, name, &size, nullptr, cls, &clsSize, nullptr), ERROR_MORE_DATA);
  // The class size alone is renewed. The name size still holds the capacity, because a call that
  // fails for a short class buffer returns before it writes any length.
  clsSize = sizeof cls;
  FILETIME t{};
  ASSERT_EQ(RegEnumKeyExA(alpha, 0, name, &size, nullptr, cls, &clsSize, &t), ERROR_SUCCESS);
  EXPECT_STREQ(cls, "REG_SZ");
  EXPECT_EQ(clsSize, 6u);
  // A FILETIME counts 100-nanosecond steps from 1601 and its low half wraps after about 429
  // seconds, so a real time stamp has a nonzero high half.
  EXPECT_NE(t.dwHighDateTime, 0u);
}

// RegFlushKey writes the hive file then and there: a reader of the file sees the change.
TEST_F(RegistryApi, FlushWritesTheHiveFile) {
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  // Parses the hive file anew at each call, independently of the keys the machine holds in memory.
  // The pointer into the tree is used before the tree goes out of scope.
  auto onDisk = [] {
    auto tree = LoadRegfFile(HiveHostPath(Hive::kSoftware), "SOFTWARE");
    const RegKey* zor = tree->Child("Zor");
    return zor != nullptr && zor->Value("Flushed") != nullptr;
  };
  DWORD v = 1;
  ASSERT_EQ(RegSetValueExA(k, "Flushed", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
  // Setting a value must not write the file by itself; without this check the later success would
  // not prove that the flush did it.
  EXPECT_FALSE(onDisk());
  EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
  EXPECT_TRUE(onDisk());
  EXPECT_EQ(RegFlushKey(BadKey()), ERROR_INVALID_HANDLE);
}

// A predefined root can be enumerated without being opened first. The user hive that the setup
// also creates does not belong here: it is reached through HKEY_CURRENT_USER.
TEST_F(RegistryApi, HklmListsItsTwoHives) {
  char name[16];
  ASSERT_EQ(RegEnumKeyA(HKEY_LOCAL_MACHINE, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "SOFTWARE");
  ASSERT_EQ(RegEnumKeyA(HKEY_LOCAL_MACHINE, 1, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "SYSTEM");
  EXPECT_EQ(RegEnumKeyA(HKEY_LOCAL_MACHINE, 2, name, sizeof name), ERROR_NO_MORE_ITEMS);
  DWORD subKeys = 0;
  ASSERT_EQ(RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  // The count has to agree with the enumeration above, which ended at index 2.
  EXPECT_EQ(subKeys, 2u);
}

TEST_F(RegistryApi, EnumValueGivesNamesInOrderAndTheNeededSize) {
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_READ);
  char name[16];
  DWORD nameSize = sizeof name, type = 0;
  // Too small for "Zor Server" but just right for the DWORD "Level", so one buffer serves both the
  // failing and the succeeding case.
  BYTE data[4];
  DWORD dataSize = sizeof data;
  EXPECT_EQ(RegEnumValueA(k, 0, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_MORE_DATA);
  // Characters plus zero, 10 + 1. The needed size is reported for the data even though the call
  // failed.
  EXPECT_EQ(dataSize, 11u);
  nameSize = 4;  // "Name" needs 5
  EXPECT_EQ(RegEnumValueA(k, 0, name, &nameSize, nullptr, &type, nullptr, nullptr), ERROR_MORE_DATA);
  nameSize = sizeof name;
  dataSize = sizeof data;
  // "Level" comes second although it sorts before "Name": values are listed in the order they were
  // set, unlike subkeys.
  ASSERT_EQ(RegEnumValueA(k, 1, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Level");
  EXPECT_EQ(nameSize, 5u);
  EXPECT_EQ(type, REG_DWORD);
  // The successful call replaced the capacity by the length 5, so it is set again before the next
  // index.
  nameSize = sizeof name;
  EXPECT_EQ(RegEnumValueA(k, 2, name, &nameSize, nullptr, &type, data, &dataSize), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryApi, QueryInfoKeyCountsAndMeasures) {
  // The two subkeys differ in length, and one of them has a class, so that the maxima can be told
  // from a count or from the last entry.
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Longest Name", "CLASSNAME"), ERROR_SUCCESS);
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\B"), ERROR_SUCCESS);
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_READ);
  DWORD subKeys = 0, maxSub = 0, maxClass = 0, values = 0, maxName = 0, maxData = 0, sd = 0;
  FILETIME t{};
  ASSERT_EQ(RegQueryInfoKeyA(k, nullptr, nullptr, nullptr, &subKeys, &maxSub, &maxClass, &values, &maxName, &maxData,
                             &sd, &t),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 2u);
  // The length of "Longest Name", without a zero.
  EXPECT_EQ(maxSub, 12u);
  EXPECT_EQ(maxClass, 9u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 5u);
  // That is 11 characters at two bytes each, twice what RegQueryValueExA reports for the same
  // value. A buffer allocated from this figure is larger than the A call needs.
  EXPECT_EQ(maxData, 22u);  // "Zor Server" as the hive stores it, in UTF-16
  EXPECT_GT(sd, 0u);
  EXPECT_NE(t.dwHighDateTime, 0u);
  HKEY c = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Longest Name", KEY_READ);
  // Too short for "CLASSNAME"; the call must fail and still return the length 9.
  char cls[4];
  DWORD clsSize = sizeof cls;
  EXPECT_EQ(RegQueryInfoKeyA(c, cls, &clsSize, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            ERROR_MORE_DATA);
  EXPECT_EQ(clsSize, 9u);
  // Reading key information takes the query right, which a handle opened for setting values does
  // not have.
  HKEY w = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_SET_VALUE);
  EXPECT_EQ(RegQueryInfoKeyA(w, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_ACCESS_DENIED);
}

TEST_F(RegistryApi, OldCallsWorkOnTheDefaultValue) {
  // The size passed is 0, yet the whole string is stored, and the call also creates the key
  // "Default" on the way.
  ASSERT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Default", REG_SZ, "hello", 0), ERROR_SUCCESS);
  char buf[16];
  LONG size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Default", buf, &size), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "hello");
  // The old call counts the terminating zero: 5 characters and 1.
  EXPECT_EQ(size, 6);
  // A key without a default value reads as "".
  size = sizeof buf;
  ASSERT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", buf, &size), ERROR_SUCCESS);
  // The one byte is the zero of the empty string.
  EXPECT_EQ(size, 1);
  EXPECT_STREQ(buf, "");
  size = 3;
  EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Default", buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6);
  // A missing key is an error, in contrast to a key that merely lacks a default value.
  EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\None", buf, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", REG_DWORD, "x", 1), ERROR_INVALID_PARAMETER);
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Zor", &k), ERROR_SUCCESS);
  HKEY same = nullptr;
  // An empty subkey returns the very handle that was passed in, so there is nothing additional to
  // close at this point.
  ASSERT_EQ(RegOpenKeyA(k, "", &same), ERROR_SUCCESS);
  EXPECT_EQ(same, k);
  // Now a subkey is named and a separate handle results, which is closed on its own.
  ASSERT_EQ(RegOpenKeyA(HKEY_CURRENT_USER, "software\\zor", &same), ERROR_SUCCESS);
  RegCloseKey(same);
  RegCloseKey(k);
  // The handle was closed just before, so a second close has to be refused.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryApi, ValueSizeIsCheckedBeforeTheHive) {
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  // One byte more than the largest value accepted, 999,996. The same block serves the calls below
  // with different sizes.
  std::string big(999997, 'b');
  EXPECT_EQ(RegSetValueExA(k, "Big", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()), 999997),
            ERROR_INVALID_PARAMETER);
  // A string counts as the UTF-16 it becomes in the file.
  EXPECT_EQ(RegSetValueExA(k, "BigString", 0, REG_SZ, reinterpret_cast<const BYTE*>(big.data()), 500000),
            ERROR_INVALID_PARAMETER);
  // Exactly at the limit. For the string above, 500,000 characters become 1,000,000 bytes in
  // UTF-16 and exceed it, although the size passed was well below.
  EXPECT_EQ(RegSetValueExA(k, "Fits", 0, REG_BINARY, reinterpret_cast<const BYTE*>(big.data()), 999996), ERROR_SUCCESS);
  // The size promises four bytes but no pointer comes with it.
  EXPECT_EQ(RegSetValueExA(k, "Null", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  EXPECT_EQ(RegFlushKey(k), ERROR_SUCCESS);
  Reboot();
  HKEY again = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  DWORD size = 0;
  // Querying without a buffer is enough to show that the large value came back from the file in
  // full length.
  ASSERT_EQ(RegQueryValueExA(again, "Fits", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 999996u);
  // The refused value must not have left a trace.
  EXPECT_EQ(RegQueryValueExA(again, "Big", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryApi, NamesFoldBeyondAscii) {
  // The names are single bytes of the Windows code page. A hexadecimal escape runs on as long as
  // hexadecimal digits follow; it ends here because r is not one, which matters when other names
  // are added.
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\\xC4rger"), ERROR_SUCCESS);  // "Ärger"
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\zor\\\xE4RGER");                       // "äRGER"
  // Opening by the lower-case letter finds the key, and the path keeps the letter it was created
  // with.
  EXPECT_EQ(KeyPathOf(k), "HKLM\\SOFTWARE\\Zor\\\xC4rger");
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "\xC9t\xE9", "v"), ERROR_SUCCESS);  // "Été"
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "\xE9T\xC9"), "v");
  Reboot();
  // Repeated after the reboot, because the names now come from the hive file and must still match
  // in either case.
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\\xE4rger"));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "\xC9T\xC9"), "v");
}

TEST_F(RegistryApi, ClassesRootIsSoftwareClasses) {
  // Nothing has created SOFTWARE\Classes before; writing below HKEY_CLASSES_ROOT makes it come
  // into being.
  ASSERT_EQ(SetString(HKEY_CLASSES_ROOT, ".zor", "", "Zor.Document"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\.zor", ""), "Zor.Document");
  HKEY k = Open(HKEY_CLASSES_ROOT, ".ZOR", KEY_READ);
  // The path begins with the root the key was opened through, not with the place in SOFTWARE where
  // it is stored, and has the stored lower-case name.
  EXPECT_EQ(KeyPathOf(k), "HKCR\\.zor");
}

TEST_F(RegistryApi, VolatileKeysStayOutOfTheFile) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Run", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  open_.push_back(k);
  HKEY sub = nullptr;
  // The parent will not be in the file, so a child meant to last would have nothing to hang from
  // and is refused.
  EXPECT_EQ(RegCreateKeyExA(k, "Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  // Within the running machine a volatile key takes values like any other key.
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Run", "Now", "1"), ERROR_SUCCESS);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Run", "Now"), "1");
  Reboot();
  // The volatile key is gone together with its value, while its parent, an ordinary key, remains.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Run"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor"));
}

TEST_F(RegistryApi, CallsCarryTheFullKeyPathForTheFaultPlan) {
  // The rule applies to opens whose full path matches the pattern, which is why the calls have to
  // pass on the root and the subkey joined together.
  SetFaultPlan({FaultRule{"RegOpenKeyExA", 1, false, ERROR_ACCESS_DENIED, "HKLM\\SOFTWARE\\Zor*"}});
  HKEY k = nullptr;
  // This path does not match, so the call runs normally, finds no such key and does not use up the
  // rule.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", 0, KEY_READ, &k), ERROR_ACCESS_DENIED);
  // The same open succeeds the second time, since the planned failure was spent on the first
  // match.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", 0, KEY_READ, &k), ERROR_SUCCESS);
  open_.push_back(k);
  // Clears the plan, so that later calls run without injected failures.
  SetFaultPlan({});
  bool logged = false;
  // The log writes each backslash of a path twice, so the text searched for has them doubled on
  // top of the doubling that C++ itself requires.
  for (const auto& line : CallLogLines())
    if (line.find("RegOpenKeyExA") != std::string::npos && line.find("HKLM\\\\SOFTWARE\\\\Zor") != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);
}

// Which of the two privileges are enabled, and the codes expected from saving and from restoring.
struct PrivilegeCase {
  const char* name;
  bool backup, restore;
  LONG save, restoreResult;
};

class RegistrySaveRestore : public RegistryApi, public ::testing::WithParamInterface<PrivilegeCase> {};

// RegSaveKeyA and RegRestoreKeyA need their privilege enabled in the token, not just held.
TEST_P(RegistrySaveRestore, NeedsTheEnabledPrivilege) {
  const PrivilegeCase& c = GetParam();
  ASSERT_TRUE(SetPrivilegeEnabled("SeBackupPrivilege", c.backup));
  ASSERT_TRUE(SetPrivilegeEnabled("SeRestorePrivilege", c.restore));
  // RegSaveKeyA needs the directory behind C:\SAVE, so it is created on the host first.
  MakeHostDirs(HostC("SAVE"));
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  EXPECT_EQ(RegSaveKeyA(k, "C:\\SAVE\\ZOR.HIV", nullptr), c.save);
  if (c.save == ERROR_SUCCESS) {
    // An existing file is not overwritten, and the file name is compared without regard to case.
    EXPECT_EQ(RegSaveKeyA(k, "C:\\save\\zor.hiv", nullptr), ERROR_ALREADY_EXISTS);
  }
  HKEY target = nullptr;
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Copy", &target), ERROR_SUCCESS);
  open_.push_back(target);
  // Where saving was refused there is no file to restore from, so the row ends here.
  if (c.save != ERROR_SUCCESS) return;
  EXPECT_EQ(RegRestoreKeyA(target, "C:\\SAVE\\ZOR.HIV", 0), c.restoreResult);
}

const PrivilegeCase kPrivilegeCases[] = {
    {"NoneEnabled", false, false, ERROR_PRIVILEGE_NOT_HELD, ERROR_PRIVILEGE_NOT_HELD},
    {"BackupOnly", true, false, ERROR_SUCCESS, ERROR_PRIVILEGE_NOT_HELD},
    {"Both", true, true, ERROR_SUCCESS, ERROR_SUCCESS},
};

INSTANTIATE_TEST_SUITE_P(Privileges, RegistrySaveRestore, ::testing::ValuesIn(kPrivilegeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(RegistryApi, RestoreReplacesTheWholeContents) {
  ASSERT_TRUE(SetPrivilegeEnabled("SeBackupPrivilege", true));
  ASSERT_TRUE(SetPrivilegeEnabled("SeRestorePrivilege", true));
  // Two levels and a class, to show that restoring brings back nested keys and more than their
  // names.
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Sub\\Deeper", "REG_SZ"), ERROR_SUCCESS);
  HKEY k = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor");
  ASSERT_EQ(RegSaveKeyA(k, "C:\\ZOR.HIV", nullptr), ERROR_SUCCESS);
  // A subkey and a value that the saved file does not contain. Both must be gone afterwards, or
  // the restore would have merged instead of replaced.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Copy\\Old", "Stale", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Copy", "Stale", "1"), ERROR_SUCCESS);
  HKEY target = Open(HKEY_CURRENT_USER, "Software\\Copy");
  // The failed restore comes first.
  EXPECT_EQ(RegRestoreKeyA(target, "C:\\MISSING.HIV", 0), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegRestoreKeyA(target, "C:\\ZOR.HIV", 0), ERROR_SUCCESS);
  // The checks run on what was written to the user hive, not on the tree in memory.
  Reboot();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Copy\\Old"));
  EXPECT_FALSE(GetString(HKEY_CURRENT_USER, "Software\\Copy", "Stale").has_value());
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Copy", "Name"), "Zor Server");
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Copy", "Level"), 3u);
  HKEY d = Open(HKEY_CURRENT_USER, "Software\\Copy\\Sub\\Deeper", KEY_READ);
  KeyInfo info;
  ASSERT_EQ(QueryInfoKey(d, &info), ERROR_SUCCESS);
  EXPECT_EQ(info.keyClass, "REG_SZ");
}

// Keys n levels deep below start, one name per level.
std::string Deep(const std::string& start, size_t n) {
  std::string path = start;
  // The separator is left out while the path is empty, because a leading one would be refused with
  // ERROR_BAD_PATHNAME. Deep("", 2) gives "K\K" and Deep("SOFTWARE", 2) gives "SOFTWARE\K\K".
  for (size_t i = 0; i < n; ++i) path += (path.empty() ? "" : "\\") + std::string("K");
  return path;
}

// A path to create below a root, and the code expected from the creation.
struct DepthCase {
  const char* name;
  HKEY root;
  std::string path;
  LONG created;
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

// The reader reads keys at most 512 levels below a hive's root (HKEY_CLASSES_ROOT is one
// level down in SOFTWARE), so no deeper key is created: it could not be read back.
const DepthCase kDepthCases[] = {
    {"DeepestInSoftware", HKEY_LOCAL_MACHINE, Deep("SOFTWARE", 512), ERROR_SUCCESS},
    {"OneTooDeepInSoftware", HKEY_LOCAL_MACHINE, Deep("SOFTWARE", 513), ERROR_INVALID_PARAMETER},
    {"DeepestInTheUserHive", HKEY_CURRENT_USER, Deep("", 512), ERROR_SUCCESS},
    {"OneTooDeepInTheUserHive", HKEY_CURRENT_USER, Deep("", 513), ERROR_INVALID_PARAMETER},
    {"ClassesRootCountsClasses", HKEY_CLASSES_ROOT, Deep("", 512), ERROR_INVALID_PARAMETER},
    {"FarTooDeep", HKEY_LOCAL_MACHINE, Deep("SOFTWARE", 601), ERROR_INVALID_PARAMETER},
};

class RegistryDepth : public RegistryApi, public ::testing::WithParamInterface<DepthCase> {};

// Creates the path in one call. Rows that succeed are read back after a reboot; rows that fail
// must leave no part of the path behind. Under HKEY_CLASSES_ROOT 512 levels are already too many:
// Classes itself is one more, which makes 513 in SOFTWARE.
TEST_P(RegistryDepth, CreatesOnlyWhatCanBeReadBack) {
  const DepthCase& c = GetParam();
  // Marker values again: neither the handle nor the disposition may change when the path is
  // refused.
  HKEY k = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x77));
  DWORD disposition = 0;
  EXPECT_EQ(RegCreateKeyExA(c.root, c.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, &disposition), c.created);
  if (c.created != ERROR_SUCCESS) {
    EXPECT_EQ(k, reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x77)));
    EXPECT_EQ(disposition, 0u);
    // The first level of the path. The depth has to be judged before creation begins, or the upper
    // levels would remain after the refusal. The second check covers the rows whose path starts in
    // SOFTWARE.
    EXPECT_FALSE(KeyExists(c.root, "K"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\K"));
    return;
  }
  RegCloseKey(k);
  Machine::Commit();
  Reboot();
  // Finding the deepest key after the reboot proves that the reader accepts what the call allowed.
  EXPECT_TRUE(KeyExists(c.root, c.path));
}

INSTANTIATE_TEST_SUITE_P(Levels, RegistryDepth, ::testing::ValuesIn(kDepthCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A restored tree hangs below its key: the two together stay within what is read back.
TEST_F(RegistryApi, RestoreRefusesATreeThatWouldHangTooDeep) {
  ASSERT_TRUE(SetPrivilegeEnabled("SeBackupPrivilege", true));
  ASSERT_TRUE(SetPrivilegeEnabled("SeRestorePrivilege", true));
  // The saved tree reaches 10 levels below its top key, so a target may lie at most 502 levels
  // deep: 502 + 10 is 512, while 503 + 10 is one too many.
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, Deep("SOFTWARE\\Tree", 10)), ERROR_SUCCESS);
  HKEY tree = Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tree");
  ASSERT_EQ(RegSaveKeyA(tree, "C:\\TREE.HIV", nullptr), ERROR_SUCCESS);
  ASSERT_EQ(EnsureKey(HKEY_CURRENT_USER, Deep("", 502)), ERROR_SUCCESS);
  ASSERT_EQ(EnsureKey(HKEY_CURRENT_USER, Deep("", 503)), ERROR_SUCCESS);
  HKEY fits = Open(HKEY_CURRENT_USER, Deep("", 502).c_str());
  HKEY over = Open(HKEY_CURRENT_USER, Deep("", 503).c_str());
  // The refusal is tested before the successful restore, because restoring into the key at level
  // 502 replaces what lies below it, and that includes the key at level 503.
  EXPECT_EQ(RegRestoreKeyA(over, "C:\\TREE.HIV", 0), ERROR_INVALID_PARAMETER);
  // Level 504 would be the first key of the restored tree, so its absence shows that nothing was
  // attached before the refusal.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Deep("", 504)));
  EXPECT_EQ(RegRestoreKeyA(fits, "C:\\TREE.HIV", 0), ERROR_SUCCESS);
  Machine::Commit();
  Reboot();
  // The lowest restored key sits exactly at the limit and has been read back from the file.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Deep("", 512)));
}

TEST_F(RegistryApi, BackupRestoreOptionGrantsWhatThePrivilegesAllow) {
  ASSERT_TRUE(SetPrivilegeEnabled("SeBackupPrivilege", true));
  HKEY k = nullptr;
  // The access asked for is 0: with this option the handle's rights come from the privileges that
  // are enabled, here the backup privilege alone.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", 0, nullptr, REG_OPTION_BACKUP_RESTORE, 0, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  open_.push_back(k);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(k, "Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  DWORD v = 1;
  // The backup privilege grants reading, not writing.
  EXPECT_EQ(RegSetValueExA(k, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(SetPrivilegeEnabled("SeRestorePrivilege", true));
  HKEY w = nullptr;
  // A new handle is opened after the second privilege has been enabled, because rights are settled
  // when a key is opened.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", 0, nullptr, REG_OPTION_BACKUP_RESTORE, 0, nullptr,
                            &w, nullptr),
            ERROR_SUCCESS);
  open_.push_back(w);
  // The same write that failed through the first handle passes through the one opened with the
  // restore privilege enabled.
  EXPECT_EQ(RegSetValueExA(w, "X", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), ERROR_SUCCESS);
}

}  // namespace
}  // namespace qx7::machine::reg
