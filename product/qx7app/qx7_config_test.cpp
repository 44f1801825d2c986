// The product's configuration interface loaded the way the setup loads it: qx7app.dll and
// qx7sys.dll from the install directory's BIN (C:\ZEDEDI\BIN) of a machine image, with the
// default instance folder C:\ZEDEDI\QX7 that the instance-creating program makes.
#include "product/qx7_config.h"

#include <cstring>
#include <ostream>
#include <string>
#include <variant>

#include "product_test_support.h"
#include "win32/kernel/runtime.h"

namespace qx7::product {
namespace {

// Path relative to drive C of the machine image, in the form ExistsC, ReadC and WriteC take. The
// library itself reports the same file as C:\ZEDEDI\QX7\QX7DBM.CFG.
constexpr const char* kConfigFile = "ZEDEDI/QX7/QX7DBM.CFG";

// Tokens of the configuration interface.
constexpr WORD kNumDb = 6;
constexpr WORD kNodeName = 7;
constexpr WORD kMaxAgents = 12;
constexpr WORD kMonitorUow = 30;
constexpr WORD kMonitorLock = 34;
constexpr WORD kMonitorSort = 35;
constexpr WORD kDefaultDbPath = 27;
constexpr WORD kCpuSpeed = 42;
constexpr WORD kDiagLevel = 64;
constexpr WORD kIpxSocket = 71;
constexpr WORD kSysadmGroup = 39;

// A value as the setup converts it: a 16-bit or 32-bit integer, a float, or a text.
using Value = std::variant<SHORT, LONG, float, std::string>;

// Base of all the tests here. SetUp loads both libraries but does not call init_, because
// AnUpdateBeforeTheEnvironmentIsPreparedIsNotMade needs a library nobody has prepared; a test
// prepares it through Set or by calling init_ itself.
class ConfigTest : public testing::ProductImageTest {
 protected:
  // The order matters: the image is booted and the files are in place before the first
  // LoadLibraryA, and each module handle is checked before exports are looked up in it.
  void SetUp() override {
    BootMachine();
    Place(QX7_APP_DLL, "ZEDEDI/BIN/qx7app.dll");
    Place(QX7_SYS_DLL, "ZEDEDI/BIN/qx7sys.dll");
    Place(QX7_MESSAGE_FILE, "ZEDEDI/BIN/qx7sql.mo");
    // The library does not make the instance folder itself: without it an update ends in
    // QX7_CFG_NO_INSTANCE.
    std::filesystem::create_directories(HostC("ZEDEDI/QX7"));
    ASSERT_TRUE(SetEnvironmentVariableA("QX7PATH", "C:\\ZEDEDI"));
    // Passing null deletes the variable, so the default instance applies. The call may fail
    // because the variable was never set, which leaves the same state and is accepted.
    ASSERT_TRUE(SetEnvironmentVariableA("QX7INSTANCE", nullptr) || GetLastError() == ERROR_ENVVAR_NOT_FOUND);
    app_ = LoadLibraryA("C:\\ZEDEDI\\BIN\\qx7app.dll");
    ASSERT_NE(app_, nullptr) << GetLastError();
    init_ = Export<Qx7InitApplicationEnvironmentProc>(app_, "qx7InitApplicationEnvironment");
    update_ = Export<Qx7UpdateSystemConfigProc>(app_, "qx7UpdateSystemConfig");
    ASSERT_NE(init_, nullptr);
    ASSERT_NE(update_, nullptr);
    // The setup makes BIN the current directory, so the libraries find each other.
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\ZEDEDI\\BIN"));
    sys_ = LoadLibraryA("qx7sys.dll");
    ASSERT_NE(sys_, nullptr) << GetLastError();
    stateText_ = Export<Qx7GetStateTextProc>(sys_, "qx7GetStateText");
    messageText_ = Export<Qx7GetMessageTextProc>(sys_, "qx7GetMessageText");
    ASSERT_NE(stateText_, nullptr);
    ASSERT_NE(messageText_, nullptr);
  }
  // GoogleTest runs TearDown even when an assertion in SetUp failed, so either handle may still be
  // null here. The libraries go in the reverse order of loading, and before the machine they were
  // loaded from is torn down.
  void TearDown() override {
    if (sys_) FreeLibrary(sys_);
    if (app_) FreeLibrary(app_);
    ImageMachineTest::TearDown();
  }

  // One update call as the setup makes it; the call's own result.
  LONG Update(WORD token, const Value& value, Qx7StatusBlock& status) {
    // The item carries just an address, so these locals hold the value and must stay alive until
    // update_ returns.
    SHORT i16 = 0;
    LONG i32 = 0;
    float f = 0;
    char text[1025] = {};
    // A variant holds one alternative at a time, so one of the four tests below matches and
    // replaces the null pointer. The comma keeps both assignments under the same if.
    Qx7UpdateItem item{token, 0, nullptr};
    if (auto* v = std::get_if<SHORT>(&value)) i16 = *v, item.value = &i16;
    if (auto* v = std::get_if<LONG>(&value)) i32 = *v, item.value = &i32;
    if (auto* v = std::get_if<float>(&value)) f = *v, item.value = &f;
    if (auto* v = std::get_if<std::string>(&value)) {
      // At most 1024 bytes are copied into the zero-filled 1025, so the text always ends in a zero
      // and a longer one is cut. An empty string still gives a valid address, which makes it an
      // empty text and not a missing value.
      std::memcpy(text, v->data(), std::min(v->size(), sizeof text - 1));
      item.value = text;
    }
    return update_(1, &item, &status);
  }

