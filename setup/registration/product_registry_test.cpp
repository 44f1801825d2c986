#include "setup/registration/product_registry.h"

#include <gtest/gtest.h>

#include "setup/registration/registration_test_support.h"
#include "toolkit/dialogs.h"

namespace qx7::setup {
namespace {

using machine::reg::GetDword;
using machine::reg::GetString;
using machine::reg::KeyExists;

constexpr const char* kServerName = "QX7 Server";
constexpr const char* kSingleUserName = "QX7 Single-User";
constexpr const char* kWebName = "QX7 World Wide Web Connection";
constexpr const char* kAnswerOnce = "dialog FRegInfo0DlgProc 1100\n  event CONTINUE\n";


class ProductRegistryTest : public testing::RegistrationTest {
 protected:
  // One run of the registry steps as the driver makes them: read, choose, count, write.
  struct Outcome {
    int read = 0;
    int written = 0;
    SetupRun run;
  };
  std::unique_ptr<Outcome> Install(std::initializer_list<int> editions, uint32_t mask,
                                   const std::string& directory = "C:\\ZEDEDI\\") {
    auto o = std::make_unique<Outcome>();
    SetupRun& run = o->run;
    run.state.Silent = 1;
    o->read = ReadInstalledProducts(run, kRowOdbc, kRowDocs);
    ReadInstalledPath(run);  // the driver looks at the flags only
    for (int e : editions) run.editions[e].selected = 1;
    run.state.InstallMask = mask;
    run.state.InstallDirectory = directory;
    ComputeRefCountIncrements(run);
    o->written = WriteProductRegistry(run);
    return o;
  }
  static uint32_t Bits(std::initializer_list<int> rows) {
    uint32_t m = 0;
    for (int r : rows) m |= ComponentBit(r);
    return m;
  }
  const char* Description(int row) const { return run_.components[row].description; }
};

TEST_F(ProductRegistryTest, AMachineWithoutTheProductReadsAsNothingInstalledWithoutAReport) {
  StartInteractive();
  UseDialogScript("");
  EXPECT_EQ(ReadInstalledProducts(run_, kRowOdbc, kRowDocs), 0);
  EXPECT_EQ(ReadInstalledPath(run_), 0);
  EXPECT_EQ(run_.state.NoProductInstalled, 1u);
  EXPECT_EQ(run_.state.ExistingPathFound, 0u);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\ZEDEDI\\");
  for (const auto& c : run_.components) EXPECT_EQ(c.referenceCount, 0u) << c.description;
  for (const auto& e : run_.editions) EXPECT_EQ(e.installed, 0u) << e.name;
  EXPECT_EQ(Log().find("QX70019I"), std::string::npos);
  EXPECT_EQ(Transcript().find("dialog "), std::string::npos);
}

TEST_F(ProductRegistryTest, ReadsCountsMarksLevelsAndThePath) {
  Start();
  InstallComponent(Description(kRowCommon), 3);
  InstallComponent(Description(kRowPe), 1);
  InstallComponent(Description(kRowOdbc), 1);
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowOdbc)), "DriverManager", 7);
  InstallComponent(Description(kRowDocs), 1);
  // A "CDROM" mark on another row than the documentation's is not looked at.
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowCommon)), "CDROM", 0);
  // Whatever the type, the count comes through a 4-byte buffer.
  machine::reg::SetBinary(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowEngn)), "RefCount",
                          std::string("\x02\x00\x00\x00", 4));
  InstallEdition(kSingleUserName, 2, 0, 7, "WR07001");
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name", "E:\\QX7");

  ASSERT_EQ(ReadInstalledProducts(run_, kRowOdbc, kRowDocs), 0);
  EXPECT_EQ(run_.components[kRowCommon].referenceCount, 3u);
  EXPECT_EQ(run_.components[kRowEngn].referenceCount, 2u);
  EXPECT_EQ(run_.components[kRowPe].referenceCount, 1u);
  EXPECT_EQ(run_.components[kRowServer].referenceCount, 0u);
  EXPECT_EQ(run_.state.ODBCDriverManagerFound, 1u);
  EXPECT_EQ(run_.state.DocsFromMediumFound, 0u);
  EXPECT_EQ(run_.editions[kServer].installed, 0u);
  const ProductRecord& su = run_.editions[kSingleUser];
  EXPECT_EQ(su.installed, 1u);
  EXPECT_EQ(su.installedLevel.version, 2u);
  EXPECT_EQ(su.installedLevel.release, 0u);
  EXPECT_EQ(su.installedLevel.modification, 7u);
  EXPECT_EQ(su.installedServiceLevel, "WR07001");
  EXPECT_EQ(run_.state.NoProductInstalled, 0u);

  ASSERT_EQ(ReadInstalledPath(run_), 0);
  EXPECT_EQ(run_.state.InstallDirectory, "E:\\QX7");
  EXPECT_EQ(run_.state.ExistingPathFound, 1u);
  // The documentation key without its "CDROM" mark is no failure.
  EXPECT_EQ(Log().find("QX70019I"), std::string::npos);
}

