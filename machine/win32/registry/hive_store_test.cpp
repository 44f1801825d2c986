#include "win32/registry/hive_store.h"

#include <gtest/gtest.h>
#include <hivex.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "image/host_file.h"
#include "image/machine_error.h"
#include "test_machine.h"
#include "win32/registry.h"
#include "win32/registry/hive_log.h"
#include "win32/registry/registry_internal.h"
#include "win32/kernel/runtime.h"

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
bool IsLogPath(const std::string& p) { return p.size() > 4 && p.compare(p.size() - 4, 4, ".LOG") == 0; }
int FailingLogOpen(const char* path, int flags, mode_t mode) {
  if (IsLogPath(path) && (flags & (O_WRONLY | O_RDWR))) {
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
  EXPECT_FALSE(HiveLogPending(software_ + ".LOG"));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New"), "1");
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept"), "old");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New"), "1");
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Classy"));
}

const HostFault kHostFaults[] = {
    {"Flush", [] { Host().fsync = Host().fdatasync = FailingFsync; }},
    {"AppendWrite", [] { Host().pwrite = FailingPwrite; }},
    {"LogOpen", [] { Host().open = FailingLogOpen; }},
};

INSTANTIATE_TEST_SUITE_P(Host, FailingCommit, ::testing::ValuesIn(kHostFaults),
                         [](const auto& row) { return std::string(row.param.name); });

// A hive that outgrew its compact size is written whole after the commit; when that fails the
// commit itself stands, the failure is told, and compaction is tried again next time.
TEST_F(HiveFiles, FailedCompactionLosesNothing) {
  auto setAll = [](char c) {
    for (int v = 0; v < 40; ++v)
      ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value" + std::to_string(v), std::string(200, c)),
                ERROR_SUCCESS);
  };
  setAll('x');
  Machine::Commit();
  off_t first = SizeOf(software_);
  setAll('y');  // the first values' cells are free now: the file is due for compaction
  Host().rename = FailingRename;
  ::testing::internal::CaptureStderr();
  EXPECT_NO_THROW(Machine::Commit());
  std::string told = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("qx7 registry: the hive was not compacted"), std::string::npos) << told;
  EXPECT_NE(told.find("C:\\WINNT\\system32\\config\\SOFTWARE"), std::string::npos) << told;
  off_t grown = SizeOf(software_);
  EXPECT_GT(grown, first + first / 2);  // not compacted
  ResetHostCalls();
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Last", "1"), ERROR_SUCCESS);
  Machine::Commit();
  EXPECT_LT(SizeOf(software_), grown) << "compaction is tried again at the next commit";
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value39"), std::string(200, 'y'));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Last"), "1");
}

// Compaction that keeps failing does not let the hive grow without end: once the file is
// twice the size at which it is compacted, a commit must write it whole, and fails (its
// changes pending) while it cannot. The file then stays as it is until compaction works.
TEST_F(HiveFiles, CompactionThatKeepsFailingStopsTheGrowth) {
  Host().rename = FailingRename;
  ::testing::internal::CaptureStderr();
  off_t largest = SizeOf(software_);
  bool refused = false;
  int round = 0;
  auto change = [&] {
    ++round;
    for (int v = 0; v < 10; ++v)
      ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value" + std::to_string(v),
                          std::to_string(round) + std::string(300, 'x')),
                ERROR_SUCCESS);
  };
  while (!refused && round < 200) {
    change();
    try {
      Machine::Commit();
    } catch (const MachineError&) {
      refused = true;
    }
    largest = std::max(largest, SizeOf(software_));
  }
  std::string told = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(refused) << "the hive grew to " << SizeOf(software_) << " bytes";
  EXPECT_NE(told.find("not compacted"), std::string::npos);
  off_t stopped = SizeOf(software_);
  EXPECT_EQ(stopped, largest);
  change();
  EXPECT_THROW(Machine::Commit(), MachineError);
  EXPECT_EQ(SizeOf(software_), stopped) << "a refused commit leaves the file";
  ResetHostCalls();
  Machine::Commit();
  EXPECT_LT(SizeOf(software_), stopped / 2);
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value9"), std::to_string(round) + std::string(300, 'x'));
}

