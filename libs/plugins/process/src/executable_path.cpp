/*
 * Reads the running program's path on the first call and keeps it in a function-local static, so
 * every later call returns that same value.
 */
#include "tl/plugins/process/executable_path.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::plugins::process {

const std::filesystem::path& executable_path() {
  static const std::filesystem::path path = [] {
#ifdef _WIN32
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    return std::filesystem::path(std::wstring(buf, n));
#else
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed link read gives an empty path rather than an error.
    return ec ? std::filesystem::path() : p;
#endif
  }();
  return path;
}

}  // namespace tl::plugins::process
