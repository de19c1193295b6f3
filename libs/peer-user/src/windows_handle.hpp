#pragma once
// A Windows handle closed with its owner. Windows only.
#include <windows.h>

namespace tl::peer_user {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) ::CloseHandle(h);
  }
};

}  // namespace tl::peer_user