struct ManySubkeysCase {
  const char* name;
  int count;
  bool whole;  // the hive file is written whole, not committed in place
};

void PrintTo(const ManySubkeysCase& c, std::ostream* os) { *os << c.name; }

// An lf list counts its entries in 16 bits: a key with more subkeys than one list holds keeps
// them in lists under an ri index, and every one of them is read back, by us and by hivex,
// also after the list is written again.
const ManySubkeysCase kManySubkeysCases[] = {
    {"OneListInPlace", 1024, false},
    {"IndexInPlace", 1025, false},
    {"PastSixteenBitsInPlace", 66000, false},
    {"PastSixteenBitsWhole", 66000, true},
};

class ManySubkeys : public HiveFiles, public ::testing::WithParamInterface<ManySubkeysCase> {};

TEST_P(ManySubkeys, AreAllReadBack) {
  const ManySubkeysCase& c = GetParam();
  HKEY k = nullptr;
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Many", nullptr, 0, KEY_ALL_ACCESS, &k, nullptr), ERROR_SUCCESS);
  Machine::Commit();
  for (int i = 0; i < c.count; ++i) ASSERT_EQ(EnsureKey(k, "S" + std::to_string(i)), ERROR_SUCCESS);
  CloseKey(k);
  if (c.whole) {
    ASSERT_EQ(::unlink(software_.c_str()), 0);  // a hive it no longer finds is written whole
  }
  Machine::Commit();
  Reboot();
  auto count = [] {
    HKEY many = nullptr;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Many", KEY_READ, &many), ERROR_SUCCESS);
    size_t n = EnumSubKeys(many).size();
    CloseKey(many);
    return n;
  };
  EXPECT_EQ(count(), static_cast<size_t>(c.count));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Many\\S" + std::to_string(c.count - 1)));
  // The list written again: one key more, one less.
  ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Many\\Added"), ERROR_SUCCESS);
  ASSERT_EQ(DeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Many\\S0"), ERROR_SUCCESS);
  Machine::Commit();
  Reboot();
  EXPECT_EQ(count(), static_cast<size_t>(c.count));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Many\\Added"));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Many\\S0"));
  hive_h* h = hivex_open(software_.c_str(), 0);
  ASSERT_NE(h, nullptr);
  hive_node_h many = hivex_node_get_child(h, hivex_root(h), "Many");
  ASSERT_NE(many, 0u);
  EXPECT_EQ(hivex_node_nr_children(h, many), static_cast<size_t>(c.count));
  hivex_close(h);
}