TEST_F(ProductRegistryTest, APathLongerThanItsBufferIsNotTaken) {
  Start();
  const std::string longPath = "C:\\" + std::string(257, 'A');  // 260 characters, 261 bytes
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name", longPath);
  EXPECT_EQ(ReadInstalledPath(run_), static_cast<int>(ERROR_MORE_DATA));
  EXPECT_EQ(run_.state.ExistingPathFound, 0u);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\ZEDEDI\\");
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name", longPath.substr(1));
  EXPECT_EQ(ReadInstalledPath(run_), 0);
  EXPECT_EQ(run_.state.InstallDirectory, longPath.substr(1));
}

TEST_F(ProductRegistryTest, ThePathAloneMarksTheProductInstalled) {
  Start();
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name", "C:\\OLD");
  ASSERT_EQ(ReadInstalledProducts(run_, kRowOdbc, kRowDocs), 0);
  EXPECT_EQ(run_.state.NoProductInstalled, 1u);
  ASSERT_EQ(ReadInstalledPath(run_), 0);
  EXPECT_EQ(run_.state.NoProductInstalled, 0u);
  EXPECT_EQ(run_.state.ExistingPathFound, 1u);
}

TEST_F(ProductRegistryTest, AComponentKeyWithoutRefCountIsReportedAndEndsTheRead) {
  StartInteractive();
  UseDialogScript(kAnswerOnce);
  machine::reg::EnsureKey(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowEngn)));
  InstallComponent(Description(kRowServer), 4);
  InstallEdition(kServerName, 2, 1, 2, "WR08117");

  EXPECT_EQ(ReadInstalledProducts(run_, kRowOdbc, kRowDocs), static_cast<int>(ERROR_FILE_NOT_FOUND));
  // The rows after the failing one and every edition stay unread.
  EXPECT_EQ(run_.components[kRowServer].referenceCount, 0u);
  EXPECT_EQ(run_.editions[kServer].installed, 0u);
  EXPECT_EQ(run_.state.NoProductInstalled, 1u);
  const std::string t = Transcript();
  EXPECT_NE(t.find("dialog FRegInfo0DlgProc 1100\n"
                   "  in KeyName = SOFTWARE\\ZOR\\QX7\\Components\n"
                   "  in SubkeyName = Engine Parts\n"
                   "  in ValueName = RefCount\n"
                   "  in LastOp = QUERY VALUE\n"
                   "  in ReturnCode = 2\n"
                   "  in Continue = FALSE\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("pop FRegInfo0DlgProc 1100"), std::string::npos) << t;
  EXPECT_NE(Log().find("QX70019I The registry operation QUERY VALUE on RefCount failed with code 2."), std::string::npos);
  for (const char* s : {"KeyName", "SubkeyName", "ValueName", "LastOp", "ReturnCode", "Continue"})
    EXPECT_EQ(Symbol(s), "") << s;
}

struct LevelCase {
  const char* name;
  const char* stored;
  int result;
  const char* read;
};

const LevelCase kLevels[] = {
    {"SevenCharacters", "WR08117", 0, "WR08117"},
    {"NineCharactersFit", "WR0811799", 0, "WR0811799"},
    {"TenCharactersDoNotFitTheBuffer", "WR08117999", static_cast<int>(ERROR_MORE_DATA), ""},
    {"Empty", "", 0, ""},
};

class ServiceLevels : public ProductRegistryTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ServiceLevels, AreReadThroughATenByteBuffer) {
  Start();
  Silent();
  InstallEdition(kServerName, 2, 1, 2, GetParam().stored);
  EXPECT_EQ(ReadInstalledProducts(run_, kRowOdbc, kRowDocs), GetParam().result);
  EXPECT_EQ(run_.editions[kServer].installedServiceLevel, GetParam().read);
  const bool logged =
      Log().find("QX70019I The registry operation QUERY VALUE on Service Level failed with code 234.") !=
      std::string::npos;
  EXPECT_EQ(logged, GetParam().result != 0);
}

