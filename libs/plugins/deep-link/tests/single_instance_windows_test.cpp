// The Windows claim and hand-off: a mutex of the session and a named pipe.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// After Boost.Asio, which must bring in winsock2.h before windows.h does.
#include <windows.h>

#include "received_handoffs.hpp"
#include "tl/plugins/deep_link/single_instance.hpp"

namespace tl::plugins::deep_link {
namespace {

using namespace std::chrono_literals;

class WindowsInstanceTest : public ::testing::Test, public testing::ReceivedHandoffs {
 protected:
  void SetUp() override {
    // A name of its own for every test, repeated ones too.
    static int run = 0;
    identifier = "com.example.instance-" + std::to_string(::GetCurrentProcessId()) + "-" +
                 std::to_string(++run);
    thread = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    work.reset();
    io.stop();
    thread.join();
  }
  // The pipe's name as the claim makes it: the identifier and the session.
  std::wstring pipe_name() const {
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::wstring(identifier.begin(), identifier.end()) + L"-" +
           std::to_wstring(session);
  }

  std::string identifier;
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      io.get_executor()};
  std::thread thread;
};

TEST_F(WindowsInstanceTest, ALaterLaunchHandsItsArgumentsToTheFirst) {
  auto first = InstanceGuard::claim(identifier, 1s);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->is_first());
  first->serve(io, [this](Handoff h) { record(std::move(h)); });
  auto later = InstanceGuard::claim(identifier, 2s);
  ASSERT_TRUE(later.ok()) << later.error();
  ASSERT_FALSE(later->is_first());
  auto sent = later->hand_off({"C:\\work", {"tessaloume://x"}}, 2s);
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(wait_for_count(1));
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"tessaloume://x"}));
}

TEST_F(WindowsInstanceTest, ARunningInstanceThatNeverAnswersDoesNotHoldALaunchForever) {
  auto first = InstanceGuard::claim(identifier, 1s);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->is_first());
  // The pipe served by an instance that takes the connection but never reads nor answers (hung).
  HANDLE pipe = ::CreateNamedPipeW(pipe_name().c_str(), PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread accept([pipe] { ::ConnectNamedPipe(pipe, nullptr); });
  auto later = InstanceGuard::claim(identifier, 2s);
  ASSERT_TRUE(later.ok()) << later.error();
  ASSERT_FALSE(later->is_first());

  std::promise<std::string> outcome;
  auto answered = outcome.get_future();
  std::thread launch([&] {
    auto sent = later->hand_off({"C:\\", {"tessaloume://" + std::string(64 * 1024, 'x')}}, 300ms);
    outcome.set_value(sent.ok() ? "sent" : sent.error());
  });
  const bool in_time = answered.wait_for(5s) == std::future_status::ready;
  // Closing the server's end releases a launch that still waits.
  ::DisconnectNamedPipe(pipe);
  ::CloseHandle(pipe);
  launch.join();
  accept.join();
  ASSERT_TRUE(in_time) << "the launch waited past its deadline";
  EXPECT_NE(answered.get(), "sent");
}

TEST_F(WindowsInstanceTest, ASilentConnectionDoesNotStopTheNextRealHandOff) {
  auto first = InstanceGuard::claim(identifier, 1s);
  ASSERT_TRUE(first.ok()) << first.error();
  first->serve(io, [this](Handoff h) { record(std::move(h)); });
  // Someone who opens the pipe and sends nothing, for as long as the test runs.
  HANDLE silent = INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 100 && silent == INVALID_HANDLE_VALUE; ++tries) {
    silent = ::CreateFileW(pipe_name().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (silent == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  auto later = InstanceGuard::claim(identifier, 2s);
  ::CloseHandle(silent);
  ASSERT_TRUE(later.ok()) << later.error();
  auto sent = later->hand_off({"C:\\", {"tessaloume://real"}}, 2s);
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(wait_for_count(1));
  EXPECT_EQ(received[0].args.at(0), "tessaloume://real");
}

}  // namespace
}  // namespace tl::plugins::deep_link