  // Prepares the library and makes one update; the status block's code.
  Qx7StatusBlock Set(WORD token, const Value& value) {
    // A refused value passes both expectations below: the calls return QX7_CALL_OK and the refusal
    // is in status.code. EXPECT is used since ASSERT cannot stand in a function that returns a
    // value. Calling Set several times in a test is fine, as init_ may be repeated.
    Qx7StatusBlock status{};
    EXPECT_EQ(init_(1), QX7_CALL_OK);
    EXPECT_EQ(Update(token, value, status), QX7_CALL_OK);
    return status;
  }

  // Gives the text for the two results that leave a zero-terminated string in the buffer, whole or
  // cut. After any other result the buffer may still be all '#' without a zero, and building a
  // string from it would read past its end; the caller then gets "" and looks at rc.
  std::string StateText(const char* state, SHORT size = 1024, SHORT width = 80, LONG* rc = nullptr) {
    char text[1024];
    std::memset(text, '#', sizeof text);
    LONG result = stateText_(text, size, width, state);
    if (rc) *rc = result;
    return result == QX7_TEXT_OK || result == QX7_TEXT_SHORT_BUFFER ? std::string(text) : "";
  }

  // Works like StateText, but a successful call returns the length of the text, so any positive
  // result counts as success.
  std::string MessageText(const Qx7StatusBlock& status, SHORT size = 1024, SHORT width = 80,
                          const char* file = "qx7sql.mo", SHORT* rc = nullptr) {
    char text[1024];
    std::memset(text, '#', sizeof text);
    SHORT result = messageText_(text, size, width, file, &status);
    if (rc) *rc = result;
    return result > 0 || result == QX7_TEXT_SHORT_BUFFER ? std::string(text) : "";
  }

  // "(none)" tells a file that does not exist from one that is there but empty.
  std::string Config() { return ExistsC(kConfigFile) ? ReadC(kConfigFile) : "(none)"; }