INSTANTIATE_TEST_SUITE_P(Registry, ServiceLevels, ::testing::ValuesIn(kLevels),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProductRegistryTest, AFailedPathReadIsOnlyLogged) {
  StartInteractive();
  UseDialogScript("");
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name", "E:\\QX7");
  Fail("RegQueryValueExA", 1, ERROR_ACCESS_DENIED, "QX7 Path Name");
  EXPECT_EQ(ReadInstalledPath(run_), static_cast<int>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(run_.state.ExistingPathFound, 0u);
  EXPECT_EQ(run_.state.NoProductInstalled, 1u);
  EXPECT_EQ(run_.state.InstallDirectory, "C:\\ZEDEDI\\");
  EXPECT_EQ(Transcript().find("dialog "), std::string::npos);
  EXPECT_NE(Log().find("QX70019I The registry operation QUERY VALUE on QX7 Path Name failed with code 5."),
            std::string::npos);
}

TEST_F(ProductRegistryTest, TheFailureLogLineKeepsTheMessageTextAndFallsBack) {
  Start();
  Silent();
  run_.state.MessageText = "kept";
  Fail("QX7IGetMsg", 1, 8, "0x40000019");
  LogRegistryFailure(run_, "SET VALUE", "QX7", -5);
  EXPECT_EQ(run_.state.MessageText, "kept");
  EXPECT_NE(Log().find("QX70010I Message 1073741849 could not be read from the message library (code 8)."),
            std::string::npos);
}

// The dialog closes only with Cancel or Continue; Exit asks whether to quit and shows it again.
TEST_F(ProductRegistryTest, TheFailureDialogLoopsUntilCancelOrContinue) {
  StartInteractive();
  UseDialogScript(
      "dialog FRegInfo0DlgProc 1100\n  event EXIT\n"
      "dialog FQuitDlgProc 200\n  event CANCEL\n"
      "dialog FRegInfo0DlgProc 1100\n  event HELP\n"
      "dialog FRegInfo0DlgProc 1100\n  event CANCEL\n");
  machine::ClearCallLog();
  ReportRegistryFailure(run_, "SOFTWARE", "ZOR\\QX7", " ", "CREATE", -3, true);
  std::string removed;
  for (const std::string& line : machine::CallLogLines())
    if (line.rfind("FRemoveSymbol(", 0) == 0) removed += line.substr(0, line.find(')')) + ")\n";
  EXPECT_EQ(removed,
            "FRemoveSymbol(name=\"KeyName\")\nFRemoveSymbol(name=\"ValueName\")\nFRemoveSymbol(name=\"SubkeyName\")\n"
            "FRemoveSymbol(name=\"LastOp\")\nFRemoveSymbol(name=\"ReturnCode\")\nFRemoveSymbol(name=\"Continue\")\n");
  const std::string t = Transcript();
  EXPECT_EQ(Count(t, "dialog FRegInfo0DlgProc 1100"), 3u) << t;
  EXPECT_EQ(Count(t, "pop FRegInfo0DlgProc 1100"), 1u) << t;
  EXPECT_NE(t.find("in ValueName = \" \""), std::string::npos) << t;
  EXPECT_NE(t.find("in ReturnCode = -3"), std::string::npos) << t;
  EXPECT_NE(t.find("in Continue = TRUE"), std::string::npos) << t;
  EXPECT_FALSE(FKillNDialogs(1)) << "the dialog was popped once, nothing is left on the stack";
  for (const char* s : {"KeyName", "SubkeyName", "ValueName", "LastOp", "ReturnCode", "Continue"})
    EXPECT_EQ(Symbol(s), "") << s;
}

// ---- the failure table -------------------------------------------------------------------

enum class Operation { kReadProducts, kReadPath, kWrite };
enum class Arrange { kClean, kInstalled };

struct FailureCase {
  const char* name;
  Operation operation;
  Arrange arrange;
  const char* function;
  uint32_t nth;
  const char* pattern;
  const char* key;
  const char* subkey;
  const char* value;
  const char* lastOp;
  const char* goOn;
  const char* logName;
  int result;
  const char* laterKey;  // a key written after the failing call, or nullptr
  bool laterWritten;
};

const FailureCase kFailures[] = {
    {"ReadRefCount", Operation::kReadProducts, Arrange::kInstalled, "RegQueryValueExA", 1, "RefCount",
     "SOFTWARE\\ZOR\\QX7\\Components", "Application Development Tools", "RefCount", "QUERY VALUE", "FALSE", "RefCount", 5,
     nullptr, false},
    {"ReadVersion", Operation::kReadProducts, Arrange::kInstalled, "RegQueryValueExA", 1, "Version",
     "SOFTWARE\\ZOR\\QX7", kServerName, "CurrentVersion\\Version", "QUERY VALUE", "FALSE", "Version", 5, nullptr,
     false},
    {"ReadRelease", Operation::kReadProducts, Arrange::kInstalled, "RegQueryValueExA", 1, "Release",
     "SOFTWARE\\ZOR\\QX7", kServerName, "CurrentVersion\\Release", "QUERY VALUE", "FALSE", "Release", 5, nullptr,
     false},
    {"ReadModification", Operation::kReadProducts, Arrange::kInstalled, "RegQueryValueExA", 1, "Modification",
     "SOFTWARE\\ZOR\\QX7", kServerName, "CurrentVersion\\Modification", "QUERY VALUE", "FALSE", "Modification", 5,
     nullptr, false},
    {"ReadServiceLevel", Operation::kReadProducts, Arrange::kInstalled, "RegQueryValueExA", 1, "Service Level",
     "SOFTWARE\\ZOR\\QX7", kServerName, "CurrentVersion\\Service Level", "QUERY VALUE", "FALSE", "Service Level", 5,
     nullptr, false},
    {"OpenProductKeyForThePath", Operation::kReadPath, Arrange::kInstalled, "RegOpenKeyExA", 1, "*\\ZOR\\QX7",
     "SOFTWARE", "ZOR\\QX7", " ", "OPEN", "FALSE", "QX7", 5, nullptr, false},
    {"CreateProductKey", Operation::kWrite, Arrange::kClean, "RegCreateKeyExA", 1, "", "SOFTWARE", "ZOR\\QX7", " ",
     "OPEN", "FALSE", "QX7", 5, "SOFTWARE\\ZOR\\QX7\\Components", false},
    {"WritePathName", Operation::kWrite, Arrange::kClean, "RegSetValueExA", 1, "QX7 Path Name", "SOFTWARE\\ZOR\\QX7",
     "QX7 Path Name", " ", "SET VALUE", "TRUE", "QX7 Path Name", 5, "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion",
     true},
    {"CreateComponentKeyAfterANewKey", Operation::kWrite, Arrange::kClean, "RegCreateKeyExA", 2, "",
     "SOFTWARE\\ZOR\\QX7\\Components", "Application Development Tools", " ", "CREATE", "FALSE", "Components", 5,
     "SOFTWARE\\ZOR\\QX7\\Components\\Engine Parts", false},
    {"CreateComponentKeyAfterAnOpenedKey", Operation::kWrite, Arrange::kInstalled, "RegCreateKeyExA", 2, "",
     "SOFTWARE\\ZOR\\QX7\\Components", "Application Development Tools", " ", "OPEN", "FALSE", "Components", 5,
     nullptr, false},
    {"WriteRefCount", Operation::kWrite, Arrange::kClean, "RegSetValueExA", 1, "RefCount",
     "SOFTWARE\\ZOR\\QX7\\Components", "Application Development Tools", "RefCount", "SET VALUE", "TRUE", "Components", 5,
     "SOFTWARE\\ZOR\\QX7\\Components\\Engine Parts", true},
    {"WriteDriverManager", Operation::kWrite, Arrange::kClean, "RegSetValueExA", 1, "DriverManager",
     "SOFTWARE\\ZOR\\QX7\\Components", "ZOR QX7 ODBC Driver", "DriverManager", "SET VALUE", "TRUE", "Components", 5,
     "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion", true},
    {"WriteCdrom", Operation::kWrite, Arrange::kClean, "RegSetValueExA", 1, "CDROM", "SOFTWARE\\ZOR\\QX7\\Components",
     "Documentation", "CDROM", "SET VALUE", "TRUE", "Components", 5, "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion",
     true},
    {"CreateCurrentVersionAfterANewKey", Operation::kWrite, Arrange::kClean, "RegCreateKeyExA", 1, "*\\CurrentVersion",
     "SOFTWARE\\ZOR\\QX7", kServerName, "CurrentVersion", "CREATE", "FALSE", "CurrentVersion", 5,
     "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion\\Components", false},
    {"CreateCurrentVersionAfterAnOpenedKey", Operation::kWrite, Arrange::kInstalled, "RegCreateKeyExA", 1,
     "*\\CurrentVersion", "SOFTWARE\\ZOR\\QX7", kServerName, "CurrentVersion", "OPEN", "FALSE", "CurrentVersion", 5,
     nullptr, false},
    {"WriteInstallDate", Operation::kWrite, Arrange::kClean, "RegSetValueExA", 1, "Install Date", "SOFTWARE\\ZOR\\QX7",
     kServerName, "Install Date", "SET VALUE", "TRUE", "Install Date", 5,
     "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion\\Components", true},
    {"WriteServiceLevel", Operation::kWrite, Arrange::kClean, "RegSetValueExA", 1, "Service Level",
     "SOFTWARE\\ZOR\\QX7", kServerName, "Service Level", "SET VALUE", "TRUE", "Service Level", 5,
     "SOFTWARE\\ZOR\\QX7\\QX7 Server\\CurrentVersion\\Components", true},
    {"CreateComponentListing", Operation::kWrite, Arrange::kClean, "RegCreateKeyExA", 1, "*\\CurrentVersion\\Components",
     "SOFTWARE\\ZOR\\QX7", kServerName, "CurrentVersion\\Components", "CREATE", "FALSE", "CurrentVersion\\Components",
     5, "SOFTWARE\\ZOR\\QX7\\QX7 Single-User\\CurrentVersion", false},
    {"WriteComponentListingValue", Operation::kWrite, Arrange::kClean, "RegSetValueExA", 1, "Common Building Blocks",
     "SOFTWARE\\ZOR\\QX7", "CurrentVersion\\Components", "Common Building Blocks", "SET VALUE", "TRUE",
     "CurrentVersion\\Components", 5, "SOFTWARE\\ZOR\\QX7\\QX7 Single-User\\CurrentVersion", true},
};

class RegistryFailures : public ProductRegistryTest,
                         public ::testing::WithParamInterface<std::tuple<FailureCase, bool>> {
 protected:
  // The server and single-user editions with shared base components, an additional
  // component and both marks wished.
  void Choose(SetupRun& run) {
    run.editions[kServer].selected = 1;
    run.editions[kSingleUser].selected = 1;
    run.state.InstallMask = Bits({kRowAdt, kRowCommon, kRowEngn, kRowServer, kRowDocig, kRowDocs, kRowOdbc});
    run.state.ODBCDriverManagerWanted = 1;
    run.state.DocsFromMedium = 1;
  }
};

TEST_P(RegistryFailures, AreReportedAndEndOrGoOnAsTheirRowSays) {
  const FailureCase& c = std::get<0>(GetParam());
  const bool silent = std::get<1>(GetParam());
  StartInteractive();
  if (c.arrange == Arrange::kInstalled) {
    SetupRun before;
    before.state.InstallDirectory = "C:\\ZEDEDI\\";
    Choose(before);
    ComputeRefCountIncrements(before);
    ASSERT_EQ(WriteProductRegistry(before), 0);
  }
  UseDialogScript(silent ? "" : kAnswerOnce);
  run_.state.Silent = silent ? 1 : 0;
  Choose(run_);
  ComputeRefCountIncrements(run_);
  Fail(c.function, c.nth, ERROR_ACCESS_DENIED, c.pattern);

  int result = -1;
  switch (c.operation) {
    case Operation::kReadProducts: result = ReadInstalledProducts(run_, kRowOdbc, kRowDocs); break;
    case Operation::kReadPath: result = ReadInstalledPath(run_); break;
    case Operation::kWrite: result = WriteProductRegistry(run_); break;
  }
  machine::SetFaultPlan({});
  EXPECT_EQ(result, c.result);

  const std::string log = Log();
  const std::string line = std::string("QX70019I The registry operation ") + c.lastOp + " on " + c.logName +
                           " failed with code 5.";
  EXPECT_EQ(Count(log, "QX70019I"), 1u) << log;
  EXPECT_NE(log.find(line), std::string::npos) << log;

  const std::string t = Transcript();
  if (silent) {
    EXPECT_EQ(t.find("dialog "), std::string::npos) << t;
    EXPECT_EQ(Symbol("KeyName"), "");
  } else {
    auto in = [](const char* name, const char* value) {
      std::string v = value;
      if (v == " ") v = "\" \"";
      return std::string("  in ") + name + " = " + v + "\n";
    };
    const std::string shown = std::string("dialog FRegInfo0DlgProc 1100\n") + in("KeyName", c.key) +
                              in("SubkeyName", c.subkey) + in("ValueName", c.value) + in("LastOp", c.lastOp) +
                              in("ReturnCode", "5") + in("Continue", c.goOn);
    EXPECT_NE(t.find(shown), std::string::npos) << "expected:\n" << shown << "transcript:\n" << t;
    EXPECT_EQ(Count(t, "dialog FRegInfo0DlgProc 1100"), 1u) << t;
  }
  if (c.laterKey) {
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, c.laterKey), c.laterWritten) << c.laterKey;
  }
}

