/*
 * Tests the one-shot answer channel and the pending table keyed by request id. make_answer_channel
 * gives a sender and a receiver: the sender delivers one optional text, and the receiver polls it
 * as Answered, Empty or Closed. A callback set with on_change fires on a send and when the sender
 * is dropped. McpPending holds senders by id, hands each answer to its sender once and closes any
 * sender it drops.
 */
#include <gtest/gtest.h>

#include "mcp_pipe/mcp_pipe_state.hpp"

namespace tl::desktop {
namespace {

using Status = AnswerReceiver::Status;

TEST(AnswerChannel, KeepsAValueSentBeforeTheReceiverLooks) {
  auto [tx, rx] = make_answer_channel();
  int wakes = 0;
  // wakes counts the on_change calls.
  rx.on_change([&] { ++wakes; });
  EXPECT_TRUE(tx.send(std::string("hi")));
  std::optional<std::string> v;
  EXPECT_EQ(rx.poll(v), Status::Answered);
  EXPECT_EQ(v, "hi");
  EXPECT_EQ(wakes, 1);
  // Once the one answer is taken, the channel reads as closed.
  EXPECT_EQ(rx.poll(v), Status::Closed);  // used up
}

TEST(AnswerChannel, NoTextIsAnAnswer) {
  auto [tx, rx] = make_answer_channel();
  EXPECT_TRUE(tx.send(std::nullopt));
  // v starts holding text to show that poll overwrites it with the empty optional.
  std::optional<std::string> v = "x";
  EXPECT_EQ(rx.poll(v), Status::Answered);
  EXPECT_FALSE(v.has_value());
}

TEST(AnswerChannel, DroppedSenderClosesAndWakes) {
  auto [tx, rx] = make_answer_channel();
  int wakes = 0;
  rx.on_change([&] { ++wakes; });
  std::optional<std::string> v;
  EXPECT_EQ(rx.poll(v), Status::Empty);
  { AnswerSender gone = std::move(tx); }
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(rx.poll(v), Status::Closed);
}

TEST(AnswerChannel, SendAfterReceiverIsGoneFails) {
  auto [tx, rx] = make_answer_channel();
  { AnswerReceiver gone = std::move(rx); }
  // With the receiver gone, send reports failure.
  EXPECT_FALSE(tx.send(std::string("late")));
}

TEST(PendingTable, RespondTakesTheEntryOnceAndClearClosesAll) {
  McpPending pending;
  auto [tx1, rx1] = make_answer_channel();
  auto [tx2, rx2] = make_answer_channel();
  pending.insert(1, std::move(tx1));
  pending.insert(2, std::move(tx2));
  pending.respond(1, std::string("a"));
  // The first respond removed entry 1, so this one and the unknown id are ignored.
  pending.respond(1, std::string("b"));   // second answer: no entry, no effect
  pending.respond(99, std::string("c"));  // unknown id
  std::optional<std::string> v;
  EXPECT_EQ(rx1.poll(v), Status::Answered);
  EXPECT_EQ(v, "a");
  EXPECT_FALSE(pending.contains(1));
  pending.clear();
  EXPECT_EQ(pending.size(), 0u);
  // clear dropped sender 2 unanswered, so its receiver reads closed.
  EXPECT_EQ(rx2.poll(v), Status::Closed);
}

TEST(PendingTable, InsertUnderAnExistingIdReplacesAndClosesTheOld) {
  McpPending pending;
  auto [old_tx, old_rx] = make_answer_channel();
  auto [new_tx, new_rx] = make_answer_channel();
  pending.insert(5, std::move(old_tx));
  pending.insert(5, std::move(new_tx));
  std::optional<std::string> v;
  // The replaced sender is dropped, closing its receiver, while the new one receives the answer.
  EXPECT_EQ(old_rx.poll(v), Status::Closed);
  pending.respond(5, std::string("x"));
  EXPECT_EQ(new_rx.poll(v), Status::Answered);
}

}  // namespace
}  // namespace tl::desktop
