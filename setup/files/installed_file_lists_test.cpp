#include "setup/files/installed_file_lists.h"

#include <fstream>

#include "image/host_file.h"
#include "setup/base/result_codes.h"
#include "win32/kernel/runtime.h"
#include "setup/base/setup_test_support.h"

namespace qx7::setup {
namespace {

struct ListCase {
  const char* name;
  const char* before;  // the docig list as an earlier run (or a hand) left it
  const char* after;
};

// The Information and Concepts Guide's files on the medium, as its list names them; the
// setup writes text files with CR LF line ends.
#define QX7_DOCIG_FILES "BOOK\\qx7inf00.inf\r\nBOOK\\qx7mst00.inf\r\n"

const ListCase kListCases[] = {
    {"ANewListGetsEveryName", nullptr, QX7_DOCIG_FILES},
    {"AListEndingInALineEndIsExtended", "BIN\\old.exe\r\n", "BIN\\old.exe\r\n" QX7_DOCIG_FILES},
    // Without its line end the last name keeps its last character and gets the line end
    // before the next name: the names never run together.
    {"ALastLineWithoutLineEndGetsOne", "BIN\\old.exe", "BIN\\old.exe\r\n" QX7_DOCIG_FILES},
    {"ANameListedWithoutLineEndIsNotListedTwice", "BOOK\\QX7INF00.INF",
     "BOOK\\QX7INF00.INF\r\nBOOK\\qx7mst00.inf\r\n"},
    {"AListHoldingEveryNameIsLeftAsItWas", "BOOK\\qx7inf00.inf\r\nBOOK\\qx7mst00.inf",
     "BOOK\\qx7inf00.inf\r\nBOOK\\qx7mst00.inf"},
};

class FileLists : public testing::SetupRunTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(FileLists, KeepOneNamePerLine) {
  const ListCase& c = GetParam();
  Start();
  Silent();
  run_.state.InstallMask = ComponentBit(kRowDocig);
  machine::MakeHostDirs(HostC("ZEDEDI/install"));
  if (c.before) {
    std::ofstream(HostC("ZEDEDI/install/docig.fls"), std::ios::binary) << c.before;
    run_.state.NoProductInstalled = 0;
  }
  ASSERT_EQ(WriteInstalledFileLists(run_), 0);
  EXPECT_EQ(ReadHost(HostC("ZEDEDI/install/docig.fls")), c.after);
}

std::string ListCaseName(const ::testing::TestParamInfo<ListCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Files, FileLists, ::testing::ValuesIn(kListCases), ListCaseName);

// A name the toolkit cannot give is never a blank line: the list stops short, says so, and
// the caller fails the run.
TEST_F(FileLists, ANameThatCannotBeReadFailsTheListWithoutABlankLine) {
  Start();
  Silent();
  run_.state.InstallMask = ComponentBit(kRowDocig);
  machine::MakeHostDirs(HostC("ZEDEDI/install"));
  machine::SetFaultPlan({{"CbGetListItem", 2, false, ERROR_INVALID_DATA, "Filelist"}});
  EXPECT_EQ(WriteInstalledFileLists(run_), kFileListOpenFailed);
  machine::SetFaultPlan({});
  EXPECT_EQ(ReadHost(HostC("ZEDEDI/install/docig.fls")), "BOOK\\qx7inf00.inf\r\n");
  EXPECT_NE(Log().find("QX70208I The installed file list C:\\ZEDEDI\\install\\docig.fls is incomplete: name 2"),
            std::string::npos)
      << Log();
}

}  // namespace
}  // namespace qx7::setup
