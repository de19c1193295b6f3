// The Windows claim and hand-off: a mutex of the session and a named pipe open to this user alone.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// After Boost.Asio, which must bring in winsock2.h before windows.h does.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include "received_handoffs.hpp"
#include "tl/fw/paths.hpp"
#include "tl/fw/wide_text.hpp"
#include "tl/plugins/deep_link/launch.hpp"
#include "tl/plugins/deep_link/single_instance.hpp"
#include "tl/peer_user/user_sid.hpp"

namespace tl::plugins::deep_link {
namespace {

using namespace std::chrono_literals;

UserSid this_user() { return UserSid::of_this_process().value(); }

// Wine's GetNamedPipeServerProcessId names no process, so the real check refuses every server
// there. Launches under test ask this stand-in instead, which answers what Windows tells about
// the test's own server: this user.
fw::Result<UserSid> served_by_this_user(void*) { return UserSid::of_this_process(); }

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
  // The pipe's name as the claim makes it: the identifier, the user's SID and the session.
  std::wstring pipe_name() const {
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    return L"\\\\.\\pipe\\" + std::wstring(identifier.begin(), identifier.end()) + L"-" +
           this_user().text() + L"-" + std::to_wstring(session);
  }
  fw::Result<InstanceGuard> claim_later(std::chrono::milliseconds wait = 2s) {
    return InstanceGuard::claim(identifier, wait, served_by_this_user);
  }
  // A client of the pipe, tried until an instance of it is free.
  HANDLE open_pipe(DWORD access = GENERIC_READ | GENERIC_WRITE) const {
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 0; tries < 100 && h == INVALID_HANDLE_VALUE; ++tries) {
      h = ::CreateFileW(pipe_name().c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(20ms);
    }
    return h;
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
  auto later = claim_later();
  ASSERT_TRUE(later.ok()) << later.error();
  ASSERT_FALSE(later->is_first());
  auto sent = later->hand_off({"C:\\work", {"tessaloume://x"}}, 2s);
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(wait_for_count(1));
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"tessaloume://x"}));
}

TEST_F(WindowsInstanceTest, ThePipeIsOpenToThisUserAloneAndToNoNetworkLogon) {
  auto first = InstanceGuard::claim(identifier, 1s);
  ASSERT_TRUE(first.ok()) << first.error();
  HANDLE client = open_pipe(READ_CONTROL);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(::GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  ::CloseHandle(client);
  // No list at all would let everyone in.
  ASSERT_NE(dacl, nullptr);
  const UserSid me = this_user();
  const UserSid network = UserSid::from_text(L"S-1-5-2").value();
  int allowed = 0, denied = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* entry = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      EXPECT_TRUE(::EqualSid(&entry->SidStart, me.get())) << "access for someone else";
      EXPECT_EQ(entry->Mask & (FILE_READ_DATA | FILE_WRITE_DATA), FILE_READ_DATA | FILE_WRITE_DATA);
      ++allowed;
    } else if (ace->AceType == ACCESS_DENIED_ACE_TYPE) {
      auto* entry = reinterpret_cast<ACCESS_DENIED_ACE*>(ace);
      EXPECT_TRUE(::EqualSid(&entry->SidStart, network.get())) << "denied to someone else";
      ++denied;
    } else {
      ADD_FAILURE() << "an entry of type " << int(ace->AceType);
    }
  }
  ::LocalFree(sd);
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(denied, 1);
}