  HMODULE app_ = nullptr;
  HMODULE sys_ = nullptr;
  // These pointers lead into the two modules and are valid until TearDown frees them.
  Qx7InitApplicationEnvironmentProc init_ = nullptr;
  Qx7UpdateSystemConfigProc update_ = nullptr;
  Qx7GetStateTextProc stateText_ = nullptr;
  Qx7GetMessageTextProc messageText_ = nullptr;
};

// The state has five characters and no zero after them, so the length must be given.
std::string State(const Qx7StatusBlock& status) { return std::string(status.state, 5); }

// The line must match from its start to its line end. "NUMDB=1" is therefore not found in
// "NUMDB=12\r\n", and a last line without "\r\n" does not count. The second half covers the first
// line of the file, which has no line end before it.
bool HasLine(const std::string& text, const std::string& line) {
  return text.find("\r\n" + line + "\r\n") != std::string::npos || text.rfind(line + "\r\n", 0) == 0;
}

// ---- values of each type -------------------------------------------------------------------

struct ValueCase {
  // Becomes part of the test's name, so it must be unique in its table and made of letters and
  // digits.
  const char* name;
  WORD token;
  // The alternative chosen here decides which storage Update points at, so it has to match the
  // value type of the token: SHORT for NUMDB, LONG for MAXAGENTS, float for CPUSPEED.
  Value value;
  const char* line;  // what the configuration file then holds
};
// GoogleTest finds this by the argument's type and prints the row's name in place of its raw
// bytes.
void PrintTo(const ValueCase& row, std::ostream* os) { *os << row.name; }

class ConfigValues : public ConfigTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ConfigValues, AreKeptInTheInstancesFileByKeyword) {
  Qx7StatusBlock status = Set(GetParam().token, GetParam().value);
  EXPECT_EQ(status.code, QX7_CFG_OK);
  EXPECT_EQ(State(status), "00000");
  // The marker is eight characters, the last one a blank, and is compared by length.
  EXPECT_EQ(std::string(status.marker, 8), "QX7STAT ");
  EXPECT_EQ(status.size, 136);
  // Looks for one line and not the whole file, because a file made by the update starts with two
  // comment lines.
  EXPECT_TRUE(HasLine(Config(), GetParam().line)) << Config();
}

// NUMDB takes 1 to 256 with both ends allowed; kRefusals holds the neighbours 0 and 257. The
// expected lines also fix the written form: -1.0f becomes "-1", backslashes are not doubled, and
// an empty text keeps its keyword with nothing after the equals sign.
const ValueCase kValues[] = {
    {"Int16", kNumDb, SHORT{12}, "NUMDB=12"},
    {"Int16AtItsLowest", kNumDb, SHORT{1}, "NUMDB=1"},
    {"Int16AtItsHighest", kNumDb, SHORT{256}, "NUMDB=256"},
    {"Int32", kMaxAgents, LONG{400}, "MAXAGENTS=400"},
    {"Int32OfTypeZero", kMonitorUow, LONG{1}, "DFT_MON_UOW=1"},
    {"Float", kCpuSpeed, 4.251e-07f, "CPUSPEED=4.251e-07"},
    {"FloatMeasuredAtStart", kCpuSpeed, -1.0f, "CPUSPEED=-1"},
    {"Text", kDefaultDbPath, std::string("D:\\QX7DATA"), "DFTDBPATH=D:\\QX7DATA"},
    {"TextWithBlanks", kSysadmGroup, std::string("QX7 Admins"), "SYSADM_GROUP=QX7 Admins"},
    {"TextOnOff", kMonitorLock, std::string("OFF"), "DFT_MON_LOCK=OFF"},
    {"TextName", kNodeName, std::string("NODE1"), "NNAME=NODE1"},
    {"TextEmpty", kDefaultDbPath, std::string(""), "DFTDBPATH="},
};
INSTANTIATE_TEST_SUITE_P(Types, ConfigValues, ::testing::ValuesIn(kValues),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- refused values ------------------------------------------------------------------------

struct RefusalCase {
  const char* name;
  WORD token;
  Value value;
  LONG code;
  const char* state;
  const char* message;  // the start of the message text
};
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

class ConfigRefusals : public ConfigTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConfigRefusals, LeaveTheFileAsItWasAndTellWhy) {
  // The file exists beforehand, so the comparison below shows that a refusal neither rewrites it
  // nor adds the comment lines of a new file.
  WriteC(kConfigFile, "NUMDB=8\r\n");
  const RefusalCase& c = GetParam();
  Qx7StatusBlock status = Set(c.token, c.value);
  EXPECT_EQ(status.code, c.code);
  EXPECT_EQ(State(status), c.state);
  EXPECT_EQ(Config(), "NUMDB=8\r\n");
  // rfind with position 0 tests whether the text starts with the expected one. Width 0 leaves the
  // message on one line, so an expected start longer than 80 characters still matches.
  EXPECT_EQ(MessageText(status, 1024, 0).rfind(c.message, 0), 0u) << MessageText(status, 1024, 0);
}

const RefusalCase kRefusals[] = {
    {"DiagLevelAboveFour", kDiagLevel, SHORT{5}, QX7_CFG_OUT_OF_RANGE, "22Q01",
     "QX75102N The value 5 of the configuration parameter DIAGLEVEL is outside the range 0 to 4."},
    {"DiagLevelNegative", kDiagLevel, SHORT{-1}, QX7_CFG_OUT_OF_RANGE, "22Q01", "QX75102N The value -1 of"},
    {"NoDatabases", kNumDb, SHORT{0}, QX7_CFG_OUT_OF_RANGE, "22Q01",
     "QX75102N The value 0 of the configuration parameter NUMDB is outside the range 1 to 256."},
    {"TooManyDatabases", kNumDb, SHORT{257}, QX7_CFG_OUT_OF_RANGE, "22Q01", "QX75102N The value 257 of"},
    // The setup hands over the low 16 bits of a text beyond the 16-bit range.
    {"DatabasesWrappedTo16Bits", kNumDb, static_cast<SHORT>(-32768), QX7_CFG_OUT_OF_RANGE, "22Q01",
     "QX75102N The value -32768 of"},
    {"NoAgents", kMaxAgents, LONG{0}, QX7_CFG_OUT_OF_RANGE, "22Q01",
     "QX75102N The value 0 of the configuration parameter MAXAGENTS"},
    {"CpuSpeedAboveOneSecond", kCpuSpeed, 2.0f, QX7_CFG_OUT_OF_RANGE, "22Q01", "QX75102N The value 2 of"},
    {"MonitorNeitherOnNorOff", kMonitorLock, std::string("YES"), QX7_CFG_BAD_TEXT, "22Q02",
     "QX75103N The value \"YES\" of the configuration parameter DFT_MON_LOCK is not allowed: the parameter takes ON or "
     "OFF."},
    {"NodeNameStartingWithADigit", kNodeName, std::string("1NODE"), QX7_CFG_BAD_TEXT, "22Q02",
     "QX75103N The value \"1NODE\""},
    {"SocketNotHex", kIpxSocket, std::string("87G2"), QX7_CFG_BAD_TEXT, "22Q02", "QX75103N The value \"87G2\""},
    {"TextWithALineBreak", kDefaultDbPath, std::string("C:\r\nNUMDB=1"), QX7_CFG_BAD_TEXT, "22Q02",
     "QX75103N The value \"C:??NUMDB=1\" of the configuration parameter DFTDBPATH is not allowed: the parameter "
     "takes no control characters."},
    {"UnknownToken", 999, LONG{1}, QX7_CFG_UNKNOWN_PARAMETER, "42Q01",
     "QX75101N The configuration parameter with token 999 is not known"},
};
INSTANTIATE_TEST_SUITE_P(Values, ConfigRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& row) { return std::string(row.param.name); });

