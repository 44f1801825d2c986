/*
 * Checks the REGEDIT4 text export and import against a machine booted from a bare image with empty
 * hives. Tests put keys and values in through the registry calls, export them as text, or import
 * text and look at the registry afterwards. Tables of bad input drive the parameterized tests,
 * which expect a message naming the line and a registry left as it was. Some tests also shut the
 * machine down and boot again, either on a second image to compare exports or on the same one to
 * see what reached the disk.
 */
#include "win32/registry/regedit4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "test_machine.h"
#include "win32/registry.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

namespace qx7::machine::reg {
namespace {

class Regedit4 : public testing::BareMachineTest {
 protected:
  void SetUp() override {
    BootMachine();
    MakeHives();
  }
  // Only these three hives exist, so a path such as HKEY_LOCAL_MACHINE\HARDWARE has nowhere to go;
  // the NoHive row depends on that. RoundTripIsExact calls this again for its second image.
  static void MakeHives() {
    for (Hive h : {Hive::kSoftware, Hive::kSystem, Hive::kUser}) CreateEmptyHive(HiveHostPath(h), "ROOT");
  }
  // One value for each form the export writes: the default value, a string with characters to
  // escape, a dword, plain hex, and the two typed hex lists. Subkey b is made before a, while the
  // expected text lists a first. A failed ASSERT here leaves only this helper, not the test that
  // called it.
  void FillZor() {
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "", "default"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Path", "C:\\ZOR \"1\""), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Level", 0x1a), ERROR_SUCCESS);
    ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Bin", std::string("\x01\xff", 2)), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\b", "Exp", "%A%", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(SetMultiString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\a", "M", {"x", "y"}), ERROR_SUCCESS);
  }
};

TEST_F(Regedit4, ExportWritesTheFormatOfTheEra) {
  FillZor();
  // Strings in hex lists appear as ANSI bytes with their zeros: {"x", "y"} becomes 78,00,79,00,00,
  // where the last 00 ends the list. A dword is padded to eight digits, so 0x1a is 0000001a.
  std::string expected =
      "REGEDIT4\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor]\r\n"
      "@=\"default\"\r\n"
      "\"Path\"=\"C:\\\\ZOR \\\"1\\\"\"\r\n"
      "\"Level\"=dword:0000001a\r\n"
      "\"Bin\"=hex:01,ff\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor\\a]\r\n"
      "\"M\"=hex(7):78,00,79,00,00\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor\\b]\r\n"
      "\"Exp\"=hex(2):25,41,25,00\r\n"
      "\r\n";
  // The path is asked for in lower case, but the text carries the names as they were created. A
  // missing key and an unknown root both give empty text, without even a header.
  EXPECT_EQ(ExportRegedit4("HKEY_LOCAL_MACHINE\\software\\zor"), expected);
  EXPECT_EQ(ExportRegedit4("HKEY_LOCAL_MACHINE\\SOFTWARE\\Missing"), "");
  EXPECT_EQ(ExportRegedit4("HKEY_NOWHERE\\X"), "");
}

// A tree of a few megabytes of text comes in pieces, none much larger than 64 KiB, that
// join to the whole text; a sink that refuses a piece stops the export there.
TEST_F(Regedit4, ExportStreamsInPiecesThatJoinToTheWholeText) {
  // Each byte takes three characters in a hex list, so one value is about 60,000 characters and
  // the 200 values about 12 million, well over the 4 MiB asserted below.
  std::string blob(20000, '\x5a');
  for (int k = 0; k < 40; ++k)
    for (int v = 0; v < 5; ++v)
      ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Big\\K" + std::to_string(k), "V" + std::to_string(v), blob),
                ERROR_SUCCESS);
  std::string whole = ExportRegedit4("HKLM\\SOFTWARE\\Big");
  ASSERT_GT(whole.size(), 4u << 20);
  std::string joined, error;
  size_t pieces = 0, largest = 0;
  ASSERT_TRUE(ExportRegedit4(
      "HKLM\\SOFTWARE\\Big",
      [&](std::string_view piece) {
        ++pieces;
        largest = std::max(largest, piece.size());
        joined.append(piece);
        return true;
      },
      true, true, &error));
  EXPECT_EQ(joined, whole);
  EXPECT_GT(pieces, 40u);
  EXPECT_LT(largest, 64u * 1024 + 2 * 65536);  // a piece, and at most one value's text over it

