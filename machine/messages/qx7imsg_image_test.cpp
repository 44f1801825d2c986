// The message library loaded the way the setup loads it: LoadLibraryA from the medium in a
// booted machine, the export found with GetProcAddress.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "messages/qx7imsg.h"
#include "test_machine.h"
#include "win32/base.h"
#include "win32/files.h"
#include "win32/process.h"
#include "win32/kernel/runtime.h"

namespace qx7::messages {
namespace {

// A fresh Windows NT 4.0 image whose CD-ROM drive D: is a medium carrying the built library.
class MessageLibraryOnMedium : public qx7::testing::ImageMachineTest {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(QX7_IMSG_DLL, medium_.path() + "/qx7imsg.dll");
    options_.mediumHostDir = medium_.path();
    BootMachine();
  }

  // Fetches 0x40000113 through the library behind module.
  static std::string Fetch0113(HMODULE module) {
    // Through the generic function type, as a caller of GetProcAddress must.
    auto getMsg = reinterpret_cast<QX7IGetMsgProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "QX7IGetMsg")));
    EXPECT_NE(getMsg, nullptr) << GetLastError();
    if (!getMsg) return "";
    char text[256];
    DWORD length = sizeof text;
    EXPECT_EQ(getMsg(0x40000113, text, &length, nullptr), QX7IMSG_OK);
    return std::string(text, length);
  }

  qx7::testing::TempDir medium_;
};

TEST_F(MessageLibraryOnMedium, LoadsByPathAndGivesTextsOnTheProcessMachine) {
  HMODULE library = LoadLibraryA("D:\\qx7imsg.dll");
  ASSERT_NE(library, nullptr) << GetLastError();
  machine::ClearCallLog();
  std::string text = Fetch0113(library);
  EXPECT_EQ(text.rfind("QX70113I ", 0), 0u) << text;
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");

  // The library's call is counted and logged by the process's one machine.
  auto lines = machine::CallLogLines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("QX7IGetMsg(") != std::string::npos &&
           line.find("0x40000113") != std::string::npos;
  }));
  EXPECT_TRUE(FreeLibrary(library));
}

// The setup runs from the medium; a bare name is found in the current directory.
TEST_F(MessageLibraryOnMedium, LoadsByNameFromTheCurrentDirectory) {
  ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));
  HMODULE library = LoadLibraryA("qx7imsg.dll");
  ASSERT_NE(library, nullptr) << GetLastError();
  EXPECT_EQ(Fetch0113(library).rfind("QX70113I ", 0), 0u);
  EXPECT_TRUE(FreeLibrary(library));
}

TEST_F(MessageLibraryOnMedium, HasNoOtherExport) {
  HMODULE library = LoadLibraryA("D:\\qx7imsg.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(GetProcAddress(library, "QX7IGetMsgA"), nullptr);
  EXPECT_EQ(GetLastError(), 127u);  // ERROR_PROC_NOT_FOUND
  EXPECT_EQ(GetProcAddress(library, "kQx7MessageCount"), nullptr);
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
}  // namespace qx7::messages
