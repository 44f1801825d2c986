#include <gtest/gtest.h>

#include <fstream>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/files/file_system.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"

using namespace qx7::machine;

namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

const MatchCase kMatches[] = {
    {"*", "readme", true},          {"*.*", "readme", true},        {"*.*", "a.txt", true},
    {"*.", "readme", true},         {"*.", "a.txt", false},         {"*.txt", "a.b.txt", true},
    {"*.txt", "a.txt.bak", false},  {"*.TXT", "notes.txt", true},   {"file?.txt", "file.txt", true},
    {"file?.txt", "file1.txt", true}, {"file?.txt", "file12.txt", false}, {"a?c", "abc", true},
    {"a?c", "ac", false},           {"???", "ab", true},            {"???", "abcd", false},
    {"a.*", "a", true},             {"a.*", "a.b", true},           {"*.tx?", "a.tx", true},
    {"setup.inf", "SETUP.INF", true}, {"setup.inf", "setup.ini", false}, {"*a*", "bab", true},
    {"*.txt", ".txt", true},        {"*.txt", "txt", false},
};

class DosMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(DosMatch, MatchesAsFindFirstFileDoes) {
  EXPECT_EQ(DosNameMatch(GetParam().pattern, GetParam().name), GetParam().matches)
      << GetParam().pattern << " vs " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Find, DosMatch, ::testing::ValuesIn(kMatches));

class FindTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override {
    BootMachine();
    MakeHostDirs(HostC("dir/sub"));
    for (const char* f : {"a.txt", "b.TXT", "readme", "Long Name.html"}) std::ofstream(HostC(std::string("dir/") + f)) << f;
  }
  // The names found, ";"-separated, or "error N".
  std::string Find(const char* pattern) {
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    std::string out;
    do out += std::string(d.cFileName) + ";";
    while (FindNextFileA(h, &d));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
  }
};

struct FindCase {
  const char* pattern;
  const char* found;
};

const FindCase kFinds[] = {
    {"C:\\dir\\*", ".;..;a.txt;b.TXT;Long Name.html;readme;sub;"},
    {"C:\\dir\\*.*", ".;..;a.txt;b.TXT;Long Name.html;readme;sub;"},
    {"C:\\dir\\*.txt", "a.txt;b.TXT;"},
    {"C:\\dir\\*.", ".;..;readme;sub;"},
    {"C:\\dir\\*.htm", "Long Name.html;"},        // matched through its short name LONGNA~1.HTM
    {"C:\\dir\\?.txt", "a.txt;b.TXT;"},
    {"C:\\dir\\a?.txt", "a.txt;"},              // "?" may stand for nothing before the dot
    {"C:\\DIR\\README", "readme;"},
    {"C:\\dir\\LONGNA~1.HTM", "Long Name.html;"},
    {"C:\\dir", "dir;"},
    {"C:\\*", "dir;"},                              // the root has no "." and ".."
    {"C:\\dir\\*.exe", "error 2"},
    {"C:\\none\\*", "error 3"},
    {"C:\\dir\\a.txt\\*", "error 3"},
    {"C:\\dir\\", "error 2"},
    {"", "error 3"},
};

class FindPattern : public FindTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindPattern, ListsWhatWindowsLists) { EXPECT_EQ(Find(GetParam().pattern), GetParam().found); }

INSTANTIATE_TEST_SUITE_P(Find, FindPattern, ::testing::ValuesIn(kFinds));

TEST_F(FindTest, FindDataDescribesEachEntry) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\dir\\L*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, "Long Name.html");
  EXPECT_STREQ(d.cAlternateFileName, "LONGNA~1.HTM");
  EXPECT_EQ(d.nFileSizeLow, 14u);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_NE(d.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
  h = FindFirstFileA("C:\\dir\\s*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_STREQ(d.cAlternateFileName, "");  // already a valid short name
  FindClose(h);
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFileA(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, ASearchIsASnapshot) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\dir\\*.txt", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(DeleteFileA("C:\\dir\\b.txt"));
  ASSERT_TRUE(FindNextFileA(h, &d));  // deleting during a listing does not upset it
  EXPECT_STREQ(d.cFileName, "b.TXT");
  FindClose(h);
  EXPECT_EQ(Find("C:\\dir\\*.txt"), "a.txt;");
}

}  // namespace
