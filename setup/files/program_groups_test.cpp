/*
 * Checks the Program Manager side of the program groups on a simulated Windows NT 3.51. Each test
 * sets the run's state, calls CreateProgManGroups and reads the result back with LoadGroups,
 * comparing titles, order, commands and icons. Tables of cases cover the conditions of single
 * items, the place of the books and the fate of an older group. Injected faults show which
 * failures only change the return code and which end the run.
 */
#include "setup/files/program_groups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup/base/setup_test_support.h"
#include "toolkit/progman.h"
#include "win32/dde.h"
#include "win32/ui/program_manager.h"

namespace qx7::setup {
namespace {

namespace progman = machine::progman;

class ProgManGroupsTest : public testing::SetupRunTest {
 protected:
  // The system version is set before Start, which brings up the machine with these options.
  void SetUp() override {
    options_.os = machine::OsVersion::kNt351;
    Start();
    Silent();
  }
  // The pointer leads into the caller's vector, so that vector has to outlive it; the tests keep
  // it in a local variable.
  static const progman::Group* Find(const std::vector<progman::Group>& groups, const std::string& name) {
    for (const auto& g : groups)
      if (g.name == name) return &g;
    return nullptr;
  }
  static std::vector<std::string> Titles(const progman::Group& group) {
    std::vector<std::string> titles;
    for (const auto& item : group.items) titles.push_back(item.title);
    return titles;
  }
  // Stays as constructed, without books, unless a test fills it.
  BookList books_;
};

// Each flag switches one condition of ProgramItemWanted; titles lists the expected items in the
// order they stand in the group.
struct ItemsCase {
  const char* name;
  bool nt350;
  bool singleUserGateway;
  bool dataSourcesTool;
  bool administrationTool;
  std::vector<std::string> titles;
};

// Lets the test framework print a case by its name instead of the raw bytes of the struct.
void PrintTo(const ItemsCase& c, std::ostream* os) { *os << c.name; }

const ItemsCase kItemsCases[] = {
    {"Always",
     false, false, false, false,
     {"Command Line Processor", "Command Window", "QX7 Readme", "Client Configuration", "Client Setup",
      "Uninstall QX7"}},
    {"WindowsNT350HasNoClientTools", true, false, false, false,
     {"Command Line Processor", "Command Window", "QX7 Readme", "Uninstall QX7"}},
    {"DataSourcesTool", false, false, true, false,
     {"Command Line Processor", "Command Window", "Data Sources Setup Tool", "QX7 Readme", "Client Configuration",
      "Client Setup", "Uninstall QX7"}},
    {"GatewaySingleUserReadmes", false, true, false, false,
     {"Command Line Processor", "Command Window", "HXGT Readme", "HXGT Single-User Release Notes", "QX7 Readme",
      "Client Configuration", "Client Setup", "Uninstall QX7"}},
    {"AdministrationTool", false, false, false, true,
     {"Command Line Processor", "Command Window", "QX7 Readme", "Client Configuration", "Client Setup",
      "Database Director", "Job Log", "Uninstall QX7"}},
};

class ProgManItems : public ProgManGroupsTest, public ::testing::WithParamInterface<ItemsCase> {};

TEST_P(ProgManItems, FillTheProductGroupInItsOrder) {
  const ItemsCase& c = GetParam();
  run_.state.WindowsNT350 = c.nt350;
  if (c.singleUserGateway) run_.editions[kGatewaySingleUser].selected = 1;
  // Adds the bit and leaves the rest of the mask as the fixture set it up.
  if (c.dataSourcesTool) run_.state.InstallMask |= run_.components[kRowConfig].bit;
  // One tool row is enough to bring both administration items.
  if (c.administrationTool) run_.components[kRowPe].referenceCount = 1;
  ASSERT_EQ(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), 0);
  auto groups = progman::LoadGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "QX7 for Windows NT");
  // Compares whole vectors, so a wrong order fails as well as a missing or extra item.
  EXPECT_EQ(Titles(groups[0]), c.titles);
  EXPECT_NE(Log().find("QX70012I"), std::string::npos);
}

