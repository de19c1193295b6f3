#include "startup/open_file_limit.hpp"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace tl::desktop {

std::optional<std::uint64_t> raise_open_file_limit() {
#ifdef _WIN32
  // Windows sockets and files have no per-process soft limit to raise.
  return std::nullopt;
#else
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = raised.rlim_max;
    // A refusal (an unlimited hard limit that the kernel caps lower) leaves the old limit.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return static_cast<std::uint64_t>(limit.rlim_cur);
#endif
}

}  // namespace tl::desktop
