#include "tl/fw/startup_trace.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace tl::fw {
namespace {

bool read_switch() {
  const char* value = std::getenv("TL_STARTUP_TRACE");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Time the calling thread has run: unlike the wall clock, it hardly moves with the machine's load.
double thread_cpu_ms() {
#ifdef _WIN32
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
  auto ticks = [](FILETIME t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 1e4;  // 100 ns ticks
#else
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

}  // namespace

bool startup_trace_on() {
  static const bool on = read_switch();
  return on;
}

void trace_startup(std::string_view step) {
  if (!startup_trace_on()) return;
  static const double first = wall_ms();
  const double now = wall_ms();
  // One write per line, so lines of different threads do not interleave.
  std::fprintf(stderr, "[startup] %.1f +%.1f cpu %.1f %.*s\n", now, now - first, thread_cpu_ms(),
               static_cast<int>(step.size()), step.data());
}

}  // namespace tl::fw
