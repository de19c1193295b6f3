#pragma once
// One running instance per user. A launch first claims the instance: the first becomes the running
// instance and listens for later launches; a later one hands its arguments over and ends before it
// makes any window.
//
// Linux: a lock file and a Unix socket in a folder only the user can enter (instance_folder.hpp);
// the kernel drops the lock of a crashed instance, so its leftover socket is taken over. Windows: a
// mutex and a named pipe of the user's session, named by the user's SID; only the user may open
// the pipe, and a launch hands over only to a server of its own user. Each system's
// implementation is a source file of its own.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "tl/fw/result.hpp"
#include "tl/plugins/deep_link/handoff.hpp"

#ifndef _WIN32
#include "tl/disk/file.hpp"
#endif

namespace tl::peer_user {
class UserSid;
}

namespace tl::plugins::deep_link {

using peer_user::UserSid;
class HandoffServer;
class OpenFolder;
class PipeSecurity;

class InstanceGuard {
 public:
  // Decides whether this launch is the first instance. Waits up to `wait` for an instance that
  // holds the claim but is not listening yet. Blocking; call before the event loop starts.
#ifdef _WIN32
  // The objects are named by `identifier`, the user and the session. The first instance makes the
  // pipe here: an error when its name is already taken. A later launch refuses a pipe whose server
  // is not this user.
  static fw::Result<InstanceGuard> claim(const std::string& identifier,
                                         std::chrono::milliseconds wait);
  // Which user serves the connected pipe `pipe` (a HANDLE). Tests stand in for the system's answer
  // where it cannot tell (Wine gives no server process).
  using ServerUser = std::function<fw::Result<UserSid>(void* pipe)>;
  static fw::Result<InstanceGuard> claim(const std::string& identifier,
                                         std::chrono::milliseconds wait,
                                         const ServerUser& server_user);
#else
  // The lock and the socket are in `folder`, which the caller has checked to be private
  // (choose_instance_folder); they are reached through its descriptor.
  static fw::Result<InstanceGuard> claim(const OpenFolder& folder, std::chrono::milliseconds wait);
#endif

  InstanceGuard(InstanceGuard&& other) noexcept { *this = std::move(other); }
  InstanceGuard& operator=(InstanceGuard&&) noexcept;
  ~InstanceGuard();

  bool is_first() const { return first_; }

  // A later launch: sends `handoff` and waits for the running instance's acknowledgement.
  fw::Result<void> hand_off(const Handoff& handoff, std::chrono::milliseconds timeout);

  // The first instance: accepts hand-offs on `io` from now on; `on_handoff` runs on a thread of
  // `io` for each well-formed message. Malformed ones are dropped with a line on standard error.
  void serve(boost::asio::io_context& io, std::function<void(Handoff)> on_handoff);
  // Stops serving and closes the listener. Idempotent; also done by the destructor.
  void stop();

 private:
  InstanceGuard() = default;
  // How often a launch looks again for an instance that holds the claim but is not listening yet.
  static constexpr std::chrono::milliseconds kRetryEvery{20};
  bool first_ = false;
#ifdef _WIN32
  void* mutex_ = nullptr;
  // The first instance: the pipe's first instance, until serving takes it; a later launch: the
  // connection to the running instance.
  void* pipe_ = nullptr;
  void* stop_ = nullptr;  // set to stop serving
  std::wstring pipe_name_;
  std::shared_ptr<const PipeSecurity> security_;
#else
  disk::File lock_;
  int socket_fd_ = -1;  // the listener (first) or the connection to it (later launch)
#endif
  std::shared_ptr<HandoffServer> server_;
};

}  // namespace tl::plugins::deep_link
