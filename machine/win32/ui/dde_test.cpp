/*
 * Drives the DDE client calls against the machine's Program Manager and checks the outcome in the
 * return value, in the instance's own last error and in the stored program groups. DdeTest boots a
 * machine and opens a DDE instance; its tests open a conversation with Connect, send command texts
 * through Execute or a raw transaction, and compare the groups with what the commands should have
 * left. One table runs command texts from a fixed starting group. A second table needs no DDE
 * instance and checks that exported names resolve to the functions linked into this test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "test_machine.h"
#include "win32/base.h"
#include "win32/dde.h"
#include "win32/process.h"
#include "win32/shell.h"
#include "win32/kernel/runtime.h"
#include "win32/ui/program_manager.h"

namespace qx7::machine {
namespace {

// What the setup passes: a client that wants no notifications.
constexpr DWORD kClientNoNotifications = APPCMD_CLIENTONLY | CBF_SKIP_ALLNOTIFICATIONS;

// Answers null to whatever it is called with. The tests take their results from return values and
// DdeGetLastError, so none of them depends on this callback.
HDDEDATA CALLBACK EmptyCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) { return nullptr; }

// The groups of the machine in one line: "Old[1]:Readme|notepad;New:".
std::string GroupsText() {
  // A machine without groups gives the empty string, which several tests use to show that a
  // refused command created nothing.
  std::string out;
  for (const auto& g : progman::LoadGroups()) {
    if (!out.empty()) out += ";";
    out += g.name;
    // A group without a stored show command has no brackets: "Old:" before any ShowGroup,
    // "Old[2]:" after ShowGroup(Old,2).
    if (!g.showCommand.empty()) out += "[" + g.showCommand + "]";
    out += ":";
    for (size_t i = 0; i < g.items.size(); ++i) out += (i ? "|" : "") + g.items[i].title;
  }
  return out;
}

// Gives each test one instance and one counted reference to the name "Progman". Tests may free or
// end either of them early, as TearDown does not check what it gets back.
class DdeTest : public testing::BareMachineTest {
 protected:
  void SetUp() override {
    BootMachine();
    ASSERT_EQ(DdeInitializeA(&instance_, EmptyCallback, kClientNoNotifications, 0), DMLERR_NO_ERROR);
    ASSERT_NE(instance_, 0u);
    progman_ = DdeCreateStringHandleA(instance_, "Progman", CP_WINANSI);
    ASSERT_NE(progman_, nullptr);
  }
  void TearDown() override {
    // The result is ignored on purpose: a test that already ended the instance makes this second
    // call return false.
    DdeUninitialize(instance_);
    BareMachineTest::TearDown();
  }
  // One handle serves as both service and topic, because Program Manager goes by the same name in
  // both places. Tests that do not disconnect leave their conversation to be ended with the
  // instance.
  HCONV Connect() { return DdeConnect(instance_, progman_, progman_, nullptr); }
  // A synchronous execute, as a caller that waits for Program Manager makes it.
  bool Execute(HCONV conv, const std::string& text) {
    // The call takes a non-const pointer, so the text is copied into a writable buffer. The length
    // includes the terminating null: "[CreateGroup(A)]" has 16 characters and is sent as 17 bytes.
    std::string data = text;
    return DdeClientTransaction(reinterpret_cast<LPBYTE>(data.data()), static_cast<DWORD>(data.size() + 1), conv,
                                nullptr, 0, XTYP_EXECUTE, 10000, nullptr) != nullptr;
  }
  // Has to be zero going into DdeInitializeA, which then stores the new id here; a nonzero id that
  // it does not know is refused.
  DWORD instance_ = 0;
  HSZ progman_ = nullptr;
};

// AddItem names no group, so the item can only land in "QX7 Tools" if the active group carries
// over from the commands before it. The two empty arguments after the index 2 hold the places of x
// and y; without them the working directory would not be the seventh argument.
TEST_F(DdeTest, CommandsBuildAGroupThatTheToolkitsStoreHolds) {
  HCONV conv = Connect();
  ASSERT_NE(conv, nullptr);
  EXPECT_TRUE(Execute(conv,
                      "[CreateGroup(QX7 Tools)][ShowGroup(QX7 Tools,1)]"
                      "[AddItem(C:\\QX7\\BIN\\qx7cmd.exe qx7.exe,\"QX7 Command Window\",C:\\QX7\\BIN\\qx7clp.ico,2,,,"
                      "C:\\QX7\\BIN)]"));
  auto groups = progman::LoadGroups();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, "QX7 Tools");
  // The store keeps the show command as the text that was sent, not as a number.
  EXPECT_EQ(groups[0].showCommand, "1");
  ASSERT_EQ(groups[0].items.size(), 1u);
  const progman::Item& item = groups[0].items[0];
  EXPECT_EQ(item.title, "QX7 Command Window");
  EXPECT_EQ(item.command, "C:\\QX7\\BIN\\qx7cmd.exe qx7.exe");
  EXPECT_EQ(item.icon, "C:\\QX7\\BIN\\qx7clp.ico");
  EXPECT_EQ(item.iconIndex, 2);
  EXPECT_EQ(item.workingDirectory, "C:\\QX7\\BIN");
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_NO_ERROR);
  EXPECT_TRUE(DdeDisconnect(conv));
}

// The setup removes the old common group with an asynchronous execute whose outcome it
// ignores: a group that is not there is no error to it.
TEST_F(DdeTest, AsynchronousExecuteAnswersWithATransactionId) {
  // Made directly in the store, so that the deletion is the only step that goes through DDE.
  progman::CreateGroup("QX7");
  HCONV conv = Connect();
  ASSERT_NE(conv, nullptr);
  char text[] = "[DeleteGroup(QX7, 1)]";
  DWORD id = 0;
  EXPECT_NE(DdeClientTransaction(reinterpret_cast<LPBYTE>(text), sizeof text, conv, nullptr, 0, XTYP_EXECUTE,
                                 TIMEOUT_ASYNC, &id),
            nullptr);
  EXPECT_NE(id, 0u);
  // The work is finished when the asynchronous call returns; the test neither waits nor pumps
  // messages before it looks.
  EXPECT_EQ(GroupsText(), "");
  // The same command now names a group that is gone. The asynchronous call still gives a new id
  // and leaves no error, whereas the synchronous MissingGroup row below ends in
  // DMLERR_NOTPROCESSED.
  char again[] = "[DeleteGroup(QX7, 1)]";
  DWORD second = 0;
  EXPECT_NE(DdeClientTransaction(reinterpret_cast<LPBYTE>(again), sizeof again, conv, nullptr, 0, XTYP_EXECUTE,
                                 TIMEOUT_ASYNC, &second),
            nullptr);
  EXPECT_NE(second, id);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_NO_ERROR);
}

// One command text with its expected outcome. The groups are compared for failing rows too,
// because a text that fails halfway may already have changed the store.
struct ExecuteCase {
  const char* name;
  const char* text;
  // True expects a non-null result and DMLERR_NO_ERROR, false a null result and
  // DMLERR_NOTPROCESSED.
  bool done;
  const char* groups;  // GroupsText() after it, starting from "Old:Readme"
};
// GoogleTest finds this overload by argument type and prints the row's name instead of its raw
// bytes.
void PrintTo(const ExecuteCase& c, std::ostream* os) { *os << c.name; }

// Names match without regard to case, and the stored spelling stays: "old" and "README" find "Old"
// and "Readme". Nothing is rolled back: in EarlierCommandsStay the group New is created before
// DeleteGroup(Nope) fails, and it remains. AddItemWithHalfAPosition sends five arguments, an x
// without its y.
const ExecuteCase kExecuteCases[] = {
    {"DeleteItemOfTheShownGroup", "[ShowGroup(old,2)][DeleteItem(README)]", true, "Old[2]:"},
    {"CreateExistingGroupKeepsItsItems", "[CreateGroup(OLD)][AddItem(C:\\WINNT\\notepad.exe)]", true,
     "Old:Readme|notepad"},
    {"AddItemAddsASecondOfTheSameName", "[CreateGroup(Old)][AddItem(x.exe,Readme)]", true, "Old:Readme|Readme"},
    {"DeleteGroupWithCommonFlag", "[DeleteGroup(Old,1)]", true, ""},
    {"MissingGroup", "[DeleteGroup(Nope,1)]", false, "Old:Readme"},
    {"FirstFailureStopsTheRest", "[DeleteGroup(Nope)][CreateGroup(New)]", false, "Old:Readme"},
    {"EarlierCommandsStay", "[CreateGroup(New)][DeleteGroup(Nope)]", false, "Old:Readme;New:"},
    {"AddItemWithoutAGroup", "[AddItem(x.exe,X)]", false, "Old:Readme"},
    {"DeleteItemThatIsNotThere", "[CreateGroup(Old)][DeleteItem(Nope)]", false, "Old:Readme"},
    {"UnknownCommand", "[Frobnicate(Old)]", false, "Old:Readme"},
    {"NotACommandList", "CreateGroup(New)", false, "Old:Readme"},
    {"AddItemWithHalfAPosition", "[CreateGroup(Old)][AddItem(x.exe,X,,,10)]", false, "Old:Readme"},
    {"ShowCommandOutOfRange", "[ShowGroup(Old,9)]", false, "Old:Readme"},
    {"IconIndexNotANumber", "[CreateGroup(Old)][AddItem(x.exe,X,x.ico,one)]", false, "Old:Readme"},
    {"CreateGroupWithoutName", "[CreateGroup()]", false, "Old:Readme"},
    {"FieldTheStoreCannotHold", "[CreateGroup(Old)][AddItem(\"a.exe|b\",X)]", false, "Old:Readme"},
};

class DdeExecute : public DdeTest, public ::testing::WithParamInterface<ExecuteCase> {};

// Each row starts from the same store, "Old" with the single item "Readme", so the expected texts
// can be read without regard to the other rows.
TEST_P(DdeExecute, CarriesOutEveryCommandOrReportsNotProcessed) {
  progman::CreateGroup("Old");
  progman::AddItem("Old", {"Readme", "notepad.exe readme.txt", "", ""}, false);
  HCONV conv = Connect();
  ASSERT_NE(conv, nullptr);
  // An arbitrary marker. A DDE call that wrote the thread's last error would overwrite it, and the
  // check further down would not read 4242 back.
  SetLastError(4242);
  EXPECT_EQ(Execute(conv, GetParam().text), GetParam().done);
  EXPECT_EQ(DdeGetLastError(instance_), GetParam().done ? DMLERR_NO_ERROR : DMLERR_NOTPROCESSED);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_NO_ERROR) << "reading the error clears it";
  EXPECT_EQ(GetLastError(), 4242u) << "DDE keeps its errors apart from the thread's";
  EXPECT_EQ(GroupsText(), GetParam().groups);
}

// The row names become part of the test names, so they must be unique and may hold only characters
// GoogleTest accepts there, such as letters and digits.
INSTANTIATE_TEST_SUITE_P(Commands, DdeExecute, ::testing::ValuesIn(kExecuteCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DdeTest, OnlyProgramManagerAnswers) {
  // The wrong name is tried once as the service and once as the topic, each time beside a right
  // one, to show that both must match.
  HSZ other = DdeCreateStringHandleA(instance_, "WinWord", CP_WINANSI);
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(DdeConnect(instance_, other, progman_, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_NO_CONV_ESTABLISHED);
  EXPECT_EQ(DdeConnect(instance_, progman_, other, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_NO_CONV_ESTABLISHED);
  // A null service and topic match any server, Program Manager among them.
  HCONV any = DdeConnect(instance_, nullptr, nullptr, nullptr);
  EXPECT_NE(any, nullptr);
  // A code page of 0 is accepted like CP_WINANSI and leads to the same handle.
  HSZ lower = DdeCreateStringHandleA(instance_, "PROGMAN", 0);
  EXPECT_EQ(lower, progman_) << "string handles compare case-insensitively";
  EXPECT_NE(DdeConnect(instance_, lower, lower, nullptr), nullptr);
}

// Follows the count of one name: SetUp makes it 1 and the second create 2, the two frees bring it
// down to 0, and a third free fails.
TEST_F(DdeTest, StringHandlesAreCountedAndBelongToTheirInstance) {
  HSZ again = DdeCreateStringHandleA(instance_, "Progman", CP_WINANSI);
  EXPECT_EQ(again, progman_);
  EXPECT_TRUE(DdeFreeStringHandle(instance_, again));
  EXPECT_NE(Connect(), nullptr) << "one reference is left";
  EXPECT_TRUE(DdeFreeStringHandle(instance_, progman_));
  EXPECT_FALSE(DdeFreeStringHandle(instance_, progman_));
  // Connect still passes the freed handle. That is an invalid parameter, not
  // DMLERR_NO_CONV_ESTABLISHED, which stands for a valid name that no server answers.
  EXPECT_EQ(Connect(), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_INVALIDPARAMETER);

  DWORD other = 0;
  ASSERT_EQ(DdeInitializeA(&other, EmptyCallback, kClientNoNotifications, 0), DMLERR_NO_ERROR);
  EXPECT_NE(other, instance_);
  // The text is the same, but the handle was made in the other instance. The error is recorded for
  // the instance that was passed to DdeConnect.
  HSZ foreign = DdeCreateStringHandleA(other, "Progman", CP_WINANSI);
  EXPECT_EQ(DdeConnect(instance_, foreign, foreign, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_INVALIDPARAMETER);
  EXPECT_TRUE(DdeUninitialize(other));
}

TEST_F(DdeTest, RefusesBadArguments) {
  EXPECT_EQ(DdeInitializeA(nullptr, EmptyCallback, kClientNoNotifications, 0), DMLERR_INVALIDPARAMETER);
  // A nonzero id on entry claims an instance that exists already, and this one does not.
  DWORD unknown = 0xBAD;
  EXPECT_EQ(DdeInitializeA(&unknown, EmptyCallback, kClientNoNotifications, 0), DMLERR_INVALIDPARAMETER);
  DWORD fresh = 0;
  // The last parameter is reserved and has to be zero. The refused call must leave the id at zero
  // as well.
  EXPECT_EQ(DdeInitializeA(&fresh, EmptyCallback, kClientNoNotifications, 1), DMLERR_INVALIDPARAMETER);
  EXPECT_EQ(fresh, 0u);

  // The limit lies between the two lengths tried: 256 characters are refused, 255 are accepted.
  EXPECT_EQ(DdeCreateStringHandleA(instance_, std::string(256, 'x').c_str(), CP_WINANSI), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_INVALIDPARAMETER);
  EXPECT_NE(DdeCreateStringHandleA(instance_, std::string(255, 'x').c_str(), CP_WINANSI), nullptr);
  EXPECT_EQ(DdeCreateStringHandleA(instance_, "Progman", CP_WINUNICODE), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_INVALIDPARAMETER);
  EXPECT_EQ(DdeCreateStringHandleA(0xBAD, "Progman", CP_WINANSI), nullptr);
  // No instance exists to hold an error for this id, so the unknown id itself is what gets
  // reported.
  EXPECT_EQ(DdeGetLastError(0xBAD), DMLERR_DLL_NOT_INITIALIZED);
  EXPECT_EQ(DdeConnect(0xBAD, nullptr, nullptr, nullptr), nullptr);

  HCONV conv = Connect();
  ASSERT_NE(conv, nullptr);
  char text[] = "[CreateGroup(A)]";
  // A type the call does not know is an invalid parameter. XTYP_REQUEST below is a real type that
  // Program Manager does not serve here, and so gives DMLERR_NOTPROCESSED.
  EXPECT_EQ(DdeClientTransaction(reinterpret_cast<LPBYTE>(text), sizeof text, conv, nullptr, 0, 0x1234, 1000, nullptr),
            nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_INVALIDPARAMETER);
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, progman_, 1, XTYP_REQUEST, 1000, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_NOTPROCESSED);
  // An execute without data counts as a bad argument, unlike a text that is no command list, which
  // is reported as not processed.
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, nullptr, 0, XTYP_EXECUTE, 1000, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_INVALIDPARAMETER);
  EXPECT_EQ(GroupsText(), "");

  EXPECT_TRUE(DdeDisconnect(conv));
  // The handle is dead after the first disconnect: a second one fails, and an execute on it must
  // not reach the groups.
  EXPECT_FALSE(DdeDisconnect(conv));
  EXPECT_FALSE(Execute(conv, "[CreateGroup(A)]"));
  EXPECT_EQ(GroupsText(), "");
}

TEST_F(DdeTest, UninitializeEndsTheInstanceAndItsConversations) {
  HCONV conv = Connect();
  ASSERT_NE(conv, nullptr);
  EXPECT_TRUE(DdeUninitialize(instance_));
  EXPECT_FALSE(DdeUninitialize(instance_));
  EXPECT_FALSE(Execute(conv, "[CreateGroup(A)]"));
  // The id of an ended instance is answered like one that was never given out.
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_DLL_NOT_INITIALIZED);
  EXPECT_EQ(GroupsText(), "");
}

// A fault plan can make Program Manager not answer, as a test of the setup's fallback needs.
TEST_F(DdeTest, PlannedConnectFailureIsTheInstancesError) {
  SetFaultPlan({{"DdeConnect", 1, false, DMLERR_NO_CONV_ESTABLISHED, ""}});
  EXPECT_EQ(Connect(), nullptr);
  EXPECT_EQ(DdeGetLastError(instance_), DMLERR_NO_CONV_ESTABLISHED);
  EXPECT_NE(Connect(), nullptr) << "the plan fails the first call only";
  // The checks above are EXPECTs, so the plan is replaced even after one of them fails and
  // TearDown runs without it.
  SetFaultPlan({});
}

// An exported name and the address a lookup must return for it. The address is a plain pointer so
// that functions of different signatures fit into one table.
struct ExportCase {
  const char* module;
  const char* name;
  const void* function;  // the machine's own function of that name
};
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.module << "!" << c.name; }

// The addresses are those of the functions linked into this test. A match shows that a program
// looking the name up at run time reaches the same code as a direct call.
const ExportCase kExports[] = {
    {"USER32.DLL", "DdeInitializeA", reinterpret_cast<const void*>(&DdeInitializeA)},
    {"USER32.DLL", "DdeCreateStringHandleA", reinterpret_cast<const void*>(&DdeCreateStringHandleA)},
    {"USER32.DLL", "DdeFreeStringHandle", reinterpret_cast<const void*>(&DdeFreeStringHandle)},
    {"USER32.DLL", "DdeConnect", reinterpret_cast<const void*>(&DdeConnect)},
    {"USER32.DLL", "DdeClientTransaction", reinterpret_cast<const void*>(&DdeClientTransaction)},
    {"USER32.DLL", "DdeGetLastError", reinterpret_cast<const void*>(&DdeGetLastError)},
    {"USER32.DLL", "DdeDisconnect", reinterpret_cast<const void*>(&DdeDisconnect)},
    {"USER32.DLL", "DdeUninitialize", reinterpret_cast<const void*>(&DdeUninitialize)},
    {"OLE32.DLL", "CoInitialize", reinterpret_cast<const void*>(&CoInitialize)},
    {"OLE32.DLL", "CoUninitialize", reinterpret_cast<const void*>(&CoUninitialize)},
    {"OLE32.DLL", "CoCreateInstance", reinterpret_cast<const void*>(&CoCreateInstance)},
    {"OLE32.DLL", "CoTaskMemAlloc", reinterpret_cast<const void*>(&CoTaskMemAlloc)},
    {"OLE32.DLL", "CoTaskMemFree", reinterpret_cast<const void*>(&CoTaskMemFree)},
};

// Builds on the bare machine rather than on DdeTest, since a lookup needs no DDE instance; the
// test boots the machine itself.
class BuiltinExport : public testing::BareMachineTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(BuiltinExport, IsFoundByGetProcAddress) {
  BootMachine();
  HMODULE module = LoadLibraryA(GetParam().module);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(reinterpret_cast<const void*>(GetProcAddress(module, GetParam().name)), GetParam().function);
}

// Test names leave the module out, so a function name may appear only once in the table, even
// under different modules.
INSTANTIATE_TEST_SUITE_P(Shell, BuiltinExport, ::testing::ValuesIn(kExports), [](const auto& row) {
  return std::string(row.param.name);
});

}  // namespace
}  // namespace qx7::machine