INSTANTIATE_TEST_SUITE_P(Lists, ManySubkeys, ::testing::ValuesIn(kManySubkeysCases),
                         [](const auto& row) { return std::string(row.param.name); });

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
      } catch (const std::exception& e) {
        std::fprintf(stderr, "process %d: %s\n", p, e.what());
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

namespace qx7::machine::reg {
namespace {

// ---- a process dying anywhere in a commit --------------------------------------------

int g_stepsLeft = 0;
bool Dies() { return --g_stepsLeft == 0; }
ssize_t DyingPwrite(int fd, const void* b, size_t n, off_t at) {
  if (Dies()) {
    (void)::pwrite(fd, b, n / 2, at);  // a torn write, then the end
    ::_exit(99);
  }
  return ::pwrite(fd, b, n, at);
}
ssize_t DyingWrite(int fd, const void* b, size_t n) {
  if (Dies()) {
    (void)::write(fd, b, n / 2);
    ::_exit(99);
  }
  return ::write(fd, b, n);
}
int DyingFsync(int fd) {
  if (Dies()) ::_exit(99);
  return ::fsync(fd);
}
int DyingFtruncate(int fd, off_t size) {
  if (Dies()) ::_exit(99);
  return ::ftruncate(fd, size);
}
int DyingRename(const char* from, const char* to) {
  if (Dies()) ::_exit(99);
  return ::rename(from, to);
}

std::string Pattern(char seed, size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

std::optional<std::string> BinaryAt(const std::string& path, const std::string& name) {
  HKEY k = nullptr;
  if (OpenKey(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0;
  std::string data;
  LONG e = QueryValue(k, name, &type, &data);
  CloseKey(k);
  if (e != ERROR_SUCCESS) return std::nullopt;
  return data;
}

// What the log file holds when a commit begins: nothing yet, a retired log longer than the
// new one, or the complete log of the commit that made the hive, whose retirement was lost
// (applied again, it writes what the hive holds); the file is big enough to be cut down.
struct LogBefore {
  const char* name;
  bool present, retired;
};
void PrintTo(const LogBefore& c, std::ostream* os) { *os << c.name; }

// The log a commit that wrote every sector of the hive's bins would have left.
std::string LogOfTheWholeHive(const std::string& hive) {
  HiveLog log;
  log.baseBlock = hive.substr(0, kSectorSize);
  log.sequence = Get32(hive.data() + kBbSequence2);
  log.binsSize = Get32(hive.data() + kBbBinsSize);
  for (uint32_t i = 0; i < log.binsSize / kSectorSize; ++i)
    log.sectors.emplace(i, hive.substr(kBaseBlockSize + size_t{i} * kSectorSize, kSectorSize));
  return EncodeHiveLog(log);
}

class DyingInACommit : public HiveFiles, public ::testing::WithParamInterface<LogBefore> {};

// Whatever write, fsync, truncation or rename of a commit the process dies at (a write torn
// in half), the hive reads afterwards as wholly before or wholly after the commit, a commit
// cut short after its log was written is finished from the log, and what the log file held
// before is never taken for the new log.
TEST_P(DyingInACommit, LeavesTheOldOrTheNewHive) {
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept", "old"), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Gone", "X", "x"), ERROR_SUCCESS);
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Big", Pattern('a', 9000)), ERROR_SUCCESS);
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Filler", "Pad", Pattern('f', 60000)), ERROR_SUCCESS);
  Machine::Commit();
  Machine::Shutdown();
  booted_ = false;
  std::string base = ReadAll(software_);
  std::string log = software_ + ".LOG";
  // Followed by what a big commit left, which the commit cuts off when it retires its log.
  std::string logBefore = LogOfTheWholeHive(base) + std::string(kHiveLogKeep, 'z');
  if (GetParam().retired) std::fill(logBefore.begin(), logBefore.begin() + kSectorSize, '\0');

  int oldSeen = 0, newSeen = 0, recovered = 0;
  bool completed = false;
  for (int step = 1; step < 300 && !completed; ++step) {
    SCOPED_TRACE("dies at step " + std::to_string(step));
    WriteHostFileAtomic(software_, base);
    ::unlink(log.c_str());
    if (GetParam().present) WriteHostFileAtomic(log, logBefore);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        Machine::Boot(dir_.path());
        SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New", "1");
        EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Classy", "REG_SZ");
        HKEY zor = nullptr;
        OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", KEY_ALL_ACCESS, &zor);
        DeleteTree(zor, "Gone");
        CloseKey(zor);
        SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Big", Pattern('b', 9000));
        g_stepsLeft = step;
        Host().pwrite = DyingPwrite;
        Host().write = DyingWrite;
        Host().fsync = Host().fdatasync = DyingFsync;
        Host().ftruncate = DyingFtruncate;
        Host().rename = DyingRename;
        Machine::Commit();
      } catch (...) {
        ::_exit(2);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_NE(WEXITSTATUS(status), 2);
    completed = WEXITSTATUS(status) == 0;
    if (completed) {
      EXPECT_LT(SizeOf(log), 1 << 20) << "the room a bigger commit left is given back";
    }
    bool logLeft = HiveLogPending(log);

    Machine::Boot(dir_.path());
    booted_ = true;
    EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept"), "old");
    EXPECT_EQ(BinaryAt("SOFTWARE\\Filler", "Pad"), Pattern('f', 60000));
    bool isNew = GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New").has_value();
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Classy"), isNew);
    EXPECT_EQ(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Gone"), !isNew);
    EXPECT_EQ(BinaryAt("SOFTWARE\\Zor", "Big"), Pattern(isNew ? 'b' : 'a', 9000));
    (isNew ? newSeen : oldSeen)++;
    if (logLeft && isNew) ++recovered;
    Machine::Shutdown();
    booted_ = false;
    EXPECT_FALSE(HiveLogPending(log)) << "the log is retired once it is applied or found stale";
    if (!isNew) {
      EXPECT_EQ(ReadAll(software_), base) << "a log that applied again changed nothing";
    }
    // What the boot left is a hive other readers take as it is.
    hive_h* h = hivex_open(software_.c_str(), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(hivex_node_get_child(h, hivex_root(h), "Zor"), 0u);
    hivex_close(h);
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(oldSeen, 0);
  EXPECT_GT(newSeen, 0);
  EXPECT_GT(recovered, 0) << "no death fell between the log and the end of the patches";
  Machine::Boot(dir_.path());
  booted_ = true;
}

const LogBefore kLogsBefore[] = {
    {"NoLogFile", false, false},
    {"RetiredLongerLog", true, true},
    {"LongerLogNotRetired", true, false},
};

INSTANTIATE_TEST_SUITE_P(Logs, DyingInACommit, ::testing::ValuesIn(kLogsBefore),
                         [](const auto& row) { return std::string(row.param.name); });

// The log is retired only once the hive is flushed. A hive whose new base block reached the
// disk but whose patched sectors and appended bins did not (what a power cut may leave) is made
// whole from the log by the next reader.
ssize_t KeepingTheLog(int fd, const void* b, size_t n, off_t at) {
  char target[4096] = {};
  ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
  bool retirement = at == 0 && n == kSectorSize && Get32(static_cast<const char*>(b)) == 0;
  if (retirement && length > 0 && IsLogPath(target)) {
    errno = EIO;
    return -1;
  }
  return ::pwrite(fd, b, n, at);
}

// The log as this build leaves it (within a file kept from commit to commit), or of its own
// length as a log written into an emptied file is (what an image last written by an earlier
// build of the registry holds).
class LeftLog : public HiveFiles, public ::testing::WithParamInterface<bool> {};

TEST_P(LeftLog, MakesAHalfFlushedHiveWhole) {
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept", "old"), ERROR_SUCCESS);
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Filler", "Pad", Pattern('f', 60000)), ERROR_SUCCESS);
  Machine::Commit();
  std::string before = ReadAll(software_);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New", "1"), ERROR_SUCCESS);
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Big", Pattern('b', 9000)), ERROR_SUCCESS);
  Host().pwrite = KeepingTheLog;
  Machine::Commit();
  ResetHostCalls();
  std::string log = software_ + ".LOG";
  ASSERT_TRUE(HiveLogPending(log)) << "the commit was made in place and its log left";
  if (GetParam()) {
    HiveLog decoded;
    std::string kept = ReadAll(log);
    ASSERT_TRUE(DecodeHiveLog(kept, &decoded));
    std::string exact = EncodeHiveLog(decoded);
    ASSERT_LT(exact.size(), kept.size());
    ASSERT_EQ(exact, kept.substr(0, exact.size()));
    WriteHostFileAtomic(log, exact);
  }
  std::string after = ReadAll(software_);
  ASSERT_GT(after.size(), before.size());
  Machine::Shutdown();
  booted_ = false;
  WriteHostFileAtomic(software_, after.substr(0, 4096) + before.substr(4096));

  Machine::Boot(dir_.path());
  booted_ = true;
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Kept"), "old");
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "New"), "1");
  EXPECT_EQ(BinaryAt("SOFTWARE\\Zor", "Big"), Pattern('b', 9000));
  EXPECT_EQ(ReadAll(software_), after);
  EXPECT_FALSE(HiveLogPending(log));
}

INSTANTIATE_TEST_SUITE_P(Forms, LeftLog, ::testing::Bool(),
                         [](const auto& row) { return std::string(row.param ? "OfItsOwnLength" : "InAKeptFile"); });

// What each kind of commit flushes: in place, the log and then the hive (and once, the folder
// of a log made new); a file that outgrew its cells, the whole file written anew and the
// folder of its rename, with no commit in place before it.
int g_fsyncs = 0;
int CountedFsync(int fd) { return ++g_fsyncs, ::fsync(fd); }
int CountedFdatasync(int fd) { return ++g_fsyncs, ::fdatasync(fd); }

struct FlushCase {
  const char* name;
  void (*prepare)();  // commits whatever comes first
  void (*change)();   // the change whose commit is counted
  int fsyncs;
};
void PrintTo(const FlushCase& c, std::ostream* os) { *os << c.name; }

void SetForty(char c) {
  for (int v = 0; v < 40; ++v) SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value" + std::to_string(v), std::string(200, c));
}

const FlushCase kFlushCases[] = {
    {"InPlace", [] { SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "A", "1"); },
     [] { SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "B", "2"); }, 2},
    {"InPlaceWithANewLog", [] {}, [] { SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "A", "1"); }, 3},
    {"OutgrownWrittenWhole", [] { SetForty('x'); }, [] { SetForty('y'); }, 2},
};

class CommitFlushes : public HiveFiles, public ::testing::WithParamInterface<FlushCase> {};

TEST_P(CommitFlushes, AreTheLogAndTheHiveOrTheNewFileAndItsFolder) {
  GetParam().prepare();
  Machine::Commit();
  off_t prepared = SizeOf(software_);
  GetParam().change();
  g_fsyncs = 0;
  Host().fsync = CountedFsync;
  Host().fdatasync = CountedFdatasync;
  Machine::Commit();
  ResetHostCalls();
  EXPECT_EQ(g_fsyncs, GetParam().fsyncs);
  EXPECT_FALSE(HiveLogPending(software_ + ".LOG")) << "a commit that ended leaves no log to apply";
  if (std::string(GetParam().name) == "OutgrownWrittenWhole") {
    EXPECT_LT(SizeOf(software_), prepared + prepared / 2) << "compacted";
  }
  Reboot();
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CommitFlushes, ::testing::ValuesIn(kFlushCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The first commit of a process counts the bytes in use in the file (to know when to write it
// whole); the log its last commit retired carries that count to the next process, which then
// reads none of the file's bins for it, and still writes the file whole when it is due. A log
// without the count (an empty one, as an older image holds) has the file counted.
uint64_t g_readBytes = 0;
ssize_t CountedPread(int fd, void* b, size_t n, off_t at) {
  ssize_t r = ::pread(fd, b, n, at);
  if (r > 0) g_readBytes += static_cast<uint64_t>(r);
  return r;
}

TEST_F(HiveFiles, TheNextProcessTakesTheCountOfBytesInUseFromTheRetiredLog) {
  // Compaction falls due in a later process, on the count carried to it.
  SetForty('x');
  Machine::Commit();
  off_t prepared = SizeOf(software_);
  Reboot();
  SetForty('y');
  Machine::Commit();
  EXPECT_LT(SizeOf(software_), prepared + prepared / 2) << "written whole";

  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Filler", "Pad", Pattern('f', 200000)), ERROR_SUCCESS);
  Machine::Commit();
  for (bool noted : {true, false}) {
    SCOPED_TRACE(noted ? "count in the log" : "empty log");
    Machine::Shutdown();
    if (!noted) WriteHostFileAtomic(software_ + ".LOG", "");
    Machine::Boot(dir_.path());
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", noted ? "A" : "B", "1"), ERROR_SUCCESS);
    g_readBytes = 0;
    Host().pread = CountedPread;
    Machine::Commit();
    ResetHostCalls();
    if (noted) {
      EXPECT_LT(g_readBytes, 64 * 1024u);
    } else {
      EXPECT_GT(g_readBytes, 200000u);
    }
  }
  Reboot();
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Value39"), std::string(200, 'y'));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "A"), "1");
  EXPECT_EQ(BinaryAt("SOFTWARE\\Filler", "Pad"), Pattern('f', 200000));
}

// The log file keeps its room from commit to commit, but not the room of a big commit, which
// is given back when that commit's log is retired.
TEST_F(HiveFiles, ALogFileIsNotLeftBiggerThanItsBound) {
  std::string log = software_ + ".LOG";
  const std::string kBig = "abcdefghijk";  // 11 values of 800,000 bytes: a log over kHiveLogKeep
  for (char c : kBig)
    ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", std::string(1, c), Pattern(c, 800000)), ERROR_SUCCESS);
  Machine::Commit();
  EXPECT_LE(SizeOf(log), static_cast<off_t>(kHiveLogKeep / 4));
  for (const char* v : {"1", "2"}) {
    ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Small", v), ERROR_SUCCESS);
    Machine::Commit();
    EXPECT_GT(SizeOf(log), 0);
    EXPECT_LE(SizeOf(log), static_cast<off_t>(kHiveLogKeep / 4));
  }
  Reboot();
  for (char c : kBig) EXPECT_EQ(BinaryAt("SOFTWARE\\Zor", std::string(1, c)), Pattern(c, 800000));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Small"), "2");
}

// Data left in the file is read from the file the tree was read from, even after another
// writer committed over it in place or replaced it; the registry itself reloads and sees the
// new data. A file that cannot be read any more fails the query, not the process.
TEST_F(HiveFiles, LargeDataIsReadFromTheFileTheTreeCameFrom) {
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Big", Pattern('a', 70000)), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Text", std::string(3000, 'q')), ERROR_SUCCESS);
  Machine::Commit();
  Reboot();
  HiveStore reader("SOFTWARE", "C:\\WINNT\\system32\\config\\SOFTWARE", software_);
  reader.Refresh();
  const RegValue* big = reader.Find({"Zor"})->Value("Big");
  ASSERT_NE(big, nullptr);
  EXPECT_FALSE(big->DataLoaded());
  EXPECT_EQ(big->FileSize(), 70000u);

  for (bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "replaced whole" : "patched in place");
    HiveStore writer("SOFTWARE", "C:\\WINNT\\system32\\config\\SOFTWARE", software_);
    writer.Refresh();
    RegOp op;
    op.kind = RegOp::kSetValue;
    op.path = {"Zor"};
    op.value.name = "Big";
    op.value.type = REG_BINARY;
    op.value.SetData(Pattern(whole ? 'c' : 'b', 70000));
    ASSERT_NE(writer.Apply(op), nullptr);
    if (whole) ::unlink(software_.c_str());  // the writer then writes the file whole
    writer.Refresh();
    writer.Commit();
  }
  EXPECT_EQ(big->Data(), Pattern('a', 70000));
  EXPECT_EQ(BinaryAt("SOFTWARE\\Zor", "Big"), Pattern('c', 70000));
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", "Text"), std::string(3000, 'q'));

  Reboot();
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor", 0, KEY_QUERY_VALUE, &k), ERROR_SUCCESS);
  Host().pread = [](int, void*, size_t, off_t) -> ssize_t {
    errno = EIO;
    return -1;
  };
  char buffer[16];
  DWORD size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(k, "Big", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_REGISTRY_CORRUPT);
  ResetHostCalls();
  RegCloseKey(k);
  EXPECT_EQ(BinaryAt("SOFTWARE\\Zor", "Big"), Pattern('c', 70000));
}

// ---- many commits in place, checked by hivex --------------------------------------------

// What the model says the hive holds: key path (UTF-8, "\"-separated, as created) to its values.
using Model = std::map<std::string, std::map<std::string, std::string>>;

std::string Utf8(const std::string& ansi) { return WideToUtf8(AnsiToWide(ansi)); }

// Reads the whole hive with hivex: every key's path and its values' data as the file holds
// them (strings in UTF-16LE).
void ReadWithHivex(hive_h* h, hive_node_h node, const std::string& path, Model& out) {
  auto& values = out[path];
  hive_value_h* vs = hivex_node_values(h, node);
  ASSERT_NE(vs, nullptr);
  for (hive_value_h* v = vs; *v; ++v) {
    char* name = hivex_value_key(h, *v);
    hive_type t;
    size_t len = 0;
    char* data = hivex_value_value(h, *v, &t, &len);
    values[name] = std::string(data ? data : "", len);
    std::free(name);
    std::free(data);
  }
  std::free(vs);
  hive_node_h* children = hivex_node_children(h, node);
  ASSERT_NE(children, nullptr);
  for (hive_node_h* c = children; *c; ++c) {
    char* name = hivex_node_name(h, *c);
    std::string sub = path.empty() ? std::string(name) : path + "\\" + name;
    std::free(name);
    EXPECT_EQ(hivex_node_parent(h, *c), node) << sub;
    ReadWithHivex(h, *c, sub, out);
  }
  std::free(children);
}

// Keys and values come and go over many commits (new keys with classes, changed and deleted
// values, deleted subtrees, names beyond ASCII, data small enough for the vk cell and large
// enough to stay in the file); after each commit hivex reads exactly what the model holds,
// and the hive stays near its compact size.
TEST_F(HiveFiles, ManyCommitsInPlaceReadBackExactlyByHivex) {
  // A few hundred KB already, so that the commits below patch it in place.
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Filler", "Pad", Pattern('f', 300000)), ERROR_SUCCESS);
  Machine::Commit();
  Model model;
  model[""];
  model["Filler"]["Pad"] = Pattern('f', 300000);
  const std::vector<std::string> names = {"Alpha", "Beta", "Gamma", "Z\xF6rn", "Delta"};
  const size_t sizes[] = {0, 2, 4, 5, 40, 2048, 9000};
  std::mt19937 rng(20261218);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int inPlace = 0;

  for (int round = 0; round < 40; ++round) {
    for (int op = 0; op < 8; ++op) {
      std::string path = "Zor";
      for (size_t depth = pick(3); depth > 0; --depth) path += "\\" + names[pick(names.size())];
      std::string utf8Path = Utf8(path);
      switch (pick(4)) {
        case 0: {  // a key, perhaps with a class
          const char* cls = pick(2) ? "Klasse" : nullptr;
          ASSERT_EQ(EnsureKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + path, cls), ERROR_SUCCESS);
          for (std::string p = utf8Path;; p = p.substr(0, p.rfind('\\'))) {
            model[p];
            if (p.find('\\') == std::string::npos) break;
          }
          break;
        }
        case 1: {  // a value set (binary: the model holds file bytes as they are)
          std::string name = pick(4) == 0 ? std::string() : names[pick(names.size())];
          std::string data = Pattern(static_cast<char>('A' + round), sizes[pick(std::size(sizes))]);
          ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + path, name, data), ERROR_SUCCESS);
          for (std::string p = utf8Path;; p = p.substr(0, p.rfind('\\'))) {
            model[p];
            if (p.find('\\') == std::string::npos) break;
          }
          model[utf8Path][Utf8(name)] = data;
          break;
        }
        case 2: {  // a value deleted
          if (!model.count(utf8Path) || model[utf8Path].empty()) break;
          auto it = model[utf8Path].begin();
          std::advance(it, pick(model[utf8Path].size()));
          HKEY k = nullptr;
          ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\" + path, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
          // The model's names are UTF-8; ours beyond ASCII are the one Latin-1 name.
          std::string ansi = it->first == Utf8("Z\xF6rn") ? "Z\xF6rn" : it->first;
          ASSERT_EQ(DeleteValue(k, ansi), ERROR_SUCCESS);
          CloseKey(k);
          model[utf8Path].erase(it);
          break;
        }
        case 3: {  // a subtree deleted
          if (path == "Zor" || !model.count(utf8Path)) break;
          HKEY zor = nullptr;
          ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE", KEY_ALL_ACCESS, &zor), ERROR_SUCCESS);
          ASSERT_EQ(DeleteTree(zor, path), ERROR_SUCCESS);
          CloseKey(zor);
          for (auto it = model.begin(); it != model.end();) {
            bool below = it->first == utf8Path || it->first.rfind(utf8Path + "\\", 0) == 0;
            it = below ? model.erase(it) : std::next(it);
          }
          break;
        }
      }
    }
    struct stat before {};
    ::stat(software_.c_str(), &before);
    Machine::Commit();
    struct stat after {};
    ::stat(software_.c_str(), &after);
    if (before.st_ino == after.st_ino) ++inPlace;

    hive_h* h = hivex_open(software_.c_str(), 0);
    ASSERT_NE(h, nullptr) << "round " << round;
    Model read;
    ReadWithHivex(h, hivex_root(h), "", read);
    hivex_close(h);
    ASSERT_EQ(read, model) << "round " << round;
    // Against what the same content takes written whole.
    off_t compact = static_cast<off_t>(WriteRegf(*LoadRegfFile(software_, "SOFTWARE"), "").size());
    EXPECT_LE(SizeOf(software_), 2 * compact) << "round " << round;
    if (round % 10 == 9) Reboot();
  }
  EXPECT_GT(inPlace, 20);
  Reboot();
  EXPECT_EQ(BinaryAt("SOFTWARE\\Filler", "Pad"), Pattern('f', 300000));
}

