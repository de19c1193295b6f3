/*
 * Prints the message line, flushes it, and ends the process without exit handlers or destructors.
 */
#include "startup/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace tl::desktop {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(kFatalExitCode);
}

}  // namespace tl::desktop
