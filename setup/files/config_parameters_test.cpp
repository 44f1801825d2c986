#include "setup/files/config_parameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>

#include "setup/base/setup_test_support.h"

namespace qx7::setup {
namespace {

namespace fs = std::filesystem;

// ---- Conversion of a value text by the parameter's type ----

struct ConversionCase {
  const char* name;
  ConfigurationParameter row;
  bool ok;
  std::string bytes;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

template <typename T>
std::string Bytes(T v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

const ConversionCase kConversionCases[] = {
    {"Type0DecimalWithTrailingText", {"MAXAGENTS", "12abc", 0, 12, 0, 1}, true, Bytes<int32_t>(12)},
    {"Type0NoDigitsIsZero", {"MAXAGENTS", "many", 0, 12, 0, 1}, true, Bytes<int32_t>(0)},
    {"Type1TextInItsBuffer", {"NNAME", "node1", 1, 7, 9, 1}, true, std::string("node1\0\0\0\0", 9)},
    {"Type1TooLongHasNoZeroInside", {"NNAME", "ABCDEFGHIJ", 1, 7, 9, 1}, true, "ABCDEFGHI"},
    {"Type2Negative", {"AGENTPRI", "-1", 2, 26, 0, 1}, true, Bytes<int16_t>(-1)},
    {"Type4LowestOf16Bits", {"NUMDB", "-32768", 4, 6, 0, 1}, true, Bytes<int16_t>(-32768)},
    {"Type4HighestOf16Bits", {"NUMDB", "32767", 4, 6, 0, 1}, true, Bytes<int16_t>(32767)},
    {"Type4BeyondItsField", {"NUMDB", "65537", 4, 6, 0, 1}, false, ""},
    {"Type2BelowItsField", {"DIAGLEVEL", "-32769", 2, 64, 0, 1}, false, ""},
    {"Type3Decimal", {"SHEAPTHRES", "20000", 3, 21, 0, 1}, true, Bytes<int32_t>(20000)},
    {"Type5Saturates", {"ASLHEAPSZ", "99999999999", 5, 15, 0, 1}, true, Bytes<int32_t>(INT32_MAX)},
    {"Type6SinglePrecision", {"CPUSPEED", "4.251e-07", 6, 42, 0, 1}, true, Bytes<float>(4.251e-07f)},
};

class ConvertValue : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConvertValue, GivesTheBytesTheProductReads) {
  const ConversionCase& c = GetParam();
  ConvertedValue v = ConvertParameterValue(c.row);
  EXPECT_EQ(v.ok, c.ok);
  if (c.ok) {
    EXPECT_EQ(v.bytes, c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ConvertValue, ::testing::ValuesIn(kConversionCases),
                         [](const ::testing::TestParamInfo<ConversionCase>& row) { return std::string(row.param.name); });

// ---- Handing the parameters to an installed product ----

class ApplyConfigParametersTest : public testing::SetupRunTest {
 protected:
  void Arrange(bool withLibraries = true) {
    Start();
    Silent();
    fs::create_directories(HostC("ZEDEDI/BIN"));
    fs::create_directories(HostC("ZEDEDI/QX7"));  // the default instance
    if (withLibraries) {
      for (const char* name : {"qx7app.dll", "qx7sys.dll", "qx7sql.mo"})
        fs::copy_file(std::string(std::getenv("QX7_BUILD_DIR")) + "/medium/BIN/" + name,
                      HostC(std::string("ZEDEDI/BIN/") + name));
    }
    // A run has its message library from start-up, before "bin" is made current.
    run_.messageLibrary = LoadLibraryA("D:\\qx7imsg.dll");
    ASSERT_NE(run_.messageLibrary, nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }
  void Set(const char* name, const char* value) {
    for (auto& row : run_.configurationParameters)
      if (row.name == name) {
        row.value = value;
        return;
      }
    FAIL() << "no parameter " << name;
  }
  std::string Configuration() { return ReadHost(HostC("ZEDEDI/QX7/QX7DBM.CFG")); }
  static std::string Current() {
    char dir[260] = "";
    GetCurrentDirectoryA(sizeof dir, dir);
    return dir;
  }
};

TEST_F(ApplyConfigParametersTest, AcceptedValuesReachTheInstanceConfiguration) {
  Arrange();
  Set("NUMDB", "12");
  Set("MAXAGENTS", "400");
  Set("CPUSPEED", "4.251e-07");
  Set("DFTDBPATH", "D:\\DATA");
  ApplyConfigParameters(run_);
  std::string cfg = Configuration();
  for (const char* line : {"NUMDB=12\r\n", "MAXAGENTS=400\r\n", "CPUSPEED=4.251e-07\r\n", "DFTDBPATH=D:\\DATA\r\n"})
    EXPECT_NE(cfg.find(line), std::string::npos) << line << " in\n" << cfg;
  std::string log = Log();
  EXPECT_EQ(log.find("QX70097E"), std::string::npos) << log;
  EXPECT_EQ(log.find("QX70098I"), std::string::npos) << log;
  EXPECT_EQ(Current(), "C:\\");
}

TEST_F(ApplyConfigParametersTest, ARefusedValueIsLoggedWithTheProductsTextsAndTheNextFollows) {
  Arrange();
  Set("NUMDB", "300");
  Set("MAXAGENTS", "400");
  ApplyConfigParameters(run_);
  std::string log = Log();
  EXPECT_NE(log.find("QX70097E QX7 refused a configuration parameter (code -5102): QX75102N The value 300 of the "
                     "configuration parameter NUMDB is outside the range 1 to 256."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("A numeric value is outside the range the configuration parameter allows."), std::string::npos)
      << log;
  std::string cfg = Configuration();
  EXPECT_EQ(cfg.find("NUMDB="), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("MAXAGENTS=400\r\n"), std::string::npos) << cfg;
}

TEST_F(ApplyConfigParametersTest, AValueTakenWithAWarningIsLoggedAsInformation) {
  Arrange();
  Set("DIAGLEVEL", "4");
  ApplyConfigParameters(run_);
  std::string log = Log();
  EXPECT_NE(log.find("QX70098I QX7 accepted a configuration parameter with a warning (code 5110): QX75110W"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("it makes the database manager record every event."), std::string::npos) << log;
  EXPECT_NE(Configuration().find("DIAGLEVEL=4\r\n"), std::string::npos);
}

// Its low 16 bits (1) would be a valid number of databases the user never asked for.
TEST_F(ApplyConfigParametersTest, ASixteenBitValueBeyondItsFieldIsRefusedNotCut) {
  Arrange();
  Set("NUMDB", "65537");
  Set("MAXAGENTS", "400");
  ApplyConfigParameters(run_);
  std::string cfg = Configuration();
  EXPECT_EQ(cfg.find("NUMDB="), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("MAXAGENTS=400\r\n"), std::string::npos) << cfg;
  std::string log = Log();
  EXPECT_NE(log.find("QX70209I The value 65537 of the configuration parameter NUMDB does not fit"), std::string::npos)
      << log;
}

TEST_F(ApplyConfigParametersTest, GroupParametersAreNotHandedOverOnWindows95) {
  options_.os = machine::OsVersion::kWin95;
  Arrange();
  run_.state.Windows95 = 1;
  Set("SYSADM_GROUP", "DBADMINS");
  Set("NUMDB", "12");
  ApplyConfigParameters(run_);
  std::string cfg = Configuration();
  EXPECT_EQ(cfg.find("SYSADM_GROUP"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("NUMDB=12\r\n"), std::string::npos) << cfg;
}

TEST_F(ApplyConfigParametersTest, GroupParametersAreHandedOverOnWindowsNt) {
  Arrange();
  Set("SYSADM_GROUP", "DBADMINS");
  ApplyConfigParameters(run_);
  EXPECT_NE(Configuration().find("SYSADM_GROUP=DBADMINS\r\n"), std::string::npos);
}

TEST_F(ApplyConfigParametersTest, WithoutTheProductsLibraryNothingHappensAndTheDirectoryComesBack) {
  Arrange(false);
  Set("NUMDB", "12");
  ApplyConfigParameters(run_);
  EXPECT_FALSE(fs::exists(HostC("ZEDEDI/QX7/QX7DBM.CFG")));
  EXPECT_EQ(Current(), "C:\\");
}

}  // namespace
}  // namespace qx7::setup