// ---- keys read after another process committed -----------------------------------------

std::function<void()> g_beforeSharedLock;
int HookedFlock(int fd, int op) {
  if ((op & LOCK_SH) && g_beforeSharedLock) {
    auto run = std::move(g_beforeSharedLock);
    g_beforeSharedLock = nullptr;
    run();
  }
  return ::flock(fd, op);
}

// A key is read from the file when first opened. When another process committed to the
// hive in place after our tree was read (here: just before the key is read), the key is not
// read from the changed file into the old tree: the call reads the hive anew and gives what
// the other process committed.
TEST_F(HiveFiles, AKeyFirstReadAfterAnotherCommitGivesTheCommittedState) {
  // Large enough that the other process's commit patches the file instead of replacing it.
  ASSERT_EQ(SetBinary(HKEY_LOCAL_MACHINE, "SOFTWARE\\Filler", "Pad", Pattern('f', 300000)), ERROR_SUCCESS);
  ASSERT_EQ(SetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Late", "V", "old"), ERROR_SUCCESS);
  Machine::Commit();
  Reboot();
  struct stat before {};
  ::stat(software_.c_str(), &before);
  bool wrote = false;
  g_beforeSharedLock = [&] {
    HiveStore other("SOFTWARE", "C:\\WINNT\\system32\\config\\SOFTWARE", software_);
    other.Refresh();
    RegOp op;
    op.kind = RegOp::kSetValue;
    op.path = {"Zor", "Late"};
    op.value.name = "V";
    op.value.type = REG_SZ;
    op.value.SetData(std::string("new\0", 4));
    ASSERT_NE(other.Apply(op), nullptr);
    other.Commit();
    wrote = true;
  };
  Host().flock = HookedFlock;
  EXPECT_EQ(GetString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zor\\Late", "V"), "new");
  EXPECT_TRUE(wrote);
  ResetHostCalls();
  g_beforeSharedLock = nullptr;
  struct stat after {};
  ::stat(software_.c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "the other commit should have patched the file in place";
}

}  // namespace
}  // namespace qx7::machine::reg
