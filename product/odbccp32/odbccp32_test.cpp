// The ODBC installer library loaded the way the setup loads it: from the install
// directory's BIN with LoadLibraryA, SQLInstallDriver found with GetProcAddress, and the
// driver description file the medium ships.
#include <cstring>
#include <ostream>
#include <string>

#include "image/image_create.h"
#include "product/odbc_installer.h"
#include "product_test_support.h"
#include "win32/kernel/runtime.h"

namespace qx7::product {
namespace {

using testing::RegKeyExists;
using testing::RegNumber;
using testing::RegText;

constexpr const char* kDriver = "ZOR QX7 ODBC DRIVER";
constexpr const char* kInf = "C:\\ZEDEDI\\BIN\\odbc.inf";
const std::string kDriverKey = std::string("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kDriver;
const std::string kListKey = "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";

class OdbcInstallerTest : public testing::ProductImageTest {
 protected:
  void Boot() {
    BootMachine();
    Place(QX7_ODBCCP32_DLL, "ZEDEDI/BIN/odbccp32.dll");
    Place(QX7_ODBC_INF, "ZEDEDI/BIN/odbc.inf");
    library_ = LoadLibraryA("C:\\ZEDEDI\\BIN\\odbccp32.dll");
    ASSERT_NE(library_, nullptr) << GetLastError();
    install_ = Export<SQLInstallDriverProc>(library_, "SQLInstallDriver");
    error_ = Export<SQLInstallerErrorProc>(library_, "SQLInstallerError");
    ASSERT_NE(install_, nullptr);
    ASSERT_NE(error_, nullptr);
  }
  void TearDown() override {
    if (library_) FreeLibrary(library_);
    ImageMachineTest::TearDown();
  }

  // The setup's call: a 260-character buffer for the driver directory.
  BOOL Install(std::string& directory, WORD* length = nullptr) {
    char path[260] = {};
    BOOL ok = install_(kInf, kDriver, path, sizeof path, length);
    directory = path;
    return ok;
  }

  DWORD InstallerErrorCode() {
    DWORD code = 0;
    char message[256] = {};
    WORD length = 0;
    return error_(1, &code, message, sizeof message, &length) == SQL_SUCCESS ? code : 0;
  }

  HMODULE library_ = nullptr;
  SQLInstallDriverProc install_ = nullptr;
  SQLInstallerErrorProc error_ = nullptr;
};

// ---- registration ------------------------------------------------------------------------

struct SystemCase {
  const char* name;
  machine::OsVersion os;
};
void PrintTo(const SystemCase& row, std::ostream* os) { *os << row.name; }

class DriverRegistration : public OdbcInstallerTest, public ::testing::WithParamInterface<SystemCase> {};

TEST_P(DriverRegistration, WritesTheDescriptionsKeywordsAndAnswersTheSystemDirectory) {
  options_.os = GetParam().os;
  Boot();
  std::string system = machine::FreshSystemDirectory(GetParam().os);
  std::string directory;
  WORD length = 0;
  ASSERT_TRUE(Install(directory, &length)) << GetLastError();
  EXPECT_EQ(directory, system);
  EXPECT_EQ(length, system.size());
  EXPECT_EQ(error_(1, nullptr, nullptr, 0, nullptr), SQL_NO_DATA) << "a call that succeeded leaves no error";

  EXPECT_EQ(RegText(kDriverKey, "Driver"), system + "\\qx7odbc.dll");
  EXPECT_EQ(RegText(kDriverKey, "Setup"), system + "\\qx7cli.dll");
  EXPECT_EQ(RegText(kDriverKey, "APILevel"), "1");
  EXPECT_EQ(RegText(kDriverKey, "ConnectFunctions"), "YYN");
  EXPECT_EQ(RegText(kDriverKey, "DriverODBCVer"), "02.10");
  EXPECT_EQ(RegText(kDriverKey, "FileUsage"), "0");
  EXPECT_EQ(RegText(kDriverKey, "SQLLevel"), "1");
  EXPECT_EQ(RegText(kDriverKey, "CPTimeout"), "60");
  EXPECT_EQ(RegNumber(kDriverKey, "UsageCount"), 1);
  EXPECT_EQ(RegText(kListKey, kDriver), "Installed");
}

const SystemCase kSystems[] = {
    {"WindowsNt40", machine::OsVersion::kNt40},
    {"WindowsNt350", machine::OsVersion::kNt350},
    {"Windows95", machine::OsVersion::kWin95},
};
INSTANTIATE_TEST_SUITE_P(Systems, DriverRegistration, ::testing::ValuesIn(kSystems),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(OdbcInstallerTest, EachInstallCountsOneMoreUse) {
  Boot();
  std::string directory;
  ASSERT_TRUE(Install(directory));
  ASSERT_TRUE(Install(directory));
  EXPECT_EQ(RegNumber(kDriverKey, "UsageCount"), 2);
  ASSERT_TRUE(Install(directory));
  EXPECT_EQ(RegNumber(kDriverKey, "UsageCount"), 3);
  EXPECT_EQ(RegText(kListKey, kDriver), "Installed");
}

// A driver whose key exists without a count was installed by something that kept none: the
// new install is its second.
TEST_F(OdbcInstallerTest, ADriverRegisteredWithoutACountCountsTwo) {
  Boot();
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegCloseKey(key);
  std::string directory;
  ASSERT_TRUE(Install(directory));
  EXPECT_EQ(RegNumber(kDriverKey, "UsageCount"), 2);
}

// Each removal gives back one use; the last one unregisters the driver, and a driver that
// is not registered is refused with the installer's code.
TEST_F(OdbcInstallerTest, EachRemovalGivesBackOneUse) {
  Boot();
  auto remove = Export<SQLRemoveDriverProc>(library_, "SQLRemoveDriver");
  ASSERT_NE(remove, nullptr);
  std::string directory;
  ASSERT_TRUE(Install(directory));
  ASSERT_TRUE(Install(directory));
  DWORD left = 99;
  ASSERT_TRUE(remove(kDriver, FALSE, &left));
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(RegNumber(kDriverKey, "UsageCount"), 1);
  EXPECT_EQ(RegText(kListKey, kDriver), "Installed");
  ASSERT_TRUE(remove(kDriver, FALSE, &left));
  EXPECT_EQ(left, 0u);
  EXPECT_FALSE(RegKeyExists(kDriverKey));
  EXPECT_EQ(RegText(kListKey, kDriver), "(no value)");
  left = 99;
  EXPECT_FALSE(remove(kDriver, FALSE, &left));
  EXPECT_EQ(left, 99u);
  EXPECT_EQ(InstallerErrorCode(), ODBC_ERROR_COMPONENT_NOT_FOUND);
}

// ---- the driver directory's buffer ---------------------------------------------------------

struct BufferCase {
  const char* name;
  int spare;  // the buffer's size less the directory's length
};
void PrintTo(const BufferCase& row, std::ostream* os) { *os << row.name; }

class DriverDirectoryBuffer : public OdbcInstallerTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(DriverDirectoryBuffer, CutsTheDirectoryToFitAndTellsItsWholeLength) {
  Boot();
  const std::string system = machine::FreshSystemDirectory(machine::OsVersion::kNt40);
  WORD size = static_cast<WORD>(static_cast<int>(system.size()) + GetParam().spare);
  std::string buffer(size + 8u, '#');
  WORD length = 0;
  ASSERT_TRUE(install_(kInf, kDriver, buffer.data(), size, &length));
  size_t kept = std::min<size_t>(system.size(), size - 1u);
  EXPECT_EQ(std::string(buffer.c_str()), system.substr(0, kept));
  EXPECT_EQ(buffer[size], '#') << "nothing is written past the buffer";
  EXPECT_EQ(length, system.size());
}

const BufferCase kBuffers[] = {
    {"Roomy", 20},
    {"ExactlyWithItsZero", 1},
    {"NoRoomForTheZero", 0},
    {"HalfTheDirectory", -8},
};
INSTANTIATE_TEST_SUITE_P(Sizes, DriverDirectoryBuffer, ::testing::ValuesIn(kBuffers),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(OdbcInstallerTest, ABufferOfOneByteGetsTheEmptyText) {
  Boot();
  char path[4] = {'x', 'y', 'z', 'w'};
  WORD length = 0;
  ASSERT_TRUE(install_(kInf, kDriver, path, 1, &length));
  EXPECT_EQ(path[0], '\0');
  EXPECT_EQ(path[1], 'y');
  EXPECT_EQ(length, machine::FreshSystemDirectory(machine::OsVersion::kNt40).size());
}

// ---- bad input -------------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  const char* inf;  // nullptr passes no file
  const char* driver;
  WORD pathMax;
  const char* infText;  // written to C:\ZEDEDI\BIN\other.inf when not null
  DWORD installerError;
  DWORD systemError;
};
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

class DriverRefusals : public OdbcInstallerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DriverRefusals, ReturnFalseWithTheErrorAndChangeNothing) {
  Boot();
  const RefusalCase& c = GetParam();
  if (c.infText) WriteC("ZEDEDI/BIN/other.inf", c.infText);
  char path[260];
  std::memset(path, '#', sizeof path);
  WORD length = 77;
  SetLastError(0);
  EXPECT_FALSE(install_(c.inf, c.driver, c.pathMax ? path : nullptr, c.pathMax, &length));
  EXPECT_EQ(GetLastError(), c.systemError);
  EXPECT_EQ(InstallerErrorCode(), c.installerError);
  EXPECT_EQ(path[0], '#');
  EXPECT_EQ(length, 77) << "out-parameters stay untouched";
  EXPECT_FALSE(RegKeyExists(kDriverKey));
  EXPECT_EQ(RegText(kListKey, kDriver), "(no key)");
}

const RefusalCase kRefusals[] = {
    {"NoDescriptionFile", nullptr, kDriver, 260, nullptr, ODBC_ERROR_INVALID_INF, ERROR_INVALID_PARAMETER},
    {"EmptyDescriptionFileName", "", kDriver, 260, nullptr, ODBC_ERROR_INVALID_INF, ERROR_INVALID_PARAMETER},
    {"NoDriverName", kInf, nullptr, 260, nullptr, ODBC_ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER},
    {"EmptyDriverName", kInf, "", 260, nullptr, ODBC_ERROR_INVALID_NAME, ERROR_INVALID_PARAMETER},
    {"NoBuffer", kInf, kDriver, 0, nullptr, ODBC_ERROR_INVALID_BUFF_LEN, ERROR_INVALID_PARAMETER},
    {"MissingDescriptionFile", "C:\\ZEDEDI\\BIN\\none.inf", kDriver, 260, nullptr, ODBC_ERROR_INVALID_INF,
     ERROR_FILE_NOT_FOUND},
    {"DriverNotDescribed", kInf, "ZOR QX8 ODBC DRIVER", 260, nullptr, ODBC_ERROR_COMPONENT_NOT_FOUND,
     ERROR_INVALID_DATA},
    {"DescriptionWithoutDriverList", "C:\\ZEDEDI\\BIN\\other.inf", kDriver, 260,
     "[ZOR QX7 ODBC DRIVER]\r\nDriver=qx7odbc.dll\r\n", ODBC_ERROR_INVALID_INF, ERROR_INVALID_DATA},
    {"ListedWithoutItsSection", "C:\\ZEDEDI\\BIN\\other.inf", kDriver, 260,
     "[ODBC Drivers]\r\nZOR QX7 ODBC DRIVER=\r\n", ODBC_ERROR_COMPONENT_NOT_FOUND, ERROR_INVALID_DATA},
    {"SectionWithoutDriverLibrary", "C:\\ZEDEDI\\BIN\\other.inf", kDriver, 260,
     "[ODBC Drivers]\r\nZOR QX7 ODBC DRIVER=\r\n[ZOR QX7 ODBC DRIVER]\r\nSetup=qx7cli.dll\r\n", ODBC_ERROR_INVALID_INF,
     ERROR_INVALID_DATA},
};
INSTANTIATE_TEST_SUITE_P(Inputs, DriverRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// The driver's name is found in the description whatever its letter case, and the registry
// keeps the description's spelling.
TEST_F(OdbcInstallerTest, FindsTheDriverWhateverItsCase) {
  Boot();
  char path[260];
  ASSERT_TRUE(install_(kInf, "zor qx7 odbc driver", path, sizeof path, nullptr));
  EXPECT_EQ(RegNumber(kDriverKey, "UsageCount"), 1);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBCINST.INI", 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[260] = {};
  bool found = false;
  for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i) found |= std::string(name) == kDriver;
  RegCloseKey(key);
  EXPECT_TRUE(found);
}

TEST_F(OdbcInstallerTest, ARegistryFailureIsReportedAndNotCounted) {
  Boot();
  machine::SetFaultPlan({machine::FaultRule{"RegSetValueExA", 1, true, ERROR_ACCESS_DENIED, ""}});
  std::string directory = "unchanged";
  BOOL ok = Install(directory);
  machine::SetFaultPlan({});
  EXPECT_FALSE(ok);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(InstallerErrorCode(), ODBC_ERROR_REQUEST_FAILED);
  EXPECT_FALSE(RegKeyExists(kDriverKey)) << "no half-written key is left to count as an install";
  EXPECT_EQ(RegText(kListKey, kDriver), "(no key)") << "a driver not registered is not listed as installed";
  ASSERT_TRUE(Install(directory));
  EXPECT_EQ(RegNumber(kDriverKey, "UsageCount"), 1);
}

TEST_F(OdbcInstallerTest, InstallerErrorCutsItsTextToTheBuffer) {
  Boot();
  char path[260];
  ASSERT_FALSE(install_(kInf, "ZOR QX8 ODBC DRIVER", path, sizeof path, nullptr));
  DWORD code = 0;
  char whole[512] = {};
  WORD length = 0;
  ASSERT_EQ(error_(1, &code, whole, sizeof whole, &length), SQL_SUCCESS);
  EXPECT_EQ(code, ODBC_ERROR_COMPONENT_NOT_FOUND);
  EXPECT_NE(std::string(whole).find("ZOR QX8 ODBC DRIVER"), std::string::npos) << whole;
  EXPECT_EQ(length, std::strlen(whole));
  char small[8];
  WORD smallLength = 0;
  EXPECT_EQ(error_(1, &code, small, sizeof small, &smallLength), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(std::string(small), std::string(whole).substr(0, 7));
  EXPECT_EQ(smallLength, length);
  EXPECT_EQ(error_(2, &code, whole, sizeof whole, &length), SQL_NO_DATA);
}

}  // namespace
}  // namespace qx7::product
