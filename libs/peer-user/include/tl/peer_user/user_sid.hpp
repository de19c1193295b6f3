#pragma once
// A Windows user's security identifier (SID): the user a process runs as, compared with another
// and written as text ("S-1-5-21-..."). Windows only; on Linux the user is a uid.
// Handles and SIDs are `void*`, as the system declares them, so that this header needs no
// windows.h.
#include <string>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::peer_user {

class UserSid {
 public:
  // The user of the token of `process`, a process handle with query access.
  static fw::Result<UserSid> of_process(void* process);
  // The user this process runs as.
  static fw::Result<UserSid> of_this_process();
  // The user that runs the process with id `pid`; an error when that process cannot be opened
  // (it may have ended, or be another user's and closed to this one).
  static fw::Result<UserSid> of_process_id(unsigned long pid);
  // A SID in its text form; an error unless the text is one.
  static fw::Result<UserSid> from_text(const std::wstring& text);

  std::wstring text() const;
  // The SID itself (a PSID), valid while this object lives.
  void* get() const;

  // The same user: the system's comparison of the two SIDs.
  friend bool operator==(const UserSid& a, const UserSid& b);

 private:
  explicit UserSid(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
  std::vector<unsigned char> bytes_;
};

}  // namespace tl::peer_user
