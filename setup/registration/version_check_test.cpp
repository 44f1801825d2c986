/*
 * Drives CheckVersionDowngrade and CompareInstalledLevels over an edition table filled in by hand.
 * Installed and Choose set up the rows, the call under test runs, and the result is read from
 * three places: the return code or SameLevelInstalled, the log, and the transcript of message
 * boxes. Two tables cover the single-edition cases, one for the refusals and one for the warnings;
 * the separate tests cover what depends on several rows, on silent mode, or on a message that
 * cannot be fetched. Expected outcomes rest on the levels the setup itself brings, which the tests
 * leave alone.
 */
#include "setup/registration/version_check.h"

#include <gtest/gtest.h>

#include "setup/registration/registration_test_support.h"

namespace qx7::setup {
namespace {

// The edition table with levels arranged by hand (what ReadInstalledProducts would set).
class VersionCheckTest : public testing::RegistrationTest {
 protected:
  void SetUp() override {
    // Boxes are part of what is checked, so the run starts interactive; a test for silent mode
    // calls Silent afterwards.
    StartInteractive();
    UseDialogScript("");  // no dialog may come; message boxes take their default button
  }
  // Leaves the new level as the setup has it. It also writes the selected mark, so calling it
  // after Choose for the same row takes the choice back unless chosen is passed.
  void Installed(int row, Level level, const char* serviceLevel, bool chosen = false) {
    ProductRecord& e = run_.editions[row];
    e.installed = 1;
    e.installedLevel = level;
    e.installedServiceLevel = serviceLevel;
    e.selected = chosen ? 1 : 0;
  }
  void Choose(int row) { run_.editions[row].selected = 1; }
  // Message boxes shown with this identifier, and their style.
  size_t BoxesOf(const std::string& id) { return Count(Transcript(), "messagebox \"" + id); }
  // Looks at the first box with this identifier and only within its own transcript line, so the
  // style of a later box cannot match by accident. False when there is no such box.
  bool BoxStyle(const std::string& id, unsigned style) {
    const std::string t = Transcript();
    size_t at = t.find("messagebox \"" + id);
    if (at == std::string::npos) return false;
    size_t end = t.find('\n', at);
    return t.substr(at, end - at).find("style " + std::to_string(style)) != std::string::npos;
  }
};

// ---- the checks before and after the choice -----------------------------------------------

struct DowngradeCase {
  const char* name;
  int row;              // the installed edition
  Level installed;
  const char* serviceLevel;
  bool chosen;
  DowngradeScope scope;
  // 925 refuses a lower version, 950 a lower release, 975 a lower modification or service level.
  int result;
  const char* logged;   // identifier expected in the log, or nullptr for none
  bool box;             // shown as an error box
};

// The server edition's new level is 2.1.2 with service level WR08117; HXGT Multi-User
// Gateway's is 2.3.2.
constexpr DowngradeScope kInstalled = DowngradeScope::kInstalled;
constexpr DowngradeScope kChosen = DowngradeScope::kChosen;

const DowngradeCase kDowngrades[] = {
    {"LowerVersionFailsBeforeAnyChoice", kServer, {3, 0, 0}, "WR08117", false, kInstalled, 925, "QX70009I", true},
    {"LowerVersionFailsChosenOrNot", kServer, {3, 0, 0}, "WR08117", true, kInstalled, 925, "QX70009I", true},
    // 2.2.0 over 2.1.2: the same version, so the release decides.
    {"HigherReleaseAtTheSameVersion", kServer, {2, 2, 0}, "WR08117", false, kInstalled, 950, "QX7000AI", true},
    {"LowerRelease", kGatewayMultiUser, {2, 4, 0}, "WR08117", false, kInstalled, 950, "QX7000AI", true},
    {"HigherVersionHidesAHigherRelease", kServer, {1, 9, 9}, "WR08117", false, kInstalled, 0, nullptr, false},
    {"ModificationIsIgnoredInModeZero", kServer, {2, 1, 3}, "WR08117", true, kInstalled, 0, nullptr, false},
    {"ServiceLevelIsIgnoredInModeZero", kServer, {2, 1, 2}, "WR09000", true, kInstalled, 0, nullptr, false},
    {"LowerModificationOfAChosenEdition", kServer, {2, 1, 3}, "WR08117", true, kChosen, 975, "QX7000BI", true},
    {"LowerModificationOfAnotherEditionIsLogged", kServer, {2, 1, 3}, "WR08117", false, kChosen, 0, "QX70109I", false},
    {"LowerServiceLevelOfAChosenEdition", kServer, {2, 1, 2}, "WR09000", true, kChosen, 975, "QX70058I", true},
    {"ALongerServiceLevelIsHigher", kServer, {2, 1, 2}, "WR081170", true, kChosen, 975, "QX70058I", true},
    {"ACaseDifferenceIsHigher", kServer, {2, 1, 2}, "wr08117", true, kChosen, 975, "QX70058I", true},
    {"LowerServiceLevelOfAnotherEditionIsLogged", kServer, {2, 1, 2}, "WR09000", false, kChosen, 0, "QX7010AI", false},
    {"AShorterServiceLevelIsLower", kServer, {2, 1, 2}, "WR0811", true, kChosen, 0, nullptr, false},
    {"SameLevelPasses", kServer, {2, 1, 2}, "WR08117", true, kChosen, 0, nullptr, false},
    {"ServiceLevelCountsOnlyAtTheSameModification", kServer, {2, 1, 1}, "WR09000", true, kChosen, 0, nullptr, false},
    {"LowerVersionIsNotLookedAtInModeOne", kServer, {3, 0, 0}, "WR08117", true, kChosen, 0, nullptr, false},
};

class Downgrades : public VersionCheckTest, public ::testing::WithParamInterface<DowngradeCase> {};

TEST_P(Downgrades, RefuseToLowerAnInstalledEdition) {
  const DowngradeCase& c = GetParam();
  Installed(c.row, c.installed, c.serviceLevel, c.chosen);
  EXPECT_EQ(CheckVersionDowngrade(run_, c.scope), c.result);
  const std::string log = Log();
  // All six identifiers are counted, not just the expected one, so an extra or repeated message
  // fails the case as well.
  for (const char* id : {"QX70009I", "QX7000AI", "QX7000BI", "QX70058I", "QX70109I", "QX7010AI"}) {
    const bool expected = c.logged && std::string(c.logged) == id;
    EXPECT_EQ(Count(log, id), expected ? 1u : 0u) << id << "\n" << log;
    EXPECT_EQ(BoxesOf(id), expected && c.box ? 1u : 0u) << id;
  }
  if (c.logged && c.box) {
    // 16 is MB_ICONERROR with a single OK button.
    EXPECT_TRUE(BoxStyle(c.logged, 16)) << Transcript();
  }
  // These three messages are given the edition's name; the others are reported without one.
  const bool named = c.logged && (std::string(c.logged) == "QX7000BI" || std::string(c.logged) == "QX70058I" ||
                                  std::string(c.logged) == "QX7010AI");
  if (named) {
    EXPECT_NE(log.find("The edition " + std::string(run_.editions[c.row].name) + " "), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, Downgrades, ::testing::ValuesIn(kDowngrades),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(VersionCheckTest, TheFirstFailingRowDecides) {
  Installed(kServer, {2, 3, 0}, "WR08117");     // release lower
  Installed(kSingleUser, {3, 0, 0}, "WR08117");  // version lower, later row
  // The server's row comes first and ends the check with the release code, so the single-user row,
  // which would give 925, is never reached.
  EXPECT_EQ(CheckVersionDowngrade(run_, DowngradeScope::kInstalled), 950);
}

TEST_F(VersionCheckTest, NotChosenEditionsAreLoggedOnceEachKind) {
  Installed(kServer, {2, 1, 3}, "WR08117");
  Installed(kSingleUser, {2, 1, 3}, "WR08117");
  // Both kits have the right modification and a higher service level. The Developer's Kit stands
  // first in the table, so it is the one named; the Runtime Kit's case is not logged again.
  Installed(kDevelopersKit, {2, 1, 2}, "WR09000");
  Installed(kRuntimeKit, {2, 1, 2}, "WR09001");
  EXPECT_EQ(CheckVersionDowngrade(run_, DowngradeScope::kChosen), 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "QX70109I"), 1u) << log;
  EXPECT_EQ(Count(log, "QX7010AI"), 1u) << log;
  EXPECT_NE(log.find("QX7010AI The edition QX7 Software Developer's Kit "), std::string::npos) << log;
  // Box texts start with their identifier, so this prefix counts the boxes of any message.
  EXPECT_EQ(BoxesOf("QX7"), 0u);
}

TEST_F(VersionCheckTest, AChosenRowAfterALoggedOneStillFails) {
  Installed(kServer, {2, 1, 3}, "WR08117");
  Installed(kSingleUser, {2, 1, 3}, "WR08117", true);
  // The server, not chosen, only leaves a log line and the walk goes on; the chosen single-user
  // edition then refuses at the same modification.
  EXPECT_EQ(CheckVersionDowngrade(run_, DowngradeScope::kChosen), 975);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "QX70109I"), 1u);
  EXPECT_NE(log.find("QX7000BI The edition QX7 Single-User "), std::string::npos) << log;
}

TEST_F(VersionCheckTest, AnEmptySetupServiceLevelSwitchesTheServiceLevelCheckOff) {
  run_.state.ServiceLevel = "";
  // One chosen edition and one not chosen, so both the refusal and the log line are shown to be
  // off.
  Installed(kServer, {2, 1, 2}, "WR09999", true);
  Installed(kSingleUser, {2, 1, 2}, "WR09999");
  EXPECT_EQ(CheckVersionDowngrade(run_, DowngradeScope::kChosen), 0);
  EXPECT_EQ(Log().find("QX7010AI"), std::string::npos);
}

TEST_F(VersionCheckTest, ASilentRefusalShowsNoBoxButIsLogged) {
  // Silence removes the box only; the code and the log entry must be the same as in an interactive
  // run.
  Silent();
  Installed(kServer, {3, 0, 0}, "WR08117");
  EXPECT_EQ(CheckVersionDowngrade(run_, DowngradeScope::kInstalled), 925);
  EXPECT_NE(Log().find("QX70009I"), std::string::npos);
  EXPECT_EQ(Transcript().find("messagebox"), std::string::npos);
}

// ---- the comparison after the choice -------------------------------------------------------

TEST_F(VersionCheckTest, EditionsLeftAtAnOlderVersionGetOneHeaderBoxAndALineEach) {
  Choose(kServer);
  // Both editions fall into the version case, 1.5.0 against 2.1.2 and 1.0.0 against 2.3.2, so they
  // share one header but get a line each.
  Installed(kSingleUser, {1, 5, 0}, "WR01000");
  Installed(kGatewayMultiUser, {1, 0, 0}, "WR01000");
  CompareInstalledLevels(run_);
  EXPECT_EQ(BoxesOf("QX7008FI"), 1u) << Transcript();
  // 64 is MB_ICONINFORMATION with a single OK button: a warning, not an error.
  EXPECT_TRUE(BoxStyle("QX7008FI", 64)) << Transcript();
  const std::string log = Log();
  EXPECT_EQ(Count(log, "QX70092I"), 2u) << log;
  EXPECT_NE(log.find("QX70092I The edition QX7 Single-User stays"), std::string::npos);
  EXPECT_NE(log.find("QX70092I The edition HXGT Multi-User Gateway stays"), std::string::npos);
  EXPECT_EQ(log.find("QX7008FI"), std::string::npos) << "a header is shown, never logged";
  EXPECT_EQ(run_.state.SameLevelInstalled, 0u);
}

TEST_F(VersionCheckTest, ASilentComparisonLeavesNoTraceOfTheHeader) {
  Silent();
  Choose(kServer);
  Installed(kSingleUser, {1, 5, 0}, "WR01000");
  CompareInstalledLevels(run_);
  const std::string log = Log();
  EXPECT_EQ(log.find("QX7008FI"), std::string::npos);
  // The line for the edition must still be logged, as it is the only warning a silent run leaves.
  EXPECT_EQ(Count(log, "QX70092I"), 1u);
  EXPECT_EQ(Transcript().find("messagebox"), std::string::npos);
}

TEST_F(VersionCheckTest, AHeaderTheLibraryCannotGiveLogsTheFallback) {
  Choose(kServer);
  Installed(kSingleUser, {1, 5, 0}, "WR01000");
  // The last argument limits the fault to the header's number, so the message for the edition
  // itself can still be read. The log gives that number in decimal: 0x4000008F is 1073741967.
  Fail("QX7IGetMsg", 1, 8, "0x4000008F");
  CompareInstalledLevels(run_);
  const std::string log = Log();
  EXPECT_NE(log.find("QX70010I Message 1073741967 could not be read from the message library (code 8)."),
            std::string::npos)
      << log;
  // The fallback text goes to the log and takes the place of the box, even in an interactive run.
  EXPECT_EQ(BoxesOf("QX7"), 0u) << Transcript();
  EXPECT_EQ(Count(log, "QX70092I"), 1u);
}

// One installed edition that the run does not choose, with the header box and the log line it
// should cause; both are null when no warning is due.
struct LeftBehindCase {
  const char* name;
  int row;
  Level installed;
  const char* serviceLevel;
  const char* header;    // nullptr: no warning
  const char* perEdition;
};

// Single-User's new level is 2.1.2, service level WR08117.
const LeftBehindCase kLeftBehind[] = {
    {"Version", kSingleUser, {1, 9, 9}, "WR09999", "QX7008FI", "QX70092I"},
    {"Release", kSingleUser, {2, 0, 9}, "WR09999", "QX70090I", "QX70093I"},
    {"Modification", kSingleUser, {2, 1, 1}, "WR09999", "QX70091I", "QX70094I"},
    {"ServiceLevel", kSingleUser, {2, 1, 2}, "WR0811", "QX7009FI", "QX70100I"},
    {"SameLevel", kSingleUser, {2, 1, 2}, "WR08117", nullptr, nullptr},
    {"HigherServiceLevel", kSingleUser, {2, 1, 2}, "WR09000", nullptr, nullptr},
    {"HigherModificationDecidesFirst", kSingleUser, {2, 1, 3}, "", nullptr, nullptr},
    {"RuntimeKitIsNeverWarnedAbout", kRuntimeKit, {1, 0, 0}, "", nullptr, nullptr},
    {"HxgtSingleUserWithTheMultiUserGatewayChosen", kGatewaySingleUser, {1, 0, 0}, "", nullptr, nullptr},
    {"HxgtSingleUserOtherwise", kGatewaySingleUser, {1, 0, 0}, "", "QX7008FI", "QX70092I"},
};

// Gives each case a fresh run, so headers and log lines cannot carry over from one to the next.
class LeftBehind : public VersionCheckTest, public ::testing::WithParamInterface<LeftBehindCase> {};

TEST_P(LeftBehind, InstalledEditionsNotChosenAreWarnedAbout) {
  const LeftBehindCase& c = GetParam();
  // The case is picked out by its name: the same installed HXGT Single-User is passed over with
  // the multi-user gateway chosen and warned about with the server chosen. Renaming that case
  // changes what it tests.
  Choose(std::string(c.name) == "HxgtSingleUserWithTheMultiUserGatewayChosen" ? kGatewayMultiUser : kServer);
  Installed(c.row, c.installed, c.serviceLevel);
  CompareInstalledLevels(run_);
  const std::string log = Log();
  // Headers are looked for as boxes and the edition messages further down as log lines, since each
  // kind goes to one place only. Checking all four also catches a second case reported by mistake.
  for (const char* id : {"QX7008FI", "QX70090I", "QX70091I", "QX7009FI"})
    EXPECT_EQ(BoxesOf(id), c.header && std::string(c.header) == id ? 1u : 0u) << id << Transcript();
  for (const char* id : {"QX70092I", "QX70093I", "QX70094I", "QX70100I"})
    EXPECT_EQ(Count(log, id), c.perEdition && std::string(c.perEdition) == id ? 1u : 0u) << id << log;
}

INSTANTIATE_TEST_SUITE_P(Levels, LeftBehind, ::testing::ValuesIn(kLeftBehind),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(VersionCheckTest, TheDevelopersKitIsSkippedOnlyWhileTheSingleUserEditionIsChosen) {
  Choose(kSingleUser);
  Installed(kDevelopersKit, {1, 0, 0}, "");
  CompareInstalledLevels(run_);
  // Has to be checked before the second comparison, because both runs write to the same log.
  EXPECT_EQ(Count(Log(), "QX70092I"), 0u);
  // The choice is moved to the server, which does not cover the kit, so the same installed 1.0.0
  // is now reported.
  run_.editions[kSingleUser].selected = 0;
  Choose(kServer);
  CompareInstalledLevels(run_);
  EXPECT_NE(Log().find("QX70092I The edition QX7 Software Developer's Kit stays"), std::string::npos);
}

TEST_F(VersionCheckTest, AnEmptySetupServiceLevelIsNeverHigherThanAnInstalledOne) {
  run_.state.ServiceLevel = "";
  Choose(kServer);
  // Same level and two empty service levels: strcmp gives 0, and only a negative result counts as
  // left behind.
  Installed(kSingleUser, {2, 1, 2}, "");
  CompareInstalledLevels(run_);
  EXPECT_EQ(Log().find("QX70100I"), std::string::npos);
  EXPECT_EQ(BoxesOf("QX7"), 0u);
}

TEST_F(VersionCheckTest, AChosenEditionsLevelIsLoggedUnlessTheSameLevelIsAlreadyInstalled) {
  // Row 0 comes first: SameLevelInstalled is still clear when it is reported.
  Installed(kServer, {2, 1, 0}, "WR08117", true);
  // This row has the setup's own level 2.1.2 and sets the flag, but only after the server's line
  // has been written.
  Installed(kSingleUser, {2, 1, 2}, "WR08117");
  CompareInstalledLevels(run_);
  EXPECT_EQ(run_.state.SameLevelInstalled, 1u);
  EXPECT_NE(Log().find("QX70095I The edition QX7 Server is installed at level 2.1.0, service level \"WR08117\"."),
            std::string::npos)
      << Log();
}

TEST_F(VersionCheckTest, SameLevelInstalledSetByAnEarlierRowQuietsTheLevelLine) {
  Installed(kServer, {2, 1, 2}, "WR07000");                  // same triple: sets the flag
  Installed(kSingleUser, {2, 0, 0}, "WR08117", true);        // same service level: no line
  Installed(kGatewayMultiUser, {2, 0, 0}, "WR07000", true);  // another service level: its line
  // The server sets the flag first. The single-user edition then matches the setup's WR08117 and
  // is passed over although its triple is older; the gateway's WR07000 differs, so its level is
  // logged.
  CompareInstalledLevels(run_);
  EXPECT_EQ(run_.state.SameLevelInstalled, 1u);
  const std::string log = Log();
  EXPECT_EQ(log.find("QX70095I The edition QX7 Single-User"), std::string::npos) << log;
  EXPECT_NE(log.find("QX70095I The edition HXGT Multi-User Gateway is installed at level 2.0.0, service level "
                     "\"WR07000\"."),
            std::string::npos)
      << log;
  // Counts across the whole log, so a line for the server, which is not chosen, would fail here
  // too.
  EXPECT_EQ(Count(log, "QX70095I"), 1u);
  EXPECT_EQ(log.find("QX70092I"), std::string::npos) << "the server is at the same level, not older";
}

TEST_F(VersionCheckTest, NothingInstalledNeverSetsSameLevel) {
  Choose(kServer);
  // Nothing is marked installed, so no row gets as far as a level line or a warning, not even the
  // chosen server.
  CompareInstalledLevels(run_);
  EXPECT_EQ(run_.state.SameLevelInstalled, 0u);
  // The prefix covers the level line QX70095I, the edition messages QX70092I to QX70094I and the
  // headers from QX70090I on.
  EXPECT_EQ(Log().find("QX7009"), std::string::npos);
}

}  // namespace
}  // namespace qx7::setup
