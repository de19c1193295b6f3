#pragma once
// One running instance per user. A launch first claims the instance: the first becomes the running
// instance and listens for later launches; a later one hands its arguments over and ends before it
// makes any window.
//
// Linux: a lock file and a Unix socket in a folder only the user can enter; the kernel drops the
// lock of a crashed instance, so its leftover socket is taken over. Windows: a mutex and a named
// pipe of the user's session. Each system's implementation is a source file of its own.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "tl/fw/result.hpp"
#include "tl/plugins/deep_link/handoff.hpp"

namespace tl::plugins::deep_link {

class HandoffServer;

class InstanceGuard {
 public:
  // Decides whether this launch is the first instance. `folder` is created private when missing and
  // refused when someone else could enter it. Waits up to `wait` for an instance that holds the
  // claim but is not listening yet. Blocking; call before the event loop starts.
  static fw::Result<InstanceGuard> claim(const std::filesystem::path& folder,
                                         std::chrono::milliseconds wait);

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
  std::filesystem::path socket_path_;
#ifdef _WIN32
  void* mutex_ = nullptr;
  void* pipe_ = nullptr;
  std::wstring pipe_name_;
#else
  int lock_fd_ = -1;
  int socket_fd_ = -1;  // the listener (first) or the connection to it (later launch)
#endif
  std::shared_ptr<HandoffServer> server_;
};

// The folder of the instance socket: the user's runtime folder when there is one, else a private
// folder of the user in the temporary folder.
std::filesystem::path instance_folder(const std::filesystem::path& runtime_dir,
                                      const std::string& identifier);

}  // namespace tl::plugins::deep_link
