// Windows has no soft limit of descriptors to raise.
#ifndef _WIN32
#include <sys/resource.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "startup/open_file_limit.hpp"

namespace tl::desktop {
namespace {

// In a child process, so that this process keeps its limits.
TEST(OpenFileLimitDeathTest, TheSoftLimitIsRaisedToTheHardOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  if (now.rlim_max <= 64) GTEST_SKIP() << "the hard limit leaves nothing to raise";
  EXPECT_EXIT(
      {
        rlimit low = now;
        low.rlim_cur = 64;
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) std::_Exit(2);
        auto raised = raise_open_file_limit();
        rlimit after{};
        ::getrlimit(RLIMIT_NOFILE, &after);
        std::_Exit(raised && *raised == now.rlim_max && after.rlim_cur == now.rlim_max ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tl::desktop
#endif
