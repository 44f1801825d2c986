/*
 * Checks the whole-entry list rules on their own and then the two environment functions against a
 * registry seeded by each test. The list rules run from two case tables, one for cutting and one
 * for merging, where a null expectation means that the list must not change. The registry tests
 * share a fixture that seeds and reads values directly, so a result is not judged through the code
 * under test. Most follow the order of a real run, removal before writing, and some inject a
 * failure into a chosen registry call to see how far the work gets.
 */
#include "setup/registration/environment_nt.h"

#include <gtest/gtest.h>

#include <ostream>

#include "setup/registration/registration_test_support.h"

namespace qx7::setup {
namespace {

// ---- the list rules ------------------------------------------------------------------

struct CutCase {
  const char* name;
  const char* before;
  const char* entry;
  const char* after;  // nullptr: the list does not hold the entry and stays as it is
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of the struct's raw bytes.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The separator after the entry goes with it and the one before stays: "X;C:\OLD\BIN;Y" becomes
// "X;Y", but with the entry last, "X;" remains. Blanks around the entry do not stop a match, while
// a blank followed by more text makes it a different entry.
const CutCase kCutCases[] = {
    {"Middle", "X;C:\\OLD\\BIN;Y", "C:\\OLD\\BIN", "X;Y"},
    {"First", "C:\\OLD\\BIN;Y", "C:\\OLD\\BIN", "Y"},
    {"LastKeepsTheSeparatorBefore", "X;C:\\OLD\\BIN", "C:\\OLD\\BIN", "X;"},
    {"AloneLeavesNothing", "c:\\old\\bin", "C:\\OLD\\BIN", ""},
    {"CaseIsIgnored", "a;c:\\old\\bin", "C:\\OLD\\BIN", "a;"},
    {"LongerNameIsAnotherEntry", "X;C:\\OLD\\BINARIES", "C:\\OLD\\BIN", nullptr},
    {"TrailingSeparatorAfterIt", "X;C:\\OLD\\BIN;", "C:\\OLD\\BIN", "X;"},
    // The entries after the removed one are the user's and stay.
    {"FollowedBySeparatorAndBlank", "X;C:\\OLD\\BIN; C:\\TOOLS;Y", "C:\\OLD\\BIN", "X; C:\\TOOLS;Y"},
    {"FollowedByBlank", "X;C:\\OLD\\BIN ;C:\\TOOLS", "C:\\OLD\\BIN", "X;C:\\TOOLS"},
    {"BlankInsideIsAnotherEntry", "X;C:\\OLD\\BIN C:\\TOOLS", "C:\\OLD\\BIN", nullptr},
    {"OnlyTheFirstOccurrence", "C:\\OLD\\BIN;X;C:\\OLD\\BIN", "C:\\OLD\\BIN", "X;C:\\OLD\\BIN"},
    {"EmptyList", "", "C:\\OLD\\BIN", nullptr},
};

class RemoveEntry : public ::testing::TestWithParam<CutCase> {};

TEST_P(RemoveEntry, TakesOutTheEntryAlone) {
  const CutCase& c = GetParam();
  std::optional<std::string> after = RemoveListEntry(c.before, c.entry);
  if (c.after == nullptr) {
    // The streamed *after is evaluated only when the expectation fails, which is exactly when
    // there is a value to print.
    EXPECT_FALSE(after.has_value()) << *after;
  } else {
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, c.after);
  }
}

// The case name becomes part of the test name, so it must be unique within its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, RemoveEntry, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& p) { return std::string(p.param.name); });

struct MergeCase {
  const char* name;
  const char* before;
  const char* entry;
  bool prepend;
  const char* after;  // nullptr: already held, nothing is added
};
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

// Appending adds a ";" only when the list does not already end with one, so "A;B" and "A;B;" give
// the same result. An empty list has no closing ";" either, which is why its result starts with
// one. The last two cases hold the entry only as the beginning of a longer path, and that must not
// count as present.
const MergeCase kMergeCases[] = {
    {"Appended", "A;B", "C:\\NEW\\BIN", false, "A;B;C:\\NEW\\BIN"},
    {"NoSecondSeparator", "A;B;", "C:\\NEW\\BIN", false, "A;B;C:\\NEW\\BIN"},
    {"EmptyValueGetsSeparatorFirst", "", "C:\\NEW\\BIN", false, ";C:\\NEW\\BIN"},
    {"Prepended", "A;B", "C:\\NEW\\INCLUDE", true, "C:\\NEW\\INCLUDE;A;B"},
    {"AlreadyThere", "A;c:\\new\\bin;B", "C:\\NEW\\BIN", false, nullptr},
    {"InsideALongerNameIsNotThere", "C:\\ZEDEDI\\BINARIES", "C:\\ZEDEDI\\BIN", false,
     "C:\\ZEDEDI\\BINARIES;C:\\ZEDEDI\\BIN"},
    {"AtTheStartOfALongerEntryIsNotThere", "C:\\ZEDEDI\\BIN\\OLD;X", "C:\\ZEDEDI\\BIN", true,
     "C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\BIN\\OLD;X"},
};

class MergeEntry : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeEntry, AddsAWholeEntryOnce) {
  const MergeCase& c = GetParam();
  if (c.after == nullptr) {
    EXPECT_TRUE(ListHoldsEntry(c.before, c.entry));
  } else {
    // Same order as in WriteEnvironment: the list is asked first, and an entry is added only when
    // it is not held.
    EXPECT_FALSE(ListHoldsEntry(c.before, c.entry));
    EXPECT_EQ(AddListEntry(c.before, c.entry, c.prepend), c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, MergeEntry, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<MergeCase>& p) { return std::string(p.param.name); });

// ---- the system environment ------------------------------------------------------------

class EnvironmentTest : public testing::RegistrationTest {
 protected:
  void SetUp() override {
    Start();
    Silent();
  }
  // Lacks the closing backslash of kSystemEnvironmentKey; both spellings reach the same key.
  static constexpr const char* kKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
  static void Set(const char* name, const std::string& value, DWORD type = REG_SZ) {
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kKey, name, value, type);
  }
  static std::optional<std::string> Get(const char* name) {
    return machine::reg::GetString(HKEY_LOCAL_MACHINE, kKey, name);
  }
  // REG_NONE stands for a missing key or value, so comparing with a real type fails for an absent
  // variable too.
  static DWORD TypeOf(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return REG_NONE;
    DWORD type = REG_NONE, size = 0;
    LONG e = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
    RegCloseKey(key);
    return e == ERROR_SUCCESS ? type : REG_NONE;
  }
  static std::string Process(const char* name) {
    char buffer[1024] = "";
    DWORD n = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    // GetEnvironmentVariableA returns the length without the closing zero, and 0 for a variable
    // that is not set; the marker text keeps that apart from real values in failure output.
    return n ? std::string(buffer, n) : std::string("<unset>");
  }
  // An earlier installation in C:\OLD.
  static void EarlierInstallation() {
    Set("QX7PATH", "C:\\OLD");
    Set("QX7INSTANCE", "QX7");
    // The types and neighbours differ on purpose: Path is REG_EXPAND_SZ to show that its type
    // survives, Lib holds nothing but the product's entry and so must vanish, and Include and HELP
    // each carry an entry of somebody else that must stay.
    Set("Path", "A;C:\\OLD\\BIN;B;C:\\OLD\\FUNCTION", REG_EXPAND_SZ);
    Set("Lib", "C:\\OLD\\LIB");
    Set("Include", "C:\\OLD\\INCLUDE;C:\\MSVC\\INCLUDE");
    Set("BOOKSHELF", "C:\\OLD\\BOOK");
    Set("HELP", "C:\\OLD\\HELP;C:\\HELP");
  }
};

TEST_F(EnvironmentTest, AMoveToANewDirectoryReplacesTheOldEntries) {
  EarlierInstallation();
  RemoveOldEnvironment(run_);
  // Path is cut twice, once for each of its rows: first to "A;B;C:\OLD\FUNCTION", then to "A;B;".
  EXPECT_EQ(Get("Path").value_or("<none>"), "A;B;");
  EXPECT_FALSE(Get("Lib").has_value());
  EXPECT_FALSE(Get("QX7PATH").has_value());
  EXPECT_FALSE(Get("QX7INSTANCE").has_value());
  EXPECT_EQ(Get("Include").value_or("<none>"), "C:\\MSVC\\INCLUDE");
  EXPECT_EQ(Get("HELP").value_or("<none>"), "C:\\HELP");

  // The closing backslash is required, since row values are appended to the directory directly.
  run_.state.InstallDirectory = "C:\\NEW\\";
  ASSERT_EQ(WriteEnvironment(run_, ""), 0);
  // The ";" left at the end by the removal is reused, so no empty entry appears between B and the
  // new directory.
  EXPECT_EQ(Get("Path").value_or("<none>"), "A;B;C:\\NEW\\BIN;C:\\NEW\\FUNCTION");
  EXPECT_EQ(TypeOf("Path"), REG_EXPAND_SZ);  // an existing variable keeps its type
  EXPECT_EQ(Get("Lib").value_or("<none>"), "C:\\NEW\\LIB");
  // Lib was deleted by the removal, so it is created afresh with its row's type.
  EXPECT_EQ(TypeOf("Lib"), REG_SZ);
  EXPECT_EQ(Get("Include").value_or("<none>"), "C:\\NEW\\INCLUDE;C:\\MSVC\\INCLUDE");
  EXPECT_EQ(Get("QX7PATH").value_or("<none>"), "C:\\NEW");
  EXPECT_EQ(Get("QX7INSTANCE").value_or("<none>"), "QX7");
  EXPECT_EQ(Get("BOOKSHELF").value_or("<none>"), "C:\\NEW\\BOOK");
  EXPECT_EQ(Get("HELP").value_or("<none>"), "C:\\NEW\\HELP;C:\\HELP");
  // The setup's own process has them too, for the programs it starts.
  EXPECT_EQ(Process("QX7PATH"), "C:\\NEW");
  EXPECT_EQ(Process("Path"), "A;B;C:\\NEW\\BIN;C:\\NEW\\FUNCTION");
  EXPECT_EQ(Log().find("QX70018I"), std::string::npos) << Log();
}

TEST_F(EnvironmentTest, RemovalKeepsTheUsersEntriesAfterTheOldOne) {
  Set("QX7PATH", "C:\\OLD");
  Set("Path", "C:\\OLD\\BIN; C:\\TOOLS;C:\\OLD\\BINARIES;C:\\OLD\\FUNCTION ;C:\\UTIL", REG_EXPAND_SZ);
  RemoveOldEnvironment(run_);
  // The blank before C:\TOOLS survives because only the entry and its own separator are cut.
  // C:\OLD\FUNCTION is found despite the blank after it, and C:\OLD\BINARIES is left alone.
  EXPECT_EQ(Get("Path").value_or("<none>"), " C:\\TOOLS;C:\\OLD\\BINARIES;C:\\UTIL");
}

TEST_F(EnvironmentTest, WithoutAnEarlierProductDirectoryNothingIsRemoved) {
  Set("Path", "C:\\ZEDEDI\\BIN;X");
  Set("QX7INSTANCE", "OTHER");
  // QX7INSTANCE would need no directory to be deleted, yet it stays too: the missing QX7PATH ends
  // the function before any row is visited.
  EXPECT_EQ(RemoveOldEnvironment(run_), static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Get("Path").value_or("<none>"), "C:\\ZEDEDI\\BIN;X");
  EXPECT_EQ(Get("QX7INSTANCE").value_or("<none>"), "OTHER");
}

TEST_F(EnvironmentTest, ASecondRunLeavesEachEntryOnce) {
  for (int run = 0; run < 2; ++run) {
    // The first round finds no QX7PATH and removes nothing, so the status is not checked. The
    // second cuts the entries written by the first, and the write then puts them back at the end
    // of the list.
    RemoveOldEnvironment(run_);
    ASSERT_EQ(WriteEnvironment(run_, ""), 0);
  }
  EXPECT_EQ(Get("Path").value_or("<none>"), "%SystemRoot%\\system32;%SystemRoot%;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION");
  EXPECT_EQ(Get("Include").value_or("<none>"), "C:\\ZEDEDI\\INCLUDE");
  EXPECT_EQ(Get("QX7PATH").value_or("<none>"), "C:\\ZEDEDI");
}

TEST_F(EnvironmentTest, AnEntryInsideALongerDirectoryIsStillAdded) {
  Set("Path", "C:\\ZEDEDI\\BINARIES", REG_EXPAND_SZ);
  ASSERT_EQ(WriteEnvironment(run_, ""), 0);
  // A plain substring search would find C:\ZEDEDI\BIN inside C:\ZEDEDI\BINARIES and leave it out.
  EXPECT_EQ(Get("Path").value_or("<none>"), "C:\\ZEDEDI\\BINARIES;C:\\ZEDEDI\\BIN;C:\\ZEDEDI\\FUNCTION");
}

TEST_F(EnvironmentTest, AnEntryAlreadyThereLeavesTheProcessEnvironmentAlone) {
  Set("Lib", "x;c:\\zededi\\lib");
  // A value that differs from the registry's makes any write to the process environment visible.
  // The held entry is matched without regard to case, and the row is then skipped before either
  // write.
  ASSERT_TRUE(SetEnvironmentVariableA("Lib", "MINE"));
  ASSERT_EQ(WriteEnvironment(run_, ""), 0);
  EXPECT_EQ(Get("Lib").value_or("<none>"), "x;c:\\zededi\\lib");
  EXPECT_EQ(Process("Lib"), "MINE");
}

struct InstanceCase {
  const char* name;
  const char* instance;
  const char* expected;
};
void PrintTo(const InstanceCase& c, std::ostream* os) { *os << c.name; }
const InstanceCase kInstances[] = {{"Given", "PAYROLL", "PAYROLL"}, {"EmptyKeepsTheDefault", "", "QX7"}};

// The base already is a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class InstanceName : public EnvironmentTest, public ::testing::WithParamInterface<InstanceCase> {};

TEST_P(InstanceName, ComesFromTheSetupsEnvironmentWhenSet) {
  ASSERT_EQ(WriteEnvironment(run_, GetParam().instance), 0);
  EXPECT_EQ(Get("QX7INSTANCE").value_or("<none>"), GetParam().expected);
  EXPECT_EQ(Process("QX7INSTANCE"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Environment, InstanceName, ::testing::ValuesIn(kInstances),
                         [](const ::testing::TestParamInfo<InstanceCase>& p) { return std::string(p.param.name); });

TEST_F(EnvironmentTest, BooksOnTheMediumPointBookshelfThereButRemovalLooksForTheOldBookEntry) {
  run_.state.DocsFromMedium = 1;
  run_.state.CdBookDirectory = "D:\\NT\\BOOKS\\INF";
  ASSERT_EQ(WriteEnvironment(run_, ""), 0);
  // Only BOOKSHELF follows the medium; HELP, checked next, stays under the install directory.
  EXPECT_EQ(Get("BOOKSHELF").value_or("<none>"), "D:\\NT\\BOOKS\\INF");
  EXPECT_EQ(Get("HELP").value_or("<none>"), "C:\\ZEDEDI\\HELP");

  // The write above stored QX7PATH as C:\ZEDEDI, so the removal looks for C:\ZEDEDI\BOOK. It does
  // not consult DocsFromMedium, and the entry on the medium stays.
  Set("BOOKSHELF", "C:\\ZEDEDI\\BOOK;D:\\NT\\BOOKS\\INF");
  RemoveOldEnvironment(run_);
  EXPECT_EQ(Get("BOOKSHELF").value_or("<none>"), "D:\\NT\\BOOKS\\INF");
}

TEST_F(EnvironmentTest, AFullTableOfRowsIsVisitedRowByRow) {
  // Each added row is named after its own index, so QX7ROW25 is the row at index 25 and shows that
  // the loops go beyond the product's own rows.
  while (run_.environment.size() < kEnvironmentRowsMax)
    run_.environment.push_back({"QX7ROW" + std::to_string(run_.environment.size()), "V", 1, 0, 1, 0});
  ASSERT_EQ(WriteEnvironment(run_, ""), 0);
  EXPECT_EQ(Get("QX7ROW25").value_or("<none>"), "V");
  EXPECT_EQ(Get("QX7ROW8").value_or("<none>"), "V");
  RemoveOldEnvironment(run_);
  EXPECT_FALSE(Get("QX7ROW25").has_value());
  // QX7PATH is deleted along the way, while later rows still have to be handled: its directory was
  // read before the first deletion.
  EXPECT_FALSE(Get("QX7PATH").has_value());
}

TEST_F(EnvironmentTest, AFailedWriteStopsAfterItsRowAndIsReported) {
  // The third value written is Lib's.
  Fail("RegSetValueExA", 3, ERROR_ACCESS_DENIED);
  EXPECT_EQ(WriteEnvironment(run_, ""), static_cast<int>(ERROR_ACCESS_DENIED));
  // The empty plan ends the injected failures before the results are read back.
  machine::SetFaultPlan({});
  EXPECT_TRUE(Get("Path").has_value());
  EXPECT_FALSE(Get("Lib").has_value());
  EXPECT_FALSE(Get("Include").has_value());
  // The process still got Lib: the registry failure does not keep it from the programs.
  EXPECT_EQ(Process("Lib"), "C:\\ZEDEDI\\LIB");
  // Include comes after Lib in the table and is never reached, so neither the registry nor the
  // process gets it.
  EXPECT_EQ(Process("Include"), "<unset>");
  EXPECT_NE(Log().find("QX70018I The registry operation SET VALUE on Lib of the system environment failed with code 5."),
            std::string::npos)
      << Log();
}

TEST_F(EnvironmentTest, AKeyThatCannotBeOpenedWritesNothing) {
  Fail("RegCreateKeyExA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(WriteEnvironment(run_, ""), static_cast<int>(ERROR_ACCESS_DENIED));
  machine::SetFaultPlan({});
  EXPECT_FALSE(Get("QX7PATH").has_value());
  // The log names the key, Environment, because the failure happened before any variable was
  // involved.
  EXPECT_NE(Log().find("OPEN on Environment"), std::string::npos) << Log();
}

}  // namespace
}  // namespace qx7::setup
