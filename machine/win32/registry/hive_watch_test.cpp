#include "win32/registry/hive_watch.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "image/host_file.h"
#include "test_machine.h"
#include "win32/registry.h"
#include "win32/registry/hive_store.h"
#include "win32/registry/registry_internal.h"

namespace qx7::machine::reg {
namespace {

// The hive's path, and how often it was looked at (stat, or a read of its sequence numbers
// at offset 0) since the last Reset.
std::string g_hive;
int g_looks = 0;

int WatchedStat(const char* path, struct stat* st) {
  if (g_hive == path) ++g_looks;
  return ::stat(path, st);
}

class HiveWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hive_ = dir_.path() + "/SOFTWARE";
    CreateEmptyHive(hive_, "SOFTWARE");
    g_hive = hive_;
    Host().stat = WatchedStat;
  }
  void TearDown() override { ResetHostCalls(); }

  std::string Counters() const { return dir_.path() + "/registry.seq"; }
  // A store of its own process: its own mapping of the counters, or none.
  std::unique_ptr<HiveStore> Process(HiveWatches* watches) {
    auto store = std::make_unique<HiveStore>("SOFTWARE", "C:\\SOFTWARE", hive_);
    if (watches) store->Watch(watches->Watch(0));
    store->Refresh();
    return store;
  }
  static void Set(HiveStore& store, const std::string& name, const std::string& data) {
    RegOp op;
    op.kind = RegOp::kCreateKey;
    op.path = {"Zor"};
    ASSERT_NE(store.Apply(op), nullptr);
    op.kind = RegOp::kSetValue;
    op.value.name = name;
    op.value.type = REG_SZ;
    op.value.SetData(data + '\0');
    ASSERT_NE(store.Apply(op), nullptr);
    store.Commit();
  }
  static bool Holds(HiveStore& store, const std::string& name) {
    store.Refresh();
    RegKey* zor = store.Find({"Zor"});
    return zor && zor->Value(name);
  }
  // Whether a Refresh of store looked at the file.
  static bool Looks(HiveStore& store) {
    g_looks = 0;
    store.Refresh();
    return g_looks > 0;
  }

  testing::TempDir dir_;
  std::string hive_;
};

// Two processes of one image: the reader sees each commit of the writer, and looks at the
// file only when a write happened since its last look.
TEST_F(HiveWatchTest, AReaderLooksAtTheFileOnlyAfterAnotherProcessWroteIt) {
  HiveWatches writerMap(Counters()), readerMap(Counters());
  ASSERT_NE(readerMap.Watch(0), nullptr);
  auto writer = Process(&writerMap);
  auto reader = Process(&readerMap);
  EXPECT_FALSE(Looks(*reader));
  Set(*writer, "First", "1");
  EXPECT_TRUE(Holds(*reader, "First"));
  EXPECT_FALSE(Looks(*reader));
  // The writer needs no look at its own commit, and sees the reader's.
  EXPECT_FALSE(Looks(*writer));
  Set(*reader, "Second", "2");
  EXPECT_TRUE(Holds(*writer, "Second"));
  EXPECT_TRUE(Holds(*writer, "First"));
}

// A writer killed in the middle of its write never ended it: every reader looks at the file
// on every call, until the next write closes the gap.
TEST_F(HiveWatchTest, AWriteThatNeverEndedKeepsReadersLooking) {
  HiveWatches killedMap(Counters()), readerMap(Counters()), nextMap(Counters());
  auto reader = Process(&readerMap);
  killedMap.Watch(0)->Begin();
  // What the killed writer got to write (here written by a store that cannot tell anyone).
  auto killed = Process(nullptr);
  Set(*killed, "Half", "h");
  EXPECT_TRUE(Holds(*reader, "Half"));
  EXPECT_TRUE(Looks(*reader));
  EXPECT_TRUE(Looks(*reader));
  auto next = Process(&nextMap);
  Set(*next, "Next", "n");
  EXPECT_TRUE(Holds(*reader, "Next"));
  EXPECT_FALSE(Looks(*reader));
}

// Keys first read after a load come from the cells the tree was read from only while no write
// of the hive began since: a write before the read, or one that begins during it, makes the
// read fail with HiveChanged (the registry then reads the hive anew and runs the call again).
HiveWatch* g_beginsDuringRead = nullptr;
bool g_locked = false;

