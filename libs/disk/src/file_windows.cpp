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
  return {static_cast<int>(::GetLastError()), std::system_category()};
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

void write_all_at(const File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                  std::error_code& ec) {
  ec.clear();
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    if (!::WriteFile(handle_of(file), bytes.data(), want, &put, &at)) {
      ec = last_error();
      return;
    }
    bytes = bytes.subspan(put);
    offset += put;
  }
}

void resize(const File& file, std::uint64_t size, std::error_code& ec) {
  ec.clear();
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &end, sizeof end))
    ec = last_error();
}

void sync(const File& file, std::error_code& ec) {
  ec.clear();
  if (!::FlushFileBuffers(handle_of(file))) ec = last_error();
}

File duplicate(const File& file, std::error_code& ec) {
  ec.clear();
  HANDLE copy = nullptr;
  // Not inheritable, like every handle opened here.
  if (!::DuplicateHandle(::GetCurrentProcess(), handle_of(file), ::GetCurrentProcess(), &copy, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
    ec = last_error();
    return {};
  }
  return File(reinterpret_cast<File::Native>(copy));
}

}  // namespace tl::disk
