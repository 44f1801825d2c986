/*
 * Runs the payload copy and the file substitutions on a simulated machine and checks the files,
 * the toolkit state and the log they leave. The copying tests share one order, Start, Silent,
 * Measure and then CopyPayload, because the copy asserts that its list was measured for the
 * install mask. The substitution tests go on to ApplyFileSubstitutions, some with a fault planned
 * for one Win32 call.
 */
#include "setup/files/copy_payload.h"

#include "setup/base/setup_test_support.h"
#include "image/host_file.h"
#include "win32/kernel/runtime.h"
#include "machine/toolkit/toolkit_state.h"
#include "setup/base/sizes.h"

namespace qx7::setup {
namespace {

class CopyPayloadTest : public testing::SetupRunTest {
 protected:
  // A name that matches no component adds no bit, so a misspelt one just gives a smaller mask.
  uint32_t Mask(std::initializer_list<const char*> names) {
    uint32_t mask = 0;
    for (const char* n : names)
      for (const auto& c : run_.components)
        if (std::string(c.shortName) == n) mask |= c.bit;
    return mask;
  }
  // As the selection does: the install mask, then its size check, which fills the copy list.
  void Measure(uint32_t mask) {
    // The mask and the list must come from the same value, as CopyPayload's assertion compares the
    // two; the text is only there for the call and is dropped.
    run_.state.InstallMask = mask;
    std::string text;
    CopyListCostMB(run_, mask, text);
  }
  bool Exists(const std::string& relative) { return GetFileAttributesA(("C:\\ZEDEDI\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES; }
};

TEST_F(CopyPayloadTest, FirstInstallationCopiesTheMeasuredComponents) {
  Start();
  Silent();
  Measure(Mask({"common", "clp"}));
  ASSERT_EQ(CopyPayload(run_), 0);
  EXPECT_TRUE(Exists("BIN\\qx7.exe"));
  EXPECT_TRUE(Exists("qx7cli.ini"));
  EXPECT_FALSE(Exists("qx7cli.bak"));
  // 145 is the gauge position for a run without the single-user gateway; with that edition
  // selected it would be 35.
  EXPECT_EQ(qx7::toolkit::State().gaugeY, 145);
}

TEST_F(CopyPayloadTest, TheUsersClientConfigurationSurvivesAReinstallation) {
  Start();
  Silent();
  // Zero makes CopyPayload treat this as a reinstallation and save qx7cli.ini before the copy.
  run_.state.NoProductInstalled = 0;
  machine::MakeHostDirs(HostC("ZEDEDI"));
  std::ofstream(HostC("ZEDEDI/qx7cli.ini"), std::ios::binary) << "[mine]\r\nkept=yes\r\n";
  Measure(Mask({"common"}));
  ASSERT_EQ(CopyPayload(run_), 0);
  EXPECT_EQ(ReadHost(HostC("ZEDEDI/qx7cli.ini")), "[mine]\r\nkept=yes\r\n");
  EXPECT_FALSE(Exists("qx7cli.bak"));
}

TEST_F(CopyPayloadTest, AStaleBackupOfAnInterruptedRunIsPutBack) {
  Start();
  Silent();
  run_.state.NoProductInstalled = 0;
  machine::MakeHostDirs(HostC("ZEDEDI"));
  // No qx7cli.ini lies beside it, so the backup copy fails, this file stays, and the restore
  // writes it over the qx7cli.ini from the medium.
  std::ofstream(HostC("ZEDEDI/qx7cli.bak"), std::ios::binary) << "stale";
  Measure(Mask({"common"}));
  ASSERT_EQ(CopyPayload(run_), 0);
  EXPECT_EQ(ReadHost(HostC("ZEDEDI/qx7cli.ini")), "stale");
  EXPECT_FALSE(Exists("qx7cli.bak"));
}

TEST_F(CopyPayloadTest, ACopyListMeasuredForAnotherMaskIsNeverCopied) {
  Start();
  Silent();
  Measure(Mask({"common", "clp"}));
  std::string text;
  ComponentCostMB(run_, kRowOdbc, text);  // a later measurement refills the list
  // EXPECT_DEATH runs the call in a child process and matches the assertion's text, so it needs a
  // build with assertions on.
  EXPECT_DEATH(CopyPayload(run_), "another mask than the install mask");
}

TEST_F(CopyPayloadTest, OnlyDocsCopiesNothingAndSucceeds) {
  Start();
  Silent();
  // CopyPayload strips the docs bit before it compares the masks, so an empty list agrees with
  // this install mask.
  Measure(Mask({"docs"}));
  EXPECT_TRUE(qx7::toolkit::State().copyList.empty());
  EXPECT_EQ(CopyPayload(run_), 0);
}

TEST_F(CopyPayloadTest, BillboardsAreTheEightProceduresOfOneDialog) {
  Start();
  AddCopyBillboards(run_);
  const auto& b = qx7::toolkit::State().billboards;
  ASSERT_EQ(b.size(), 8u);
  EXPECT_EQ(b[0].procedure, "FBill1DlgProc");
  EXPECT_EQ(b[7].procedure, "FBill8DlgProc");
  EXPECT_EQ(b[3].id, 7050u);
  EXPECT_EQ(b[5].ticks, 10);
}

struct SubstitutionCase {
  const char* name;
  std::vector<int> selected;
  std::vector<int> installed;
  bool windows95;
  bool gatewayFiles;   // BIN\qx7eng.dll replaced from GTWLIB
  bool multiUserOnly;  // BIN\qx7start.exe replaced (the multi-user table only)
  bool variants;
};

// The second row selects both gateways and still expects qx7start.exe replaced, which shows that
// the multi-user table was taken. The two server rows differ in whether the server is selected or
// already installed; either one keeps the gateway files out.
const SubstitutionCase kSubstitutions[] = {
    {"MultiUserGatewayAlone", {kGatewayMultiUser}, {}, false, true, true, false},
    {"BothGatewaysTakeTheMultiUserTable", {kGatewayMultiUser, kGatewaySingleUser}, {}, false, true, true, false},
    {"SingleUserGatewayTakesTheEngineOnly", {kGatewaySingleUser}, {}, false, true, false, false},
    {"GatewayWithTheServer", {kGatewayMultiUser, kServer}, {}, false, false, false, false},
    {"GatewayOverAnInstalledServer", {kGatewayMultiUser}, {kServer}, false, false, false, false},
    {"Windows95Variants", {kDevelopersKit}, {}, true, false, false, true},
};

class Substitutions : public CopyPayloadTest, public ::testing::WithParamInterface<SubstitutionCase> {};

TEST_P(Substitutions, ReplaceTheFilesOfTheirEditionAndSystem) {
  const auto& c = GetParam();
  Start();
  Silent();
  for (int e : c.selected) run_.editions[e].selected = 1;
  for (int e : c.installed) run_.editions[e].installed = 1;
  run_.state.Windows95 = c.windows95;
  Measure(Mask({"common", "engn", "hxgt", "samples", "clp"}));
  ASSERT_EQ(CopyPayload(run_), 0);
  auto same = [&](const char* a, const char* b) {
    return ReadHost(HostC(std::string("ZEDEDI/") + a)) == ReadHost(HostC(std::string("ZEDEDI/") + b));
  };
  // The two must differ before the substitution, or the equality checked afterwards would prove
  // nothing.
  ASSERT_FALSE(same("BIN/qx7eng.dll", "GTWLIB/qx7eng.dll"));
  ASSERT_EQ(ApplyFileSubstitutions(run_), 0);
  EXPECT_EQ(same("BIN/qx7eng.dll", "GTWLIB/qx7eng.dll"), c.gatewayFiles);
  EXPECT_EQ(same("BIN/qx7start.exe", "GTWLIB/qx7start.exe"), c.multiUserOnly);
  // Existence is asked first so that a match cannot come from two missing files.
  EXPECT_EQ(Exists("BIN\\qx7cmd.exe") &&
                ReadHost(HostC("ZEDEDI/BIN/qx7cmd.exe")) == ReadHost(HostC("ZEDEDI/BIN/qx7cmdw.exe")),
            c.variants);
  // The Java samples are renamed on every system.
  EXPECT_TRUE(Exists("SAMPLES\\JAVA\\QX7Applt.java"));
  EXPECT_FALSE(Exists("SAMPLES\\JAVA\\QX7Applt.jav"));
}

std::string SubstitutionName(const ::testing::TestParamInfo<SubstitutionCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Files, Substitutions, ::testing::ValuesIn(kSubstitutions), SubstitutionName);

TEST_F(CopyPayloadTest, AFailedGatewayCopyReportsBothMessagesAndStops) {
  Start();
  Silent();
  run_.editions[kGatewayMultiUser].selected = 1;
  Measure(Mask({"common", "hxgt", "samples"}));
  ASSERT_EQ(CopyPayload(run_), 0);
  // Planned after CopyPayload so that it strikes the substitutions. The third copy fails once two
  // pairs of the multi-user table have gone through, and the message has to name the third source,
  // GTWLIB\qx7sysc.exe.
  machine::SetFaultPlan({{"CopyFileA", 3, false, ERROR_DISK_FULL, ""}});
  EXPECT_EQ(ApplyFileSubstitutions(run_), static_cast<int>(ERROR_DISK_FULL));
  machine::SetFaultPlan({});
  std::string log = Log();
  // The identifier in the log carries the low digits of the message number: 0x40000042 appears as
  // QX70042I and 0x4000000E as QX7000EI.
  EXPECT_NE(log.find("QX70042I"), std::string::npos);
  EXPECT_NE(log.find("GTWLIB\\qx7sysc.exe"), std::string::npos);
  EXPECT_NE(log.find("QX7000EI"), std::string::npos);
  EXPECT_FALSE(Exists("SAMPLES\\JAVA\\QX7Applt.java"));  // the later steps are skipped
}

// A sample that cannot be renamed keeps its old name alone, whichever half of the rename
// failed (the copy, or the deletion of the old name), and the log says why; the other
// samples are renamed.
class JavaSampleRename : public CopyPayloadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(JavaSampleRename, ThatFailsKeepsTheOldNameAlone) {
  Start();
  Silent();
  Measure(Mask({"common", "samples"}));
  ASSERT_EQ(CopyPayload(run_), 0);
  // The pattern also fits the .java name, but the fault is for the first matching call. In the
  // DeleteFileA case that is the deletion of the .jav name, so the later removal of the copy still
  // works.
  machine::SetFaultPlan({{GetParam(), 1, false, ERROR_ACCESS_DENIED, "*QX7Applt.jav*"}});
  EXPECT_EQ(ApplyFileSubstitutions(run_), 0);
  machine::SetFaultPlan({});
  EXPECT_TRUE(Exists("SAMPLES\\JAVA\\QX7Applt.jav"));
  EXPECT_FALSE(Exists("SAMPLES\\JAVA\\QX7Applt.java"));
  EXPECT_TRUE(Exists("SAMPLES\\JAVA\\QX7Appl.java"));
  EXPECT_FALSE(Exists("SAMPLES\\JAVA\\QX7Appl.jav"));
  std::string log = Log();
  EXPECT_NE(log.find("QX70212I The Java sample C:\\ZEDEDI\\SAMPLES\\JAVA\\QX7Applt.jav could not be given its "
                     "name C:\\ZEDEDI\\SAMPLES\\JAVA\\QX7Applt.java (system error 5"),
            std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Halves, JavaSampleRename, ::testing::Values("CopyFileA", "DeleteFileA"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace qx7::setup
