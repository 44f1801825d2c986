/*
 * Runs the emulated Win32 file search against a small tree of real host files. One table pairs a
 * DOS pattern with a name and a yes or no, another pairs a search path with the names or the error
 * it must give. The fixtures boot a machine and build the files before each test, then drain a
 * search into a string or list that is compared whole.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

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
    // Each file holds its own name as content, so its size is the length of its name. The mixed
    // case of b.TXT tells the stored spelling from the one asked for.
    for (const char* f : {"a.txt", "b.TXT", "readme", "Long Name.html"}) std::ofstream(HostC(std::string("dir/") + f)) << f;
  }
  // The names found, ";"-separated, or "error N".
  std::string Find(const char* pattern) {
    // The first call already fills d, so the loop appends before it asks for the next entry.
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    std::string out;
    do out += std::string(d.cFileName) + ";";
    while (FindNextFileA(h, &d));
    // Checked before FindClose, which could change the last error: the loop must have ended for
    // want of entries, not through another failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
  }
};

struct FindCase {
  const char* pattern;
  const char* found;
};

// Names stand in listing order: "." and ".." first, then the rest sorted without regard to case.
// For a path that isn't empty, error 2 means that nothing in an existing folder matched, error 3
// that the part before the last backslash leads to no folder.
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
    {"C:\\dir\\longna~1.htm", "Long Name.html;"},
    {"C:\\dir\\LONG NAME.HTML", "Long Name.html;"},
    {"C:\\dir\\a.txt  ", "a.txt;"},             // trailing blanks are dropped
    {"C:\\dir\\readme.", "readme;"},            // a final dot matches a name without one
    {"C:\\dir\\sub\\..", "dir;"},                // "." and ".." name the folder they lead to
    {"C:\\dir\\.", "dir;"},
    {"C:\\dir\\LONGNA~2.HTM", "error 2"},
    {"C:\\dir\\none.txt", "error 2"},
    {"C:\\none\\a.txt", "error 3"},
    {"C:\\dir\\a.txt\\b", "error 3"},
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

TEST_F(FindTest, APathLongerThanMaxPathIsRefused) {
  // The prefix has 7 characters, so the path is MAX_PATH + 7 long.
  std::string name = "C:\\dir\\" + std::string(MAX_PATH, 'a');
  EXPECT_EQ(Find(name.c_str()), "error " + std::to_string(ERROR_FILENAME_EXCED_RANGE));
}

// A name without wildcards is looked up, not listed: what it finds must be what the listing
// of the whole folder gives for it.
class LiteralFind : public FindTest {
 protected:
  void SetUp() override {
    FindTest::SetUp();
    outside_ = dir_.path() + "/outside";
    MakeHostDirs(outside_);
    std::ofstream(outside_ + "/secret.txt") << "secret";
    // Relative targets resolve from the link's own folder: "a.txt" and "sub" lead to the entries
    // beside the links, "missing" leads nowhere, and the absolute target leads out of dir.
    ASSERT_EQ(::symlink("a.txt", HostC("dir/inlink").c_str()), 0);
    ASSERT_EQ(::symlink("sub", HostC("dir/Sub Link").c_str()), 0);
    ASSERT_EQ(::symlink((outside_ + "/secret.txt").c_str(), HostC("dir/outlink").c_str()), 0);
    ASSERT_EQ(::symlink("missing", HostC("dir/dangling").c_str()), 0);
    std::ofstream(HostC("dir/sub/Another Long Name.txt")) << "x";
  }
  // Every entry of folder\name, or the error.
  static std::vector<std::string> Entries(const std::string& path) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(path.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
    do out.push_back(Describe(d));
    while (FindNextFileA(h, &d));
    FindClose(h);
    return out;
  }
  // What the listing of folder\* holds for name (by its long or short name).
  static std::vector<std::string> Listed(const std::string& folder, const std::string& name) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) return {"error " + std::to_string(GetLastError())};
    do {
      // An entry without a short name has an empty cAlternateFileName, which must not take part in
      // the match.
      if (DosNameMatch(name, d.cFileName) || (*d.cAlternateFileName && DosNameMatch(name, d.cAlternateFileName)))
        out.push_back(Describe(d));
    } while (FindNextFileA(h, &d));
    FindClose(h);
    // Gives an empty result the form that Entries returns for a failed lookup, so the two vectors
    // can be equal.
    if (out.empty()) out.push_back("error " + std::to_string(ERROR_FILE_NOT_FOUND));
    return out;
  }
  // Joins the names, attributes, size and all three times, so a difference in one of them makes
  // the strings differ.
  static std::string Describe(const WIN32_FIND_DATAA& d) {
    return std::string(d.cFileName) + "|" + d.cAlternateFileName + "|" + std::to_string(d.dwFileAttributes) + "|" +
           std::to_string(d.nFileSizeHigh) + ":" + std::to_string(d.nFileSizeLow) + "|" +
           std::to_string(d.ftCreationTime.dwHighDateTime) + ":" + std::to_string(d.ftCreationTime.dwLowDateTime) +
           "|" + std::to_string(d.ftLastAccessTime.dwHighDateTime) + ":" +
           std::to_string(d.ftLastAccessTime.dwLowDateTime) + "|" +
           std::to_string(d.ftLastWriteTime.dwHighDateTime) + ":" + std::to_string(d.ftLastWriteTime.dwLowDateTime);
  }
  std::string outside_;
};

TEST_F(LiteralFind, FindsWhatTheListingFinds) {
  struct Case {
    const char* folder;
    const char* name;
  };
  // Besides exact names there are other spellings, short names, an unused short name
  // (LONGNA~9.HTM), prefixes such as "a.tx", and parents that are missing or are files.
  const Case cases[] = {
      {"C:\\dir", "a.txt"},          {"C:\\dir", "A.TXT"},         {"C:\\dir", "b.txt"},
      {"C:\\dir", "Long Name.html"}, {"C:\\dir", "long name.HTML"}, {"C:\\dir", "LONGNA~1.HTM"},
      {"C:\\dir", "longna~1.htm"},   {"C:\\dir", "LONGNA~9.HTM"},   {"C:\\dir", "sub"},
      {"C:\\dir", "SUB"},            {"C:\\dir", "inlink"},         {"C:\\dir", "sub link"},
      {"C:\\dir", "SUBLIN~1"},       {"C:\\dir", "outlink"},        {"C:\\dir", "dangling"},
      {"C:\\dir", "missing"},        {"C:\\dir", "a"},              {"C:\\dir", "a.tx"},
      {"C:\\dir\\sub", "ANOTHE~1.TXT"}, {"C:\\dir\\sub", "Another Long Name.txt"},
      {"C:\\DIR\\SUB", "another long name.txt"}, {"C:", "DIR"}, {"C:", "d"},
      {"C:\\none", "a.txt"},         {"C:\\dir\\a.txt", "b"},
  };
  for (const auto& c : cases) {
    std::string path = std::string(c.folder) + "\\" + c.name;
    // The listing goes second: the lookup must not rely on short names it gave out.
    std::vector<std::string> found = Entries(path);
    EXPECT_EQ(found, Listed(c.folder, c.name)) << path;
  }
  // 28 is 14 for the long name, 12 for the short one and 2 bars. The loop above would also pass if
  // lookup and listing were wrong alike, so these two results are pinned by value.
  EXPECT_EQ(Entries("C:\\dir\\LONGNA~1.HTM").front().substr(0, 28), "Long Name.html|LONGNA~1.HTM|");
  EXPECT_EQ(Entries("C:\\dir\\outlink"), std::vector<std::string>{"error 2"});
}

TEST_F(LiteralFind, ANameOfSeveralSpellingsFindsEachUnlessSpeltAsOnDisk) {
  // This needs a host file system that keeps names differing only in case apart.
  std::ofstream(HostC("dir/twin")) << "1";
  std::ofstream(HostC("dir/TWIN")) << "22";
  std::string both = Find("C:\\dir\\Twin");  // in either order: they sort alike
  EXPECT_TRUE(both == "twin;TWIN;" || both == "TWIN;twin;") << both;
  EXPECT_EQ(Find("C:\\dir\\twin"), "twin;");  // the entry every file call opens by that spelling
  EXPECT_EQ(Find("C:\\dir\\TWIN"), "TWIN;");
}

TEST_F(FindTest, FindDataDescribesEachEntry) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\dir\\L*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(d.cFileName, "Long Name.html");
  EXPECT_STREQ(d.cAlternateFileName, "LONGNA~1.HTM");
  // SetUp wrote the 14 characters of the name into the file.
  EXPECT_EQ(d.nFileSizeLow, 14u);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_NE(d.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
  h = FindFirstFileA("C:\\dir\\s*", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_STREQ(d.cAlternateFileName, "");  // already a valid short name
  FindClose(h);
  // h still holds the closed value, so both a second close and a further read must be refused.
  EXPECT_FALSE(FindClose(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FindNextFileA(h, &d));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindTest, ASearchIsASnapshot) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\dir\\*.txt", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The search has returned a.txt and still has b.TXT to come when that file is deleted, here by
  // another spelling of its name.
  ASSERT_TRUE(DeleteFileA("C:\\dir\\b.txt"));
  ASSERT_TRUE(FindNextFileA(h, &d));  // deleting during a listing does not upset it
  EXPECT_STREQ(d.cFileName, "b.TXT");
  FindClose(h);
  EXPECT_EQ(Find("C:\\dir\\*.txt"), "a.txt;");
}

}  // namespace
