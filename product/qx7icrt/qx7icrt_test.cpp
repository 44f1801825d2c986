// QX7ICRT.EXE run as the setup runs it: the instance folder, its file and its registry entry,
// each refusal with nothing left behind, and the way back when a step fails.
#include <gtest/gtest.h>

#include <string>

#include "common/product_files.h"
#include "product_test_support.h"

namespace qx7::product {
namespace {

using testing::KeyExists;
using testing::RegText;

constexpr const char* kProgram = "C:\\ZEDEDI\\BIN\\QX7ICRT.EXE";
const std::string kEntry = std::string(kInstancesKey) + "\\QX7";

class InstanceCreation : public testing::ProductImageTest {
 protected:
  void SetUp() override {
    if (!BootWithProgram("bin/product/QX7ICRT.EXE", "ZEDEDI/BIN/QX7ICRT.EXE"))
      GTEST_SKIP() << "QX7_BUILD_DIR names the build with the product's programs";
    ASSERT_TRUE(SetEnvironmentVariableA("QX7PATH", kProductDir));
  }

  DWORD Create(const std::string& arguments) {
    return Run(std::string(kProgram) + (arguments.empty() ? "" : " " + arguments), kProductDir);
  }
};

TEST_F(InstanceCreation, MakesTheFolderTheFileAndTheRegistryEntry) {
  WriteC("ZEDEDI/QX7SYSTM", "; system configuration\r\n[System]\r\nClass=Server\r\nNodeType=4\r\n");
  ASSERT_EQ(Create("QX7"), 0u);
  IniText file(ReadC("ZEDEDI/QX7/INSTANCE.INI"));
  std::string name, path, level, className;
  EXPECT_TRUE(file.Get("Instance", "Name", name));
  EXPECT_TRUE(file.Get("Instance", "Path", path));
  EXPECT_TRUE(file.Get("Instance", "Level", level));
  EXPECT_TRUE(file.Get("Instance", "Class", className));
  EXPECT_EQ(name, "QX7");
  EXPECT_EQ(path, "C:\\ZEDEDI\\QX7");
  EXPECT_EQ(level, kProductLevel);
  EXPECT_EQ(className, "Server") << "the class comes from the system configuration";
  EXPECT_EQ(RegText(kEntry, "Path"), "C:\\ZEDEDI\\QX7");
  EXPECT_EQ(RegText(kEntry, "Level"), kProductLevel);
}

TEST_F(InstanceCreation, KeepsTheNameInUpperCaseAndTakesTheClientClassWithoutSystemConfiguration) {
  ASSERT_TRUE(SetEnvironmentVariableA("QX7PATH", "C:\\ZEDEDI\\"));  // a trailing backslash is no second one
  ASSERT_EQ(Create("inst#2"), 0u);
  ASSERT_TRUE(ExistsC("ZEDEDI/INST#2/INSTANCE.INI"));
  IniText file(ReadC("ZEDEDI/INST#2/INSTANCE.INI"));
  std::string path, className;
  EXPECT_TRUE(file.Get("Instance", "Path", path));
  EXPECT_TRUE(file.Get("Instance", "Class", className));
  EXPECT_EQ(path, "C:\\ZEDEDI\\INST#2");
  EXPECT_EQ(className, kDefaultClass);
  EXPECT_EQ(RegText(std::string(kInstancesKey) + "\\INST#2", "Path"), "C:\\ZEDEDI\\INST#2");
}

// A refusal: what is arranged before the run, the arguments, the exit code.
struct RefusalCase {
  const char* name;
  const char* arguments;
  const char* qx7path;  // null: unset
  bool folderExists;
  bool entryExists;
  DWORD code;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {"NoName", "", "C:\\ZEDEDI", false, false, ERROR_INVALID_PARAMETER},
    {"TwoNames", "QX7 QX8", "C:\\ZEDEDI", false, false, ERROR_INVALID_PARAMETER},
    {"LeadingDigit", "7QX", "C:\\ZEDEDI", false, false, ERROR_INVALID_NAME},
    {"NineCharacters", "QX7ABCDEF", "C:\\ZEDEDI", false, false, ERROR_INVALID_NAME},
    {"Underscore", "QX_7", "C:\\ZEDEDI", false, false, ERROR_INVALID_NAME},
    {"PathCharacters", "..\\QX7", "C:\\ZEDEDI", false, false, ERROR_INVALID_NAME},
    {"Qx7PathUnset", "QX7", nullptr, false, false, ERROR_ENVVAR_NOT_FOUND},
    {"Qx7PathMissingDirectory", "QX7", "C:\\NOWHERE", false, false, ERROR_PATH_NOT_FOUND},
    {"FolderExists", "QX7", "C:\\ZEDEDI", true, false, ERROR_ALREADY_EXISTS},
    {"EntryExists", "qx7", "C:\\ZEDEDI", false, true, ERROR_ALREADY_EXISTS},
};

class InstanceRefusal : public InstanceCreation, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(InstanceRefusal, ExitsWithItsCodeAndChangesNothing) {
  const RefusalCase& c = GetParam();
  ASSERT_TRUE(SetEnvironmentVariableA("QX7PATH", c.qx7path));
  if (c.folderExists) WriteC("ZEDEDI/QX7/notes.txt", "someone's files");
  if (c.entryExists) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEntry.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(SetStringValue(key, "Path", "D:\\ELSEWHERE\\QX7"), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  EXPECT_EQ(Create(c.arguments), c.code);
  EXPECT_FALSE(ExistsC("ZEDEDI/QX7/INSTANCE.INI"));
  EXPECT_EQ(ExistsC("ZEDEDI/QX7"), c.folderExists);
  if (c.folderExists) {
    EXPECT_EQ(ReadC("ZEDEDI/QX7/notes.txt"), "someone's files");
  }
  EXPECT_EQ(RegText(kEntry, "Path"), c.entryExists ? "D:\\ELSEWHERE\\QX7" : "(no key)");
}

INSTANTIATE_TEST_SUITE_P(Cases, InstanceRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// A step that fails takes back what the earlier ones made.
struct FailureCase {
  const char* name;
  const char* rule;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"InstanceFileNotWritten", "WriteFile#1=112"},
    {"EntryNotCreated", "RegCreateKeyExA#1=5@HKLM\\SOFTWARE\\ZOR\\QX7\\Instances*"},
    {"LevelNotSet", "RegSetValueExA#2=1016"},
};

class InstanceFailure : public InstanceCreation, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstanceFailure, LeavesNeitherFolderNorEntry) {
  auto rule = machine::ParseFaultRule(GetParam().rule);
  ASSERT_TRUE(rule.has_value());
  ConfigureChildren([&](machine::MachineConfig& config) { config.faults.push_back(*rule); });
  EXPECT_EQ(Create("QX7"), rule->error);
  EXPECT_FALSE(ExistsC("ZEDEDI/QX7"));
  EXPECT_FALSE(KeyExists(kEntry));
}

INSTANTIATE_TEST_SUITE_P(Steps, InstanceFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::product