// A text must end inside its parameter's buffer (NNAME: 9 bytes, its zero included).
TEST_F(ConfigTest, ATextWithoutItsZeroInsideTheBufferIsRefused) {
  char name[9];
  // Nine letters fill all nine bytes and leave no zero. The test calls update_ directly because
  // Update always ends its text with one.
  std::memcpy(name, "ABCDEFGHI", 9);
  Qx7UpdateItem item{kNodeName, 0, name};
  Qx7StatusBlock status{};
  ASSERT_EQ(init_(1), QX7_CALL_OK);
  ASSERT_EQ(update_(1, &item, &status), QX7_CALL_OK);
  EXPECT_EQ(status.code, QX7_CFG_BAD_TEXT);
  EXPECT_EQ(Config(), "(none)");
}

TEST_F(ConfigTest, AMissingValueIsRefused) {
  // A null value inside an item is a matter for the status block, while a null item list makes the
  // call itself fail, as BadArgumentsAreNotMade shows. Update cannot produce this case, since
  // every alternative sets the pointer.
  Qx7UpdateItem item{kNumDb, 0, nullptr};
  Qx7StatusBlock status{};
  ASSERT_EQ(init_(1), QX7_CALL_OK);
  ASSERT_EQ(update_(1, &item, &status), QX7_CALL_OK);
  EXPECT_EQ(status.code, QX7_CFG_NO_VALUE);
  EXPECT_EQ(State(status), "22Q03");
}

// ---- accepted with a warning -----------------------------------------------------------------

struct WarningCase {
  const char* name;
  WORD token;
  Value value;
  LONG code;
  const char* state;
  // The line as stored, which can differ from the value handed over: "node1" is kept as
  // NNAME=NODE1.
  const char* line;
  const char* message;
};
void PrintTo(const WarningCase& row, std::ostream* os) { *os << row.name; }

class ConfigWarnings : public ConfigTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(ConfigWarnings, KeepTheValueAndSayWhatToMind) {
  const WarningCase& c = GetParam();
  Qx7StatusBlock status = Set(c.token, c.value);
  EXPECT_EQ(status.code, c.code);
  EXPECT_EQ(State(status), c.state);
  // A warning shows twice in the block: as the code and as 'W' in the first warning character,
  // which is a blank when there is none.
  EXPECT_EQ(status.warnings[0], 'W');
  EXPECT_TRUE(HasLine(Config(), c.line)) << Config();
  EXPECT_EQ(MessageText(status, 1024, 0).rfind(c.message, 0), 0u) << MessageText(status, 1024, 0);
}

const WarningCase kWarnings[] = {
    {"DiagLevelFour", kDiagLevel, SHORT{4}, QX7_CFG_WARN_DIAGLEVEL, "01Q01", "DIAGLEVEL=4",
     "QX75110W The configuration parameter DIAGLEVEL was set to 4."},
    {"NodeNameInLowerCase", kNodeName, std::string("node1"), QX7_CFG_WARN_UPPERCASED, "01Q02", "NNAME=NODE1",
     "QX75111W The value \"node1\" of the configuration parameter NNAME was stored in upper case as \"NODE1\"."},
    {"MonitorInLowerCase", kMonitorSort, std::string("on"), QX7_CFG_WARN_UPPERCASED, "01Q02", "DFT_MON_SORT=ON",
     "QX75111W The value \"on\" of the configuration parameter DFT_MON_SORT"},
};
INSTANTIATE_TEST_SUITE_P(Values, ConfigWarnings, ::testing::ValuesIn(kWarnings),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConfigTest, DiagLevelBelowFourHasNoWarning) {
  // 3 is the highest level taken silently; 4 is kept with a warning and 5 is refused.
  Qx7StatusBlock status = Set(kDiagLevel, SHORT{3});
  EXPECT_EQ(status.code, QX7_CFG_OK);
  EXPECT_EQ(status.warnings[0], ' ');
}

// ---- the configuration file --------------------------------------------------------------------