INSTANTIATE_TEST_SUITE_P(Registry, RegistryFailures, ::testing::Combine(::testing::ValuesIn(kFailures), ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) ? "Silent" : "Interactive");
                         });

// ---- the tree written, run after run -----------------------------------------------------

TEST_F(ProductRegistryTest, CountsRiseOncePerNewEditionAndAReinstallOnlyRewritesItsValues) {
  options_.clockStart = "1998-11-07 10:00:00";
  Start();
  const uint32_t serverMask = Bits({kRowCommon, kRowEngn, kRowCs, kRowServer, kRowDocig,
                                    kRowPe, kRowOdbc});
  auto first = Install({kServer}, serverMask);
  ASSERT_EQ(first->written, 0);
  for (int r : {kRowCommon, kRowEngn, kRowCs, kRowServer, kRowDocig, kRowPe, kRowOdbc})
    EXPECT_EQ(RefCount(Description(r)), 1u) << Description(r);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowAdt))));

  const std::string server = VersionKey(kServerName);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Description").value_or("?"), kServerName);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Title").value_or("?"), kServerName);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Install Date").value_or("?"), "11/07/98");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Last Modified Date").value_or("?"), "11/07/98");
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, server, "Version").value_or(0), 2u);
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, server, "Release").value_or(0), 1u);
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, server, "Modification").value_or(0), 2u);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Service Level").value_or("?"), "WR08117");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name").value_or("?"), "C:\\ZEDEDI");
  // The listing names the edition's base components that were selected, no additional ones.
  const std::string listing = server + "\\Components";
  for (int r : {kRowCommon, kRowEngn, kRowCs, kRowServer, kRowDocig})
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, listing, Description(r)).value_or("?"), "") << Description(r);
  EXPECT_FALSE(GetString(HKEY_LOCAL_MACHINE, listing, Description(kRowOdbc)));
  EXPECT_FALSE(GetString(HKEY_LOCAL_MACHINE, listing, Description(kRowPe)));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, listing.c_str(), 0, KEY_QUERY_VALUE, &key), 0);
  DWORD type = 0, size = 100;
  BYTE data[100];
  ASSERT_EQ(RegQueryValueExA(key, Description(kRowCommon), nullptr, &type, data, &size), 0);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 1u);
  RegCloseKey(key);

  // A second edition sharing base components: those rise to 2, additional ones stay at 1,
  // and the server's own base components that this run does not select keep their count.
  const uint32_t singleMask = Bits({kRowAdt, kRowCommon, kRowEngn, kRowDocig, kRowPe, kRowOdbc});
  auto second = Install({kSingleUser}, singleMask);
  ASSERT_EQ(second->read, 0);
  ASSERT_EQ(second->written, 0);
  EXPECT_EQ(second->run.state.NoProductInstalled, 0u);
  EXPECT_EQ(RefCount(Description(kRowAdt)), 1u);
  EXPECT_EQ(RefCount(Description(kRowCommon)), 2u);
  EXPECT_EQ(RefCount(Description(kRowEngn)), 2u);
  EXPECT_EQ(RefCount(Description(kRowDocig)), 2u);
  EXPECT_EQ(RefCount(Description(kRowPe)), 1u);
  EXPECT_EQ(RefCount(Description(kRowOdbc)), 1u);
  EXPECT_EQ(RefCount(Description(kRowCs)), 1u);
  EXPECT_EQ(RefCount(Description(kRowServer)), 1u);

  // Running the server's setup again changes no count but rewrites its values.
  machine::reg::SetString(HKEY_LOCAL_MACHINE, server, "Install Date", "01/01/96");
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, server, "Modification", 0);
  auto third = Install({kServer}, serverMask);
  ASSERT_EQ(third->written, 0);
  for (const auto& c : third->run.components) EXPECT_EQ(c.referenceIncrement, 0u) << c.description;
  EXPECT_EQ(RefCount(Description(kRowCommon)), 2u);
  EXPECT_EQ(RefCount(Description(kRowServer)), 1u);
  EXPECT_EQ(RefCount(Description(kRowOdbc)), 1u);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Install Date").value_or("?"), "11/07/98");
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, server, "Modification").value_or(0), 2u);
}