  size_t calls = 0;
  error.clear();
  // The sink accepts pieces one and two and refuses the third, so a count of exactly three shows
  // that no further piece was offered. The result is false but the error stays empty, which tells
  // a refusal by the sink from a failed export.
  EXPECT_FALSE(ExportRegedit4("HKLM\\SOFTWARE\\Big", [&](std::string_view) { return ++calls < 3; }, true, true, &error));
  EXPECT_EQ(calls, 3u);
  EXPECT_EQ(error, "");

  // Without its header and end, two trees make one text.
  std::string a, b;
  // The first flag asks for the header and the second for the end, so this text has a header but
  // no closing blank line; the next call does the reverse.
  ASSERT_TRUE(ExportRegedit4("HKLM\\SOFTWARE\\Big\\K1", [&](std::string_view p) { a.append(p); return true; }, true,
                             false, &error));
  ASSERT_TRUE(ExportRegedit4("HKLM\\SOFTWARE\\Big\\K2", [&](std::string_view p) { b.append(p); return true; }, false,
                             true, &error));
  std::string k1 = ExportRegedit4("HKLM\\SOFTWARE\\Big\\K1"), k2 = ExportRegedit4("HKLM\\SOFTWARE\\Big\\K2");
  // Cutting two characters removes the closing CRLF of the first text, and the substr removes only
  // the header line of the second. The blank line after that header stays and separates the two
  // trees.
  EXPECT_EQ(a + b, k1.substr(0, k1.size() - 2) + k2.substr(std::string("REGEDIT4\r\n").size()));
}

TEST_F(Regedit4, LongHexListsWrapAtEightyColumns) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<char>(i));
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Blob", bytes), ERROR_SUCCESS);
  // The first line starts with the 11 characters of "Blob"=hex: and 22 bytes bring it to 77, past
  // column 76; the backslash makes 78. A continuation has 2 spaces and 25 bytes, again 77 and then
  // 78.
  std::string text = ExportRegedit4("HKLM\\SOFTWARE\\Zor");
  // A line breaks once it passes column 76 after a comma: 25 bytes on every continuation.
  EXPECT_NE(text.find("\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
                      "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\r\n"),
            std::string::npos)
      << text;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    // This must be an ASSERT: with npos, end + 2 would wrap around to 1 and the loop would never
    // finish. It also requires the text to end with CRLF.
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
    start = end + 2;
  }
}

// Export, import into a fresh image, export again: the same text.
TEST_F(Regedit4, RoundTripIsExact) {
  FillZor();
  std::string odd("no zero");  // a REG_SZ without its terminating zero goes out as hex(1)
  HKEY k = nullptr;
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(k, "Odd", REG_SZ, odd.data(), static_cast<DWORD>(odd.size())), ERROR_SUCCESS);
  // Five bytes do not fit the eight digits of dword:, so the text has to keep both the REG_DWORD
  // type and the odd length in some other form.
  ASSERT_EQ(SetValue(k, "Big", REG_DWORD, "\x01\x02\x03\x04\x05", 5), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(k, "None", REG_NONE, "", 0), ERROR_SUCCESS);
  // Long enough for its hex list to wrap, so the import has to join continuation lines.
  std::string bytes(300, '\x5a');
  ASSERT_EQ(SetValue(k, "Long", REG_BINARY, bytes.data(), 300), ERROR_SUCCESS);
  CloseKey(k);
  // Bytes above 0x7F in both a value name and its data must come back unchanged.
  ASSERT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Zor", "\xC9t\xE9", "\xE0 la"), ERROR_SUCCESS);
  std::string software = ExportRegedit4("HKEY_LOCAL_MACHINE\\SOFTWARE");
  std::string user = ExportRegedit4("HKEY_CURRENT_USER");

  // The second image starts without any of the keys above, so what the later exports show can only
  // come from the import. booted_ is kept in step with each shutdown and boot.
  Machine::Shutdown();
  booted_ = false;
  testing::TempDir other;
  testing::WriteBareImage(other.path(), config_);
  Machine::Boot(other.path());
  booted_ = true;
  MakeHives();
  std::string error;
  ASSERT_TRUE(ImportRegedit4(software, &error)) << error;
  ASSERT_TRUE(ImportRegedit4(user, &error)) << error;
  EXPECT_EQ(ExportRegedit4("HKEY_LOCAL_MACHINE\\SOFTWARE"), software);
  EXPECT_EQ(ExportRegedit4("HKEY_CURRENT_USER"), user);
  // The seven bytes of "no zero" and no 00 after them: the missing terminator is not added on the
  // way out.
  EXPECT_NE(software.find("\"Odd\"=hex(1):6e,6f,20,7a,65,72,6f"), std::string::npos) << software;
  // The directory of the second image is a local of this test and goes away when the body ends, so
  // the machine running from it has to stop first.
  Machine::Shutdown();
  booted_ = false;
}