// A file a user edited keeps its comments, its other lines and their order; the parameter's
// own line takes the new value whatever its spelling, and a new parameter goes at the end.
TEST_F(ConfigTest, AnEditedFileKeepsEverythingButTheChangedLine) {
  // Each line is a trap of its own: "  numdb = 3" must be recognised despite its case and blanks,
  // "# DIAGLEVEL=1" is a comment and must not be taken for the parameter, and the last line has no
  // line end, so one must be added before DIAGLEVEL=2 can follow it.
  WriteC(kConfigFile, "; my settings\r\nMAXAGENTS=300\r\n  numdb = 3\r\n# DIAGLEVEL=1\r\nFUTURE_PARM=x");
  ASSERT_EQ(Set(kNumDb, SHORT{12}).code, QX7_CFG_OK);
  ASSERT_EQ(Set(kDiagLevel, SHORT{2}).code, QX7_CFG_OK);
  EXPECT_EQ(Config(),
            "; my settings\r\nMAXAGENTS=300\r\nNUMDB=12\r\n# DIAGLEVEL=1\r\nFUTURE_PARM=x\r\nDIAGLEVEL=2\r\n");
  EXPECT_FALSE(ExistsC("ZEDEDI/QX7/QX7DBM.TMP"));
}

TEST_F(ConfigTest, ANewFileSaysWhatItIs) {
  ASSERT_EQ(Set(kNumDb, SHORT{12}).code, QX7_CFG_OK);
  // The comment lines come with a new file; AnEditedFileKeepsEverythingButTheChangedLine shows
  // that an existing one does not receive them.
  EXPECT_EQ(Config(),
            "; Database manager configuration of the QX7 instance QX7.\r\n"
            "; One parameter a line, KEYWORD=VALUE; a parameter not listed has its default value.\r\n"
            "NUMDB=12\r\n");
}

// Several items are checked before any is written: one refused item changes nothing.
TEST_F(ConfigTest, SeveralItemsAreAllOrNothing) {
  // The good item comes first on purpose of the check: if items were written one by one, NUMDB=12
  // would be in the file before level 9, outside 0 to 4, was refused.
  SHORT databases = 12, level = 9;
  Qx7UpdateItem items[2] = {{kNumDb, 0, &databases}, {kDiagLevel, 0, &level}};
  Qx7StatusBlock status{};
  ASSERT_EQ(init_(1), QX7_CALL_OK);
  ASSERT_EQ(update_(2, items, &status), QX7_CALL_OK);
  EXPECT_EQ(status.code, QX7_CFG_OUT_OF_RANGE);
  EXPECT_EQ(Config(), "(none)");
  // The second item points at level, so changing the variable changes the request. One init_ call
  // serves both updates.
  level = 2;
  ASSERT_EQ(update_(2, items, &status), QX7_CALL_OK);
  EXPECT_EQ(status.code, QX7_CFG_OK);
  EXPECT_TRUE(HasLine(Config(), "NUMDB=12"));
  EXPECT_TRUE(HasLine(Config(), "DIAGLEVEL=2"));
}

// The new text takes the old file's place in one rename: whichever rename fails, the old
// file is still there, whole, and no copy is left beside it.
TEST_F(ConfigTest, AFailedReplaceKeepsTheOldFile) {
  for (const char* rule : {"MoveFileExA#1=5", "MoveFileA#1=5", "DeleteFileA#1=5"}) {
    SCOPED_TRACE(rule);
    // Written anew in each round, as a round whose update succeeds leaves NUMDB=12 behind.
    WriteC(kConfigFile, "NUMDB=8\r\n");
    auto parsed = machine::ParseFaultRule(rule);
    ASSERT_TRUE(parsed.has_value());
    // The plan is in force for the update alone: it is set after the file is written and cleared
    // before the file is read back, so the test's own file access is not disturbed.
    machine::SetFaultPlan({*parsed});
    Qx7StatusBlock status = Set(kNumDb, SHORT{12});
    machine::SetFaultPlan({});
    // The test does not fix which of the three calls the update makes or survives. A success must
    // show the new text and any other code the old one; a missing or partly written file fails
    // either way.
    EXPECT_EQ(Config(), status.code == QX7_CFG_OK ? "NUMDB=12\r\n" : "NUMDB=8\r\n");
    EXPECT_FALSE(ExistsC("ZEDEDI/QX7/QX7DBM.TMP"));
  }
}

TEST_F(ConfigTest, AFileThatCannotBeReplacedIsReportedWithTheSystemError) {
  WriteC(kConfigFile, "NUMDB=8\r\n");
  // The read-only attribute makes the replacement fail with ERROR_ACCESS_DENIED, which is the 5 in
  // the message below.
  ASSERT_TRUE(SetFileAttributesA("C:\\ZEDEDI\\QX7\\QX7DBM.CFG", FILE_ATTRIBUTE_READONLY));
  Qx7StatusBlock status = Set(kNumDb, SHORT{12});
  EXPECT_EQ(status.code, QX7_CFG_WRITE_FAILED);
  EXPECT_EQ(State(status), "58Q03");
  EXPECT_EQ(status.details[0], static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Config(), "NUMDB=8\r\n");
  // The failed update must also remove the text it had prepared beside the file.
  EXPECT_FALSE(ExistsC("ZEDEDI/QX7/QX7DBM.TMP"));
  EXPECT_EQ(MessageText(status, 1024, 0),
            "QX75107N The configuration file C:\\ZEDEDI\\QX7\\QX7DBM.CFG cannot be written (system error 5). "
            "The configuration was not changed.");
}

