#include "tl/plugins/process/relaunch.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tl::plugins::process {

void relaunch(const std::filesystem::path& executable, char** argv) {
#ifdef _WIN32
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = GetCommandLineW();
  if (CreateProcessW(executable.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ExitProcess(0);
  }
#else
  // Nothing of this run stays open in the next (listening sockets, the display connection).
  close_range(3, ~0U, 0);
  execv(executable.c_str(), argv);
#endif
}

}  // namespace tl::plugins::process