// The case names become part of the test names and so must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Groups, ProgManItems, ::testing::ValuesIn(kItemsCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ProgManGroupsTest, ItemsCarryTheirCommandsIconsAndFolders) {
  run_.editions[kGatewaySingleUser].selected = 1;
  run_.state.InstallMask |= run_.components[kRowConfig].bit;
  ASSERT_EQ(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), 0);
  auto groups = progman::LoadGroups();
  ASSERT_EQ(groups.size(), 1u);
  // Covers seven of the nine items this setup creates; Client Configuration and Client Setup are
  // not looked at. Between them the rows show the special cases: a bare argument for the command
  // window, no icon for the data sources tool, and the system's notepad with BIN as the folder for
  // the two text readmes.
  struct Expected {
    const char* title;
    const char* command;
    const char* icon;
    const char* workingDirectory;
  } expected[] = {
      {"Command Line Processor", "C:\\ZEDEDI\\bin\\qx7cmd.exe qx7.exe", "C:\\ZEDEDI\\BIN\\qx7clp.ico",
       "C:\\ZEDEDI\\BIN"},
      {"Command Window", "C:\\ZEDEDI\\bin\\qx7cmd.exe", "C:\\ZEDEDI\\BIN\\qx7clp.ico", "C:\\ZEDEDI\\BIN"},
      {"Data Sources Setup Tool", "C:\\ZEDEDI\\BIN\\qx7dss.exe", "", "C:\\ZEDEDI\\BIN"},
      {"HXGT Readme", "C:\\WINNT\\system32\\notepad.exe C:\\ZEDEDI\\hxgtread.txt", "C:\\WINNT\\system32\\notepad.exe",
       "C:\\ZEDEDI\\BIN"},
      {"HXGT Single-User Release Notes", "C:\\ZEDEDI\\BIN\\iview.exe C:\\ZEDEDI\\BOOK\\sqlzw0aa.inf",
       "C:\\ZEDEDI\\BIN\\qx7books.ico", "C:\\ZEDEDI\\BIN"},
      {"QX7 Readme", "C:\\WINNT\\system32\\notepad.exe C:\\ZEDEDI\\readme.txt", "C:\\WINNT\\system32\\notepad.exe",
       "C:\\ZEDEDI\\BIN"},
      {"Uninstall QX7", "C:\\ZEDEDI\\INSTALL\\uninstal.exe", "C:\\ZEDEDI\\BIN\\qx7clp.ico", "C:\\ZEDEDI\\INSTALL"},
  };
  for (const auto& e : expected) {
    const progman::Item* found = nullptr;
    for (const auto& item : groups[0].items)
      if (item.title == e.title) found = &item;
    // Stops the test before a missing item would be dereferenced below.
    ASSERT_NE(found, nullptr) << e.title;
    EXPECT_EQ(found->command, e.command) << e.title;
    EXPECT_EQ(found->icon, e.icon) << e.title;
    EXPECT_EQ(found->workingDirectory, e.workingDirectory) << e.title;
  }
}

TEST_F(ProgManGroupsTest, NoBookComponentMakesNoBooksGroup) {
  ASSERT_EQ(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), 0);
  auto groups = progman::LoadGroups();
  EXPECT_EQ(Find(groups, "QX7 Online Books"), nullptr);
}

struct BooksCase {
  const char* name;
  bool fromMedium;
  const char* command;
};

void PrintTo(const BooksCase& c, std::ostream* os) { *os << c.name; }

// The same book in both places: only the part before the file name changes, from inst\BOOK to the
// CD's INF folder.
const BooksCase kBooksCases[] = {
    {"Installed", false, "C:\\ZEDEDI\\BIN\\iview.exe C:\\ZEDEDI\\BOOK\\qx7sql00.inf"},
    {"LeftOnTheCd", true, "C:\\ZEDEDI\\BIN\\iview.exe E:\\NT\\BOOKS\\INF\\qx7sql00.inf"},
};

class ProgManBooks : public ProgManGroupsTest, public ::testing::WithParamInterface<BooksCase> {};

// A book the index table does not know gets no item, silently.
TEST_P(ProgManBooks, OneItemPerKnownBook) {
  run_.state.DocsFromMedium = GetParam().fromMedium;
  // Composes "E:\NT\BOOKS\INF" from the first disk's directory. It is set in both cases, so the
  // installed case also shows that the folder is ignored when the books were copied.
  run_.state.CdBookDirectory = ComposeCdBookDirectory("E:\\NT\\DISK1\\");
  books_.anyBookComponent = true;
  // 42 is the SQL Reference; 9999 has no index file and must leave a single item in the group.
  books_.ids = {42, 9999};
  ASSERT_EQ(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), 0);
  auto groups = progman::LoadGroups();
  const progman::Group* books = Find(groups, "QX7 Online Books");
  ASSERT_NE(books, nullptr);
  ASSERT_EQ(books->items.size(), 1u);
  EXPECT_EQ(books->items[0].title, "SQL Reference");
  EXPECT_EQ(books->items[0].command, GetParam().command);
  EXPECT_EQ(books->items[0].icon, "C:\\ZEDEDI\\BIN\\qx7books.ico");
  EXPECT_EQ(books->items[0].workingDirectory, "C:\\ZEDEDI\\BIN");
  std::string log = Log();
  // First and last occurrence differ when the message is logged at least twice: once after the
  // product group and once after the books group.
  EXPECT_NE(log.find("QX70012I"), log.rfind("QX70012I")) << log;
}

