/*
 * Keeps one running instance per user and identifier, and lets later launches pass their hand-off
 * to it. On POSIX, `claim` takes an exclusive `flock` on a lock file in a private folder; the
 * holder binds a Unix socket there, and other launches connect to that socket instead. On Windows,
 * a named mutex decides who is first, and later launches open a named pipe. The first guard then
 * calls `serve` to accept hand-offs, and the others call `hand_off`, which sends an encoded line
 * and waits for "ok\n". `stop` ends serving and runs before the guard releases its handles.
 */
#include "tl/plugins/deep_link/single_instance.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include "tl/plugins/deep_link/handoff_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace tl::plugins::deep_link {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {
// Pause between tries while the holder of the claim is not yet reachable; with a 500 ms wait, that
// is about 25 tries.
constexpr auto kRetryEvery = std::chrono::milliseconds(20);
}

// Delegates to move assignment, which only releases what this object holds: descriptors at -1 and
// an empty `server_` are skipped.
InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept { *this = std::move(other); }

#ifndef _WIN32

namespace {

// Reads `errno` when called, so it must run before any other call that could change it, as in
// `claim`, where the text is taken before `close`.
std::string sys_error(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

// The folder must be ours and closed to everyone else: the socket in it takes orders.
fw::Result<void> private_folder(const fs::path& folder) {
  // EEXIST is accepted so that a folder left by an earlier run is reused; the checks below still
  // apply to it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fw::error(sys_error(("create " + folder.string()).c_str()));
  struct stat st {};
  // `lstat` does not follow a link, so a symlink at this path fails the `S_ISDIR` test instead of
  // passing for its target.
  if (::lstat(folder.c_str(), &st) != 0) return fw::error(sys_error("look at instance folder"));
  // Mode 0755 gives 0755 & 077 = 055, so it is refused; only 0700-style modes owned by the
  // effective user pass.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return fw::error("instance folder " + folder.string() + " is not private to this user");
  return {};
}

fw::Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // `>=` leaves room for the terminating NUL: with a 108-byte `sun_path`, a 107-byte path fits and
  // a 108-byte one is refused.
  if (text.size() >= sizeof addr.sun_path)
    return fw::error("instance socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// Returns -1 on any failure, so the caller can treat "not yet listening" and "no socket" the same
// and retry.
int connect_to(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Stops and releases this guard's own server and lock first; `other` is left with -1 descriptors,
// so its destructor closes nothing.
InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this == &other) return *this;
  stop();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  first_ = other.first_;
  socket_path_ = std::move(other.socket_path_);
  lock_fd_ = std::exchange(other.lock_fd_, -1);
  socket_fd_ = std::exchange(other.socket_fd_, -1);
  server_ = std::move(other.server_);
  return *this;
}

// The server stops before the descriptors close; closing `lock_fd_` releases the `flock`, which
// lets the next launch claim.
InstanceGuard::~InstanceGuard() {
  stop();
  if (socket_fd_ >= 0) ::close(socket_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

fw::Result<InstanceGuard> InstanceGuard::claim(const fs::path& folder,
                                               std::chrono::milliseconds wait) {
  // The folder is checked before anything is created in it.
  if (auto ok = private_folder(folder); !ok) return std::move(ok).take_error();
  InstanceGuard guard;
  guard.socket_path_ = folder / "instance.sock";
  auto addr = socket_address(guard.socket_path_);
  if (!addr) return std::move(addr).take_error();
  fs::path lock_path = folder / "instance.lock";
  // O_NOFOLLOW refuses a symlink at the lock path, and O_CREAT makes the file on first use with
  // owner-only permissions.
  guard.lock_fd_ =
      ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (guard.lock_fd_ < 0) return fw::error(sys_error("open instance lock"));

  // The deadline bounds only the wait for a holder that cannot be reached yet.
  auto deadline = Clock::now() + wait;
  for (;;) {
    // Non-blocking: success means no other open descriptor holds the lock, which stays held for as
    // long as `lock_fd_` stays open.
    if (::flock(guard.lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      // Ours now; a socket file left behind by a crashed instance goes.
      ::unlink(guard.socket_path_.c_str());
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return fw::error(sys_error("instance socket"));
      // `chmod` restricts the socket to its owner before `listen` lets anyone queue a connection.
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
          ::chmod(guard.socket_path_.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 64) != 0) {
        // The message is built before `close`, which may change `errno`.
        auto err = sys_error("listen on instance socket");
        ::close(fd);
        return fw::error(err);
      }
      guard.first_ = true;
      guard.socket_fd_ = fd;
      return guard;
    }
    // EWOULDBLOCK means another process holds the lock; EINTR just goes round the loop again.
    if (errno != EWOULDBLOCK && errno != EINTR) return fw::error(sys_error("lock instance"));
    // Someone holds the claim: reach it, or wait while it is still getting ready to listen.
    if (int fd = connect_to(*addr); fd >= 0) {
      guard.socket_fd_ = fd;
      ::close(std::exchange(guard.lock_fd_, -1));
      return guard;
    }
    // With `wait` at zero, this gives up after a single connection attempt.
    if (Clock::now() >= deadline)
      return fw::error("another instance is running but does not take hand-offs");
    std::this_thread::sleep_for(kRetryEvery);
  }
}

// Only a non-first guard with a connection can hand off. The whole message is sent, then bytes are
// read up to a newline, and the answer must be exactly "ok\n".
fw::Result<void> InstanceGuard::hand_off(const Handoff& handoff,
                                         std::chrono::milliseconds timeout) {
  if (first_ || socket_fd_ < 0) return fw::error("no running instance to hand over to");
  std::string msg = encode_handoff(handoff);
  auto deadline = Clock::now() + timeout;
  // One deadline is shared by every wait, so `timeout` bounds the whole exchange and not each
  // step. Returns false on timeout or on a `poll` error other than EINTR.
  auto wait_for = [&](short events) -> bool {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // For example, 0.4 ms left becomes 0 ms, and the wait gives up instead of calling `poll`
      // with no timeout left.
      if (left.count() <= 0) return false;
      pollfd p{socket_fd_, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(left.count()));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  };
  std::size_t sent = 0;
  while (sent < msg.size()) {
    if (!wait_for(POLLOUT)) return fw::error("hand-off: the running instance did not read");
    // MSG_NOSIGNAL makes a closed peer an EPIPE error and not a SIGPIPE; a partial send loops for
    // the rest.
    ssize_t n = ::send(socket_fd_, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return fw::error(sys_error("hand-off"));
    }
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[16];
  while (reply.find('\n') == std::string::npos) {
    if (!wait_for(POLLIN)) return fw::error("hand-off: the running instance did not answer");
    ssize_t n = ::recv(socket_fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fw::error("hand-off: the running instance closed the connection");
    reply.append(buf, static_cast<std::size_t>(n));
    // A reply that grows past 64 bytes without a newline stops the reading and then fails the
    // comparison.
    if (reply.size() > 64) break;
  }
  // An exact match: any byte after the newline in the same read also fails.
  if (reply != "ok\n") return fw::error("hand-off: unexpected answer from the running instance");
  return {};
}

// Runs only once, and only on the first guard. Afterwards `socket_fd_` is -1, so the destructor
// does not close the descriptor the server now holds.
void InstanceGuard::serve(boost::asio::io_context& io, std::function<void(Handoff)> on_handoff) {
  if (!first_ || socket_fd_ < 0 || server_) return;
  // The acceptor owns the descriptor from here on.
  server_ =
      std::make_shared<HandoffServer>(io, std::exchange(socket_fd_, -1), std::move(on_handoff));
  server_->start();
}

// Can be called more than once: after `reset`, later calls do nothing.
void InstanceGuard::stop() {
  if (server_) {
    server_->stop();
    server_.reset();
  }
}

// An absolute `runtime_dir` gives `runtime_dir/identifier`. Otherwise the euid keeps users of a
// shared temp folder apart: identifier "app" and euid 1000 give "/tmp/app-1000".
fs::path instance_folder(const fs::path& runtime_dir, const std::string& identifier) {
  if (!runtime_dir.empty() && runtime_dir.is_absolute()) return runtime_dir / identifier;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / (identifier + "-" + std::to_string(::geteuid()));
}

#else  // _WIN32

namespace {

// `GetLastError` is read when called, so this must run straight after the failing call.
std::string win_error(const char* step) {
  return std::string(step) + ": system error " + std::to_string(GetLastError());
}

// A session-local name: another user's session has its own namespace and cannot take it.
std::wstring object_name(const fs::path& folder, const wchar_t* kind) {
  // Only the folder's last component is used: folder "app" in session 1 with kind "instance-"
  // gives "instance-app-1".
  std::wstring id = folder.filename().wstring();
  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return std::wstring(kind) + id + L"-" + std::to_wstring(session);
}

}  // namespace

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this == &other) return *this;
  stop();
  if (mutex_) CloseHandle(mutex_);
  if (pipe_) CloseHandle(pipe_);
  first_ = other.first_;
  socket_path_ = std::move(other.socket_path_);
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

// The mutex is created already owned. If it is new, this launch is first; otherwise the handle is
// closed and the pipe is opened instead.
fw::Result<InstanceGuard> InstanceGuard::claim(const fs::path& folder,
                                               std::chrono::milliseconds wait) {
  InstanceGuard guard;
  guard.pipe_name_ = L"\\\\.\\pipe\\" + object_name(folder, L"");
  std::wstring mutex_name = L"Local\\" + object_name(folder, L"instance-");
  guard.mutex_ = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  if (!guard.mutex_) return fw::error(win_error("create instance mutex"));
  // The handle is valid even when the mutex already existed, so it is closed below.
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    guard.first_ = true;
    return guard;
  }
  CloseHandle(std::exchange(guard.mutex_, nullptr));
  auto deadline = Clock::now() + wait;
  for (;;) {
    // Fails while no pipe instance is free, for example before the first guard serves; it retries
    // until the deadline.
    HANDLE h = CreateFileW(guard.pipe_name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      guard.pipe_ = h;
      return guard;
    }
    if (Clock::now() >= deadline)
      return fw::error("another instance is running but does not take hand-offs");
    std::this_thread::sleep_for(kRetryEvery);
  }
}

fw::Result<void> InstanceGuard::hand_off(const Handoff& handoff, std::chrono::milliseconds) {
  if (first_ || !pipe_) return fw::error("no running instance to hand over to");
  std::string msg = encode_handoff(handoff);
  DWORD written = 0;
  if (!WriteFile(pipe_, msg.data(), static_cast<DWORD>(msg.size()), &written, nullptr) ||
      written != msg.size())
    return fw::error(win_error("hand-off"));
  char buf[16];
  DWORD got = 0;
  // A single read of up to 16 bytes must hold the whole answer.
  if (!ReadFile(pipe_, buf, sizeof buf, &got, nullptr) || std::string(buf, got) != "ok\n")
    return fw::error("hand-off: the running instance did not answer");
  return {};
}

// `pipe_` holds the manual-reset stop event here; once it is set, a second call returns at once.
void InstanceGuard::serve(boost::asio::io_context&, std::function<void(Handoff)> on_handoff) {
  if (!first_ || pipe_) return;
  // One pipe instance at a time, served by a thread of its own: hand-offs are rare and short.
  std::wstring name = pipe_name_;
  pipe_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // stop signal
  HANDLE stop_event = pipe_;
  std::thread([name, stop_event, on_handoff = std::move(on_handoff)] {
    // The event is polled without waiting, so `stop` takes effect only after the connection being
    // served ends.
    while (WaitForSingleObject(stop_event, 0) != WAIT_OBJECT_0) {
      // FILE_FLAG_FIRST_PIPE_INSTANCE with a limit of one instance makes creation fail if the name
      // is already open; the thread then ends at the next line.
      HANDLE p = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096,
                                  4096, 0, nullptr);
      if (p == INVALID_HANDLE_VALUE) return;
      // ERROR_PIPE_CONNECTED means a client connected between creation and this call, which still
      // counts as connected.
      if (ConnectNamedPipe(p, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
        std::string line;
        char buf[4096];
        DWORD got = 0;
        // The size is checked before each append, so the line can grow past `kMaxHandoffBytes` by
        // up to one buffer.
        while (line.size() <= kMaxHandoffBytes && line.find('\n') == std::string::npos &&
               ReadFile(p, buf, sizeof buf, &got, nullptr) && got > 0)
          line.append(buf, got);
        auto nl = line.find('\n');
        if (nl != std::string::npos) {
          // Only a decoded line is answered; otherwise the client's read fails and it reports that
          // the instance did not answer.
          if (auto h = decode_handoff(std::string_view(line).substr(0, nl))) {
            on_handoff(std::move(h).value());
            DWORD w = 0;
            WriteFile(p, "ok\n", 3, &w, nullptr);
            // Waits until the client has read the answer, because disconnecting would discard it.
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

// On Windows, objects are named by the identifier alone, and the runtime folder plays no part.
fs::path instance_folder(const fs::path&, const std::string& identifier) { return identifier; }

#endif

}  // namespace tl::plugins::deep_link
