#include "tl/plugins/deep_link/single_instance.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "pipe_security.hpp"
#include "tl/fw/wide_text.hpp"
#include "tl/peer_user/user_sid.hpp"

namespace tl::plugins::deep_link {

using Clock = std::chrono::steady_clock;

namespace {

std::string win_error(const char* step) {
  return std::string(step) + ": system error " + std::to_string(GetLastError());
}

// The identifier, the user and the session. The user's SID keeps apart the instances of users who
// share a session (a program run as another user); the session, those of one user's sessions.
std::wstring object_name(const std::string& identifier, const UserSid& user) {
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return fw::widen_lossy(identifier) + L"-" + user.text() + L"-" + std::to_wstring(session);
}

// One read or write of `h` (opened for overlapped use), given up at `deadline`: a peer that stops
// reading or answering holds no one for longer. Answers the bytes moved, or none.
std::optional<DWORD> transfer(HANDLE h, bool write, char* data, DWORD size,
                              Clock::time_point deadline) {
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!o.hEvent) return std::nullopt;
  BOOL ok = write ? WriteFile(h, data, size, nullptr, &o) : ReadFile(h, data, size, nullptr, &o);
  if (!ok && GetLastError() == ERROR_IO_PENDING) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (WaitForSingleObject(o.hEvent, static_cast<DWORD>(std::max<long long>(left.count(), 0))) !=
        WAIT_OBJECT_0)
      CancelIoEx(h, &o);
    ok = TRUE;
  }
  DWORD done = 0;
  // Waits for the operation to end, cancelled or not: `o` must outlive it.
  ok = ok && GetOverlappedResult(h, &o, &done, TRUE);
  CloseHandle(o.hEvent);
  if (!ok) return std::nullopt;
  return done;
}

// How long a launch may take to send its line, and how many may be connected at once.
constexpr std::chrono::seconds kReadDeadline{5};
constexpr int kMaxConnections = 32;

// An instance of the pipe, to wait for one launch on; the first one fails where the name is taken
// (by anyone: the name is one for the whole machine). Only this user may open it.
HANDLE listen_on(const std::wstring& name, bool first, const PipeSecurity& security) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
  return CreateNamedPipeW(
      name.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES, 4096, 4096,
      0, &attributes);
}

// Waits until a launch is connected to `p`; false once `stop` is set (or gone).
bool wait_for_client(HANDLE p, HANDLE stop) {
  for (;;) {
    OVERLAPPED o{};
    o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!o.hEvent) return false;
    BOOL connected = ConnectNamedPipe(p, &o);
    DWORD err = connected ? ERROR_SUCCESS : GetLastError();
    bool stopped = false;
    if (err == ERROR_IO_PENDING) {
      HANDLE events[] = {o.hEvent, stop};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        stopped = true;
        CancelIoEx(p, &o);
      }
      DWORD unused = 0;
      connected = GetOverlappedResult(p, &o, &unused, TRUE);
      err = connected ? ERROR_SUCCESS : GetLastError();
    }
    CloseHandle(o.hEvent);
    if (stopped) return false;
    if (connected || err == ERROR_PIPE_CONNECTED) return true;
    // A launch that came and went before it was seen: wait for the next one.
    DisconnectNamedPipe(p);
  }
}

// One launch: its line read by the deadline, handed on and answered; then the pipe is closed.
void serve_connection(HANDLE p, const std::function<void(Handoff)>& on_handoff) {
  auto deadline = Clock::now() + kReadDeadline;
  std::string line;
  char buf[4096];
  while (line.size() <= kMaxHandoffBytes && line.find('\n') == std::string::npos) {
    auto got = transfer(p, false, buf, sizeof buf, deadline);
    if (!got || *got == 0) break;
    line.append(buf, *got);
  }
  auto nl = line.find('\n');
  if (nl != std::string::npos) {
    if (auto h = decode_handoff(std::string_view(line).substr(0, nl))) {
      on_handoff(std::move(h).value());
      char ack[] = "ok\n";
      // Then until the launch has read it and gone: disconnecting would drop what it has not read.
      if (transfer(p, true, ack, 3, Clock::now() + kReadDeadline))
        transfer(p, false, buf, 1, Clock::now() + kReadDeadline);
    }
  }
  DisconnectNamedPipe(p);
  CloseHandle(p);
}

}  // namespace

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this == &other) return *this;
  stop();
  if (mutex_) CloseHandle(mutex_);
  if (pipe_) CloseHandle(pipe_);
  if (stop_) CloseHandle(stop_);
  first_ = other.first_;
  mutex_ = std::exchange(other.mutex_, nullptr);
  pipe_ = std::exchange(other.pipe_, nullptr);
  stop_ = std::exchange(other.stop_, nullptr);
  pipe_name_ = std::move(other.pipe_name_);
  security_ = std::move(other.security_);
  server_ = std::move(other.server_);
  return *this;
}

InstanceGuard::~InstanceGuard() {
  stop();
  if (pipe_) CloseHandle(pipe_);
  if (stop_) CloseHandle(stop_);
  if (mutex_) CloseHandle(mutex_);
}

fw::Result<InstanceGuard> InstanceGuard::claim(const std::string& identifier,
                                               std::chrono::milliseconds wait) {
  return claim(identifier, wait, pipe_server_user);
}