TEST_F(WindowsInstanceTest, ALaunchSendsNothingToAPipeServedByAnotherUser) {
  struct Row {
    const char* what;
    InstanceGuard::ServerUser server_user;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"another user", [](void*) { return UserSid::from_text(L"S-1-5-18"); },
       "the instance pipe is served by another user (S-1-5-18)"},
      {"no answer", [](void*) -> fw::Result<UserSid> { return fw::error("no process id"); },
       "cannot tell which user serves the instance pipe (no process id)"},
  };
  const std::string base = identifier;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    identifier = base + "-" + row.what;  // a pipe of its own for each row
    auto first = InstanceGuard::claim(identifier, 1s);
    ASSERT_TRUE(first.ok()) << first.error();
    // The first instance's pipe taken by someone else, and one more the test serves itself: the
    // launch can reach that one only.
    HANDLE busy = open_pipe();
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    HANDLE server = ::CreateNamedPipeW(pipe_name().c_str(), PIPE_ACCESS_DUPLEX,
                                       PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                       PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    auto later = InstanceGuard::claim(identifier, 2s, row.server_user);
    ASSERT_FALSE(later.ok());
    EXPECT_EQ(later.error(), row.error);
    // The launch came, wrote nothing and closed its end.
    DWORD waiting = 0;
    EXPECT_FALSE(::PeekNamedPipe(server, nullptr, 0, nullptr, &waiting, nullptr));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(waiting, 0u);
    ::CloseHandle(server);
    ::CloseHandle(busy);
  }
}

TEST_F(WindowsInstanceTest, APipeNameTakenByAnotherProgramIsSaidInOneLineAndTheProgramRunsAlone) {
  // Made first by someone else. Windows refuses the first instance of a name that exists; Wine
  // does not, but refuses one more instance than the squatter allows (here one).
  HANDLE squatter =
      ::CreateNamedPipeW(pipe_name().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  fw::Paths paths(identifier, std::nullopt, fw::Paths::Environment{});

  ::testing::internal::CaptureStderr();
  auto guard = claim_instance_or_hand_off(paths, {"tessaloume://auth-callback?code=secret"});
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(guard.has_value());
  EXPECT_EQ(said, "single instance: the pipe " + fw::narrow_lossy(pipe_name()) +
                      " is already in use by another program; running on its own\n");

  // The failed claim let its mutex go: the next launch does not take it for a running instance
  // and hand the squatter its arguments; it runs on its own too.
  auto next = claim_later();
  ASSERT_FALSE(next.ok());
  EXPECT_NE(next.error().find("already in use"), std::string::npos) << next.error();
  OVERLAPPED o{};
  o.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(::ConnectNamedPipe(squatter, &o));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING)) << "a launch reached it";
  ::CancelIoEx(squatter, &o);
  DWORD unused = 0;
  ::GetOverlappedResult(squatter, &o, &unused, TRUE);
  ::CloseHandle(o.hEvent);
  ::CloseHandle(squatter);
}

TEST_F(WindowsInstanceTest, ARunningInstanceThatNeverAnswersDoesNotHoldALaunchForever) {
  // The first instance takes connections on its pipe from the start but reads nothing until it
  // serves: a hung one, as long as it never does.
  std::optional<InstanceGuard> first;
  {
    auto claimed = InstanceGuard::claim(identifier, 1s);
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    first.emplace(std::move(claimed).value());
  }
  auto later = claim_later();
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
  first.reset();
  launch.join();
  ASSERT_TRUE(in_time) << "the launch waited past its deadline";
  EXPECT_NE(answered.get(), "sent");
}

TEST_F(WindowsInstanceTest, ASilentConnectionDoesNotStopTheNextRealHandOff) {
  auto first = InstanceGuard::claim(identifier, 1s);
  ASSERT_TRUE(first.ok()) << first.error();
  first->serve(io, [this](Handoff h) { record(std::move(h)); });
  // Someone who opens the pipe and sends nothing, for as long as the test runs.
  HANDLE silent = open_pipe();
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  auto later = claim_later();
  ::CloseHandle(silent);
  ASSERT_TRUE(later.ok()) << later.error();
  auto sent = later->hand_off({"C:\\", {"tessaloume://real"}}, 2s);
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(wait_for_count(1));
  EXPECT_EQ(received[0].args.at(0), "tessaloume://real");
}

}  // namespace
}  // namespace tl::plugins::deep_link
