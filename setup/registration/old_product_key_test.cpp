/*
 * Checks the move of the older product tree to the new key and the recursive deletion that ends
 * it. The migration tests seed an older tree, run the move and look at three things: the old key,
 * the new key and the save file. Failures injected into the save or the restore must leave the
 * older tree in place, because the deletion comes last. The remaining tests call the deletion
 * functions directly, and all of them depend on the registry entry points that the fixture binds.
 */
#include "setup/registration/old_product_key.h"

#include <gtest/gtest.h>

#include "setup/base/registry_binding.h"
#include "setup/registration/registration_test_support.h"

namespace qx7::setup {
namespace {

class OldProductKeyTest : public testing::RegistrationTest {
 protected:
  void SetUp() override {
    Start();
    Silent();
    // DeleteAllSubKeys works only through the bound entry points and gives up at once without
    // them, so a failed binding must end the test here.
    ASSERT_EQ(BindRegistryFunctions(run_), 1);
  }
  void TearDown() override {
    // Released before the base class tears down. One test has already released them itself, so
    // this can be the second call in a row.
    ReleaseRegistryFunctions(run_);
    RegistrationTest::TearDown();
  }
  static constexpr const char* kOld = "SOFTWARE\\ZOR\\QX7 for Windows NT";
  // An older tree three levels deep.
  static void OlderTree() {
    // Values sit both at the top and in keys two levels further down, and the keys in between hold
    // only subkeys, so the restore and the recursive deletion both have to cover the full depth.
    machine::reg::SetString(HKEY_LOCAL_MACHINE, kOld, "QX7 Path Name", "C:\\SQLLIB");
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, std::string(kOld) + "\\Components\\Common Building Blocks", "RefCount", 2);
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, std::string(kOld) + "\\Components\\Database Navigator", "RefCount", 1);
    machine::reg::SetDword(HKEY_LOCAL_MACHINE, std::string(kOld) + "\\QX7 Server\\CurrentVersion", "Version", 2);
  }
  static bool Exists(const std::string& key) { return machine::reg::KeyExists(HKEY_LOCAL_MACHINE, key); }
};

TEST_F(OldProductKeyTest, TheOlderTreeMovesUnderTheNewKeyAndIsDeleted) {
  OlderTree();
  // A drive letter without a backslash names a file in that drive's current directory, not in its
  // root.
  MigrateOldProductKey(run_, "C:QX7ZORKy.sav");
  EXPECT_FALSE(Exists(kOld));
  EXPECT_TRUE(Exists("SOFTWARE\\ZOR"));  // it now holds QX7
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name").value_or(""), "C:\\SQLLIB");
  EXPECT_EQ(RefCount("Common Building Blocks"), 2u);
  EXPECT_EQ(RefCount("Database Navigator"), 1u);
  EXPECT_EQ(machine::reg::GetDword(HKEY_LOCAL_MACHINE, VersionKey("QX7 Server"), "Version").value_or(0), 2u);
  EXPECT_EQ(GetFileAttributesA("C:QX7ZORKy.sav"), INVALID_FILE_ATTRIBUTES);  // deleted after the restore
}

TEST_F(OldProductKeyTest, WithoutAnOlderTreeNothingHappens) {
  MigrateOldProductKey(run_, "C:QX7ZORKy.sav");
  // The function returns when the older key cannot be opened, before it would create the new one.
  EXPECT_FALSE(Exists(kProduct));
  EXPECT_EQ(Log().find("QX70019I"), std::string::npos) << Log();
}

TEST_F(OldProductKeyTest, TheRestoreReplacesANewTreeAlreadyThere) {
  OlderTree();
  InstallComponent("Visual Explain", 4);
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name", "C:\\ZEDEDI");
  MigrateOldProductKey(run_, "C:QX7ZORKy.sav");
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name").value_or(""), "C:\\SQLLIB");
  // A restore replaces the whole content of the target key instead of merging into it, so a
  // component known only to the new tree disappears.
  EXPECT_FALSE(Exists(ComponentKey("Visual Explain")));
}