// A clock that cannot be read gives no date: the date values stay as they were (absent on a
// first installation), never "00/00/00", the other values are written and the log says why.
TEST_F(ProductRegistryTest, AnUnreadableClockWritesNoDateAndSaysSo) {
  options_.clockStart = "1998-11-07 10:00:00";
  Start();
  const uint32_t serverMask = Bits({kRowCommon, kRowEngn, kRowCs, kRowServer, kRowDocig});
  const std::string server = VersionKey(kServerName);
  const machine::FaultRule clockFails{"GetLocalTime", 1, true, ERROR_NOACCESS, ""};
  machine::SetFaultPlan({clockFails});
  auto first = Install({kServer}, serverMask);
  EXPECT_EQ(first->written, 0);
  EXPECT_FALSE(GetString(HKEY_LOCAL_MACHINE, server, "Install Date"));
  EXPECT_FALSE(GetString(HKEY_LOCAL_MACHINE, server, "Last Modified Date"));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Service Level").value_or("?"), "WR08117");
  EXPECT_NE(Log().find("QX70211I The date could not be read from the system clock (system error 998"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("QX7 Server were not written."), std::string::npos) << Log();

  machine::SetFaultPlan({});
  auto dated = Install({kServer}, serverMask);
  ASSERT_EQ(dated->written, 0);
  machine::SetFaultPlan({clockFails});
  auto again = Install({kServer}, serverMask);
  EXPECT_EQ(again->written, 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Install Date").value_or("?"), "11/07/98");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, server, "Last Modified Date").value_or("?"), "11/07/98");
}

TEST_F(ProductRegistryTest, IncrementsCountNewEditionsContainingEachSelectedBaseComponent) {
  Start();
  run_.editions[kServer].selected = 1;
  run_.editions[kSingleUser].selected = 1;
  run_.editions[kGatewayMultiUser].selected = 1;
  run_.editions[kGatewayMultiUser].installed = 1;  // already there: adds nothing
  run_.components[kRowPe].referenceCount = 1;
  run_.state.InstallMask = Bits({kRowWww, kRowAdt, kRowCommon, kRowServer, kRowPe, kRowOdbc});
  ComputeRefCountIncrements(run_);
  EXPECT_EQ(run_.components[kRowWww].referenceIncrement, 0u) << "in none of the new editions";
  EXPECT_EQ(run_.components[kRowAdt].referenceIncrement, 1u);
  EXPECT_EQ(run_.components[kRowCommon].referenceIncrement, 2u);
  EXPECT_EQ(run_.components[kRowServer].referenceIncrement, 1u);
  EXPECT_EQ(run_.components[kRowPe].referenceIncrement, 0u) << "an additional component counts once";
  EXPECT_EQ(run_.components[kRowOdbc].referenceIncrement, 1u);
  EXPECT_EQ(run_.components[kRowEngn].referenceIncrement, 0u) << "not selected";
}

// The web connection has no "CurrentVersion" key, so it is never found installed; its listing
// of counted components keeps a second run (a re-run after an interrupted one, say) from
// counting them again, while another edition that shares them still counts.
TEST_F(ProductRegistryTest, TheWebConnectionGetsNoVersionKeyAndCountsItsBaseComponentsOnce) {
  Start();
  const uint32_t mask = Bits({kRowWww, kRowCommon});
  ASSERT_EQ(Install({kWebConnection}, mask)->written, 0);
  const std::string web = std::string(kProduct) + "\\" + kWebName;
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, web + "\\CurrentVersion"));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, web + "\\Components", Description(kRowCommon)).value_or("?"), "");
  EXPECT_EQ(RefCount(Description(kRowWww)), 1u);
  auto again = Install({kWebConnection}, mask);
  EXPECT_EQ(again->run.editions[kWebConnection].installed, 0u);
  EXPECT_EQ(again->run.editions[kWebConnection].counted, 1u);
  EXPECT_EQ(RefCount(Description(kRowWww)), 1u);
  EXPECT_EQ(RefCount(Description(kRowCommon)), 1u);
  ASSERT_EQ(Install({kRuntimeKit}, mask)->written, 0);
  EXPECT_EQ(RefCount(Description(kRowCommon)), 2u);
  EXPECT_EQ(RefCount(Description(kRowWww)), 1u) << "not in the runtime kit";
}