// ---- where the instance is --------------------------------------------------------------------

TEST_F(ConfigTest, WithoutTheInstanceFolderNothingIsWritten) {
  std::filesystem::remove_all(HostC("ZEDEDI/QX7"));
  Qx7StatusBlock status = Set(kNumDb, SHORT{12});
  EXPECT_EQ(status.code, QX7_CFG_NO_INSTANCE);
  EXPECT_EQ(State(status), "58Q01");
  EXPECT_FALSE(ExistsC("ZEDEDI/QX7"));
  EXPECT_EQ(MessageText(status, 1024, 0).rfind("QX75105N The instance directory C:\\ZEDEDI\\QX7 was not found.", 0),
            0u);
}

TEST_F(ConfigTest, TheInstanceIsTheOneQx7InstanceNames) {
  // The variable names a folder directly under the product directory, here C:\ZEDEDI\TEST2. The
  // default folder still exists and must stay without a file.
  std::filesystem::create_directories(HostC("ZEDEDI/TEST2"));
  ASSERT_TRUE(SetEnvironmentVariableA("QX7INSTANCE", "TEST2"));
  ASSERT_EQ(Set(kNumDb, SHORT{12}).code, QX7_CFG_OK);
  EXPECT_TRUE(HasLine(ReadC("ZEDEDI/TEST2/QX7DBM.CFG"), "NUMDB=12"));
  EXPECT_EQ(Config(), "(none)");
}

TEST_F(ConfigTest, AnInstanceNameThatLeavesTheProductDirectoryIsNoInstance) {
  // C:\ZEDEDI\..\OUTSIDE is C:\OUTSIDE. The folder is created so that the refusal comes from the
  // name and not from a folder that cannot be found.
  std::filesystem::create_directories(HostC("OUTSIDE"));
  ASSERT_TRUE(SetEnvironmentVariableA("QX7INSTANCE", "..\\OUTSIDE"));
  EXPECT_EQ(Set(kNumDb, SHORT{12}).code, QX7_CFG_NO_INSTANCE);
  EXPECT_FALSE(ExistsC("OUTSIDE/QX7DBM.CFG"));
}

// A process without the product's environment finds the product above the library's BIN.
TEST_F(ConfigTest, WithoutQx7PathTheProductIsWhereTheLibraryIs) {
  // The library was loaded from C:\ZEDEDI\BIN, so the directory above it, C:\ZEDEDI, takes the
  // place of the variable and the default instance is found there.
  ASSERT_TRUE(SetEnvironmentVariableA("QX7PATH", nullptr));
  ASSERT_EQ(Set(kNumDb, SHORT{12}).code, QX7_CFG_OK);
  EXPECT_TRUE(HasLine(Config(), "NUMDB=12"));
}

// ---- the calls themselves ------------------------------------------------------------------

TEST_F(ConfigTest, AnUpdateBeforeTheEnvironmentIsPreparedIsNotMade) {
  SHORT databases = 12;
  Qx7UpdateItem item{kNumDb, 0, &databases};
  Qx7StatusBlock status;
  // Every byte is set to 0x5A, so a write to the code would show against 0x5A5A5A5A below.
  std::memset(&status, 0x5A, sizeof status);
  EXPECT_EQ(update_(1, &item, &status), QX7_CALL_NOT_PREPARED);
  // A refused level must not count as preparation, so the update after it fails as the one before
  // did.
  EXPECT_EQ(init_(2), QX7_CALL_BAD_LEVEL);
  EXPECT_EQ(update_(1, &item, &status), QX7_CALL_NOT_PREPARED);
  EXPECT_EQ(status.code, 0x5A5A5A5A) << "the status block stays untouched";
  EXPECT_EQ(Config(), "(none)");
}

TEST_F(ConfigTest, BadArgumentsAreNotMade) {
  SHORT databases = 12;
  Qx7UpdateItem item{kNumDb, 0, &databases};
  Qx7StatusBlock status{};
  // The library is prepared first, otherwise the calls below could end in QX7_CALL_NOT_PREPARED.
  // Each of them has a single wrong argument: no items, a null list, a null status block.
  ASSERT_EQ(init_(1), QX7_CALL_OK);
  EXPECT_EQ(update_(0, &item, &status), QX7_CALL_BAD_ARGUMENT);
  EXPECT_EQ(update_(1, nullptr, &status), QX7_CALL_BAD_ARGUMENT);
  EXPECT_EQ(update_(1, &item, nullptr), QX7_CALL_BAD_ARGUMENT);
  EXPECT_EQ(Config(), "(none)");
}

// ---- state texts -------------------------------------------------------------------------------

struct StateCase {
  const char* name;
  const char* state;  // five characters, not zero-terminated in the status block
  LONG rc;
  const char* text;
};
void PrintTo(const StateCase& row, std::ostream* os) { *os << row.name; }

class StateTexts : public ConfigTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTexts, AreGivenForEveryStateOfAKnownClass) {
  LONG rc = 99;
  std::string text = StateText(GetParam().state, 1024, 0, &rc);
  EXPECT_EQ(rc, GetParam().rc);
  EXPECT_EQ(text, GetParam().text);
}