fw::Result<InstanceGuard> InstanceGuard::claim(const std::string& identifier,
                                               std::chrono::milliseconds wait,
                                               const ServerUser& server_user) {
  auto me = UserSid::of_this_process();
  if (!me) return fw::error("this process's user: " + me.error());
  InstanceGuard guard;
  const std::wstring name = object_name(identifier, *me);
  guard.pipe_name_ = L"\\\\.\\pipe\\" + name;
  guard.mutex_ = CreateMutexW(nullptr, TRUE, (L"Local\\instance-" + name).c_str());
  if (!guard.mutex_) return fw::error(win_error("create instance mutex"));
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    // The pipe now, not when serving starts: whoever holds its name is found before this launch
    // counts as the running instance. Failing, the guard lets the mutex go, so that later launches
    // do not take this one for a running instance either.
    auto security = PipeSecurity::for_user(*me);
    if (!security) return std::move(security).take_error();
    HANDLE p = listen_on(guard.pipe_name_, true, *security);
    if (p == INVALID_HANDLE_VALUE) {
      DWORD err = GetLastError();
      if (err == ERROR_ACCESS_DENIED || err == ERROR_PIPE_BUSY)
        return fw::error("the pipe " + fw::narrow_lossy(guard.pipe_name_) +
                         " is already in use by another program");
      return fw::error(win_error("create instance pipe"));
    }
    guard.first_ = true;
    guard.pipe_ = p;
    guard.security_ = std::make_shared<const PipeSecurity>(std::move(security).value());
    return guard;
  }
  CloseHandle(std::exchange(guard.mutex_, nullptr));
  auto deadline = Clock::now() + wait;
  for (;;) {
    // Anonymous to the server: whoever serves the pipe cannot act as this user.
    HANDLE h = CreateFileW(
        guard.pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      // Before anything is written: the arguments may carry a sign-in code.
      if (auto same = check_server_user(server_user(h), *me); !same) {
        CloseHandle(h);
        return std::move(same).take_error();
      }
      guard.pipe_ = h;
      return guard;
    }
    // This user's own pipe is always open to it.
    if (GetLastError() == ERROR_ACCESS_DENIED)
      return fw::error("the instance pipe is another user's");
    if (Clock::now() >= deadline)
      return fw::error("another instance is running but does not take hand-offs");
    std::this_thread::sleep_for(kRetryEvery);
  }
}

fw::Result<void> InstanceGuard::hand_off(const Handoff& handoff,
                                         std::chrono::milliseconds timeout) {
  if (first_ || !pipe_) return fw::error("no running instance to hand over to");
  std::string msg = encode_handoff(handoff);
  auto deadline = Clock::now() + timeout;
  for (std::size_t sent = 0; sent < msg.size();) {
    auto n =
        transfer(pipe_, true, msg.data() + sent, static_cast<DWORD>(msg.size() - sent), deadline);
    if (!n || *n == 0) return fw::error("hand-off: the running instance did not read");
    sent += *n;
  }
  std::string reply;
  char buf[16];
  while (reply.find('\n') == std::string::npos && reply.size() <= 64) {
    auto n = transfer(pipe_, false, buf, sizeof buf, deadline);
    if (!n || *n == 0) return fw::error("hand-off: the running instance did not answer");
    reply.append(buf, *n);
  }
  if (reply != "ok\n") return fw::error("hand-off: unexpected answer from the running instance");
  return {};
}

void InstanceGuard::serve(boost::asio::io_context&, std::function<void(Handoff)> on_handoff) {
  if (!first_ || !pipe_ || stop_) return;
  // The server thread has a handle of its own on the stop signal: it may outlive this guard.
  HANDLE stop_event = nullptr;
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_ || !DuplicateHandle(GetCurrentProcess(), stop_, GetCurrentProcess(), &stop_event, 0,
                                 FALSE, DUPLICATE_SAME_ACCESS)) {
    std::fprintf(stderr, "single instance: %s; not taking hand-offs\n",
                 win_error("stop signal").c_str());
    return;
  }
  // A thread of its own waits for launches, and each connection gets one too, so that one that
  // sends nothing holds up no other.
  auto handler = std::make_shared<const std::function<void(Handoff)>>(std::move(on_handoff));
  std::thread([name = pipe_name_, security = security_, stop_event,
               p = std::exchange(pipe_, nullptr), handler]() mutable {
    auto open = std::make_shared<std::atomic<int>>(0);
    while (p != INVALID_HANDLE_VALUE && wait_for_client(p, stop_event)) {
      // The next instance before this one is handed on: the name never stands free for another
      // program to take.
      HANDLE next = listen_on(name, false, *security);
      if (next == INVALID_HANDLE_VALUE)
        std::fprintf(stderr, "single instance: %s; no longer taking hand-offs\n",
                     win_error("create instance pipe").c_str());
      if (open->load() >= kMaxConnections) {
        DisconnectNamedPipe(p);
        CloseHandle(p);
      } else {
        ++*open;
        std::thread([p, handler, open] {
          serve_connection(p, *handler);
          --*open;
        }).detach();
      }
      p = next;
    }
    if (p != INVALID_HANDLE_VALUE) CloseHandle(p);
    CloseHandle(stop_event);
  }).detach();
}

void InstanceGuard::stop() {
  if (first_ && stop_) SetEvent(stop_);
}

}  // namespace tl::plugins::deep_link