struct PathCase {
  const char* name;
  const char* directory;
  const char* stored;
};

const PathCase kPaths[] = {
    {"DriveRoot", "D:\\", "D:"},
    {"Directory", "C:\\ZEDEDI\\", "C:\\ZEDEDI"},
    {"ShortForm", "C:\\PROGRA~1\\QX7\\", "C:\\PROGRA~1\\QX7"},
    {"OnlyOneBackslashGoes", "E:\\QX7\\\\", "E:\\QX7\\"},
    {"WithoutBackslash", "F:\\QX7", "F:\\QX7"},
};

class PathNames : public ProductRegistryTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathNames, AreStoredWithoutTheirTrailingBackslash) {
  Start();
  ASSERT_EQ(Install({kServer}, Bits({kRowCommon}), GetParam().directory)->written, 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name").value_or("?"), GetParam().stored);
  SetupRun next;
  ASSERT_EQ(ReadInstalledPath(next), 0);
  EXPECT_EQ(next.state.InstallDirectory, GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Registry, PathNames, ::testing::ValuesIn(kPaths),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(ProductRegistryTest, MarksAreWrittenOnlyWhenWishedAndNeverRemoved) {
  Start();
  const uint32_t mask = Bits({kRowCommon, kRowDocs, kRowOdbc});
  ASSERT_EQ(Install({kServer}, mask)->written, 0);
  EXPECT_FALSE(GetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowOdbc)), "DriverManager"));
  EXPECT_FALSE(GetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowDocs)), "CDROM"));

  SetupRun wishing;
  wishing.state.InstallDirectory = "C:\\ZEDEDI\\";
  wishing.state.InstallMask = mask;
  wishing.state.ODBCDriverManagerWanted = 1;
  wishing.state.DocsFromMedium = 1;
  ASSERT_EQ(ReadInstalledProducts(wishing, kRowOdbc, kRowDocs), 0);
  ASSERT_EQ(WriteProductRegistry(wishing), 0);
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowOdbc)), "DriverManager").value_or(9), 0u);
  EXPECT_EQ(GetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowDocs)), "CDROM").value_or(9), 0u);

  auto later = Install({kServer}, mask);
  EXPECT_EQ(later->run.state.ODBCDriverManagerFound, 1u);
  EXPECT_EQ(later->run.state.DocsFromMediumFound, 1u);
  EXPECT_TRUE(GetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowOdbc)), "DriverManager"));
  EXPECT_TRUE(GetDword(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowDocs)), "CDROM"));
}