// The first two characters are the class. "58Z99" has no text of its own and gets the general one
// of class 58, while "99000" has no known class. Letters must be upper case: "22Q01" is known and
// "22q01" is not.
const StateCase kStates[] = {
    {"Success", "00000", QX7_TEXT_OK, "The request completed successfully."},
    {"OutOfRange", "22Q01", QX7_TEXT_OK, "A numeric value is outside the range the configuration parameter allows."},
    {"UpperCased", "01Q02", QX7_TEXT_OK, "The value was accepted and stored in upper case."},
    {"OtherStateOfAKnownClass", "58Z99", QX7_TEXT_OK, "The database manager met a system error."},
    {"UnknownClass", "99000", QX7_TEXT_BAD_STATE, ""},
    {"LowerCaseState", "22q01", QX7_TEXT_BAD_STATE, ""},
    {"BlankState", "     ", QX7_TEXT_BAD_STATE, ""},
};
INSTANTIATE_TEST_SUITE_P(States, StateTexts, ::testing::ValuesIn(kStates),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ConfigTest, TheStateIsReadFromTheStatusBlockWithoutAZero) {
  Qx7StatusBlock status = Set(kDiagLevel, SHORT{5});
  // With the state as the last field, a reader that looked for a zero after the five characters
  // would leave the block.
  ASSERT_EQ(status.state + 5, reinterpret_cast<char*>(&status) + sizeof status) << "the state ends the block";
  LONG rc = 99;
  EXPECT_EQ(StateText(status.state, 1024, 80, &rc),
            "A numeric value is outside the range the configuration parameter allows.");
  EXPECT_EQ(rc, QX7_TEXT_OK);
  EXPECT_EQ(stateText_(nullptr, 10, 80, "00000"), QX7_TEXT_BAD_BUFFER);
  char text[8] = "keep";
  EXPECT_EQ(stateText_(text, 8, 80, nullptr), QX7_TEXT_BAD_STATE);
  // A negative width is refused, whereas 0 is valid and means no line breaks.
  EXPECT_EQ(stateText_(text, 8, -1, "00000"), QX7_TEXT_BAD_WIDTH);
  EXPECT_STREQ(text, "keep");
}

// ---- buffers and line widths of both texts ---------------------------------------------------

struct BufferCase {
  const char* name;
  SHORT size;
  LONG rc;            // the state text's result
  // The message is longer than the state text, so the same buffer can hold one whole and cut the
  // other.
  SHORT messageRc;    // the message text's result; 0 stands for "its length"
  const char* state;  // the start of the state text the buffer holds
};
void PrintTo(const BufferCase& row, std::ostream* os) { *os << row.name; }

class TextBuffers : public ConfigTest, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(TextBuffers, HoldTheWholeTextOrItsStartAndAZero) {
  const BufferCase& c = GetParam();
  const std::string whole = "The request completed successfully.";
  // A row's size must stay below 64, because text[c.size] is read afterwards to see that the byte
  // behind the buffer is still '#'.
  char text[64];
  std::memset(text, '#', sizeof text);
  EXPECT_EQ(stateText_(text, c.size, 0, "00000"), c.rc);
  if (c.size > 0) {
    EXPECT_EQ(std::string(text), c.state);
    EXPECT_EQ(text[c.size], '#') << "nothing is written past the buffer";
  } else {
    // With size 0 not even the zero may be written.
    EXPECT_EQ(text[0], '#');
  }

  Qx7StatusBlock status = Set(kNumDb, SHORT{12});
  const std::string message = MessageText(status, 1024, 0);
  ASSERT_EQ(message, "QX70000I The request completed successfully.");
  std::memset(text, '#', sizeof text);
  SHORT rc = messageText_(text, c.size, 0, "qx7sql.mo", &status);
  // For the Roomy row the expected result is the length of the message, 44: nine characters of
  // "QX70000I " and 35 of the state text.
  EXPECT_EQ(rc, c.messageRc ? c.messageRc : static_cast<SHORT>(message.size()));
  if (c.size > 0) {
    EXPECT_EQ(std::string(text), message.substr(0, std::min<size_t>(message.size(), c.size - 1u)));
    EXPECT_EQ(text[c.size], '#');
  }
}