// error holds only the beginning of the expected message, so the wording after it may change
// without touching the table.
struct BadImport {
  const char* name;
  const char* text;
  const char* error;
};

class Regedit4Errors : public Regedit4, public ::testing::WithParamInterface<BadImport> {};

// A wrong line is reported with its number, and nothing of the file is applied.
TEST_P(Regedit4Errors, NameTheLineAndApplyNothing) {
  std::string error;
  EXPECT_FALSE(ImportRegedit4(GetParam().text, &error));
  // rfind with position 0 can match only at the very start, which makes this a test for a prefix.
  EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Applied"));
}

const BadImport kBadImports[] = {
    {"NoHeader", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\r\n", "line 1: expected REGEDIT4"},
    {"BadDword", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\r\n\"A\"=dword:12\r\n\"B\"=dword:xyz\r\n",
     "line 5: bad hex digit"},
    {"ValueBeforeKey", "REGEDIT4\r\n\"A\"=\"b\"\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\r\n",
     "line 2: a value before any key"},
    {"UnknownRoot", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\n[HKEY_NOWHERE\\X]\n", "line 3: unknown root"},
    {"NoHive", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\n[HKEY_LOCAL_MACHINE\\HARDWARE\\X]\n",
     "line 3: HKEY_LOCAL_MACHINE has no key"},
    {"BadHex", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\n\"A\"=hex:01,\\\n  zz\n", "line 3: bad hex"},
    {"Unterminated", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\n\"A\"=\"open\n", "line 3: unterminated"},
    {"NoEquals", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\n\"A\" \"b\"\n", "line 3: expected '='"},
    {"OpenBracket", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied\n", "line 2: a key line"},
};

class Regedit4Limits : public Regedit4 {};

TEST_F(Regedit4Limits, AreCheckedBeforeAnythingIsApplied) {
  std::string longName = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\" +
                         std::string(256, 'k') + "]\n";
  std::string error;
  EXPECT_FALSE(ImportRegedit4(longName, &error));
  EXPECT_EQ(error.rfind("line 3: a key name over 255", 0), 0u) << error;
  std::string big = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Applied]\n\"Big\"=\"" + std::string(500000, 'b') + "\"\n";
  EXPECT_FALSE(ImportRegedit4(big, &error));
  EXPECT_EQ(error.rfind("line 3: value 'Big' is larger", 0), 0u) << error.substr(0, 80);
  // One check at the end covers both imports, since each text names this key before its bad line.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Applied"));
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Lines, Regedit4Errors, ::testing::ValuesIn(kBadImports),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Regedit4, ImportDeletesKeysAndValues) {
  FillZor();
  std::string error;
  // Never does not exist, and deleting it is no error. The value New is split over two lines and
  // must arrive as the two bytes 01 02.
  ASSERT_TRUE(ImportRegedit4("REGEDIT4\r\n\r\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor\\a]\r\n\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor]\r\n\"Level\"=-\r\n\"Never\"=-\r\n"
                             "; a comment\r\n\"New\"=hex:01,\\\r\n  02\r\n",
                             &error))
      << error;
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\a"));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\b"));
  EXPECT_FALSE(GetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Level").has_value());
  HKEY k = nullptr;
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_READ, &k), ERROR_SUCCESS);
  DWORD type = 0;
  std::string data;
  ASSERT_EQ(QueryValue(k, "New", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(data, std::string("\x01\x02", 2));
  CloseKey(k);
}

// Key paths n levels deep below a root, one name per level.
std::string Levels(const std::string& root, size_t n) {
  std::string path = root;
  for (size_t i = 0; i < n; ++i) path += "\\K";
  return path;
}

// last is a std::string because the deep paths are built at run time. It has to be one complete
// line with its CRLF, since the test puts more text right after it.
struct RefusedImport {
  const char* name;
  std::string last;    // what follows the changes that would otherwise be applied first
  const char* error;   // how the error begins
  const char* saying;  // and something it says
};

// GoogleTest finds this through the namespace of the type and prints the short row name in place
// of the raw bytes of the struct.
void PrintTo(const RefusedImport& c, std::ostream* os) { *os << c.name; }

// Changes the registry or its reader would refuse only later are refused before anything is
// applied; one the registry refuses while the text is applied undoes the ones before it.
// Either way the registry is as it was, pending changes made before the import included.
const RefusedImport kRefusedImports[] = {
    {"DeeperThanTheReaderReads", "[" + Levels("HKEY_LOCAL_MACHINE\\SOFTWARE", 601) + "]\r\n", "line 7: key '",
     "601 levels below its hive's root; a hive keeps keys at most 512 levels deep"},
    {"OneLevelTooDeep", "[" + Levels("HKEY_LOCAL_MACHINE\\SOFTWARE", 513) + "]\r\n", "line 7: key '", "513 levels"},
    {"ClassesRootCountsItsKey", "[" + Levels("HKEY_CLASSES_ROOT", 512) + "]\r\n", "line 7: key '", "513 levels"},
    {"DeletesAHive", "[-HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n", "line 7: the root key", "cannot be deleted"},
    {"DeletesTheUserRoot", "[-HKEY_CURRENT_USER\\]\r\n", "line 7: the root key", "cannot be deleted"},
    {"DeletesTheClassesRoot", "[-HKEY_CLASSES_ROOT]\r\n", "line 7: the root key", "cannot be deleted"},
    {"RefusedWhileApplied", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor\\Volatile\\Sub]\r\n", "line 7: the registry refused",
     "(error 1021)"},
};