TEST_F(ProductRegistryTest, AnInstalledComponentNotSelectedGetsItsCountWrittenAgain) {
  Start();
  // Stored as binary: the rewrite makes it a REG_DWORD of the same count.
  machine::reg::SetBinary(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowServer)), "RefCount",
                          std::string("\x03\x00\x00\x00", 4));
  ASSERT_EQ(Install({kServer}, Bits({kRowCommon}))->written, 0);
  EXPECT_EQ(RefCount(Description(kRowServer)), 3u);
  EXPECT_EQ(RefCount(Description(kRowCommon)), 1u);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ComponentKey(Description(kRowEngn))));
  EXPECT_FALSE(GetString(HKEY_LOCAL_MACHINE, VersionKey(kServerName) + "\\Components", Description(kRowServer)));
}

TEST_F(ProductRegistryTest, KeysAreCreatedWithTheirClassAndWriteAccess) {
  Start();
  machine::ClearCallLog();
  ASSERT_EQ(Install({kServer}, Bits({kRowCommon}))->written, 0);
  size_t creates = 0;
  for (const std::string& line : machine::CallLogLines()) {
    if (line.find("RegCreateKeyExA") == std::string::npos) continue;
    ++creates;
    EXPECT_NE(line.find("class=\"REG_SZ\""), std::string::npos) << line;
    EXPECT_NE(line.find("options=\"0\""), std::string::npos) << line;
    EXPECT_NE(line.find("access=\"3\""), std::string::npos) << line;
  }
  EXPECT_EQ(creates, 4u) << "product, one component, CurrentVersion, its listing";
}

// The result is the status of the last create or set-value call.
// A value that cannot be written fails the tree whatever is written after it: the first
// failure decides (a later success does not hide it).
TEST_F(ProductRegistryTest, AnyValueNotWrittenFailsTheTree) {
  Start();
  Silent();
  Fail("RegSetValueExA", 1, ERROR_ACCESS_DENIED, "Server Parts");
  EXPECT_EQ(Install({kServer}, Bits({kRowCommon, kRowServer}))->written, static_cast<int>(ERROR_ACCESS_DENIED));
  Fail("RegSetValueExA", 1, ERROR_ACCESS_DENIED, "Common Building Blocks");
  EXPECT_EQ(Install({kServer}, Bits({kRowCommon, kRowServer}))->written, static_cast<int>(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace qx7::setup