TEST_F(OldProductKeyTest, AFailedRestoreKeepsTheSaveFileInTheDrivesCurrentDirectoryAndTheOlderTree) {
  OlderTree();
  ASSERT_TRUE(CreateDirectoryA("C:\\WORK", nullptr));
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\WORK"));
  // The current drive is now D:, so the file can land in C:\WORK only if the name is resolved
  // against C:'s own current directory. The absolute path in the check below proves it.
  ASSERT_TRUE(SetCurrentDirectoryA("D:\\"));  // C: keeps C:\WORK as its current directory
  Fail("RegRestoreKeyA", 1, ERROR_ACCESS_DENIED);
  MigrateOldProductKey(run_, "C:QX7ZORKy.sav");
  machine::SetFaultPlan({});
  EXPECT_NE(GetFileAttributesA("C:\\WORK\\QX7ZORKy.sav"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(Exists(kOld));
  EXPECT_TRUE(Exists(std::string(kOld) + "\\Components\\Database Navigator"));
}

TEST_F(OldProductKeyTest, ASaveFileOfAnEarlierRunIsNotRestored) {
  // An earlier run saved a tree it then failed to restore; the registry has changed since.
  machine::reg::SetString(HKEY_LOCAL_MACHINE, kOld, "QX7 Path Name", "C:\\STALE");
  // The failed restore keeps the save file, which now holds C:\STALE and lies in the way of the
  // second migration.
  Fail("RegRestoreKeyA", 1, ERROR_ACCESS_DENIED);
  MigrateOldProductKey(run_, "C:QX7ZORKy.sav");
  machine::SetFaultPlan({});
  // Without a leftover file the second migration would have nothing to replace and the test would
  // prove nothing.
  ASSERT_NE(GetFileAttributesA("C:QX7ZORKy.sav"), INVALID_FILE_ATTRIBUTES);
  OlderTree();
  // RegSaveKeyA fails when its file already exists, so the old file has to be deleted first; the
  // fresh save then carries C:\SQLLIB.
  MigrateOldProductKey(run_, "C:QX7ZORKy.sav");
  EXPECT_EQ(machine::reg::GetString(HKEY_LOCAL_MACHINE, kProduct, "QX7 Path Name").value_or(""), "C:\\SQLLIB");
  EXPECT_FALSE(Exists(kOld));
}

TEST_F(OldProductKeyTest, AFailedSaveLeavesTheOlderTree) {
  OlderTree();
  Fail("RegSaveKeyA", 1, ERROR_PRIVILEGE_NOT_HELD);
  MigrateOldProductKey(run_, "C:QX7ZORKy.sav");
  machine::SetFaultPlan({});
  EXPECT_TRUE(Exists(kOld));
  // The new key is created only after a successful save, so a failed one leaves no empty product
  // key behind.
  EXPECT_FALSE(Exists(kProduct));
}

TEST_F(OldProductKeyTest, TheMakersKeyGoesWhenNothingElseIsInIt) {
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, std::string(kOld) + "\\A\\B", "X", 1);
  // The older key is the only one below SOFTWARE\ZOR here; once it is gone the subkey count is 0
  // and the maker's key is deleted as well.
  EXPECT_EQ(RemoveOldProductKey(run_, kOldProductSubkey), 0);
  EXPECT_FALSE(Exists("SOFTWARE\\ZOR"));
}

TEST_F(OldProductKeyTest, WithoutTheMakersKeyTheOpenIsReported) {
  // ERROR_FILE_NOT_FOUND is 2, the code that the log line shows.
  EXPECT_EQ(RemoveOldProductKey(run_, kOldProductSubkey), static_cast<int>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(Log().find("QX70019I The registry operation OPEN on ZOR failed with code 2."), std::string::npos) << Log();
}

TEST_F(OldProductKeyTest, AKeyWithoutSubkeysCountsAsDeletedWhateverItsDeletionGave) {
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\LEAF", "X", 1);
  Fail("RegDeleteKeyA", 1, ERROR_ACCESS_DENIED);
  // The return value says that the deletion was asked for, not that it worked, so a caller that
  // must know has to look at the key itself.
  EXPECT_EQ(DeleteAllSubKeys(run_, HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\LEAF"), 1);
  machine::SetFaultPlan({});
  EXPECT_TRUE(Exists("SOFTWARE\\ZOR\\LEAF"));
}

TEST_F(OldProductKeyTest, AFailedEnumerationStopsTheDeletionAndKeepsWhatWasDeleted) {
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\T\\A\\A1", "X", 1);
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\T\\B", "X", 1);
  // T lists B first (the last index), which goes; then the enumeration of A fails.
  Fail("RegEnumKeyA", 2, ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeleteAllSubKeys(run_, HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\T"), 0);
  machine::SetFaultPlan({});
  EXPECT_FALSE(Exists("SOFTWARE\\ZOR\\T\\B"));
  EXPECT_TRUE(Exists("SOFTWARE\\ZOR\\T\\A\\A1"));
}

TEST_F(OldProductKeyTest, WithoutTheBoundEntryPointsNothingIsDeleted) {
  machine::reg::SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\T\\A", "X", 1);
  ReleaseRegistryFunctions(run_);
  // The missing entry points are noticed before the key is opened, so the tree is not touched at
  // all.
  EXPECT_EQ(DeleteAllSubKeys(run_, HKEY_LOCAL_MACHINE, "SOFTWARE\\ZOR\\T"), 0);
  EXPECT_TRUE(Exists("SOFTWARE\\ZOR\\T\\A"));
}

}  // namespace
}  // namespace qx7::setup
