#include "pipe_security.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "tl/fw/wide_text.hpp"

namespace tl::plugins::deep_link {

fw::Result<PipeSecurity> PipeSecurity::for_user(const UserSid& user) {
  // Protected (nothing inherited): network logons denied first, then read and write (which
  // includes adding pipe instances) for the user alone. No entry for anyone else.
  std::wstring sddl = L"D:P(D;;GA;;;NU)(A;;FRFW;;;" + user.text() + L")";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return fw::error("pipe security: system error " + std::to_string(GetLastError()));
  auto* first = static_cast<unsigned char*>(sd);
  std::vector<unsigned char> bytes(first, first + GetSecurityDescriptorLength(sd));
  LocalFree(sd);
  return PipeSecurity(std::move(bytes));
}

void* PipeSecurity::descriptor() const { return const_cast<unsigned char*>(bytes_.data()); }

fw::Result<UserSid> pipe_server_user(void* pipe) {
  // Left at 0 (no process) where the system answers without telling.
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(pipe, &pid))
    return fw::error("server process: system error " + std::to_string(GetLastError()));
  return UserSid::of_process_id(pid);
}

fw::Result<void> check_server_user(const fw::Result<UserSid>& server, const UserSid& me) {
  if (!server)
    return fw::error("cannot tell which user serves the instance pipe (" + server.error() + ")");
  if (!(server.value() == me))
    return fw::error("the instance pipe is served by another user (" +
                     fw::narrow_lossy(server->text()) + ")");
  return {};
}

}  // namespace tl::plugins::deep_link
