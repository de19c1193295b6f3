/*
 * Tests event-name checking: letters, digits and the marks -, _, : and / are accepted, while empty
 * names, spaces, dots and non-ASCII letters are refused. It also tests that clearing one webview
 * in ListenerRegistry keeps other webviews' listeners.
 */
#include "tl/fw/events.hpp"

#include <gtest/gtest.h>

namespace tl::fw {
namespace {

TEST(EventNames, AllowLettersDigitsAndFewMarks) {
  EXPECT_TRUE(valid_event_name("menu://command"));
  EXPECT_TRUE(valid_event_name("mcp://request"));
  EXPECT_TRUE(valid_event_name("a-b_c:1/2"));
  EXPECT_FALSE(valid_event_name(""));
  EXPECT_FALSE(valid_event_name("a b"));
  EXPECT_FALSE(valid_event_name("a.b"));
  EXPECT_FALSE(valid_event_name("é"));
}

TEST(ListenerRegistry, ClearingAWebviewForgetsItsListeners) {
  ListenerRegistry reg;
  ASSERT_TRUE(reg.add("main", 1, "e", {}));
  ASSERT_TRUE(reg.add("other", 2, "e", {}));
  reg.clear_webview("main");
  // With no webview filter, only the listener still registered under "other" remains.
  auto m = reg.matching("e", std::nullopt);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].webview_label, "other");
}

}  // namespace
}  // namespace tl::fw
