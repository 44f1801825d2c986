#include "win32/hive_store.h"

#include <gtest/gtest.h>
#include <hivex.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "test_machine.h"
#include "win32/registry.h"
#include "win32/registry_internal.h"
#include "win32/runtime.h"

namespace qx7::machine::reg {
namespace {

std::string ReadAll(const std::string& path) {
  std::string s;
  EXPECT_TRUE(ReadHostFile(path, s)) << path;
  return s;
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class HiveFiles : public testing::BareMachineTest {
 protected:
  void SetUp() override {
    BootMachine();
    for (Hive h : {Hive::kSoftware, Hive::kSystem, Hive::kUser}) CreateEmptyHive(HiveHostPath(h), "ROOT");
    software_ = HiveHostPath(Hive::kSoftware);
  }
  void TearDown() override {
    ResetHostCalls();
    BareMachineTest::TearDown();
  }
  void Reboot() {
    Machine::Shutdown();
    Machine::Boot(dir_.path());
  }
  std::string software_;
};

TEST_F(HiveFiles, EmptyHiveIsTheMinimalRegf) {
  std::string bytes = ReadAll(software_);
  EXPECT_EQ(bytes.size(), 8192u);
  EXPECT_EQ(CheckRegfImage(bytes), "");
  hive_h* h = hivex_open(software_.c_str(), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(hivex_node_nr_children(h, hivex_root(h)), 0u);
  hivex_close(h);
}

struct BadHive {
  const char* name;
  std::string bytes;
  const char* reason;
};

class UnreadableHive : public HiveFiles, public ::testing::WithParamInterface<BadHive> {};

// A hive that cannot be read stops the boot with a message naming it, and stays as it was.
TEST_P(UnreadableHive, FailsBootNamingTheFileAndIsNotOverwritten) {
  const BadHive& c = GetParam();
  std::string bytes = c.bytes;
  if (bytes.empty()) bytes = ReadAll(software_).substr(0, 6000);  // a truncated real hive
  WriteHostFileAtomic(software_, bytes);
  Machine::Shutdown();
  booted_ = false;
  try {
    Machine::Boot(dir_.path());
    booted_ = true;
    FAIL() << "boot accepted a bad hive";
  } catch (const MachineError& e) {
    std::string what = e.what();
    EXPECT_NE(what.find("C:\\WINNT\\system32\\config\\SOFTWARE"), std::string::npos) << what;
    EXPECT_NE(what.find(c.reason), std::string::npos) << what;
  }
  EXPECT_EQ(ReadAll(software_), bytes);
  EXPECT_FALSE(Machine::IsBooted());
}

const BadHive kBadHives[] = {
    {"Truncated", "", "truncated"},
    {"TooShort", "regf", "truncated"},
    {"NotRegf", std::string(16384, 'z'), "not a regf hive"},
};

INSTANTIATE_TEST_SUITE_P(Files, UnreadableHive, ::testing::ValuesIn(kBadHives),
                         [](const auto& row) { return std::string(row.param.name); });

struct HostFault {
  const char* name;
  void (*install)();
};

int FailingFsync(int) {
  errno = EIO;
  return -1;
}
ssize_t FailingPwrite(int, const void*, size_t, off_t) {
  errno = ENOSPC;
  return -1;
}
int FailingLogOpen(const char* path, int flags, mode_t mode) {
  std::string p = path;
  if (p.size() > 4 && p.compare(p.size() - 4, 4, ".LOG") == 0 && (flags & O_CREAT)) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, mode);
}
int FailingRename(const char*, const char*) {
  errno = EIO;
  return -1;
}

class FailingCommit : public HiveFiles, public ::testing::WithParamInterface<HostFault> {};

// A commit that fails before its log is durable leaves the hive byte for byte as it was and
// the changes pending: the next commit writes them.
TEST_P(FailingCommit, KeepsTheOldHiveAndTheChange) {
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept", "old"), ERROR_SUCCESS);
  Machine::Commit();
  std::string before = ReadAll(software_);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New", "1"), ERROR_SUCCESS);
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Classy", "REG_SZ"), ERROR_SUCCESS);
  GetParam().install();
  EXPECT_THROW(Machine::Commit(), MachineError);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(k), ERROR_REGISTRY_IO_FAILED);
  RegCloseKey(k);
  ResetHostCalls();
  EXPECT_EQ(ReadAll(software_), before);
  EXPECT_LE(SizeOf(software_ + ".LOG"), 0);
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New"), "1");
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept"), "old");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New"), "1");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Classy"));
}

const HostFault kHostFaults[] = {
    {"Fsync", [] { Host().fsync = FailingFsync; }},
    {"AppendWrite", [] { Host().pwrite = FailingPwrite; }},
    {"LogOpen", [] { Host().open = FailingLogOpen; }},
};

