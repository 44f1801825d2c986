// QX7MIGWW.EXE run as the setup runs it: instances rewritten in place or moved to a new
// directory, /R taking the class of the new system configuration, the report that /Q keeps
// back, and each refusal, whose exit code is a message of the message library and which
// leaves every instance as it was.
#include <gtest/gtest.h>

#include <string>

#include "common/product_files.h"
#include "messages/qx7imsg.h"
#include "product_test_support.h"

namespace qx7::product {
namespace {

using testing::KeyExists;
using testing::RegText;

constexpr const char* kProgram = "C:\\ZEDEDI\\INSTALL\\QX7MIGWW.EXE";
constexpr const char* kBin = "C:\\ZEDEDI\\BIN";

std::string InstanceFile(const std::string& name, const std::string& path, const std::string& level,
                         const std::string& className) {
  return "; QX7 instance\r\n[Instance]\r\nName=" + name + "\r\nPath=" + path + "\r\nLevel=" + level +
         "\r\nClass=" + className + "\r\nComment=kept as written\r\n";
}

std::string Value(const std::string& text, const char* key) {
  std::string value = "(missing)";
  IniText(text).Get("Instance", key, value);
  return value;
}

class InstanceMigration : public testing::ProductImageTest {
 protected:
  void SetUp() override {
    if (!BootWithProgram("bin/product/QX7MIGWW.EXE", "ZEDEDI/INSTALL/QX7MIGWW.EXE"))
      GTEST_SKIP() << "QX7_BUILD_DIR names the build with the product's programs";
    WriteC("ZEDEDI/BIN/qx7cmd.exe", "not an instance folder");
  }

  // An instance of an earlier level as QX7ICRT.EXE of that level left it.
  void MakeInstance(const std::string& dir, const std::string& name, const std::string& level = "2.0.0") {
    WriteC(dir + "/" + name + "/INSTANCE.INI",
           InstanceFile(name, "C:\\OLDPLACE\\" + name, level, "Client"));
  }

