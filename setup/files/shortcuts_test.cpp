#include "setup/files/shortcuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "setup/base/setup_test_support.h"
#include "win32/shell.h"

namespace qx7::setup {
namespace {

// What a link file holds, read back through the shell-link object.
struct LinkText {
  bool loaded = false;
  std::string target, arguments, workingDirectory, icon, description;
};

LinkText ReadLink(const std::string& path) {
  LinkText text;
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
      if (SUCCEEDED(file->Load(wide, STGM_READ))) {
        char buffer[MAX_PATH] = "";
        int index = 0;
        text.loaded = true;
        link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH);
        text.target = buffer;
        link->GetArguments(buffer, MAX_PATH);
        text.arguments = buffer;
        link->GetWorkingDirectory(buffer, MAX_PATH);
        text.workingDirectory = buffer;
        link->GetIconLocation(buffer, MAX_PATH, &index);
        text.icon = buffer;
        link->GetDescription(buffer, MAX_PATH);
        text.description = buffer;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return text;
}

class ShortcutsTest : public testing::DialogScriptTest {
 protected:
  void StartOn(machine::OsVersion os) {
    options_.os = os;
    Start();
    Silent();
    run_.state.Windows95 = os == machine::OsVersion::kWin95;
    run_.state.Version40 = os == machine::OsVersion::kNt40;
    ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI", nullptr));
    ASSERT_TRUE(CreateDirectoryA("C:\\ZEDEDI\\INSTALL", nullptr));
    ASSERT_TRUE(CopyFileA("D:\\INSTALL\\SHORTCUT.DLL", "C:\\ZEDEDI\\INSTALL\\SHORTCUT.DLL", FALSE));
  }
  // The Programs folder of the Start menu the product's library names: the user's on
  // Windows 95, all users' on Windows NT.
  std::string Programs() const {
    HKEY root = run_.state.Windows95 ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY key = nullptr;
    char folder[MAX_PATH] = "";
    DWORD size = sizeof folder, type = 0;
    if (RegOpenKeyExA(root, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      RegQueryValueExA(key, run_.state.Windows95 ? "Programs" : "Common Programs", nullptr, &type,
                       reinterpret_cast<BYTE*>(folder), &size);
      RegCloseKey(key);
    }
    return folder;
  }
  static std::vector<std::string> Links(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((folder + "\\*.lnk").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }
  BookList books_;
};

struct LinkCase {
  const char* name;      // the link's title
  const char* target;
  const char* arguments;
  const char* workingDirectory;
  const char* icon;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

const LinkCase kNt40Links[] = {
    {"Command Window", "C:\\ZEDEDI\\bin\\qx7cmd.exe", "", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\qx7clp.ico"},
    {"Command Line Processor", "C:\\ZEDEDI\\bin\\qx7cmd.exe", "qx7.exe", "C:\\ZEDEDI\\BIN",
     "C:\\ZEDEDI\\BIN\\qx7clp.ico"},
    {"Uninstall QX7", "C:\\ZEDEDI\\INSTALL\\uninstal.exe", "", "C:\\ZEDEDI\\INSTALL", "C:\\ZEDEDI\\BIN\\qx7clp.ico"},
    {"Data Sources Setup Tool", "C:\\ZEDEDI\\BIN\\qx7dss.exe", "", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\cls2.ico"},
    {"HXGT Readme", "C:\\WINNT\\notepad.exe", "C:\\ZEDEDI\\hxgtread.txt", "", ""},
    {"HXGT Single-User Release Notes", "C:\\ZEDEDI\\BIN\\iview.exe", "C:\\ZEDEDI\\BOOK\\sqlzw0aa.inf",
     "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\qx7books.ico"},
    {"QX7 Readme", "C:\\WINNT\\notepad.exe", "C:\\ZEDEDI\\readme.txt", "", ""},
    {"Client Configuration", "C:\\ZEDEDI\\BIN\\qx7clia.exe", "", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\clia2.ico"},
    {"Client Setup", "C:\\ZEDEDI\\BIN\\qx7cls.exe", "", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\cls2.ico"},
    {"Database Director", "C:\\ZEDEDI\\BIN\\qx7dd.exe", "", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\dbnav.ico"},
    {"Job Log", "C:\\ZEDEDI\\BIN\\qx7jobs.exe", "", "C:\\ZEDEDI\\BIN", "C:\\ZEDEDI\\BIN\\joblog.ico"},
};

class ProgramLinks : public ShortcutsTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ProgramLinks, CarryTheItemsTargetArgumentsFolderAndIcon) {
  StartOn(machine::OsVersion::kNt40);
  run_.editions[kGatewaySingleUser].selected = 1;
  run_.state.InstallMask |= run_.components[kRowConfig].bit;
  run_.components[kRowDbnav].referenceIncrement = 1;
  ASSERT_EQ(CreateProgramShortcuts(run_, books_, "C:\\ZEDEDI"), 0);
  const LinkCase& c = GetParam();
  LinkText link = ReadLink(Programs() + "\\QX7 for Windows NT\\" + c.name + ".lnk");
  ASSERT_TRUE(link.loaded) << c.name;
  EXPECT_EQ(link.target, c.target);
  EXPECT_EQ(link.arguments, c.arguments);
  EXPECT_EQ(link.workingDirectory, c.workingDirectory);
  EXPECT_EQ(link.icon, c.icon);
  EXPECT_EQ(link.description, c.name);
  EXPECT_EQ(Links(Programs() + "\\QX7 for Windows NT").size(), std::size(kNt40Links));
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, ProgramLinks, ::testing::ValuesIn(kNt40Links),
                         [](const auto& row) {
                           std::string name;
                           for (const char* p = row.param.name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST_F(ShortcutsTest, WithoutTheLibraryNoShortcutIsMade) {
  StartOn(machine::OsVersion::kNt40);
  // The copy from the CD is read-only.
  ASSERT_TRUE(SetFileAttributesA("C:\\ZEDEDI\\INSTALL\\SHORTCUT.DLL", FILE_ATTRIBUTE_NORMAL));
  ASSERT_TRUE(DeleteFileA("C:\\ZEDEDI\\INSTALL\\SHORTCUT.DLL"));
  EXPECT_EQ(CreateProgramShortcuts(run_, books_, "C:\\ZEDEDI"), -1);
  EXPECT_EQ(GetFileAttributesA((Programs() + "\\QX7 for Windows NT").c_str()), INVALID_FILE_ATTRIBUTES);
  std::string log = Log();
  EXPECT_NE(log.find("QX7001FI The program folder or group QX7 for Windows NT"), std::string::npos) << log;
}

TEST_F(ShortcutsTest, NoBookComponentMakesNoBooksFolder) {
  StartOn(machine::OsVersion::kNt40);
  ASSERT_EQ(CreateProgramShortcuts(run_, books_, "C:\\ZEDEDI"), 0);
  EXPECT_EQ(GetFileAttributesA((Programs() + "\\QX7 Online Books").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesA((Programs() + "\\QX7 for Windows NT").c_str()), INVALID_FILE_ATTRIBUTES);
}

struct BookLinkCase {
  const char* name;
  bool fromMedium;
  const char* arguments;
  const char* workingDirectory;
};

void PrintTo(const BookLinkCase& c, std::ostream* os) { *os << c.name; }

const BookLinkCase kBookLinks[] = {
    {"Installed", false, "C:\\ZEDEDI\\BOOK\\qx7sql00.inf", "C:\\ZEDEDI\\BIN"},
    {"LeftOnTheCd", true, "E:\\NT\\BOOKS\\INF\\qx7sql00.inf", "E:\\NT\\BOOKS\\INF"},
};

class BookLinks : public ShortcutsTest, public ::testing::WithParamInterface<BookLinkCase> {};

// A book the index table does not know gets no link and is reported.
TEST_P(BookLinks, OpenTheIndexFileWithTheViewer) {
  StartOn(machine::OsVersion::kNt40);
  run_.state.InstallMask |= run_.components[kRowDocsr].bit;
  run_.state.DocsFromMedium = GetParam().fromMedium;
  run_.state.CdBookDirectory = ComposeCdBookDirectory("E:\\NT\\DISK1\\");
  books_ = {{42, 9999}, true};
  ASSERT_EQ(CreateProgramShortcuts(run_, books_, "C:\\ZEDEDI"), 0);
  EXPECT_EQ(Links(Programs() + "\\QX7 Online Books"), std::vector<std::string>{"SQL Reference.lnk"});
  LinkText link = ReadLink(Programs() + "\\QX7 Online Books\\SQL Reference.lnk");
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.target, "C:\\ZEDEDI\\BIN\\iview.exe");
  EXPECT_EQ(link.arguments, GetParam().arguments);
  EXPECT_EQ(link.workingDirectory, GetParam().workingDirectory);
  EXPECT_EQ(link.icon, "C:\\ZEDEDI\\BIN\\qx7books.ico");
  EXPECT_EQ(Count(Log(), "QX70022I"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, BookLinks, ::testing::ValuesIn(kBookLinks),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShortcutsTest, Windows95RemovesTheOlderVersionsFolder) {
  StartOn(machine::OsVersion::kWin95);
  const std::string old = Programs() + "\\QX7 Version 2.0";
  ASSERT_TRUE(CreateDirectoryA(old.c_str(), nullptr));
  ASSERT_EQ(CreateShellLink("C:\\OLD\\X.EXE", old + "\\Old.lnk", "", "", "Old", ""), S_OK);
  ASSERT_EQ(CreateProgramShortcuts(run_, books_, "C:\\ZEDEDI"), 0);
  EXPECT_EQ(GetFileAttributesA(old.c_str()), INVALID_FILE_ATTRIBUTES);
  LinkText readme = ReadLink(Programs() + "\\QX7 for Windows 95\\QX7 Readme.lnk");
  ASSERT_TRUE(readme.loaded);
  EXPECT_EQ(readme.target, "C:\\WINDOWS\\notepad.exe");
}

struct ObsoleteCase {
  const char* name;
  bool sameLevel;
  bool removed;
};

void PrintTo(const ObsoleteCase& c, std::ostream* os) { *os << c.name; }

const ObsoleteCase kObsolete[] = {{"Update", false, true}, {"SameLevel", true, false}};

class ObsoleteItem : public ShortcutsTest, public ::testing::WithParamInterface<ObsoleteCase> {};

TEST_P(ObsoleteItem, GoesOnlyOnAnUpdate) {
  StartOn(machine::OsVersion::kNt40);
  run_.state.SameLevelInstalled = GetParam().sameLevel;
  const std::string group = Programs() + "\\QX7 for Windows NT";
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr));
  ASSERT_EQ(CreateShellLink("C:\\ZEDEDI\\BIN\\FIRST.EXE", group + "\\QX7 First Steps.lnk", "", "", "", ""), S_OK);
  ASSERT_EQ(CreateProgramShortcuts(run_, books_, "C:\\ZEDEDI"), 0);
  EXPECT_EQ(GetFileAttributesA((group + "\\QX7 First Steps.lnk").c_str()) == INVALID_FILE_ATTRIBUTES,
            GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, ObsoleteItem, ::testing::ValuesIn(kObsolete),
                         [](const auto& row) { return std::string(row.param.name); });

struct SplitCase {
  const char* name;
  const char* target;
  const char* arguments;
  const char* newTarget;
  const char* newArguments;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

const SplitCase kSplits[] = {
    {"ArgumentsInTheTarget", "C:\\ZEDEDI\\BIN\\IVIEW.EXE C:\\ZEDEDI\\BOOK\\X.INF", "",
     "C:\\ZEDEDI\\BIN\\IVIEW.EXE", "C:\\ZEDEDI\\BOOK\\X.INF"},
    {"SeveralBlanks", "C:\\ZEDEDI\\BIN\\IVIEW.EXE   C:\\ZEDEDI\\BOOK\\X.INF", "", "C:\\ZEDEDI\\BIN\\IVIEW.EXE",
     "C:\\ZEDEDI\\BOOK\\X.INF"},
    {"NoBlank", "C:\\ZEDEDI\\BIN\\QX7CMD.EXE", "qx7.exe", "C:\\ZEDEDI\\BIN\\QX7CMD.EXE", "qx7.exe"},
    // A target that only ends in a blank keeps its arguments.
    {"TrailingBlank", "C:\\ZEDEDI\\BIN\\IVIEW.EXE ", "C:\\ZEDEDI\\BOOK\\X.INF", "C:\\ZEDEDI\\BIN\\IVIEW.EXE",
     "C:\\ZEDEDI\\BOOK\\X.INF"},
};

class SplitTarget : public ShortcutsTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTarget, MovesWhatFollowsTheBlankIntoTheArguments) {
  StartOn(machine::OsVersion::kNt40);
  const std::string link = "C:\\ZEDEDI\\old.lnk";
  ASSERT_EQ(CreateShellLink(GetParam().target, link, "C:\\ZEDEDI\\BIN", "", "Old", GetParam().arguments), S_OK);
  EXPECT_EQ(SplitShortcutTarget(link), S_OK);
  LinkText after = ReadLink(link);
  ASSERT_TRUE(after.loaded);
  EXPECT_EQ(after.target, GetParam().newTarget);
  EXPECT_EQ(after.arguments, GetParam().newArguments);
  EXPECT_EQ(after.workingDirectory, "C:\\ZEDEDI\\BIN");
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, SplitTarget, ::testing::ValuesIn(kSplits),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ShortcutsTest, RepairMendsTheLinksOfBothFolders) {
  StartOn(machine::OsVersion::kNt40);
  for (const char* folder : {"\\QX7 for Windows NT", "\\QX7 Online Books"}) {
    ASSERT_TRUE(CreateDirectoryA((Programs() + folder).c_str(), nullptr));
    ASSERT_EQ(CreateShellLink("C:\\ZEDEDI\\BIN\\IVIEW.EXE C:\\ZEDEDI\\BOOK\\X.INF", Programs() + folder + "\\X.lnk",
                              "", "", "", ""),
              S_OK);
  }
  ASSERT_EQ(RepairOldShortcuts(run_, "C:\\ZEDEDI"), 0);
  for (const char* folder : {"\\QX7 for Windows NT", "\\QX7 Online Books"}) {
    LinkText link = ReadLink(Programs() + folder + "\\X.lnk");
    EXPECT_EQ(link.target, "C:\\ZEDEDI\\BIN\\IVIEW.EXE") << folder;
    EXPECT_EQ(link.arguments, "C:\\ZEDEDI\\BOOK\\X.INF") << folder;
  }
}

}  // namespace
}  // namespace qx7::setup
