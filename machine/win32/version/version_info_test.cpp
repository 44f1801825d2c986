/*
 * Checks how version resources are read from files on the emulated machine: first the size, then
 * the block, then values looked up in that block by path. The fixture boots a machine and writes
 * one file with a version and one without. Tests get a block by way of the size call, since the
 * size decides how large the buffer must be. Values point into that buffer, so it has to outlive
 * them. Failure tests preset their outputs with marker values, which show whether a failed call
 * wrote anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "test_machine.h"
#include "version_test_support.h"
#include "win32/files.h"
#include "win32/kernel/runtime.h"
#include "win32/version.h"

using namespace qx7::machine;
using qx7::testing::VersionedFile;
using qx7::testing::WriteHostFile;

namespace {

class VersionInfoTest : public qx7::testing::BareMachineTest {
 protected:
  void SetUp() override {
    BareMachineTest::SetUp();
    BootMachine();
    WriteHostFile(HostC("qx7util.dll"), VersionedFile("MZ", "2.1.2.117"));
    // A null version writes the file without a resource, which the NoResource row below relies on.
    WriteHostFile(HostC("plain.dat"), VersionedFile("MZ", nullptr));
  }

  // The block of C:\qx7util.dll, as GetFileVersionInfoA fills it.
  std::vector<char> Block() {
    // Starts non-zero so that the check for 0 proves the size call wrote the handle.
    DWORD handle = 99;
    DWORD size = GetFileVersionInfoSizeA("C:\\qx7util.dll", &handle);
    // ASSERT macros return void and cannot be used in a function that returns a value, so a
    // failure here is recorded and the test carries on with whatever block it got.
    EXPECT_EQ(handle, 0u);
    EXPECT_GT(size, 0u);
    std::vector<char> block(size);
    EXPECT_TRUE(GetFileVersionInfoA("C:\\qx7util.dll", 0, size, block.data()));
    return block;
  }
};

TEST_F(VersionInfoTest, FixedPartGivesTheVersionNumbers) {
  std::vector<char> block = Block();
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length));
  // Stops the test before the cast when the length is wrong, as the fields below would then be
  // read from something else.
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // Each half packs two numbers, the first in the high word: 2.1 gives 0x00020001, and 2.117 gives
  // 0x00020075 because 117 is 0x75.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020001u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020075u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020001u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);
  EXPECT_EQ(fixed->dwFileOS, VOS_NT_WINDOWS32);
}

struct QueryCase {
  const char* name;
  const char* path;
  const char* text;  // the string expected, or null for a binary value
  // A length of 0 makes the test expect a failure and return before text is looked at, so null
  // text means a binary value only where length is not 0.
  UINT length;       // characters with the zero for strings, bytes otherwise; 0: not found
};

const QueryCase kQueryCases[] = {
    {"FileVersion", "\\StringFileInfo\\040904E4\\FileVersion", "2.1.2.117", 10},
    {"ProductVersion", "\\StringFileInfo\\040904E4\\ProductVersion", "2.1.2.117", 10},
    {"CompanyName", "\\StringFileInfo\\040904E4\\CompanyName", "ZOR Corporation", 16},
    {"FileDescription", "\\StringFileInfo\\040904E4\\FileDescription", "QX7 utilities", 14},
    {"OriginalFilename", "\\StringFileInfo\\040904E4\\OriginalFilename", "qx7util.dll", 12},
    {"NamesIgnoreCase", "\\stringfileinfo\\040904e4\\fileversion", "2.1.2.117", 10},
    {"NoLeadingBackslash", "StringFileInfo\\040904E4\\FileVersion", "2.1.2.117", 10},
    {"Translation", "\\VarFileInfo\\Translation", nullptr, 4},
    {"OtherLanguage", "\\StringFileInfo\\040704E4\\FileVersion", nullptr, 0},
    {"UnknownString", "\\StringFileInfo\\040904E4\\Comments", nullptr, 0},
    {"UnknownBlock", "\\FileInfo", nullptr, 0},
    {"PastALeaf", "\\VarFileInfo\\Translation\\More", nullptr, 0},
};

class Query : public VersionInfoTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(Query, FindsTheValueAPathNames) {
  const QueryCase& c = GetParam();
  std::vector<char> block = Block();
  // Neither marker is a plausible result, so a failed query that cleared or set its outputs would
  // be noticed.
  void* value = reinterpret_cast<void*>(0x1234);
  UINT length = 77;
  BOOL ok = VerQueryValueA(block.data(), c.path, &value, &length);
  if (c.length == 0) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(value, reinterpret_cast<void*>(0x1234)) << "untouched on failure";
    EXPECT_EQ(length, 77u);
    return;
  }
  ASSERT_TRUE(ok);
  EXPECT_EQ(length, c.length);
  const char* p = static_cast<const char*>(value);
  // Together the two bounds reject a pointer to storage outside the block, such as a static
  // buffer.
  EXPECT_GE(p, block.data());
  EXPECT_LE(p + length, block.data() + block.size()) << "the value lives in the caller's block";
  if (c.text) {
    EXPECT_STREQ(p, c.text);
  } else {
    DWORD translation;
    // Copied rather than read through a cast pointer, so no alignment is assumed. The language is
    // the low word, hence the reverse order from the path's 040904E4.
    std::memcpy(&translation, p, 4);
    EXPECT_EQ(translation, 0x04E40409u);  // US English, code page 1252
  }
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Paths, Query, ::testing::ValuesIn(kQueryCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(VersionInfoTest, StringsComeInTheMachinesCodePageAsLongAsTheBlockLives) {
  std::vector<char> block = Block();
  void* first = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\InternalName", &first, &length));
  void* again = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\InternalName", &again, &length));
  // Repeating a query must give the same address, so a caller can keep the first pointer while
  // making further queries.
  EXPECT_EQ(first, again);
  EXPECT_STREQ(static_cast<const char*>(first), "qx7util.dll");
}

struct SizeCase {
  const char* name;
  const char* path;
  DWORD error;
};

// A missing file and a missing folder have different errors, and an empty path counts as a path
// not found.
const SizeCase kSizeCases[] = {
    {"Missing", "C:\\none.dll", ERROR_FILE_NOT_FOUND},
    {"MissingFolder", "C:\\NOWHERE\\none.dll", ERROR_PATH_NOT_FOUND},
    {"NoResource", "C:\\plain.dat", ERROR_RESOURCE_DATA_NOT_FOUND},
    {"Empty", "", ERROR_PATH_NOT_FOUND},
};

class SizeFailure : public VersionInfoTest, public ::testing::WithParamInterface<SizeCase> {};

// Both calls must fail with the same error for a path, and the second must leave the caller's
// buffer as it was.
TEST_P(SizeFailure, SaysWhyThereIsNoBlock) {
  DWORD handle = 5;
  EXPECT_EQ(GetFileVersionInfoSizeA(GetParam().path, &handle), 0u);
  EXPECT_EQ(GetLastError(), GetParam().error);
  EXPECT_EQ(handle, 0u);
  char block[512] = {'k'};
  EXPECT_FALSE(GetFileVersionInfoA(GetParam().path, 0, sizeof block, block));
  EXPECT_EQ(GetLastError(), GetParam().error);
  EXPECT_EQ(block[0], 'k');
}

INSTANTIATE_TEST_SUITE_P(Files, SizeFailure, ::testing::ValuesIn(kSizeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(VersionInfoTest, AShortBufferGetsTheResourceCutAndNothingReadsPastIt) {
  DWORD size = GetFileVersionInfoSizeA("C:\\qx7util.dll", nullptr);
  // The braces give every element the type DWORD; plain int literals beside size would stop the
  // list's type from being deduced.
  for (DWORD shortSize : {size - 1, size / 2, DWORD{100}, DWORD{8}}) {
    // The buffer is exactly as long as said, so the sanitizers catch any read past it.
    std::vector<char> block(shortSize);
    ASSERT_TRUE(GetFileVersionInfoA("C:\\qx7util.dll", 0, shortSize, block.data())) << shortSize;
    void* value = nullptr;
    UINT length = 0;
    // Results are ignored on purpose: a cut block may or may not still hold these values, and only
    // the reads made while searching matter here.
    VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &length);
    VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &value, &length);
    // The fixed part ends at byte 92: a 6-byte header, 32 bytes of key and 2 of padding, then 52
    // bytes of data. A cut at 100 therefore keeps it whole, while 8 does not.
    if (shortSize >= 100) {
      EXPECT_TRUE(VerQueryValueA(block.data(), "\\", &value, &length)) << shortSize;
    }
  }
  // Four bytes are refused outright, whereas the 8 bytes tried above are accepted and filled with
  // a cut resource.
  char tiny[4];
  EXPECT_FALSE(GetFileVersionInfoA("C:\\qx7util.dll", 0, sizeof tiny, tiny));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(VersionInfoTest, BuiltLibrariesAndProgramsCarryTheirsAtTheEnd) {
  // An ELF program with a resource after its last byte stays an ELF program.
  WriteHostFile(HostC("tool.exe"), VersionedFile("\x7f" "ELF", "4.1.0.212"));
  DWORD size = GetFileVersionInfoSizeA("C:\\tool.exe", nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA("C:\\tool.exe", 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\FileVersion", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "4.1.0.212");
}

TEST_F(VersionInfoTest, ReadsGoThroughTheFileCallsAndTheirFaults) {
  SetFaultPlan({FaultRule{"ReadFile", 1, false, ERROR_READ_FAULT, ""}});
  EXPECT_EQ(GetFileVersionInfoSizeA("C:\\qx7util.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_READ_FAULT);
  SetFaultPlan({});
  // Emptied after the faulted attempt, so an open found in the log can only come from the next
  // call.
  ClearCallLog();
  EXPECT_GT(GetFileVersionInfoSizeA("C:\\qx7util.dll", nullptr), 0u);
  bool opened = false;
  // The search from position 0 is a prefix test. The log writes a backslash as two, so the literal
  // needs four.
  for (const std::string& line : CallLogLines())
    if (line.rfind("CreateFileA(path=\"C:\\\\qx7util.dll\"", 0) == 0) opened = true;
  EXPECT_TRUE(opened);
}

TEST_F(VersionInfoTest, BadArgumentsAreRefused) {
  std::vector<char> block = Block();
  void* value = nullptr;
  UINT length = 0;
  EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(VerQueryValueA(block.data(), nullptr, &value, &length));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\", nullptr, &length));
  EXPECT_FALSE(GetFileVersionInfoA("C:\\qx7util.dll", 0, 100, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The first word says 64, the array's true size, so the refusal cannot rest on a wrong length
  // and has to come from the zeros that follow.
  char notABlock[64] = {64, 0};
  EXPECT_FALSE(VerQueryValueA(notABlock, "\\", &value, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
}

}  // namespace
