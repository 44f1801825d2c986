#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "test_machine.h"
#include "win32/base.h"
#include "win32/system.h"

namespace qx7::machine {
namespace {

class MessageMachine : public testing::BareMachineTest {
 protected:
  void SetUp() override { BootMachine(); }
};

struct TextCase {
  DWORD code;
  const char* text;
};

const TextCase kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process.\r\n"},
    {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists.\r\n"},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {ERROR_SERVICE_EXISTS, "The specified service already exists.\r\n"},
    {ERROR_NOT_ALL_ASSIGNED, "Not all privileges referenced are assigned to the caller.\r\n"},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client.\r\n"},
};

class SystemText : public MessageMachine, public ::testing::WithParamInterface<TextCase> {};

TEST_P(SystemText, IsWindowsOwnText) {
  const TextCase& c = GetParam();
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.code, 0, buf,
                           sizeof buf, nullptr);
  EXPECT_EQ(n, std::strlen(c.text));
  EXPECT_STREQ(buf, c.text);
}

INSTANTIATE_TEST_SUITE_P(Codes, SystemText, ::testing::ValuesIn(kSystemTexts));

TEST_F(MessageMachine, ShortBufferFailsAndUnknownCodeHasNoText) {
  const char* text = "Access is denied.\r\n";
  char buf[64];
  std::strcpy(buf, "keep");
  DWORD size = static_cast<DWORD>(std::strlen(text));  // no room for the zero
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf, size, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_STREQ(buf, "keep");
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buf, size + 1, nullptr), size);
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345, 0, buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST_F(MessageMachine, AllocatedBufferIsFreedWithLocalFree) {
  char* text = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, ERROR_DISK_FULL, 0,
                           reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(n, std::strlen(text));
  EXPECT_STREQ(text, "There is not enough space on the disk.\r\n");
  EXPECT_EQ(LocalSize(text), n + 1);
  EXPECT_EQ(LocalFree(text), nullptr);
  EXPECT_EQ(LocalFree(text), text) << "a block is freed once";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(MessageMachine, InsertsFromAnArray) {
  const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>("A.TXT"), reinterpret_cast<DWORD_PTR>("C:\\ZOR"), 42};
  char buf[128];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                           "Copy %1 to %2!s! (%3!d! bytes), %1 again.%n100%% done%0 never", 0, 0, buf, sizeof buf,
                           reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
  EXPECT_STREQ(buf, "Copy A.TXT to C:\\ZOR (42 bytes), A.TXT again.\r\n100% done");
  EXPECT_EQ(n, std::strlen(buf));
  n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, ERROR_BAD_EXE_FORMAT, 0, buf,
                     sizeof buf, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
  EXPECT_STREQ(buf, "A.TXT is not a valid Win32 application.\r\n");
}

DWORD FormatWithList(char* buf, DWORD size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, buf, size, &args);
  va_end(args);
  return n;
}

TEST_F(MessageMachine, InsertsFromAVaList) {
  char buf[128];
  FormatWithList(buf, sizeof buf, "%2!u! files in %1", "C:\\ZOR", 7u);
  EXPECT_STREQ(buf, "7 files in C:\\ZOR");
}

TEST_F(MessageMachine, MaxWidthTurnsLineBreaksIntoBlanks) {
  char buf[128];
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_FILE_NOT_FOUND, 0, buf,
                 sizeof buf, nullptr);
  EXPECT_STREQ(buf, "The system cannot find the file specified. ");
}

TEST_F(MessageMachine, InsertWithoutArgumentsIsRefused) {
  char buf[128] = "keep";
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_BAD_EXE_FORMAT, 0, buf, sizeof buf, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_STREQ(buf, "keep");
}

TEST_F(MessageMachine, GlobalBlocksLockToThemselves) {
  HGLOBAL g = GlobalAlloc(GPTR, 16);
  ASSERT_NE(g, nullptr);
  char* p = static_cast<char*>(GlobalLock(g));
  EXPECT_EQ(p, g);
  EXPECT_EQ(p[15], 0) << "GPTR zeroes the block";
  EXPECT_FALSE(GlobalUnlock(g));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_EQ(GlobalFree(g), nullptr);
  EXPECT_EQ(GlobalLock(g), nullptr);
}

}  // namespace
}  // namespace qx7::machine