INSTANTIATE_TEST_SUITE_P(Groups, ProgManBooks, ::testing::ValuesIn(kBooksCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A reinstallation replaces the items of the same title instead of adding them again.
TEST_F(ProgManGroupsTest, ASecondRunReplacesItsItems) {
  ASSERT_EQ(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), 0);
  // Another directory tells the runs apart: there must be 6 items and not 12, and none may still
  // point to the first run's C:\ZEDEDI.
  ASSERT_EQ(CreateProgManGroups(run_, books_, "D:\\OTHER"), 0);
  auto groups = progman::LoadGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].items.size(), 6u);
  for (const auto& item : groups[0].items) EXPECT_EQ(item.command.find("ZEDEDI"), std::string::npos) << item.command;
}

// An update removes the earlier level's group first; a reinstallation of the same level
// keeps it and replaces the items of the same title.
struct OldGroupCase {
  const char* name;
  bool sameLevel;
  bool oldItemStays;
};

void PrintTo(const OldGroupCase& c, std::ostream* os) { *os << c.name; }

const OldGroupCase kOldGroupCases[] = {{"Update", false, false}, {"SameLevel", true, true}};

class ProgManOldGroup : public ProgManGroupsTest, public ::testing::WithParamInterface<OldGroupCase> {};

TEST_P(ProgManOldGroup, GoesOnlyOnAnUpdate) {
  run_.state.SameLevelInstalled = GetParam().sameLevel;
  // Stands for the group of an earlier level. It is a common group like the one the code deletes,
  // and its item has a title the new group does not use, so overwriting by title cannot remove it.
  ASSERT_TRUE(FCreateProgManGroup("QX7 for Windows NT", "", 1));
  ASSERT_TRUE(FCreateProgManItem("QX7 for Windows NT", "QX7 First Steps,,,,,", "C:\\OLD\\FIRST.EXE", cmoOverwrite));
  ASSERT_EQ(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), 0);
  auto groups = progman::LoadGroups();
  const progman::Group* group = Find(groups, "QX7 for Windows NT");
  ASSERT_NE(group, nullptr);
  std::vector<std::string> titles = Titles(*group);
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "QX7 First Steps") != titles.end(), GetParam().oldItemStays);
  // The six items of a plain installation, plus the old one where the group was kept.
  EXPECT_EQ(group->items.size(), GetParam().oldItemStays ? 7u : 6u);
}

INSTANTIATE_TEST_SUITE_P(Groups, ProgManOldGroup, ::testing::ValuesIn(kOldGroupCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A Program Manager that does not answer: the code is the step's, the groups are made.
TEST_F(ProgManGroupsTest, ASilentProgramManagerGivesItsCodeButTheGroupsAreMade) {
  // The first DDE connection of the run is the one DeleteProgManGroup opens to remove the old
  // group, and that is the one refused here.
  machine::SetFaultPlan({machine::FaultRule{"DdeConnect", 1, false, DMLERR_NO_CONV_ESTABLISHED, ""}});
  // 5100 is DeleteProgManGroup's code for no conversation, passed on after the groups were made.
  EXPECT_EQ(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), 5100);
  machine::SetFaultPlan({});
  auto groups = progman::LoadGroups();
  const progman::Group* group = Find(groups, "QX7 for Windows NT");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->items.size(), 6u);
}

TEST_F(ProgManGroupsTest, AFailingToolkitCallEndsTheRun) {
  machine::SetFaultPlan({machine::FaultRule{"FCreateProgManItem", 3, false, ERROR_WRITE_FAULT, ""}});
  // The simulated process ends by throwing ProcessExit, which is how a run ended by RequireToolkit
  // can be observed from a test.
  EXPECT_THROW(CreateProgManGroups(run_, books_, "C:\\ZEDEDI"), machine::ProcessExit);
  machine::SetFaultPlan({});
}

}  // namespace
}  // namespace qx7::setup
