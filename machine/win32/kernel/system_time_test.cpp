/*
 * Boots test machines with differing clock settings and compares what the Win32 time calls report
 * with the time expected. On the fast clock a sleep moves virtual time forward instead of waiting,
 * so a day can pass within a test; on the real clock the host's own time is the yardstick.
 * Settings go into config_ before the machine boots, and the time calls come after. The last two
 * tests boot nothing and check the configuration and date parsers directly.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <string>
#include <tuple>

#include "image/machine_config.h"
#include "image/machine_error.h"
#include "test_machine.h"
#include "win32/system.h"
#include "win32/kernel/runtime.h"
#include "win32/kernel/system_clock.h"

namespace qx7::machine {
namespace {

// The initialisers follow the member order of SYSTEMTIME, where the day of the week stands before
// the day: {1997, 6, 1, 2, 9, ...} is Monday, 2 June 1997, 09:00.
struct FastClockCase {
  const char* name;
  const char* start;
  DWORD sleep;
  SYSTEMTIME expected;  // milliseconds and seconds are compared loosely (real time moves)
};

// wDayOfWeek: 0 is Sunday.
const FastClockCase kFastClockCases[] = {
    {"StartsAtTheConfiguredDate", "1997-06-02 09:00:00", 0, {1997, 6, 1, 2, 9, 0, 0, 0}},
    {"SleepAdvancesAnHour", "1997-06-02 09:00:00", 3600000, {1997, 6, 1, 2, 10, 0, 0, 0}},
    {"CrossesTheYear", "1999-12-31 23:59:30", 60000, {2000, 1, 6, 1, 0, 0, 30, 0}},
    {"KnowsTheLeapDay", "2000-02-28 12:00:00", 86400000, {2000, 2, 2, 29, 12, 0, 0, 0}},
    {"NoLeapDayIn1900s", "1997-02-28 12:00:00", 86400000, {1997, 3, 6, 1, 12, 0, 0, 0}},
};

class ClockMachine : public testing::BareMachineTest {};

class FastClock : public testing::BareMachineTest, public ::testing::WithParamInterface<FastClockCase> {};

TEST_P(FastClock, SleepMovesVirtualTime) {
  const FastClockCase& c = GetParam();
  config_.fastClock = true;
  config_.clockStart = c.start;
  BootMachine();
  DWORD ticks = GetTickCount();
  auto realStart = std::chrono::steady_clock::now();
  Sleep(c.sleep);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30)) << "the fast clock never waits";
  // Unsigned subtraction gives the elapsed ticks even when the count wraps past 0xFFFFFFFF between
  // the two readings.
  EXPECT_GE(GetTickCount() - ticks, c.sleep);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, c.expected.wYear);
  EXPECT_EQ(t.wMonth, c.expected.wMonth);
  EXPECT_EQ(t.wDay, c.expected.wDay);
  EXPECT_EQ(t.wDayOfWeek, c.expected.wDayOfWeek);
  EXPECT_EQ(t.wHour, c.expected.wHour);
  EXPECT_EQ(t.wMinute, c.expected.wMinute);
  // Seconds get a window because the clock may move on between the calls: 23:59:30 plus 60000 ms
  // is 00:00:30, so 30 to 49 passes.
  EXPECT_GE(t.wSecond, c.expected.wSecond);
  EXPECT_LT(t.wSecond, c.expected.wSecond + 20);
  SYSTEMTIME u{};
  GetSystemTime(&u);
  EXPECT_EQ(u.wHour, t.wHour) << "the fast clock keeps UTC";
}

INSTANTIATE_TEST_SUITE_P(Dates, FastClock, ::testing::ValuesIn(kFastClockCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ClockMachine, SleepExOnTheFastClockReturnsZero) {
  config_.fastClock = true;
  BootMachine();
  SYSTEMTIME before{}, after{};
  GetLocalTime(&before);
  // Zero means the whole interval passed. The sum of hours below does not wrap at midnight, so it
  // needs a start before 22:00.
  EXPECT_EQ(SleepEx(2 * 3600000, TRUE), 0u);
  GetLocalTime(&after);
  EXPECT_EQ(after.wHour, before.wHour + 2);
}

TEST_F(ClockMachine, FastClockWithABadStartRefusesToBoot) {
  config_.fastClock = true;
  config_.clockStart = "June 2nd";
  testing::WriteBareImage(dir_.path(), config_);
  EXPECT_THROW(Machine::Boot(dir_.path()), MachineError);
}

TEST_F(ClockMachine, RealClockIsTheHostsTime) {
  BootMachine();
  SYSTEMTIME u{};
  GetSystemTime(&u);
  time_t now = time(nullptr);
  struct tm host {};
  gmtime_r(&now, &host);
  EXPECT_EQ(u.wYear, host.tm_year + 1900);
  EXPECT_EQ(u.wDayOfWeek, host.tm_wday);
  // The two clocks are read one after the other, so a minute may turn in between: 10:59 against
  // 11:00 is 659 against 660, inside the tolerance of 2.
  EXPECT_NEAR(u.wHour * 60 + u.wMinute, host.tm_hour * 60 + host.tm_min, 2);
  DWORD t0 = GetTickCount();
  Sleep(20);
  EXPECT_GE(GetTickCount() - t0, 20u) << "the real clock really sleeps";
}

TEST_F(ClockMachine, ChildGoesOnFromTheParentsFastClock) {
  config_.fastClock = true;
  BootMachine();
  Sleep(3 * 3600000);
  DWORD parentTicks = GetTickCount();
  std::string handover = FastClockHandover();
  ASSERT_FALSE(handover.empty());
  Machine::Shutdown();  // the child is another process booting the same image
  Machine::Boot(dir_.path());
  SYSTEMTIME fresh{};
  GetLocalTime(&fresh);
  EXPECT_EQ(fresh.wHour, 9) << "a machine boots at [clock] start";
  // Adopted only after the boot, which has set the clock to 09:00; the three hours the parent
  // slept make it 12:00.
  AdoptFastClockHandover(handover);
  SYSTEMTIME t{};
  GetLocalTime(&t);
  EXPECT_EQ(t.wHour, 12);
  EXPECT_GE(GetTickCount(), parentTicks);
  // Text that cannot be read as a handover must leave the clock already adopted as it is.
  AdoptFastClockHandover("garbage");
  GetLocalTime(&t);
  EXPECT_EQ(t.wHour, 12);
}

TEST_F(ClockMachine, RealClockHasNoHandover) {
  BootMachine();
  EXPECT_EQ(FastClockHandover(), "");
}

// A sleep ends on a tick of the system timer: the time asked rounded up to whole periods.
// Only lower bounds are checked, since a loaded host may always sleep longer.
struct TickCase {
  const char* name;
  uint32_t resolution;  // [clock] resolution, ms
  DWORD asked;
  DWORD atLeast;
};

// GoogleTest finds this by argument-dependent lookup when it prints a row; without it the row
// would be shown as raw bytes.
void PrintTo(const TickCase& c, std::ostream* os) { *os << c.name; }

// Worked rows: 33 ms on a 16 ms timer needs three periods, 48 ms, while 10 ms on a 10 ms timer
// needs just one.
const TickCase kTickCases[] = {
    {"OneMillisecondTimerSleepsTheTimeAsked", 1, 7, 7},
    {"APollOfOneLastsATick", 10, 1, 10},
    {"AWholeTickStaysOneTick", 10, 10, 10},
    {"JustPastATickWaitsForTheNext", 10, 11, 20},
    {"ACoarseTimer", 55, 20, 55},
    {"AnOddPeriod", 16, 33, 48},
};

class TimerTicks : public testing::BareMachineTest,
                   public ::testing::WithParamInterface<std::tuple<TickCase, bool>> {};

// On the real clock the host's time passes; on the fast clock the tick count moves by as much.
TEST_P(TimerTicks, SleepAndSleepExLastWholeTicks) {
  const auto& [c, fast] = GetParam();
  config_.timerResolutionMs = c.resolution;
  config_.fastClock = fast;
  BootMachine();
  for (bool ex : {false, true}) {
    auto start = std::chrono::steady_clock::now();
    DWORD ticks = GetTickCount();
    if (ex)
      EXPECT_EQ(SleepEx(c.asked, FALSE), 0u);
    else
      Sleep(c.asked);
    if (fast)
      EXPECT_GE(GetTickCount() - ticks, c.atLeast) << (ex ? "SleepEx" : "Sleep");
    else
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.atLeast))
          << (ex ? "SleepEx" : "Sleep");
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TimerTicks, ::testing::Combine(::testing::ValuesIn(kTickCases), ::testing::Bool()),
                         [](const auto& row) {
                           // The suffix keeps the test names unique, as GoogleTest requires:
                           // Combine runs each row twice, once for each clock.
                           return std::string(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) ? "_FastClock" : "_RealClock");
                         });

TEST(TimerResolution, MachineIniGivesTenMillisecondsUnlessItSaysOtherwise) {
  EXPECT_EQ(ParseMachineConfig("[clock]\nmode=real\n", "test").timerResolutionMs, 10u);
  EXPECT_EQ(ParseMachineConfig("[clock]\nresolution=1\n", "test").timerResolutionMs, 1u);
  EXPECT_EQ(ParseMachineConfig("[clock]\nresolution=1000\n", "test").timerResolutionMs, 1000u);
  // Accepted values run from 1 to 1000. 4294967306 is 2^32 + 10, which would pass as 10 if it were
  // cut to 32 bits before the range check.
  for (const char* bad : {"0", "1001", "ten", "", "-5", "4294967306"})
    EXPECT_THROW(ParseMachineConfig(std::string("[clock]\nresolution=") + bad + "\n", "test"), MachineError) << bad;
}

TEST(ClockText, ParsesOnlyTheWholeForm) {
  int64_t ms = 0;
  // Milliseconds count from 1601-01-01 00:00:00, so one second later is 1000, and zero converts
  // back to that date.
  EXPECT_TRUE(ParseClockText("1601-01-01 00:00:01", ms));
  EXPECT_EQ(ms, 1000);
  EXPECT_FALSE(ParseClockText("1997-13-01 00:00:00", ms));
  EXPECT_FALSE(ParseClockText("1997-06-02 09:00", ms));
  EXPECT_FALSE(ParseClockText("1997-06-02 09:00:00x", ms));
  SYSTEMTIME t = MillisToSystemTime(0);
  EXPECT_EQ(t.wYear, 1601);
  EXPECT_EQ(t.wDayOfWeek, 1) << "1601-01-01 was a Monday";
}

}  // namespace
}  // namespace qx7::machine
