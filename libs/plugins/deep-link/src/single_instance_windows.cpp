#include "tl/plugins/deep_link/single_instance.hpp"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include "tl/fw/wide_text.hpp"

namespace tl::plugins::deep_link {

using Clock = std::chrono::steady_clock;

namespace {

std::string win_error(const char* step) {
  return std::string(step) + ": system error " + std::to_string(GetLastError());
}

// A session-local name: another user's session has its own namespace and cannot take it.
std::wstring object_name(const std::string& identifier, const wchar_t* kind) {
  std::wstring id = fw::widen_lossy(identifier);
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return std::wstring(kind) + id + L"-" + std::to_wstring(session);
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

}  // namespace

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this == &other) return *this;
  stop();
  if (mutex_) CloseHandle(mutex_);
  if (pipe_) CloseHandle(pipe_);
  first_ = other.first_;
  mutex_ = std::exchange(other.mutex_, nullptr);
  pipe_ = std::exchange(other.pipe_, nullptr);
  pipe_name_ = std::move(other.pipe_name_);
  server_ = std::move(other.server_);
  return *this;
}

InstanceGuard::~InstanceGuard() {
  stop();
  if (pipe_) CloseHandle(pipe_);
  if (mutex_) CloseHandle(mutex_);
}

fw::Result<InstanceGuard> InstanceGuard::claim(const std::string& identifier,
                                               std::chrono::milliseconds wait) {
  InstanceGuard guard;
  guard.pipe_name_ = L"\\\\.\\pipe\\" + object_name(identifier, L"");
  std::wstring mutex_name = L"Local\\" + object_name(identifier, L"instance-");
  guard.mutex_ = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  if (!guard.mutex_) return fw::error(win_error("create instance mutex"));
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    guard.first_ = true;
    return guard;
  }
  CloseHandle(std::exchange(guard.mutex_, nullptr));
  auto deadline = Clock::now() + wait;
  for (;;) {
    HANDLE h = CreateFileW(guard.pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      guard.pipe_ = h;
      return guard;
    }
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
  if (!first_ || pipe_) return;
  // One pipe instance at a time, served by a thread of its own: hand-offs are rare and short.
  std::wstring name = pipe_name_;
  pipe_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // stop signal
  HANDLE stop_event = pipe_;
  std::thread([name, stop_event, on_handoff = std::move(on_handoff)] {
    while (WaitForSingleObject(stop_event, 0) != WAIT_OBJECT_0) {
      HANDLE p = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
                                  4096, 0, nullptr);
      if (p == INVALID_HANDLE_VALUE) return;
      if (ConnectNamedPipe(p, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        std::string line;
        char buf[4096];
        DWORD got = 0;
        while (line.size() <= kMaxHandoffBytes && line.find('\n') == std::string::npos &&
               ReadFile(p, buf, sizeof buf, &got, nullptr) && got > 0)
          line.append(buf, got);
        auto nl = line.find('\n');
        if (nl != std::string::npos) {
          if (auto h = decode_handoff(std::string_view(line).substr(0, nl))) {
            on_handoff(std::move(h).value());
            DWORD w = 0;
            WriteFile(p, "ok\n", 3, &w, nullptr);
            FlushFileBuffers(p);
          }
        }
        DisconnectNamedPipe(p);
      }
      CloseHandle(p);
    }
  }).detach();
}

void InstanceGuard::stop() {
  if (first_ && pipe_) SetEvent(pipe_);
}

}  // namespace tl::plugins::deep_link