class Regedit4Refused : public Regedit4, public ::testing::WithParamInterface<RefusedImport> {
 protected:
  void SetUp() override {
    Regedit4::SetUp();
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Name", "Zor Server"), ERROR_SUCCESS);
    // Name is on disk from here on, while the volatile key and Pending come later and are not.
    // Undoing an import by returning to the last commit would therefore lose Pending, and
    // ExpectUnchanged would notice.
    Machine::Commit();
    // Pending, and never committed: a volatile key takes only volatile subkeys.
    HKEY k = nullptr;
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Volatile", nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                        &k, nullptr),
              ERROR_SUCCESS);
    CloseKey(k);
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Pending", "kept"), ERROR_SUCCESS);
  }
  // ZorFirst comes before the refused line and ZorUser after it, so this catches changes kept from
  // either side. It runs again after a reboot, so it leaves out the volatile key, which does not
  // outlive one.
  void ExpectUnchanged() {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZorFirst"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "ZorUser"));
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Name"), "Zor Server");
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Pending"), "kept");
  }
};

TEST_P(Regedit4Refused, LeavesTheRegistryAsItWas) {
  const RefusedImport& c = GetParam();
  std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZorFirst]\r\n\"A\"=\"1\"\r\n"
                     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Zor]\r\n\"Name\"=\"changed\"\r\n" +
                     c.last + "[HKEY_CURRENT_USER\\ZorUser]\r\n";
  std::string error;
  EXPECT_FALSE(ImportRegedit4(text, &error));
  EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  EXPECT_NE(error.find(c.saying), std::string::npos) << error;
  EXPECT_LT(error.size(), 300u) << "a long key path is cut in the message";
  ExpectUnchanged();
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Volatile"));
  // Committing after the refused import would write out any change it had left pending; the reboot
  // then reads the hives back from the same image.
  Machine::Commit();
  Machine::Shutdown();
  Machine::Boot(dir_.path());
  ExpectUnchanged();
}

INSTANTIATE_TEST_SUITE_P(Files, Regedit4Refused, ::testing::ValuesIn(kRefusedImports),
                         [](const auto& row) { return std::string(row.param.name); });

// The deepest key the reader reads is imported and read back after a reboot.
TEST_F(Regedit4, DeepestKeyIsImportedAndReadBack) {
  // 512 levels is the largest depth accepted; the OneLevelTooDeep row covers 513.
  std::string key = Levels("HKEY_LOCAL_MACHINE\\SOFTWARE", 512);
  std::string error;
  ASSERT_TRUE(ImportRegedit4("REGEDIT4\r\n[" + key + "]\r\n\"Deep\"=\"yes\"\r\n", &error)) << error;
  Machine::Commit();
  Machine::Shutdown();
  Machine::Boot(dir_.path());
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, key.substr(std::string("HKEY_LOCAL_MACHINE\\").size()), "Deep"), "yes");
  EXPECT_NE(ExportRegedit4("HKEY_LOCAL_MACHINE\\SOFTWARE").find("\"Deep\"=\"yes\""), std::string::npos);
}

}  // namespace
}  // namespace qx7::machine::reg
