#include "tl/fw/startup_trace.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  std::fprintf(stderr, "[startup] %.1f +%.1f %.*s\n", now, now - first,
               static_cast<int>(step.size()), step.data());
}

}  // namespace tl::fw
