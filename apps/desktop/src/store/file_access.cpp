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

namespace fs = std::filesystem;

fw::Error system_error_text(const std::error_code& ec) { return fw::error(ec.message()); }

bool holds_nul(const fs::path& path) {
  return path.native().find(fs::path::value_type{0}) != fs::path::string_type::npos;
}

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

fw::Result<std::vector<std::uint8_t>> read_handle(HANDLE h) {
  std::vector<std::uint8_t> out;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h, &size) && size.QuadPart > 0)
    out.reserve(static_cast<std::size_t>(size.QuadPart));
  std::uint8_t chunk[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, chunk, sizeof chunk, &got, nullptr)) return last_error();
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return out;
}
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

fw::Result<std::vector<std::uint8_t>> read_fd(int fd) {
  std::vector<std::uint8_t> out;
  struct stat st {};
  // Read straight into the answer's buffer; the loop also copes with files that grow meanwhile
  // and with sources whose size is unknown.
  std::size_t hint = (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
                         ? static_cast<std::size_t>(st.st_size)
                         : 0;
  out.resize(hint > 0 ? hint + 1 : 1 << 16);
  std::size_t filled = 0;
  for (;;) {
    if (filled == out.size()) out.resize(out.size() * 2);
    ssize_t got = ::read(fd, out.data() + filled, out.size() - filled);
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
#endif

RegularRead read_failed(std::string error) {
  RegularRead r;
  r.failure = RegularRead::Failure::System;
  r.error = std::move(error);
  return r;
}

RegularRead not_regular() {
  RegularRead r;
  r.failure = RegularRead::Failure::NotRegular;
  return r;
}

RegularRead read_done(fw::Result<std::vector<std::uint8_t>> bytes) {
  if (!bytes) return read_failed(bytes.error());
  RegularRead r;
  r.bytes = std::move(bytes).value();
  return r;
}

}  // namespace

#ifdef _WIN32

fw::Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path, Links links) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  // Opening the reparse point itself lets a link be recognised instead of followed.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  Handle f{::CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error();
  if (links == Links::Refuse) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(f.h, &info)) return last_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return system_error_text(
          std::error_code(ERROR_CANT_RESOLVE_FILENAME, std::system_category()));
  }
  return read_handle(f.h);
}

RegularRead read_regular_file(const fs::path& path) {
  if (holds_nul(path)) return read_failed(std::string(fw::kPathHoldsNulText));
  Handle f{::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return read_failed(last_error().text);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(f.h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(f.h, &info))
    return not_regular();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return read_failed(
        system_error_text(std::error_code(ERROR_ACCESS_DENIED, std::system_category())).text);
  return read_done(read_handle(f.h));
}

fw::Result<void> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  // CREATE_NEW fails on any existing entry, a link included, so nothing is written through one.
  Handle f{::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr)};
  if (f.h == INVALID_HANDLE_VALUE) return last_error();
  // The file is this call's own: a write that fails takes it away again.
  auto failed = [&] {
    auto e = last_error();
    if (f.h != INVALID_HANDLE_VALUE) ::CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    ::DeleteFileW(path.c_str());
    return e;
  };
  while (!bytes.empty()) {
    // WriteFile takes at most 4 GiB less one byte; 1 GiB pieces stay well inside.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(f.h, bytes.data(), want, &put, nullptr)) return failed();
    bytes = bytes.subspan(put);
  }
  HANDLE h = f.h;
  f.h = INVALID_HANDLE_VALUE;
  if (!::CloseHandle(h)) {
    auto e = last_error();
    ::DeleteFileW(path.c_str());
    return e;
  }
  return {};
}

fw::Result<void> remove_file(const fs::path& path) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  if (!::DeleteFileW(path.c_str())) return last_error();
  return {};
}

fw::Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (holds_nul(from) || holds_nul(to)) return fw::error(std::string(fw::kPathHoldsNulText));
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
  return {};
}

#else

fw::Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path, Links links) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0))};
  if (f.fd < 0) return last_error();
  return read_fd(f.fd);
}

RegularRead read_regular_file(const fs::path& path) {
  if (holds_nul(path)) return read_failed(std::string(fw::kPathHoldsNulText));
  // Without O_NONBLOCK opening a named pipe waits for a writer; for a regular file the flag
  // changes nothing.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (f.fd < 0) return read_failed(last_error().text);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return read_failed(last_error().text);
  if (S_ISDIR(st.st_mode))
    return read_failed(system_error_text(std::error_code(EISDIR, std::generic_category())).text);
  if (!S_ISREG(st.st_mode)) return not_regular();
  return read_done(read_fd(f.fd));
}

fw::Result<void> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  // O_EXCL fails on any existing entry, and with O_NOFOLLOW also on a link, dangling or not.
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
  if (f.fd < 0) return last_error();
  // The file is this call's own: a write that fails takes it away again.
  auto failed = [&] {
    auto e = last_error();
    ::unlink(path.c_str());
    return e;
  };
  while (!bytes.empty()) {
    ssize_t put = ::write(f.fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return failed();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
  // A failing close can be the first report of a failed write (network and quota-bound disks).
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) return failed();
  return {};
}

fw::Result<void> remove_file(const fs::path& path) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  if (::unlink(path.c_str()) != 0) return last_error();
  return {};
}

fw::Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (holds_nul(from) || holds_nul(to)) return fw::error(std::string(fw::kPathHoldsNulText));
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

#endif

bool metadata_readable(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  auto st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_file(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec) && !ec;
}

bool is_plain_file(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

}  // namespace tl::desktop
