/*
 * Windows side of UserSid: it holds a copy of a SID's bytes, taken either from a process token's
 * user or from SID text. of_this_process and of_process_id both go through of_process. Text form
 * and equality use the system's SID functions on those bytes.
 */
#include "tl/peer_user/user_sid.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include "windows_handle.hpp"

namespace tl::peer_user {

namespace {

std::string win_error(const char* step) {
  return std::string(step) + ": system error " + std::to_string(GetLastError());
}

}  // namespace

fw::Result<UserSid> UserSid::of_process(void* process) {
  Handle token;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token.h)) return fw::error(win_error("open token"));
  DWORD size = 0;
  // The first call passes no buffer and only learns the needed size; it is expected to fail, so
  // its result is not checked. A size of 0 means the call learned nothing.
  GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> info(size);
  if (size == 0 || !GetTokenInformation(token.h, TokenUser, info.data(), size, &size))
    return fw::error(win_error("read token user"));
  // sid points into info, which is freed on return, so the bytes are copied out below.
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  if (!IsValidSid(sid)) return fw::error("read token user: not a valid SID");
  auto* first = static_cast<unsigned char*>(sid);
  return UserSid({first, first + GetLengthSid(sid)});
}

fw::Result<UserSid> UserSid::of_this_process() { return of_process(GetCurrentProcess()); }

fw::Result<UserSid> UserSid::of_process_id(unsigned long pid) {
  // Id 0 is the system's idle process, never a program's: no answer rather than its user.
  if (pid == 0) return fw::error("no process id");
  Handle process;
  // The Handle closes the process when this returns, which is after of_process has copied the SID.
  process.h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process.h) return fw::error(win_error("open process"));
  return of_process(process.h);
}

fw::Result<UserSid> UserSid::from_text(const std::wstring& text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(text.c_str(), &sid)) return fw::error(win_error("read SID text"));
  auto* first = static_cast<unsigned char*>(sid);
  std::vector<unsigned char> bytes(first, first + GetLengthSid(sid));
  // The SID returned by ConvertStringSidToSidW is system-allocated and must be released with
  // LocalFree, so it is freed only after its bytes are copied.
  LocalFree(sid);
  return UserSid(std::move(bytes));
}

std::wstring UserSid::text() const {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(get(), &text)) return L"(unreadable SID)";
  std::wstring out(text);
  LocalFree(text);
  return out;
}

// The SID functions take a non-const pointer; bytes_ is passed to them and not written here.
void* UserSid::get() const { return const_cast<unsigned char*>(bytes_.data()); }

// EqualSid compares the SIDs' contents, not their addresses.
bool operator==(const UserSid& a, const UserSid& b) { return EqualSid(a.get(), b.get()) != 0; }

}  // namespace tl::peer_user
