#include <windows.h>

#include <algorithm>

#include "size_hint.hpp"
#include "tl/disk/file.hpp"

namespace tl::disk {
namespace {

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.native()); }

}  // namespace

std::error_code File::close() {
  if (!valid()) return {};
  const BOOL ok = ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(native_, kNone)));
  return ok ? std::error_code{} : last_error();
}

std::error_code last_error() {
  const DWORD e = ::GetLastError();
  switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    case ERROR_DIR_NOT_EMPTY:
      return std::make_error_code(std::errc::directory_not_empty);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::make_error_code(std::errc::no_space_on_device);
    default:
      return {static_cast<int>(e), std::system_category()};
  }
}

std::size_t detail::size_hint(const File& file) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_of(file), &size) || size.QuadPart <= 0) return 0;
  return static_cast<std::size_t>(size.QuadPart);
}

std::size_t read_some(const File& file, std::span<std::uint8_t> buffer, std::error_code& ec) {
  ec.clear();
  // ReadFile takes at most 4 GiB less one byte; 1 GiB pieces stay well inside.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
  DWORD got = 0;
  if (!::ReadFile(handle_of(file), buffer.data(), want, &got, nullptr)) {
    ec = last_error();
    return 0;
  }
  return got;
}

void write_all(const File& file, std::span<const std::uint8_t> bytes, std::error_code& ec) {
  ec.clear();
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle_of(file), bytes.data(), want, &put, nullptr)) {
      ec = last_error();
      return;
    }
    bytes = bytes.subspan(put);
  }
}

}  // namespace tl::disk