  DWORD Migrate(const std::string& arguments) { return Run(std::string(kProgram) + arguments, kBin); }
};

TEST_F(InstanceMigration, RewritesPathAndLevelInPlaceAsTheSetupAsks) {
  MakeInstance("ZEDEDI", "QX7");
  ASSERT_EQ(Migrate("  C:\\ZEDEDI  C:\\ZEDEDI  /Q"), 0u);
  std::string text = ReadC("ZEDEDI/QX7/INSTANCE.INI");
  EXPECT_EQ(Value(text, "Path"), "C:\\ZEDEDI\\QX7");
  EXPECT_EQ(Value(text, "Level"), kProductLevel);
  EXPECT_EQ(Value(text, "Class"), "Client") << "only /R changes the class";
  EXPECT_EQ(Value(text, "Comment"), "kept as written");
  const std::string entry = std::string(kInstancesKey) + "\\QX7";
  EXPECT_EQ(RegText(entry, "Path"), "C:\\ZEDEDI\\QX7");
  EXPECT_EQ(RegText(entry, "Level"), kProductLevel);
  EXPECT_FALSE(ExistsC("ZEDEDI/INSTALL/QX7MIGWW.LOG")) << "/Q writes no report";
  EXPECT_FALSE(ExistsC("ZEDEDI/QX7/INSTANCE.INI.tmp"));
}

TEST_F(InstanceMigration, ReclassifyTakesTheClassOfTheNewSystemConfiguration) {
  MakeInstance("ZEDEDI", "QX7");
  WriteC("ZEDEDI/QX7SYSTM", "[System]\r\nClass=Server\r\n");
  ASSERT_EQ(Migrate("  C:\\ZEDEDI  C:\\ZEDEDI  /Q  /R"), 0u);
  EXPECT_EQ(Value(ReadC("ZEDEDI/QX7/INSTANCE.INI"), "Class"), "Server");
}

TEST_F(InstanceMigration, MovesTheInstancesOfAnOldDirectoryAndReportsWithoutQuiet) {
  MakeInstance("OLDQX7", "QX7");
  MakeInstance("OLDQX7", "TEST2", "2.1.2");
  WriteC("OLDQX7/QX7/DATA/SQL00001", "the database");
  ASSERT_EQ(Migrate(" C:\\OLDQX7 C:\\ZEDEDI"), 0u);
  EXPECT_FALSE(ExistsC("OLDQX7/QX7"));
  EXPECT_FALSE(ExistsC("OLDQX7/TEST2"));
  EXPECT_EQ(ReadC("ZEDEDI/QX7/DATA/SQL00001"), "the database");
  EXPECT_EQ(Value(ReadC("ZEDEDI/QX7/INSTANCE.INI"), "Path"), "C:\\ZEDEDI\\QX7");
  EXPECT_EQ(Value(ReadC("ZEDEDI/TEST2/INSTANCE.INI"), "Path"), "C:\\ZEDEDI\\TEST2");
  EXPECT_EQ(RegText(std::string(kInstancesKey) + "\\TEST2", "Path"), "C:\\ZEDEDI\\TEST2");
  std::string report = ReadC("ZEDEDI/INSTALL/QX7MIGWW.LOG");
  EXPECT_NE(report.find("QX7: C:\\OLDQX7\\QX7 level 2.0.0 -> C:\\ZEDEDI\\QX7 level 2.1.2"), std::string::npos)
      << report;
  EXPECT_NE(report.find("TEST2: "), std::string::npos) << report;
  EXPECT_NE(report.find("result 0\r\n"), std::string::npos) << report;
}

TEST_F(InstanceMigration, FindsNothingToDoWithoutInstances) {
  EXPECT_EQ(Migrate("  C:\\ZEDEDI  C:\\ZEDEDI  /Q"), 0u);
  EXPECT_FALSE(KeyExists(kInstancesKey));
}

TEST_F(InstanceMigration, KeepsTheInstanceFileWhenItsCopyCannotBeWritten) {
  MakeInstance("ZEDEDI", "QX7");
  const std::string before = ReadC("ZEDEDI/QX7/INSTANCE.INI");
  auto rule = machine::ParseFaultRule("WriteFile#1=112");
  ASSERT_TRUE(rule.has_value());
  ConfigureChildren([&](machine::MachineConfig& config) { config.faults.push_back(*rule); });
  EXPECT_EQ(Migrate("  C:\\ZEDEDI  C:\\ZEDEDI  /Q"), 0x40000138u);
  EXPECT_EQ(ReadC("ZEDEDI/QX7/INSTANCE.INI"), before);
  EXPECT_FALSE(ExistsC("ZEDEDI/QX7/INSTANCE.INI.tmp"));
}

// A refusal: how a second instance (or the machine) is spoilt, the arguments, the message.
struct RefusalCase;

class MigrationRefusal : public InstanceMigration, public ::testing::WithParamInterface<RefusalCase> {
 public:
  using InstanceMigration::ConfigureChildren;
  using InstanceMigration::MakeInstance;
  using InstanceMigration::WriteC;
};

struct RefusalCase {
  const char* name;
  const char* arguments;
  DWORD message;
  void (*arrange)(MigrationRefusal& test);
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase kRefusals[] = {
    {"OneDirectory", "  C:\\ZEDEDI  /Q", 0x40000130, nullptr},
    {"UnknownOption", "  C:\\ZEDEDI  C:\\ZEDEDI  /Q  /X", 0x40000130, nullptr},
    {"OldDirectoryMissing", "  C:\\NOWHERE  C:\\ZEDEDI  /Q", 0x40000131, nullptr},
    {"NewDirectoryMissing", "  C:\\ZEDEDI  C:\\NOWHERE  /Q", 0x40000132, nullptr},
    {"ReclassifyWithoutSystemClass", "  C:\\ZEDEDI  C:\\ZEDEDI  /Q  /R", 0x40000133,
     [](MigrationRefusal& t) { t.WriteC("ZEDEDI/QX7SYSTM", "[System]\r\n"); }},
    {"InstanceInUse", "  C:\\ZEDEDI  C:\\ZEDEDI  /Q", 0x40000134,
     [](MigrationRefusal& t) {
       t.MakeInstance("ZEDEDI", "ZZZ");
       t.ConfigureChildren(
           [](machine::MachineConfig& c) { c.lockedFiles.push_back("C:\\ZEDEDI\\ZZZ\\INSTANCE.INI"); });
     }},
    {"InstanceFileNamesAnother", "  C:\\ZEDEDI  C:\\ZEDEDI  /Q", 0x40000135,
     [](MigrationRefusal& t) {
       t.WriteC("ZEDEDI/ZZZ/INSTANCE.INI", InstanceFile("OTHER", "C:\\X", "2.0.0", "Client"));
     }},
    {"InstanceLevelUnreadable", "  C:\\ZEDEDI  C:\\ZEDEDI  /Q", 0x40000135,
     [](MigrationRefusal& t) {
       t.WriteC("ZEDEDI/ZZZ/INSTANCE.INI", InstanceFile("ZZZ", "C:\\X", "two", "Client"));
     }},
    {"InstanceNewer", "  C:\\ZEDEDI  C:\\ZEDEDI  /Q", 0x40000136,
     [](MigrationRefusal& t) { t.MakeInstance("ZEDEDI", "ZZZ", "2.1.10"); }},
    {"NameTakenInNewDirectory", "  C:\\OLDQX7  C:\\ZEDEDI  /Q", 0x40000137,
     [](MigrationRefusal& t) {
       t.MakeInstance("OLDQX7", "ZZZ");
       t.WriteC("ZEDEDI/zzz/notes.txt", "another instance's");
     }},
};

TEST_P(MigrationRefusal, ExitsWithAMessageNumberAndChangesNoInstance) {
  const RefusalCase& c = GetParam();
  MakeInstance("ZEDEDI", "QX7");
  MakeInstance("OLDQX7", "QX7");
  if (c.arrange) c.arrange(*this);
  const std::string before = ReadC("ZEDEDI/QX7/INSTANCE.INI");
  const std::string oldBefore = ReadC("OLDQX7/QX7/INSTANCE.INI");
  EXPECT_EQ(Migrate(c.arguments), c.message);
  EXPECT_EQ(ReadC("ZEDEDI/QX7/INSTANCE.INI"), before);
  EXPECT_EQ(ReadC("OLDQX7/QX7/INSTANCE.INI"), oldBefore);
  EXPECT_FALSE(KeyExists(kInstancesKey));
}

INSTANTIATE_TEST_SUITE_P(Cases, MigrationRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// The setup shows the message an exit code names: every refusal's code must be one the
// message library has, and its identifier must be the number's.
class MigrationMessages : public testing::ProductImageTest {};

TEST_F(MigrationMessages, AreInTheMessageLibrary) {
  if (!BootWithProgram("medium-parts/qx7imsg.dll", "ZEDEDI/INSTALL/QX7IMSG.DLL"))
    GTEST_SKIP() << "QX7_BUILD_DIR names the build with the message library";
  HMODULE library = LoadLibraryA("C:\\ZEDEDI\\INSTALL\\QX7IMSG.DLL");
  ASSERT_NE(library, nullptr) << GetLastError();
  auto getMsg = reinterpret_cast<QX7IGetMsgProc>(reinterpret_cast<void (*)()>(GetProcAddress(library, "QX7IGetMsg")));
  ASSERT_NE(getMsg, nullptr);
  for (const RefusalCase& c : kRefusals) {
    char text[256];
    DWORD length = sizeof text;
    std::string number = std::to_string(static_cast<int32_t>(c.message));
    LPSTR args[5] = {number.data(), nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(getMsg(c.message, text, &length, args), QX7IMSG_OK) << c.name;
    char id[16];
    wsprintfA(id, "QX7%04XI ", c.message & 0xFFFF);
    EXPECT_EQ(std::string(text, length).rfind(id, 0), 0u) << c.name << ": " << text;
  }
  FreeLibrary(library);
}

}  // namespace
}  // namespace qx7::product
