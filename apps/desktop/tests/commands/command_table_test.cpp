/*
 * Tests that the dispatcher matches command names exactly and that self_update_supported answers
 * true for any argument text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/command_harness.hpp"

namespace tl::desktop {
namespace {

using DispatcherTest = testing::CommandTest<>;

TEST_F(DispatcherTest, NamesMatchExactly) {
  for (const char* name :
       {"Self_update_supported", "self_update_supported ", "self-update-supported",
        " self_update_supported", "self_update_supporte"}) {
    // handled starts true, so the check sees invoke set it to false.
    bool handled = true;
    testing::invoke(app, name, "{}", &handled);
    EXPECT_FALSE(handled) << name;
  }
}

TEST_F(DispatcherTest, SelfUpdateSupportedAnswersTrueWithAnyArguments) {
  // The arguments are never read, so even empty or non-JSON text succeeds.
  for (const char* args : {"{}", R"({"x": [1, 2], "y": null})", "", "[1]", "garbage"}) {
    auto a = testing::invoke(app, "self_update_supported", args)->wait();
    ASSERT_TRUE(a.has_value());
    EXPECT_TRUE(a->ok);
    EXPECT_EQ(a->json, "true");
  }
}

}  // namespace
}  // namespace tl::desktop
