/*
 * Tests RawAnswerStore, which keeps byte answers per document under one-time tokens and drops them
 * once they are ten seconds old. The fixture injects a clock, so time moves only when a test
 * advances `now`.
 */
#include "tl/fw/raw_answers.hpp"

#include <gtest/gtest.h>

namespace tl::fw {
namespace {

using namespace std::chrono_literals;

auto bytes(std::initializer_list<std::uint8_t> b) {
  return std::make_shared<const std::vector<std::uint8_t>>(b);
}

struct RawAnswers : ::testing::Test {
  std::chrono::steady_clock::time_point now{};
  // The lambda reads the fixture's `now`, so adding to it ages every stored answer at once.
  RawAnswerStore store{10s, [this] { return now; }};
};

TEST_F(RawAnswers, AnAnswerIsFetchedOnceUnderItsToken) {
  auto token = store.put(1, bytes({1, 2, 3}));
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(store.take("not-a-token"), nullptr);
  auto got = store.take(token);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*got, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(store.take(token), nullptr);
}

TEST_F(RawAnswers, AnswersExpire) {
  auto early = store.put(1, bytes({1}));
  now += 6s;
  auto late = store.put(1, bytes({2}));
  now += 5s;  // the first is 11 s old, the second 5 s
  EXPECT_EQ(store.take(early), nullptr);
  EXPECT_NE(store.take(late), nullptr);
  // Unfetched answers leave memory once expired, even when nothing is fetched.
  store.put(1, bytes({3}));
  // The third answer is now exactly 10 s old, the limit, and drop_expired must remove it with no
  // take; the other two were already taken or expired.
  now += 10s;
  store.drop_expired();
  EXPECT_EQ(store.size(), 0u);
}

TEST_F(RawAnswers, AnswersGoWithTheirDocument) {
  auto gone = store.put(1, bytes({1}));
  auto kept = store.put(2, bytes({2}));
  store.drop_document(1);
  EXPECT_EQ(store.take(gone), nullptr);
  EXPECT_NE(store.take(kept), nullptr);
}

}  // namespace
}  // namespace tl::fw
