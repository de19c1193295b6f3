/*
 * Implements the one-shot answer channel as a phase guarded by a mutex and shared by both ends.
 * send and close act only while the phase is Open, moving it to Sent or Closed, and then run the
 * wake callback after unlocking. poll takes a sent value by moving to ReceiverGone. A departing
 * receiver forces ReceiverGone from any phase and discards the callback.
 */
#include "mcp_pipe/answer_channel.hpp"

#include <mutex>

namespace tl::desktop {
namespace detail {

struct AnswerChannelState {
  enum class Phase { Open, Sent, Closed, ReceiverGone };
  std::mutex mutex;
  Phase phase = Phase::Open;
  std::optional<std::string> value;
  std::function<void()> wake;
};

}  // namespace detail

using Phase = detail::AnswerChannelState::Phase;

AnswerSender::AnswerSender(std::shared_ptr<detail::AnswerChannelState> state)
    : state_(std::move(state)) {}

AnswerSender& AnswerSender::operator=(AnswerSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

AnswerSender::~AnswerSender() { close(); }

bool AnswerSender::send(std::optional<std::string> answer) {
  // The state is moved out first, so the sender is used up whether or not the send succeeds; a
  // second send finds it empty and answers false.
  auto state = std::move(state_);
  if (!state) return false;
  std::function<void()> wake;
  {
    std::lock_guard lock(state->mutex);
    if (state->phase != Phase::Open) return false;
    state->phase = Phase::Sent;
    state->value = std::move(answer);
    wake = state->wake;
  }
  // wake runs after the lock is released, so a wake that polls the receiver can take the mutex
  // again.
  if (wake) wake();
  return true;
}

void AnswerSender::close() {
  auto state = std::move(state_);
  if (!state) return;
  std::function<void()> wake;
  {
    std::lock_guard lock(state->mutex);
    // Only an open channel becomes Closed; one the receiver left stays ReceiverGone.
    if (state->phase != Phase::Open) return;
    state->phase = Phase::Closed;
    wake = state->wake;
  }
  if (wake) wake();
}

AnswerReceiver::AnswerReceiver(std::shared_ptr<detail::AnswerChannelState> state)
    : state_(std::move(state)) {}

AnswerReceiver& AnswerReceiver::operator=(AnswerReceiver&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
  }
  return *this;
}

AnswerReceiver::~AnswerReceiver() { release(); }

void AnswerReceiver::release() {
  auto state = std::move(state_);
  if (!state) return;
  std::optional<std::string> dropped;  // freed outside the lock
  std::function<void()> wake;
  {
    std::lock_guard lock(state->mutex);
    // Marked gone in any phase, so a later send or close drops its value.
    state->phase = Phase::ReceiverGone;
    dropped = std::move(state->value);
    wake = std::move(state->wake);
    // Value and callback leave the state under the lock but are destroyed only after it is
    // released; the callback is never run here.
    state->wake = nullptr;
  }
}

AnswerReceiver::Status AnswerReceiver::poll(std::optional<std::string>& answer) {
  if (!state_) return Status::Closed;
  std::lock_guard lock(state_->mutex);
  switch (state_->phase) {
    case Phase::Sent:
      answer = std::move(state_->value);
      state_->phase = Phase::ReceiverGone;  // taken: a second poll sees the channel as used up
      return Status::Answered;
    case Phase::Closed:
    case Phase::ReceiverGone:
      return Status::Closed;
    case Phase::Open:
      break;
  }
  return Status::Empty;
}

void AnswerReceiver::on_change(std::function<void()> wake) {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->wake = std::move(wake);
}

std::pair<AnswerSender, AnswerReceiver> make_answer_channel() {
  auto state = std::make_shared<detail::AnswerChannelState>();
  return {AnswerSender(state), AnswerReceiver(state)};
}

}  // namespace tl::desktop
