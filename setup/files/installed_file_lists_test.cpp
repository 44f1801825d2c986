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

// A list the run cannot complete is put back as the run found it, whether the list step
// fails (a name that cannot be read, a list that cannot be written) or a toolkit call ends
// the run in the middle of it: a new list is gone, an extended one has its earlier lines
// only. Never a blank line or a part of the names.
struct CutCase {
  const char* name;
  machine::FaultRule fault;
  bool fatal;          // the fault ends the run through the fatal exit
  const char* before;  // the list an earlier run left, nullptr for none
  const char* logHas;  // "" when the log is closed by the fatal exit
  bool smallDrive = false;  // installed on a full drive E:
};

const CutCase kCutCases[] = {
    {"ANameCannotBeReadNewList", {"CbGetListItem", 2, false, ERROR_INVALID_DATA, "Filelist"}, false, nullptr,
     "QX70208I The installed file list C:\\ZEDEDI\\install\\docig.fls is incomplete: name 2"},
    {"ANameCannotBeReadExtendedList", {"CbGetListItem", 2, false, ERROR_INVALID_DATA, "Filelist"}, false,
     "BIN\\old.exe", "QX70237I The installed file list C:\\ZEDEDI\\install\\docig.fls is as it was before this run"},
    {"TheListCannotBeWritten", {}, false, nullptr,
     "QX70236I The installed file list E:\\ZEDEDI\\install\\docig.fls cannot be written (system error 112", true},
    {"TheSectionCannotBeListed", {"FMakeListInfSectionField", 1, false, ERROR_NOT_ENOUGH_MEMORY, "Filelist"}, true,
     "BIN\\old.exe\r\n", ""},
    {"TheSectionCannotBeCounted", {"UsGetListLength", 1, false, ERROR_NOT_ENOUGH_MEMORY, "Filelist"}, true, nullptr,
     ""},
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutLists : public testing::SetupRunTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutLists, ArePutBackAsTheRunFoundThem) {
  const CutCase& c = GetParam();
  std::string folder = HostC("ZEDEDI/install");
  if (c.smallDrive) {
    machine::DriveConfig e;
    e.letter = 'E';
    e.capacityBytes = 1024 * 1024;
    options_.drives.push_back(e);
    folder = dir_.path() + "/drives/E/ZEDEDI/install";
  }
  Start();
  Silent();
  if (c.smallDrive) run_.state.InstallDirectory = "E:\\ZEDEDI\\";
  run_.state.InstallMask = ComponentBit(kRowDocig);
  machine::MakeHostDirs(folder);
  if (c.smallDrive) machine::WriteHostFileAtomic(dir_.path() + "/drives/E/fill.bin", std::string(1024 * 1024 - 1, 'f'));
  if (c.before) std::ofstream(folder + "/docig.fls", std::ios::binary) << c.before;
  if (!c.fault.function.empty()) machine::SetFaultPlan({c.fault});
  if (c.fatal) {
    EXPECT_THROW(WriteInstalledFileLists(run_), machine::ProcessExit);
  } else {
    EXPECT_EQ(WriteInstalledFileLists(run_), kFileListOpenFailed);
  }
  machine::SetFaultPlan({});
  if (c.before) {
    EXPECT_EQ(ReadHost(folder + "/docig.fls"), c.before);
  } else {
    EXPECT_EQ(GetFileAttributesA((run_.state.InstallDirectory + "install\\docig.fls").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  if (*c.logHas) {
    std::string log = Log();
    EXPECT_NE(log.find(c.logHas), std::string::npos) << log;
  }
}

std::string CutCaseName(const ::testing::TestParamInfo<CutCase>& p) { return p.param.name; }
INSTANTIATE_TEST_SUITE_P(Faults, CutLists, ::testing::ValuesIn(kCutCases), CutCaseName);

}  // namespace
}  // namespace qx7::setup
