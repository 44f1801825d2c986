// The machine's clock. Real by default: local time is the host's, Sleep really sleeps, until
// the next tick of the system timer at or after the time asked ([clock] resolution). A
// machine.ini with [clock] mode=fast makes the clock virtual: Sleep returns at once and
// advances it, and local time starts at [clock] start and moves with the real time elapsed
// since boot plus everything Sleep advanced. The fast clock's time zone is UTC.
#pragma once

#include <cstdint>
#include <string>

#include "win32/system.h"

namespace qx7::machine {

bool IsFastClock();
// Milliseconds since 1601-01-01 (local time, and UTC), as the machine sees them now.
int64_t MachineLocalMillis();
int64_t MachineUtcMillis();
// Milliseconds on the machine's monotonic clock (GetTickCount's source).
uint64_t MachineTickMillis();
// Sleeps for real, or advances the fast clock, by ms rounded up to whole ticks of the timer
// ([clock] resolution, read at boot; 1 ms sleeps exactly ms). 0 only yields. INFINITE on
// the fast clock returns at once without advancing (a program waiting forever would wait
// forever on Windows).
void MachineSleep(uint32_t ms);
// Moves the fast clock ahead; a no-op on the real clock. For waits that time out (process
// waits) so that they take virtual time on a fast clock.
void AdvanceFastClock(uint64_t ms);
SYSTEMTIME MillisToSystemTime(int64_t millisSince1601);
// "YYYY-MM-DD HH:MM:SS" to milliseconds since 1601; false when malformed.
bool ParseClockText(const char* text, int64_t& millisSince1601);
// A child process boots its own clock; these carry the parent's fast clock over so that the
// child's time goes on from the parent's instead of starting again at [clock] start. The text
// is empty on the real clock; adopting an empty or malformed text changes nothing.
std::string FastClockHandover();
void AdoptFastClockHandover(const std::string& text);

// 100-ns ticks since 1601 (FILETIME, UTC) of the machine clock, for file times.
int64_t MachineNowFileTime();

}  // namespace qx7::machine
