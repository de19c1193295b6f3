/*
 * Tests the endpoint's accept-side limits. ConnectionCount hands out at most the given number of
 * Slot values from try_take, and each slot gives its place back when destroyed. AcceptBackoff
 * turns each accept failure into a pause that grows while the system lacks resources and starts
 * over after reset.
 */
#include "mcp_pipe/accept_limits.hpp"

#include <gtest/gtest.h>

#include <vector>

#include <boost/asio/error.hpp>


namespace tl::desktop {
namespace {

using std::chrono::milliseconds;

TEST(ConnectionCount, PlacesUpToTheCapAndFreedByTheirSlots) {
  ConnectionCount count;
  std::vector<ConnectionCount::Slot> open;
  for (int i = 0; i < 3; ++i) {
    auto slot = count.try_take(3);
    ASSERT_TRUE(slot.has_value());
    open.push_back(std::move(*slot));
  }
  // With all three places held, a fourth take under cap 3 fails.
  EXPECT_FALSE(count.try_take(3).has_value());
  EXPECT_EQ(count.open(), 3u);
  open.pop_back();
  EXPECT_EQ(count.open(), 2u);
  auto again = count.try_take(3);
  EXPECT_TRUE(again.has_value());
  auto moved = std::move(*again);  // a moved-from slot frees nothing
  // Resetting the optional destroys the emptied slot, which frees nothing, so moved still holds
  // the third place.
  again.reset();
  EXPECT_EQ(count.open(), 3u);
}

TEST(AcceptBackoff, PausesGrowWhileResourcesLackAndOtherFailuresRetryAtOnce) {
  namespace err = boost::asio::error;
  AcceptBackoff backoff;
  // A failure not caused by lack of resources gives no pause.
  EXPECT_EQ(backoff.after_failure(err::connection_aborted), milliseconds(0));
  std::vector<milliseconds> pauses;
  for (int i = 0; i < 9; ++i) pauses.push_back(backoff.after_failure(err::no_descriptors));
  // The pause doubles from 10 ms and is held at 1000 ms: 10 × 2^7 = 1280 would pass the cap, so
  // the eighth and later pauses are 1000.
  EXPECT_EQ(pauses,
            (std::vector<milliseconds>{milliseconds(10), milliseconds(20), milliseconds(40),
                                       milliseconds(80), milliseconds(160), milliseconds(320),
                                       milliseconds(640), milliseconds(1000), milliseconds(1000)}));
#ifndef _WIN32  // the system's own code for a full file table; Winsock has none
  const boost::system::error_code enfile(ENFILE, boost::system::system_category());
  // A full file table counts as lack of resources and stays at the cap.
  EXPECT_EQ(backoff.after_failure(enfile), milliseconds(1000));
#endif
  backoff.reset();
  // After reset the sequence restarts at 10 ms, and different resource errors share the same
  // doubling.
  EXPECT_EQ(backoff.after_failure(err::no_buffer_space), milliseconds(10));
  EXPECT_EQ(backoff.after_failure(err::no_memory), milliseconds(20));
}

}  // namespace
}  // namespace tl::desktop