// The state text has 35 characters and needs 36 bytes with its zero, so 36 is enough and 35 loses
// the full stop. The message needs 45 bytes and is cut at 36 already. Size 8 leaves seven
// characters, "The req".
const BufferCase kBuffers[] = {
    {"Roomy", 60, QX7_TEXT_OK, 0, "The request completed successfully."},
    {"ExactlyTheStateTextWithItsZero", 36, QX7_TEXT_OK, QX7_TEXT_SHORT_BUFFER, "The request completed successfully."},
    {"OneShortOfTheStateText", 35, QX7_TEXT_SHORT_BUFFER, QX7_TEXT_SHORT_BUFFER, "The request completed successfully"},
    {"Small", 8, QX7_TEXT_SHORT_BUFFER, QX7_TEXT_SHORT_BUFFER, "The req"},
    {"OnlyTheZero", 1, QX7_TEXT_SHORT_BUFFER, QX7_TEXT_SHORT_BUFFER, ""},
    {"NoRoomAtAll", 0, QX7_TEXT_BAD_BUFFER, QX7_TEXT_BAD_BUFFER, ""},
};
INSTANTIATE_TEST_SUITE_P(Sizes, TextBuffers, ::testing::ValuesIn(kBuffers),
                         [](const auto& row) { return std::string(row.param.name); });

// Lines break at blanks and hold at most the line width; the words are all kept.
TEST_F(ConfigTest, TextsAreBrokenIntoLinesOfTheWidthAsked) {
  Qx7StatusBlock status = Set(kMonitorLock, std::string("MAYBE"));
  const std::string oneLine = MessageText(status, 1024, 0);
  // Makes sure the message is long enough that a width of 30 has to break it.
  ASSERT_GT(oneLine.size(), 80u);
  SHORT rc = 0;
  std::string wrapped = MessageText(status, 1024, 30, "qx7sql.mo", &rc);
  EXPECT_EQ(rc, static_cast<SHORT>(wrapped.size()));
  size_t start = 0;
  // The last line has no '\n', so its end is taken as the end of the text; start then becomes size
  // + 1 and the loop stops.
  while (start <= wrapped.size()) {
    size_t end = wrapped.find('\n', start);
    if (end == std::string::npos) end = wrapped.size();
    EXPECT_LE(end - start, 30u) << wrapped;
    start = end + 1;
  }
  // A break takes the place of one blank, so turning breaks back into blanks must give the
  // unbroken text. This holds while no word of the message is longer than 30, since a cut word has
  // a break where no blank was.
  std::string joined = wrapped;
  for (char& ch : joined) ch = ch == '\n' ? ' ' : ch;
  EXPECT_EQ(joined, oneLine);
  EXPECT_NE(wrapped.find('\n'), std::string::npos);
  // A word longer than the line is cut across lines.
  std::string narrow = StateText("00000", 1024, 4);
  // "request" is cut after four letters into "requ" and "est". The rest of a cut word stays on its
  // own line when the next piece does not fit: "d" and "succ" would need six characters.
  EXPECT_EQ(narrow, "The\nrequ\nest\ncomp\nlete\nd\nsucc\nessf\nully\n.");
}

// ---- the message file ------------------------------------------------------------------------

TEST_F(ConfigTest, TheMessageFileIsFoundBesideTheLibraryAndByItsPath) {
  Qx7StatusBlock status = Set(kDiagLevel, SHORT{5});
  const std::string expected = MessageText(status);
  ASSERT_FALSE(expected.empty());
  // Leaves BIN, so the bare name can no longer be found through the current directory and must be
  // looked up beside the library.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(MessageText(status), expected);
  EXPECT_EQ(MessageText(status, 1024, 80, "C:\\ZEDEDI\\BIN\\qx7sql.mo"), expected);
  SHORT rc = 0;
  // A name with a directory is taken literally: the file beside the library does not stand in for
  // it.
  EXPECT_EQ(MessageText(status, 1024, 80, "C:\\nowhere\\qx7sql.mo", &rc), "");
  EXPECT_EQ(rc, QX7_TEXT_NO_MESSAGE_FILE);
}

TEST_F(ConfigTest, ACodeTheFileDoesNotKnowHasNoText) {
  WriteC("ZEDEDI/BIN/other.mo", "; only one message\r\n-5102 Out of range.\r\n");
  Qx7StatusBlock status = Set(kNumDb, SHORT{0});
  EXPECT_EQ(MessageText(status, 1024, 80, "other.mo"), "QX75102N Out of range.");
  // The success code has no line in this file, so the result is an error and no text, not a bare
  // message number.
  status = Set(kNumDb, SHORT{12});
  SHORT rc = 0;
  EXPECT_EQ(MessageText(status, 1024, 80, "other.mo", &rc), "");
  EXPECT_EQ(rc, QX7_TEXT_NO_MESSAGE);
}

TEST_F(ConfigTest, ABlockThatIsNoStatusBlockHasNoMessage) {
  // A zeroed block lacks the marker and size an update fills in, and is refused with the same
  // result as a null block. In neither case is the caller's buffer to be touched.
  Qx7StatusBlock status{};
  SHORT rc = 0;
  EXPECT_EQ(MessageText(status, 1024, 80, "qx7sql.mo", &rc), "");
  EXPECT_EQ(rc, QX7_TEXT_BAD_STATE);
  char text[8] = "keep";
  EXPECT_EQ(messageText_(text, 8, 80, "qx7sql.mo", nullptr), QX7_TEXT_BAD_STATE);
  EXPECT_STREQ(text, "keep");
}

}  // namespace
}  // namespace qx7::product
