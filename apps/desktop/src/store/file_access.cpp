#include "store/file_access.hpp"

#include <algorithm>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace tl::desktop {
namespace {

fw::Error system_error_text(const std::error_code& ec) { return fw::error(ec.message()); }

#ifdef _WIN32
fw::Error last_error() {
  return system_error_text(
      std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
#else
fw::Error last_error() {
  return system_error_text(std::error_code(errno, std::generic_category()));
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};
#endif

}  // namespace

#ifdef _WIN32

fw::Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  Handle f{::CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error();
  std::vector<std::uint8_t> out;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(f.h, &size) && size.QuadPart > 0)
    out.reserve(static_cast<std::size_t>(size.QuadPart));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(f.h, chunk, sizeof chunk, &got, nullptr)) return last_error();
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}

fw::Result<void> write_whole_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes) {
  Handle f{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error();
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(f.h, bytes.data(), want, &put, nullptr)) return last_error();
    bytes = bytes.subspan(put);
  }
  if (!::CloseHandle(f.h)) {
    f.h = INVALID_HANDLE_VALUE;
    return last_error();
  }
  f.h = INVALID_HANDLE_VALUE;
  return {};
}

fw::Result<void> remove_file(const std::filesystem::path& path) {
  if (!::DeleteFileW(path.c_str())) return last_error();
  return {};
}

fw::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
  return {};
}

#else

fw::Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return last_error();
  std::vector<std::uint8_t> out;
  struct stat st {};
  // Read straight into the answer's buffer; the loop also copes with files that grow meanwhile
  // and with sources whose size is unknown.
  std::size_t hint = (::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
                         ? static_cast<std::size_t>(st.st_size)
                         : 0;
  out.resize(hint > 0 ? hint + 1 : 1 << 16);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() * 2);
    ssize_t got = ::read(f.fd, out.data() + filled, out.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  out.resize(filled);
  return out;
}

fw::Result<void> write_whole_file(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (f.fd < 0) return last_error();
  while (!bytes.empty()) {
    ssize_t put = ::write(f.fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  // A failing close can be the first report of a failed write (network and quota-bound disks).
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return last_error();
  return {};
}

fw::Result<void> remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

fw::Result<void> rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

#endif

bool metadata_readable(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && st.type() != std::filesystem::file_type::not_found &&
         st.type() != std::filesystem::file_type::none;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && !ec;
}

}  // namespace tl::desktop
