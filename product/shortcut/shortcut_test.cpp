// SHORTCUT.DLL loaded as the setup loads it (LoadLibraryA from the install directory,
// GetStartPath found with GetProcAddress) on fresh Windows NT 4.0 and Windows 95 images, with
// shell folders that are expanded, end in a backslash, do not fit the 260-byte buffer or are
// not there.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "product_test_support.h"

namespace qx7::product {
namespace {

using testing::KeyExists;
using testing::RegText;

using GetStartPathProc = LONG(WINAPI*)(LPSTR buffer, BOOL windows95);

constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// What a row puts in place of the image's own value before the call.
enum class Value { kFresh, kSz, kExpandSz, kDword, kDeleted };

struct StartPathCase {
  const char* name;
  machine::OsVersion os;
  unsigned codePage;
  BOOL windows95;
  Value value;
  std::string data;  // for kSz and kExpandSz
  LONG result;
  std::string folder;  // what the buffer holds on success
};

void PrintTo(const StartPathCase& c, std::ostream* os) { *os << c.name; }

const std::string kLongFolder = "C:\\" + std::string(256, 'P');  // 259 characters and the zero: fits

const StartPathCase kCases[] = {
    {"Nt40CommonPrograms", machine::OsVersion::kNt40, 1252, FALSE, Value::kFresh, "", 0,
     "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs"},
    {"Win95Programs", machine::OsVersion::kWin95, 1252, TRUE, Value::kFresh, "", 0, "C:\\WINDOWS\\Start Menu\\Programs"},
    {"TrailingBackslashDropped", machine::OsVersion::kNt40, 1252, FALSE, Value::kSz, "C:\\MENU\\PROGS\\", 0,
     "C:\\MENU\\PROGS"},
    {"ExpandedValue", machine::OsVersion::kNt40, 1252, FALSE, Value::kExpandSz, "%SystemRoot%\\Menu\\Programs", 0,
     "C:\\WINNT\\Menu\\Programs"},
    {"FolderThatJustFits", machine::OsVersion::kWin95, 1252, TRUE, Value::kSz, kLongFolder, 0, kLongFolder},
    {"FolderTooLongForTheBuffer", machine::OsVersion::kWin95, 1252, TRUE, Value::kSz, kLongFolder + "P",
     ERROR_INSUFFICIENT_BUFFER, ""},
    {"Nt40FolderTooLongForTheBuffer", machine::OsVersion::kNt40, 1252, FALSE, Value::kExpandSz,
     "%SystemRoot%\\" + std::string(251, 'Q'), ERROR_INSUFFICIENT_BUFFER, ""},  // 260 once expanded
    // 0x95 0x5C is one double-byte character of code page 932: its second byte is no backslash.
    {"DoubleByteCharacterKept", machine::OsVersion::kWin95, 932, TRUE, Value::kSz, "C:\\MENU\\\x95\x5C", 0,
     "C:\\MENU\\\x95\x5C"},
    {"Win95HasNoCommonPrograms", machine::OsVersion::kWin95, 1252, FALSE, Value::kFresh, "", ERROR_FILE_NOT_FOUND, ""},
    {"ValueDeleted", machine::OsVersion::kNt40, 1252, FALSE, Value::kDeleted, "", ERROR_FILE_NOT_FOUND, ""},
    {"EmptyValue", machine::OsVersion::kNt40, 1252, FALSE, Value::kSz, "", ERROR_PATH_NOT_FOUND, ""},
    {"NotText", machine::OsVersion::kWin95, 1252, TRUE, Value::kDword, "", ERROR_INVALID_DATA, ""},
};

class StartPath : public testing::ProductImageTest, public ::testing::WithParamInterface<StartPathCase> {
 protected:
  void SetUp() override {
    options_.os = GetParam().os;
    options_.codePage = GetParam().codePage;
    if (!BootWithProgram("bin/product/SHORTCUT.DLL", "ZEDEDI/INSTALL/SHORTCUT.DLL"))
      GTEST_SKIP() << "QX7_BUILD_DIR names the build with the product's libraries";
    library_ = LoadLibraryA("C:\\ZEDEDI\\INSTALL\\SHORTCUT.DLL");
    ASSERT_NE(library_, nullptr) << GetLastError();
    getStartPath_ = reinterpret_cast<GetStartPathProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(library_, "GetStartPath")));
    ASSERT_NE(getStartPath_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
    ProductImageTest::TearDown();
  }

  void Arrange(const StartPathCase& c) {
    HKEY root = c.windows95 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    const char* name = c.windows95 ? "Programs" : "Common Programs";
    if (c.value == Value::kFresh) return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, kShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD number = 7;
    switch (c.value) {
      case Value::kSz:
      case Value::kExpandSz:
        EXPECT_EQ(RegSetValueExA(key, name, 0, c.value == Value::kSz ? REG_SZ : REG_EXPAND_SZ,
                                 reinterpret_cast<const BYTE*>(c.data.c_str()), static_cast<DWORD>(c.data.size() + 1)),
                  ERROR_SUCCESS);
        break;
      case Value::kDword:
        EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
                  ERROR_SUCCESS);
        break;
      case Value::kDeleted:
        EXPECT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);
        break;
      case Value::kFresh:
        break;
    }
    RegCloseKey(key);
  }

  HMODULE library_ = nullptr;
  GetStartPathProc getStartPath_ = nullptr;
};

TEST_P(StartPath, IsTheProgramsShellFolderOrAnErrorWithTheBufferUntouched) {
  const StartPathCase& c = GetParam();
  Arrange(c);
  char buffer[MAX_PATH + 16];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(getStartPath_(buffer, c.windows95), c.result);
  if (c.result == ERROR_SUCCESS) {
    EXPECT_EQ(std::string(buffer), c.folder);
    EXPECT_EQ(buffer[MAX_PATH], '#') << "nothing is written past the 260 bytes the setup gives";
  } else {
    for (char b : buffer) ASSERT_EQ(b, '#') << "a failure leaves the buffer as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, StartPath, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

class StartPathArguments : public testing::ProductImageTest {};

TEST_F(StartPathArguments, NoBufferIsAnInvalidParameter) {
  if (!BootWithProgram("bin/product/SHORTCUT.DLL", "ZEDEDI/INSTALL/SHORTCUT.DLL"))
    GTEST_SKIP() << "QX7_BUILD_DIR names the build with the product's libraries";
  HMODULE library = LoadLibraryA("C:\\ZEDEDI\\INSTALL\\SHORTCUT.DLL");
  ASSERT_NE(library, nullptr);
  auto getStartPath =
      reinterpret_cast<GetStartPathProc>(reinterpret_cast<void (*)()>(GetProcAddress(library, "GetStartPath")));
  ASSERT_NE(getStartPath, nullptr);
  EXPECT_EQ(getStartPath(nullptr, FALSE), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  FreeLibrary(library);
}

}  // namespace
}  // namespace qx7::product