INSTANTIATE_TEST_SUITE_P(Host, FailingCommit, ::testing::ValuesIn(kHostFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// A hive that outgrew its compact size is written whole after the commit; when that fails the
// commit itself stands, and compaction is tried again next time.
TEST_F(HiveFiles, FailedCompactionLosesNothing) {
  off_t first = SizeOf(software_);
  Host().rename = FailingRename;
  for (int v = 0; v < 40; ++v)
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value" + std::to_string(v), std::string(200, 'x')),
              ERROR_SUCCESS);
  EXPECT_NO_THROW(Machine::Commit());
  EXPECT_GT(SizeOf(software_), first + first / 2);  // not compacted
  ResetHostCalls();
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Last", "1"), ERROR_SUCCESS);
  Machine::Commit();
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value39"), std::string(200, 'x'));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Last"), "1");
}

// Another process commits to the hive (here: a second hivex handle writing the file). What
// it wrote is read before the next use, and what we had pending is kept on top.
TEST_F(HiveFiles, ReloadsAHiveAnotherWriterReplaced) {
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Shared", "ours-committed"), ERROR_SUCCESS);
  Machine::Commit();
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Pending", "ours"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Both", "ours"), ERROR_SUCCESS);

  hive_h* h = hivex_open(software_.c_str(), HIVEX_OPEN_WRITE);
  ASSERT_NE(h, nullptr);
  hive_node_h zor = hivex_node_get_child(h, hivex_root(h), "Zor");
  ASSERT_NE(zor, 0u);
  hive_node_h other = hivex_node_add_child(h, zor, "FromOther");
  ASSERT_NE(other, 0u);
  char theirs[] = {'t', 0, 'h', 0, 0, 0};
  char key1[] = "Both";
  char key2[] = "Theirs";
  hive_set_value vals[] = {{key1, hive_t_REG_SZ, sizeof theirs, theirs}, {key2, hive_t_REG_SZ, sizeof theirs, theirs}};
  ASSERT_EQ(hivex_node_set_values(h, zor, 2, vals, 0), 0);
  std::string tmp = software_ + ".other";
  ASSERT_EQ(hivex_commit(h, tmp.c_str(), 0), 0);
  hivex_close(h);
  ASSERT_EQ(::rename(tmp.c_str(), software_.c_str()), 0);

  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\FromOther"));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Theirs"), "th");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Pending"), "ours");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Both"), "ours");
  // Their set of values replaced the committed one; ours that was committed before is gone.
  EXPECT_FALSE(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Shared").has_value());
  Reboot();
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\FromOther"));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Pending"), "ours");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Theirs"), "th");
}

// Processes of one image committing at the same time lose nothing of each other's: each
// commit reads what the others committed before it writes.
TEST_F(HiveFiles, ConcurrentProcessesKeepEachOthersCommits) {
  Machine::Shutdown();
  booted_ = false;
  constexpr int kProcesses = 4, kRounds = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        Machine::Boot(dir_.path());
        for (int r = 0; r < kRounds; ++r) {
          std::string name = "P" + std::to_string(p) + "R" + std::to_string(r);
          if (SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\" + name, "V", name) != ERROR_SUCCESS) status = 1;
          Machine::Commit();
        }
        Machine::Shutdown();
      } catch (...) {
        status = 2;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Machine::Boot(dir_.path());
  booted_ = true;
  for (int p = 0; p < kProcesses; ++p)
    for (int r = 0; r < kRounds; ++r) {
      std::string name = "P" + std::to_string(p) + "R" + std::to_string(r);
      EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\" + name, "V"), name);
    }
}

// A process that died during a commit left its temporary file; the next commit clears it
// and leaves the temporary files of running processes alone.
TEST_F(HiveFiles, CommitClearsTemporariesOfDeadProcesses) {
  pid_t dead = ::fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  std::string stale = software_ + ".tmp" + std::to_string(dead);
  std::string live = software_ + ".tmp1";  // init never goes away
  WriteHostFileAtomic(stale, "half a hive");
  WriteHostFileAtomic(live, "someone else's");
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "A", "b"), ERROR_SUCCESS);
  Machine::Commit();
  EXPECT_EQ(SizeOf(stale), -1);
  EXPECT_EQ(SizeOf(live), static_cast<off_t>(std::string("someone else's").size()));
}

TEST_F(HiveFiles, AHiveMadeAfterBootIsFound) {
  std::string user = HiveHostPath(Hive::kUser);
  Host().unlink(user.c_str());
  Reboot();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, ""));
  CreateEmptyHive(user, "USER");
  EXPECT_EQ(SetString(HKEY_CURRENT_USER, "Software\\Zor", "A", "b"), ERROR_SUCCESS);
  Reboot();
  EXPECT_EQ(GetString(HKEY_CURRENT_USER, "Software\\Zor", "A"), "b");
}

// hivex never reuses freed space; compaction keeps a hive that is rewritten over and over
// near its compact size.
TEST_F(HiveFiles, RepeatedCommitsStayBounded) {
  off_t first = 0;
  for (int round = 0; round < 60; ++round) {
    for (int v = 0; v < 100; ++v)
      ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value" + std::to_string(v),
                          "data " + std::to_string(round * 1000 + v)),
                ERROR_SUCCESS);
    Machine::Commit();
    if (round == 0) first = SizeOf(software_);
    ASSERT_LE(SizeOf(software_), 2 * first) << "round " << round;
  }
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value42"), "data 59042");
}

}  // namespace
}  // namespace qx7::machine::reg
