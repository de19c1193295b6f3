#pragma once
// Who may use the instance's named pipe, and who serves it. The pipe's name is one for the whole
// machine, so any user could make it first; only this user may open or serve the pipe this
// instance makes, and a launch hands its arguments only to a server that runs as its own user.
// Windows only; the Linux counterpart is tl/peer_user/peer_user.hpp.
#include <vector>

#include "tl/fw/result.hpp"
#include "tl/peer_user/user_sid.hpp"

namespace tl::plugins::deep_link {

using peer_user::UserSid;

// A security descriptor for the pipe: `user` may read, write and add instances; nobody else may
// open it, and a network logon is refused even to `user`.
class PipeSecurity {
 public:
  static fw::Result<PipeSecurity> for_user(const UserSid& user);
  // The descriptor (a PSECURITY_DESCRIPTOR), valid while this object lives.
  void* descriptor() const;

 private:
  explicit PipeSecurity(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  std::vector<unsigned char> bytes_;
};

// The user of the process that serves the pipe whose client end is `pipe`, a connected handle.
fw::Result<UserSid> pipe_server_user(void* pipe);

// Whether a launch may send its arguments to the pipe's server, whose user is `server` (or why
// that could not be told): only when it is `me`. The error says why not, in one line.
fw::Result<void> check_server_user(const fw::Result<UserSid>& server, const UserSid& me);

}  // namespace tl::plugins::deep_link
