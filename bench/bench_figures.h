// What every benchmark measures with: wall time since a moment, the median of a series, and
// the CPU time (user and system) in a resource usage record.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace qx7::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// The middle value (the mean of the two middle ones for an even count); v must not be empty.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double CpuSeconds(const struct rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time used so far by this process (RUSAGE_SELF) or its waited-for children
// (RUSAGE_CHILDREN).
inline double CpuSecondsOf(int who) {
  struct rusage u {};
  getrusage(who, &u);
  return CpuSeconds(u);
}

}  // namespace qx7::bench
