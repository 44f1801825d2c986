// The machine's clock and the time calls (see system_clock.h).
#include <time.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "image/machine_error.h"
#include "win32/kernel/runtime.h"
#include "win32/kernel/system_clock.h"

namespace qx7::machine {

namespace {

constexpr int64_t kMillisPerDay = 86400000;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

struct ClockState {
  std::mutex mutex;
  bool fast = false;
  int64_t startMillis = 0;     // fast clock: local time at boot, ms since 1601
  uint64_t bootTick = 0;       // steady ms at boot
  uint64_t advanced = 0;       // fast clock: ms Sleep added
  uint32_t resolution = 1;     // ms between timer ticks, from machine.ini at boot
};

ClockState& Clock() {
  static ClockState state;
  return state;
}

uint64_t SteadyMillis() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

int64_t HostUtcMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() +
         kDays1601To1970 * kMillisPerDay;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void BootClock() {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  const MachineConfig& cfg = Machine::Current().config();
  c.fast = cfg.fastClock;
  c.bootTick = SteadyMillis();
  c.advanced = 0;
  c.startMillis = 0;
  c.resolution = cfg.timerResolutionMs < 1 ? 1 : cfg.timerResolutionMs;
  if (c.fast && !ParseClockText(cfg.clockStart.c_str(), c.startMillis))
    throw MachineError("machine.ini [clock] start: expected YYYY-MM-DD HH:MM:SS, got '" + cfg.clockStart + "'");
}

SubsystemRegistrar g_clockHooks({"clock", 12, BootClock, nullptr, [] {
                                   auto& c = Clock();
                                   std::lock_guard lock(c.mutex);
                                   c.fast = false;
                                   c.advanced = 0;
                                   c.resolution = 1;
                                 }});

}  // namespace

bool ParseClockText(const char* text, int64_t& out) {
  int y, mo, d, h, mi, s;
  char tail;
  if (std::sscanf(text, "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) != 6) return false;
  if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59)
    return false;
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) + kDays1601To1970;
  out = days * kMillisPerDay + ((h * 60 + mi) * 60 + s) * int64_t{1000};
  return true;
}

SYSTEMTIME MillisToSystemTime(int64_t ms) {
  int64_t days = ms / kMillisPerDay;
  int64_t rest = ms % kMillisPerDay;
  // Civil date from days since 1970.
  int64_t z = days - kDays1601To1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
  t.wMonth = static_cast<WORD>(m);
  t.wDay = static_cast<WORD>(d);
  t.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  t.wHour = static_cast<WORD>(rest / 3600000);
  t.wMinute = static_cast<WORD>(rest / 60000 % 60);
  t.wSecond = static_cast<WORD>(rest / 1000 % 60);
  t.wMilliseconds = static_cast<WORD>(rest % 1000);
  return t;
}

bool IsFastClock() {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  return c.fast;
}

int64_t MachineUtcMillis() {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  if (!c.fast) return HostUtcMillis();
  return c.startMillis + static_cast<int64_t>(SteadyMillis() - c.bootTick + c.advanced);
}

int64_t MachineLocalMillis() {
  if (IsFastClock()) return MachineUtcMillis();
  int64_t utc = HostUtcMillis();
  time_t secs = static_cast<time_t>(utc / 1000 - kDays1601To1970 * 86400);
  struct tm local {};
  localtime_r(&secs, &local);
  return utc + static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

uint64_t MachineTickMillis() {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  return SteadyMillis() + (c.fast ? c.advanced : 0);
}

int64_t MachineNowFileTime() { return MachineUtcMillis() * 10000; }

std::string FastClockHandover() {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  if (!c.fast) return "";
  int64_t now = c.startMillis + static_cast<int64_t>(SteadyMillis() - c.bootTick + c.advanced);
  return std::to_string(now) + " " + std::to_string(c.advanced);
}

void AdoptFastClockHandover(const std::string& text) {
  long long now = 0;
  unsigned long long advanced = 0;
  char tail;
  if (std::sscanf(text.c_str(), "%lld %llu%c", &now, &advanced, &tail) != 2) return;
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  if (!c.fast) return;
  // Local time goes on from the parent's; the tick count keeps the parent's advance too.
  c.bootTick = SteadyMillis();
  c.advanced = advanced;
  c.startMillis = static_cast<int64_t>(now) - static_cast<int64_t>(advanced);
}

void AdvanceFastClock(uint64_t ms) {
  auto& c = Clock();
  std::lock_guard lock(c.mutex);
  if (c.fast) c.advanced += ms;
}

void MachineSleep(uint32_t ms) {
  bool fast;
  uint32_t resolution;
  {
    auto& c = Clock();
    std::lock_guard lock(c.mutex);
    fast = c.fast;
    resolution = c.resolution;
  }
  if (ms == INFINITE) {
    if (fast) return;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  // A sleep ends on a tick of the system timer. The ticks are counted from the call, not from
  // boot, so every sleep of n ms lasts the same whole number of ticks; 0 only yields.
  const uint64_t ticks = (uint64_t{ms} + resolution - 1) / resolution;
  const uint64_t length = ticks * resolution;
  if (fast) {
    AdvanceFastClock(length);
    return;
  }
  if (length == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(length));
}

}  // namespace qx7::machine

using namespace qx7::machine;

extern "C" {

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
  ApiCall call("GetLocalTime");
  if (call.faulted() || !time) {
    call.Fail(0, ERROR_NOACCESS);
    return;
  }
  *time = MillisToSystemTime(MachineLocalMillis());
  call.Succeed(0);
}

void WINAPI GetSystemTime(LPSYSTEMTIME time) {
  ApiCall call("GetSystemTime");
  if (call.faulted() || !time) {
    call.Fail(0, ERROR_NOACCESS);
    return;
  }
  *time = MillisToSystemTime(MachineUtcMillis());
  call.Succeed(0);
}

DWORD WINAPI GetTickCount() {
  ApiCall call("GetTickCount");
  if (call.faulted()) return call.Fail(DWORD{0});
  return call.Succeed(static_cast<DWORD>(MachineTickMillis()));
}

void WINAPI Sleep(DWORD milliseconds) {
  ApiCall call("Sleep", {{"milliseconds", milliseconds}});
  if (call.faulted()) {
    call.Fail(0);
    return;
  }
  MachineSleep(milliseconds);
  call.Succeed(0);
}

DWORD WINAPI SleepEx(DWORD milliseconds, BOOL alertable) {
  ApiCall call("SleepEx", {{"milliseconds", milliseconds}, {"alertable", alertable}});
  if (call.faulted()) return call.Fail(DWORD{0});
  // No asynchronous procedure calls are ever queued here, so an alertable sleep runs out.
  MachineSleep(milliseconds);
  return call.Succeed(DWORD{0});
}

}
