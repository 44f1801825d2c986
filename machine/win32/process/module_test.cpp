// Modules: loading the DLLs of an image by path and by the Windows search order, their
// reference counts, exports of the built-in libraries and machine.ini's hidden exports, and
// string tables. The DLLs come from the build (QX7_BUILD_DIR, set by ctest).
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/kernel/environment.h"
#include "win32/process/process_internal.h"
#include "win32/kernel/runtime.h"
#include "win32/win32.h"

namespace qx7::machine {
namespace {

namespace fs = std::filesystem;

// A found export as the function type it has, through the generic function type.
template <class F>
F As(FARPROC p) {
  // GCC's function cast warning accepts void (*)() as a match for any function type, so going
  // through it keeps the conversion to F quiet. F must be the export's real signature, since
  // nothing checks it at run time.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Turns exports of different signatures into one pointer type, so that a table can hold them and
// EXPECT_EQ can compare and print them.
const void* Address(FARPROC p) { return reinterpret_cast<const void*>(p); }

// An unset variable becomes an empty string, because building a std::string from a null pointer is
// undefined. SetUp takes the empty result as the sign to skip.
std::string BuildDir() {
  const char* dir = std::getenv("QX7_BUILD_DIR");
  return dir ? dir : "";
}

class ModuleTest : public testing::ImageMachineTest {
 protected:
  // GTEST_SKIP returns from SetUp at once and the test body does not run. The check therefore has
  // to precede Install, which builds its source path from BuildDir().
  void SetUp() override {
    if (BuildDir().empty()) GTEST_SKIP() << "QX7_BUILD_DIR names the build with the test libraries";
    BootMachine();
    Install("bin/testing/strings.dll", "APP/STRINGS.DLL");
  }

  // Copies on the host side, without going through the Win32 file calls. The std::filesystem calls
  // used here throw, so a library that was not built fails the test at this point instead of later
  // as an odd load error.
  void Install(const std::string& built, const std::string& relative) {
    fs::path to = HostC(relative);
    fs::create_directories(to.parent_path());
    fs::copy_file(BuildDir() + "/" + built, to, fs::copy_options::overwrite_existing);
  }

  std::string FileName(HMODULE module) {
    char buf[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
    // A return equal to the buffer size means the path was cut. It becomes an empty string, so a
    // comparison fails plainly instead of seeing a partial path.
    return std::string(buf, n < sizeof buf ? n : 0);
  }
};

// ---- loading --------------------------------------------------------------------------------

TEST_F(ModuleTest, SameFileLoadedTwiceIsOneModuleCountedTwice) {
  // The two loads bring the count to 2. The first FreeLibrary leaves 1, with exports still
  // reachable, and the second leaves 0. From then on the old handle is just a value that each call
  // has to reject.
  HMODULE a = LoadLibraryA("C:\\APP\\STRINGS.DLL");
  ASSERT_NE(a, nullptr) << GetLastError();
  HMODULE b = LoadLibraryA("c:\\app\\strings");  // same file: another case, ".dll" appended
  EXPECT_EQ(a, b);
  EXPECT_EQ(GetModuleHandleA("strings.dll"), a);
  EXPECT_EQ(GetModuleHandleA("C:\\APP\\STRINGS.DLL"), a);
  EXPECT_EQ(FileName(a), "C:\\APP\\STRINGS.DLL");
  std::string host = HostC("APP/STRINGS.DLL");

  ASSERT_TRUE(FreeLibrary(a));
  EXPECT_NE(GetProcAddress(a, "Qx7TestAdd"), nullptr) << "one reference is left";
  ASSERT_TRUE(FreeLibrary(a));
  // RTLD_NOLOAD never loads anything: it returns a handle only if the library is already in the
  // process. Null therefore shows that the host loader let go of it too, not just the module list.
  EXPECT_EQ(::dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "unloaded at count zero";
  EXPECT_EQ(GetModuleHandleA("strings.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(a, "Qx7TestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_FALSE(FreeLibrary(a));
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// The DLL sets the last error through its own linked SetLastError, and the test reads it back
// through its own GetLastError; 4321 arrives only if both use the same state. The SetLastError
// lookup matters because dlsym on a library handle also searches that library's dependencies, so a
// bare dlsym could find the name there.
TEST_F(ModuleTest, DllSharesTheLoadingProcesssMachine) {
  HMODULE m = LoadLibraryA("C:\\APP\\STRINGS.DLL");
  ASSERT_NE(m, nullptr);
  auto add = As<int (*)(int, int)>(GetProcAddress(m, "Qx7TestAdd"));
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(40, 2), 42);
  auto setError = As<void (*)(DWORD)>(GetProcAddress(m, "Qx7TestSetLastError"));
  ASSERT_NE(setError, nullptr);
  setError(4321);
  EXPECT_EQ(GetLastError(), 4321u);
  // What the DLL links against is not its export.
  EXPECT_EQ(GetProcAddress(m, "SetLastError"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  // By Win32 convention a name pointer with nothing above its low 16 bits is an ordinal. The value
  // 1 must be refused without being read as a string.
  EXPECT_EQ(GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(1))), nullptr) << "ordinal";
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  FreeLibrary(m);
}

// The module is deliberately not freed, so only the shutdown can bring its count to zero.
TEST_F(ModuleTest, MachineShutdownUnloadsWhatIsStillLoaded) {
  ASSERT_NE(LoadLibraryA("C:\\APP\\STRINGS.DLL"), nullptr);
  std::string host = HostC("APP/STRINGS.DLL");
  Machine::Shutdown();
  // Keeps the fixture's flag in step with the shutdown done by hand above.
  booted_ = false;
  EXPECT_EQ(::dlopen(host.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

struct LoadFailure {
  // Becomes the suffix of the test name, so it must be unique in the table and made only of
  // characters that googletest allows there. The other case tables follow the same rule.
  const char* name;
  const char* fileName;
  DWORD error;
};

// SetUp installs APP/STRINGS.DLL, so the wrong folder and the trailing dot are each one step away
// from a name that loads. The test body puts TEXT.DLL and PROBE.EXE in place. An empty name counts
// as a module not found, while a null one is a bad parameter.
const LoadFailure kLoadFailures[] = {
    {"MissingFile", "C:\\APP\\NONE.DLL", ERROR_MOD_NOT_FOUND},
    {"MissingFolder", "C:\\NODIR\\STRINGS.DLL", ERROR_MOD_NOT_FOUND},
    {"NotSearchedAnywhere", "nosuch.dll", ERROR_MOD_NOT_FOUND},
    {"TextFile", "C:\\APP\\TEXT.DLL", ERROR_BAD_EXE_FORMAT},
    {"ProgramIsNoLibrary", "C:\\APP\\PROBE.EXE", ERROR_BAD_EXE_FORMAT},
    // A trailing dot says "no extension": STRINGS (without .DLL) does not exist.
    {"TrailingDotAppendsNothing", "C:\\APP\\STRINGS.", ERROR_MOD_NOT_FOUND},
    {"Folder", "C:\\APP", ERROR_MOD_NOT_FOUND},
    {"Empty", "", ERROR_MOD_NOT_FOUND},
    {"NullName", nullptr, ERROR_INVALID_PARAMETER},
};

class ModuleLoadFailures : public ModuleTest, public ::testing::WithParamInterface<LoadFailure> {};

TEST_P(ModuleLoadFailures, GiveTheWindowsCode) {
  WriteHostFileAtomic(HostC("APP/TEXT.DLL"), "MZ not a library of this machine");
  Install("bin/testing/probe.exe", "APP/PROBE.EXE");
  // Clears any code left by the setup, so the value checked below has to come from LoadLibraryA.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA(GetParam().fileName), nullptr);
  EXPECT_EQ(GetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Errors, ModuleLoadFailures, ::testing::ValuesIn(kLoadFailures),
                         [](const auto& row) { return std::string(row.param.name); });

struct LibrarySearchCase {
  const char* name;
  // Keys of the folders map in the test, where at() throws on an unknown one.
  std::vector<std::string> placedIn;  // program, cwd, system, windows, path
  const char* found;
};

// Each row drops the winner of the row before, so the next folder in the order has to win. With
// only "windows" and "path" left, for example, the copy in C:\WINNT must be loaded before the one
// in C:\TOOLS.
const LibrarySearchCase kLibrarySearchCases[] = {
    {"ProgramDirectoryFirst", {"program", "cwd", "system", "windows", "path"}, "C:\\SETUP"},
    {"ThenCurrentDirectory", {"cwd", "system", "windows", "path"}, "C:\\WORK"},
    {"ThenSystemDirectory", {"system", "windows", "path"}, "C:\\WINNT\\system32"},
    {"ThenWindowsDirectory", {"windows", "path"}, "C:\\WINNT"},
    {"ThenPath", {"path"}, "C:\\TOOLS"},
};

class LibrarySearch : public ModuleTest, public ::testing::WithParamInterface<LibrarySearchCase> {};

TEST_P(LibrarySearch, FollowsTheWindowsOrder) {
  const std::map<std::string, std::string> folders = {
      {"program", "SETUP"}, {"cwd", "WORK"}, {"system", "WINNT/system32"}, {"windows", "WINNT"}, {"path", "TOOLS"}};
  // Rows without "cwd" install nothing in WORK, yet SetCurrentDirectoryA below still needs the
  // folder to exist.
  fs::create_directories(HostC("WORK"));
  for (const auto& place : GetParam().placedIn) Install("bin/testing/strings.dll", folders.at(place) + "/QSTR.DLL");
  // Only the folder of this path matters to the search; SETUP.EXE itself is not installed by the
  // test.
  SetProcessStartup({"C:\\SETUP\\SETUP.EXE", "SETUP.EXE"});
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK"));
  // C:\NOWHERE is not created, so the search must pass over a missing PATH entry and go on to
  // C:\TOOLS.
  ASSERT_TRUE(SetEnvironmentValue("PATH", "C:\\NOWHERE;C:\\TOOLS"));
  HMODULE m = LoadLibraryA("qstr");
  ASSERT_NE(m, nullptr) << GetLastError();
  // All copies have the same content, so the reported path is what tells which one was loaded.
  EXPECT_EQ(FileName(m), std::string(GetParam().found) + "\\QSTR.DLL");
  FreeLibrary(m);
}

INSTANTIATE_TEST_SUITE_P(Order, LibrarySearch, ::testing::ValuesIn(kLibrarySearchCases),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- built-in libraries ---------------------------------------------------------------------

struct BuiltinCase {
  const char* name;
  const char* module;
  const char* function;
  const void* expected;   // null: not found
};

// RegOpenKeyExA appears twice: found in ADVAPI32.DLL, but not in KERNEL32.DLL. Lookup is thus per
// module, although the functions all live in one process.
const BuiltinCase kBuiltinCases[] = {
    {"KernelCreateFile", "KERNEL32.DLL", "CreateFileA", reinterpret_cast<const void*>(&CreateFileA)},
    {"KernelByShortName", "kernel32", "GetProcAddress", reinterpret_cast<const void*>(&GetProcAddress)},
    {"AdvapiRegistry", "ADVAPI32.DLL", "RegOpenKeyExA", reinterpret_cast<const void*>(&RegOpenKeyExA)},
    {"UserLoadString", "USER32.DLL", "LoadStringA", reinterpret_cast<const void*>(&LoadStringA)},
    {"NamesAreCaseSensitive", "KERNEL32.DLL", "createfilea", nullptr},
    {"ExportOfAnotherModule", "KERNEL32.DLL", "RegOpenKeyExA", nullptr},
    {"NoSuchExport", "USER32.DLL", "NoSuchFunction", nullptr},
};

class BuiltinExports : public ModuleTest, public ::testing::WithParamInterface<BuiltinCase> {};

TEST_P(BuiltinExports, AreTheMachinesOwnFunctions) {
  HMODULE m = LoadLibraryA(GetParam().module);
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(GetModuleHandleA(GetParam().module), m) << "built-ins are always loaded";
  SetLastError(0);
  // Equal addresses mean that a program calling through GetProcAddress reaches the same function
  // as one linked to it directly.
  EXPECT_EQ(Address(GetProcAddress(m, GetParam().function)), GetParam().expected);
  if (!GetParam().expected) {
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(GetModuleHandleA(GetParam().module), m) << "FreeLibrary leaves a built-in loaded";
}

INSTANTIATE_TEST_SUITE_P(Modules, BuiltinExports, ::testing::ValuesIn(kBuiltinCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ModuleTest, MachineIniHidesABuiltinExport) {
  // Through machine.ini itself: [exports] hide=MODULE!FUNCTION.
  Machine::Shutdown();
  // The file is rewritten while the machine is down, and the Boot below has to pick the list up
  // from it.
  MachineConfig config = ReadMachineConfig(dir_.path());
  // The entries differ on purpose: one module name has its extension and the other is lower case
  // without it. Both must match the built-in library.
  config.hiddenExports = {"ADVAPI32.DLL!RegQueryInfoKeyA", "kernel32!MoveFileA"};
  WriteMachineConfig(dir_.path(), config);
  Machine::Boot(dir_.path());
  HMODULE advapi = GetModuleHandleA("ADVAPI32.DLL");
  ASSERT_NE(advapi, nullptr);
  EXPECT_EQ(GetProcAddress(advapi, "RegQueryInfoKeyA"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(Address(GetProcAddress(advapi, "RegOpenKeyExA")), reinterpret_cast<const void*>(&RegOpenKeyExA));
  EXPECT_EQ(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "MoveFileA"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

TEST_F(ModuleTest, MachineIniHidesAnExportOfALoadedDll) {
  // Changes the running machine's configuration in memory, with no restart. The module is written
  // in lower case although the file is STRINGS.DLL.
  Machine::Current().mutableConfig().hiddenExports = {"strings.dll!Qx7TestAdd"};
  HMODULE m = LoadLibraryA("C:\\APP\\STRINGS.DLL");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetProcAddress(m, "Qx7TestAdd"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  EXPECT_NE(GetProcAddress(m, "Qx7TestSetLastError"), nullptr);
  FreeLibrary(m);
}

TEST_F(ModuleTest, ModuleFileNamesAndTheirBufferRule) {
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  EXPECT_EQ(FileName(kernel), "C:\\WINNT\\system32\\KERNEL32.DLL");
  EXPECT_EQ(GetModuleHandleA("C:\\WINNT\\system32\\kernel32.dll"), kernel);
  SetProcessStartup({"C:\\SETUP\\SETUP.EXE", "SETUP.EXE /s"});
  // A null name stands for the program itself, which is also found by the file name from the
  // startup path.
  EXPECT_EQ(GetModuleHandleA(nullptr), GetModuleHandleA("setup.exe"));
  EXPECT_EQ(FileName(nullptr), "C:\\SETUP\\SETUP.EXE");

  char buf[8];
  std::memset(buf, '#', sizeof buf);
  SetLastError(0);
  // Five bytes hold "C:\S" and its terminator. A cut path returns the buffer size, 5, not the 4
  // characters copied, and buf[5] must keep its filler.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 5), 5u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(buf, "C:\\S");
  EXPECT_EQ(buf[5], '#');

  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x5550000)), buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(GetModuleHandleA("NONE.DLL"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// ---- string tables ----------------------------------------------------------------------------

struct StringCase {
  const char* name;
  UINT id;
  // Buffer size passed to the call, terminator included, whereas result counts the characters
  // without it. Size 4 therefore gives "Set" and 3.
  int size;
  const char* text;
  int result;
  DWORD error;   // the last error when the result is 0
};

// An empty string and a missing id both give 0 and an empty buffer; only the last error tells them
// apart. An error of 0 in a row means the last error is not checked.
const StringCase kStringCases[] = {
    {"Whole", 101, 64, "Setup is preparing the installation.", 36, 0},
    {"ExactFit", 1, 4, "One", 3, 0},
    {"TruncatedToSizeLessOne", 101, 4, "Set", 3, 0},
    {"SizeOneGivesEmpty", 1, 1, "", 0, 0},
    {"EmptyString", 102, 16, "", 0, 0},
    {"HighestId", 65535, 16, "Last id", 7, 0},
    {"MissingIdLoadsEmpty", 7, 16, "", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
};

class ModuleStrings : public ModuleTest, public ::testing::WithParamInterface<StringCase> {};

TEST_P(ModuleStrings, LoadAsWindowsCopiesThem) {
  HMODULE m = LoadLibraryA("C:\\APP\\STRINGS.DLL");
  ASSERT_NE(m, nullptr);
  const auto& c = GetParam();
  // Must stay larger than every size in the table, now at most 64, because buf[c.size] is read
  // below.
  char buf[80];
  std::memset(buf, '#', sizeof buf);
  SetLastError(0);
  EXPECT_EQ(LoadStringA(m, c.id, buf, c.size), c.result);
  EXPECT_STREQ(buf, c.text);
  EXPECT_EQ(buf[c.size], '#') << "nothing is written past size";
  if (c.error) {
    EXPECT_EQ(GetLastError(), c.error);
  }
  FreeLibrary(m);
}

INSTANTIATE_TEST_SUITE_P(Table, ModuleStrings, ::testing::ValuesIn(kStringCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ModuleTest, StringsOfModulesWithoutATable) {
  Install("bin/testing/plain.dll", "APP/PLAIN.DLL");
  HMODULE plain = LoadLibraryA("C:\\APP\\PLAIN.DLL");
  ASSERT_NE(plain, nullptr);
  // Starts non-empty, so the empty string checked below proves that the failed call wrote a
  // terminator.
  char buf[16] = "untouched";
  EXPECT_EQ(LoadStringA(plain, 1, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_STREQ(buf, "");
  // The plain DLL depends on libqx7machine, whose symbols are not its table either.
  EXPECT_EQ(GetProcAddress(plain, "Qx7PlainAnswer") != nullptr, true);
  FreeLibrary(plain);

  std::strcpy(buf, "untouched");
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x5550000)), 1, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  std::strcpy(buf, "untouched");
  EXPECT_EQ(LoadStringA(GetModuleHandleA("USER32.DLL"), 1, buf, sizeof buf), 0);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  // Refilled because an earlier failing call may have emptied it. With size 0 there is no room
  // even for a terminator, so this time the text must survive.
  std::strcpy(buf, "untouched");
  EXPECT_EQ(LoadStringA(nullptr, 1, buf, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(buf, "untouched");
}

}  // namespace
}  // namespace qx7::machine
