#pragma once
// One-shot channel that carries the page's answer (a text, or none) to the request waiting for it.
//
// The sender lives in the pending table, the receiver with the waiting request. A value sent
// before the receiver looks is kept until taken; a sender dropped unsent closes the channel; once
// the receiver is gone every send is dropped, and so is a value not yet taken. Both ends may be
// used and dropped on any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tl::desktop {

namespace detail {
struct AnswerChannelState;
}

class AnswerSender {
 public:
  AnswerSender() = default;
  explicit AnswerSender(std::shared_ptr<detail::AnswerChannelState> state);
  AnswerSender(AnswerSender&&) noexcept = default;
  AnswerSender& operator=(AnswerSender&& other) noexcept;
  AnswerSender(const AnswerSender&) = delete;
  AnswerSender& operator=(const AnswerSender&) = delete;
  // Dropped unsent: the receiver sees the channel closed.
  ~AnswerSender();

  // Uses the sender up. Answers false when the receiver is already gone (the value is dropped).
  bool send(std::optional<std::string> answer);

 private:
  void close();
  std::shared_ptr<detail::AnswerChannelState> state_;
};

class AnswerReceiver {
 public:
  enum class Status { Empty, Answered, Closed };

  AnswerReceiver() = default;
  explicit AnswerReceiver(std::shared_ptr<detail::AnswerChannelState> state);
  AnswerReceiver(AnswerReceiver&&) noexcept = default;
  AnswerReceiver& operator=(AnswerReceiver&& other) noexcept;
  AnswerReceiver(const AnswerReceiver&) = delete;
  AnswerReceiver& operator=(const AnswerReceiver&) = delete;
  ~AnswerReceiver();

  // Looks once: a value (moved into `answer`), the channel closed, or nothing yet.
  Status poll(std::optional<std::string>& answer);
  // `wake` runs, on the thread that sends or drops the sender, each time the channel changes.
  // It must only schedule work: it may run while the pending table's lock is held.
  void on_change(std::function<void()> wake);

 private:
  void release();
  std::shared_ptr<detail::AnswerChannelState> state_;
};

std::pair<AnswerSender, AnswerReceiver> make_answer_channel();

}  // namespace tl::desktop