ssize_t BeginningPread(int fd, void* buf, size_t count, off_t at) {
  if (g_beginsDuringRead) {
    g_beginsDuringRead->Begin();
    g_beginsDuringRead = nullptr;
  }
  return ::pread(fd, buf, count, at);
}
int NotingFlock(int fd, int op) {
  g_locked = true;
  return ::flock(fd, op);
}

enum class Meanwhile { kNothing, kCommitBefore, kWriteBeginsDuring };
struct LateReadCase {
  const char* name;
  Meanwhile meanwhile;
  bool changed;  // the read fails with HiveChanged
};
void PrintTo(const LateReadCase& c, std::ostream* os) { *os << c.name; }

class LateRead : public HiveWatchTest, public ::testing::WithParamInterface<LateReadCase> {};

TEST_P(LateRead, GivesTheCommittedStateOrStartsAgain) {
  const LateReadCase& c = GetParam();
  HiveWatches writerMap(Counters()), readerMap(Counters());
  {
    auto writer = Process(&writerMap);
    // Large enough that a further commit patches the file in place instead of replacing it.
    Set(*writer, "Pad", std::string(300000, 'f'));
    Set(*writer, "V", "old");
  }
  auto reader = Process(&readerMap);
  RegKey* zor = reader->Find({"Zor"});  // its values are not read yet
  ASSERT_NE(zor, nullptr);
  if (c.meanwhile == Meanwhile::kCommitBefore) {
    auto writer = Process(&writerMap);
    Set(*writer, "V", "new");
  }
  if (c.meanwhile == Meanwhile::kWriteBeginsDuring) g_beginsDuringRead = writerMap.Watch(0);
  Host().pread = BeginningPread;
  Host().flock = NotingFlock;
  g_locked = false;
  if (c.changed) {
    EXPECT_THROW(zor->Values(), HiveChanged);
    return;
  }
  const RegValue* v = zor->Value("V");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->Data(), std::string("old\0", 4));
  EXPECT_FALSE(g_locked) << "a quiet hive is read without the folder's lock";
}

const LateReadCase kLateReads[] = {
    {"QuietHive", Meanwhile::kNothing, false},
    {"CommittedBefore", Meanwhile::kCommitBefore, true},
    {"WriteBeginsDuringTheRead", Meanwhile::kWriteBeginsDuring, true},
};

INSTANTIATE_TEST_SUITE_P(Moments, LateRead, ::testing::ValuesIn(kLateReads),
                         [](const auto& row) { return std::string(row.param.name); });

// A store whose counters cannot be had looks at the file on every call, and so still sees
// the other processes' commits.
struct NoCountersCase {
  const char* name;
  bool missingFolder;
  bool failOpen;
  bool failMap;
};
void PrintTo(const NoCountersCase& c, std::ostream* os) { *os << c.name; }

int FailingOpen(const char*, int, mode_t) {
  errno = EROFS;
  return -1;
}
void* FailingMap(void*, size_t, int, int, int, off_t) {
  errno = ENOMEM;
  return MAP_FAILED;
}

class NoCounters : public HiveWatchTest, public ::testing::WithParamInterface<NoCountersCase> {};

TEST_P(NoCounters, MeanALookAtEveryCall) {
  const NoCountersCase& c = GetParam();
  HostCalls saved = Host();
  if (c.failOpen) Host().open = FailingOpen;
  if (c.failMap) Host().mmap = FailingMap;
  HiveWatches broken(c.missingFolder ? dir_.path() + "/state/registry.seq" : Counters());
  Host() = saved;
  EXPECT_EQ(broken.Watch(0), nullptr);
  HiveWatches writerMap(Counters());
  auto reader = Process(&broken);
  auto writer = Process(&writerMap);
  EXPECT_TRUE(Looks(*reader));
  Set(*writer, "Seen", "s");
  EXPECT_TRUE(Holds(*reader, "Seen"));
}

const NoCountersCase kNoCounters[] = {
    {"FolderMissing", true, false, false},
    {"FileCannotBeOpened", false, true, false},
    {"FileCannotBeMapped", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Causes, NoCounters, ::testing::ValuesIn(kNoCounters),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace qx7::machine::reg
