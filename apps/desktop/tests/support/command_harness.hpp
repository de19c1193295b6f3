#pragma once
// Calls the program's own commands as a page would, without a window: sync commands answer at
// once, async ones on the runtime; `wait` blocks until the answer arrives.
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "command_table/command_table.hpp"
#include "tl/fw/testing/fake_host.hpp"

namespace tl::desktop::testing {

// The commands a test program calls: each component's tests define it with that component's own
// commands, so they build without the rest of the program.
const CommandTable& commands_under_test();

// A table of the commands that `adds` add, in order.
inline CommandTable table_of(std::initializer_list<void (*)(CommandTable&)> adds) {
  CommandTable t;
  for (auto add : adds) add(t);
  return t;
}

struct Answer {
  bool ok = false;
  std::string json;  // the value as the page receives it, or the error as a JSON string
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // bytes the page takes raw
};

class PendingAnswer {
 public:
  void set(fw::Reply r) {
    std::lock_guard lock(m_);
    // Plain bytes reach the page as their array of numbers.
    answer_ = r.plain ? Answer{r.ok, r.value_text(), nullptr}
                      : Answer{r.ok, std::move(r.json), std::move(r.bytes)};
    cv_.notify_all();
  }
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(m_);
    cv_.wait_for(lock, timeout, [&] { return answer_.has_value(); });
    return answer_;
  }
  bool ready() {
    std::lock_guard lock(m_);
    return answer_.has_value();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::optional<Answer> answer_;
};

// Invokes `command` with `args` on `app`; answers false in `handled` when the name is unknown.
inline std::shared_ptr<PendingAnswer> invoke(const std::shared_ptr<fw::App>& app,
                                             std::string command, std::string args,
                                             bool* handled = nullptr,
                                             std::string window_label = "main") {
  auto pending = std::make_shared<PendingAnswer>();
  fw::Invocation inv;
  inv.command = std::move(command);
  inv.args = std::move(args);
  inv.caller = fw::Caller{window_label, window_label, fw::Origin::Local, "app://localhost/"};
  inv.app = app;
  inv.responder = fw::Responder([pending](fw::Reply r) { pending->set(std::move(r)); });
  bool h = dispatch(commands_under_test(), inv);
  if (handled) *handled = h;
  return pending;
}

// An application without a window, its main thread served by `host.drain()`.
template <class HostT = fw::testing::FakeHost>
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw::Builder b;
    auto built = b.build(fw::Context{}, fw::Paths("com.tessaloume.app", std::nullopt));
    ASSERT_TRUE(built.ok());
    app = built->app;
    app->attach_host(&host);
  }
  void TearDown() override { app->runtime().shutdown(); }

  HostT host;
  std::shared_ptr<fw::App> app;
};

}  // namespace tl::desktop::testing
