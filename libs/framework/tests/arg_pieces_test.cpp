/*
 * Checks ArgPieces, which collects text pieces of call arguments by document and call id. take
 * joins a call's pieces in arrival order ahead of a given tail, and each document's bytes are
 * charged to a shared AheadBudget. A piece that would take its call past the call bound, or its
 * document past the budget, is refused and the call's pieces are discarded. drop, take, clear,
 * destruction and expiry each give the bytes back to the budget.
 */
#include "tl/fw/arg_pieces.hpp"

#include <gtest/gtest.h>

namespace tl::fw {
namespace {

using std::chrono::seconds;

// Pieces of calls of document 1 within a call's bound of 8 and a document's of 10.
class PiecesTest : public ::testing::Test {
 protected:
  // The clock the pieces read; tests move it forward by hand to reach expiry without waiting.
  std::chrono::steady_clock::time_point now{};
  std::shared_ptr<AheadBudget> budget = std::make_shared<AheadBudget>(10);
  // A call bound of 8 bytes, the shared budget of 10 per document, and expiry after 30 seconds on
  // the test's own clock.
  ArgPieces pieces{8, budget, seconds(30), [this] { return now; }};
};

TEST_F(PiecesTest, ACallsTextIsItsPiecesInOrderThenItsTail) {
  EXPECT_EQ(pieces.add(1, 1, "ab"), AheadLimit::None);
  EXPECT_EQ(pieces.add(1, 2, "x"), AheadLimit::None);
  EXPECT_EQ(pieces.add(1, 1, "cd"), AheadLimit::None);
  EXPECT_EQ(pieces.bytes(1), 4u);
  EXPECT_EQ(pieces.take(1, "ef"), "abcdef");
  EXPECT_EQ(pieces.take(1, "g"), "g") << "taken once";
  EXPECT_EQ(pieces.held_bytes(), 1u);
  EXPECT_EQ(budget->held(1), 1u);
}

TEST_F(PiecesTest, APiecePastABoundIsRefusedAndItsCallsPiecesGo) {
  ASSERT_EQ(pieces.add(1, 1, "123456"), AheadLimit::None);
  // Call 1 holds 6 bytes, and 3 more would make 9, past the bound of 8, so the refusal also
  // removes the 6 already held.
  EXPECT_EQ(pieces.add(1, 1, "789"), AheadLimit::Call);
  EXPECT_EQ(pieces.bytes(1), 0u);
  EXPECT_EQ(budget->held(1), 0u);
  ASSERT_EQ(pieces.add(1, 1, "123456"), AheadLimit::None);
  ASSERT_EQ(pieces.add(1, 2, "78"), AheadLimit::None);
  // Document 1 holds 6 + 2 = 8 bytes, and 3 more would make 11, past its 10. Call 3 is refused,
  // and on the next line call 2 is refused too, losing its 2 bytes and leaving 6.
  EXPECT_EQ(pieces.add(1, 3, "9ab"), AheadLimit::Document);
  EXPECT_EQ(pieces.add(1, 2, "9ab"), AheadLimit::Document);
  EXPECT_EQ(pieces.bytes(2), 0u);
  EXPECT_EQ(budget->held(1), 6u);
  // Another document has a bound of its own; what else the document holds ahead counts.
  EXPECT_EQ(pieces.add(2, 4, "12345678"), AheadLimit::None);
  // A reservation made outside the pieces brings document 1 from 6 to 10, so a single further byte
  // is refused.
  ASSERT_TRUE(budget->reserve(1, 4));
  EXPECT_EQ(pieces.add(1, 5, "x"), AheadLimit::Document);
}

TEST_F(PiecesTest, PiecesGiveTheirShareBackHoweverTheyGo) {
  auto fill = [&] {
    ASSERT_EQ(pieces.add(1, 1, "12345"), AheadLimit::None);
    ASSERT_EQ(pieces.add(1, 2, "12345"), AheadLimit::None);
  };
  fill();
  pieces.drop(1);
  (void)pieces.take(2, "");
  EXPECT_EQ(budget->held(1), 0u);
  fill();
  pieces.clear();
  EXPECT_EQ(budget->held(1), 0u);
  {
    ArgPieces closing(8, budget);
    ASSERT_EQ(closing.add(1, 1, "12345"), AheadLimit::None);
  }
  EXPECT_EQ(budget->held(1), 0u);
  EXPECT_EQ(pieces.held_bytes(), 0u);
}

TEST_F(PiecesTest, ACallThatStopsArrivingExpires) {
  ASSERT_EQ(pieces.add(1, 1, "12345"), AheadLimit::None);
  now += seconds(20);
  ASSERT_EQ(pieces.add(1, 2, "123"), AheadLimit::None);
  ASSERT_EQ(pieces.add(1, 1, "67"), AheadLimit::None) << "each piece keeps its call";
  // Both calls last received a piece at 20 s, so at 49 s they are 29 s old and kept; at 51 s they
  // pass 30 s and are dropped, budget included.
  now += seconds(29);
  pieces.drop_expired();
  EXPECT_EQ(pieces.held_bytes(), 10u);
  now += seconds(2);
  pieces.drop_expired();
  EXPECT_EQ(pieces.held_bytes(), 0u);
  EXPECT_EQ(budget->held(1), 0u);
  EXPECT_EQ(pieces.take(1, "z"), "z");
}

}  // namespace
}  // namespace tl::fw
