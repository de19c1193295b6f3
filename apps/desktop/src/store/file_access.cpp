/*
 * Reads, creates, removes and renames files through the system calls directly, each entry point
 * refusing a path that holds a NUL character before anything else. Reading can refuse a link at
 * the final path component; creation never overwrites or follows an existing entry, and a file it
 * created is removed again when writing or closing it fails. Errors come back as the system's
 * message text; the predicates at the end answer false on any error.
 */
#include "store/file_access.hpp"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#endif

#include "tl/disk/folder.hpp"

namespace tl::desktop {
namespace {

namespace fs = std::filesystem;

fw::Error system_error_text(const std::error_code& ec) { return fw::error(ec.message()); }

// The native string is passed on as a NUL-terminated C string, where an embedded NUL would
// silently cut the path short.
bool holds_nul(const fs::path& path) {
  return path.native().find(fs::path::value_type{0}) != fs::path::string_type::npos;
}

#ifdef _WIN32
// Must run straight after the failing call, before anything else can overwrite GetLastError.
fw::Error last_error() {
  return system_error_text(
      std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
}

// A failed CreateFileW answers INVALID_HANDLE_VALUE, not null; it becomes kNone so valid() reports
// the failure.
disk::File own(HANDLE h) {
  return disk::File(h == INVALID_HANDLE_VALUE ? disk::File::kNone
                                              : reinterpret_cast<disk::File::Native>(h));
}
HANDLE handle_of(const disk::File& f) { return reinterpret_cast<HANDLE>(f.native()); }
#else
// Reads errno, so it has to follow the failing call directly.
fw::Error last_error() {
  return system_error_text(std::error_code(errno, std::generic_category()));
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

fw::Result<std::vector<std::uint8_t>> read_all_of(const disk::File& f) {
  std::error_code ec;
  auto bytes = disk::read_to_end(f, ec);
  if (ec) return system_error_text(ec);
  return bytes;
}

// Writes a file this call created; a write or close that fails takes it away again (a failing
// close can be the first report of a failed write on network and quota-bound disks).
template <class Remove>
fw::Result<void> write_own_file(disk::File& f, std::span<const std::uint8_t> bytes,
                                const Remove& remove) {
  // Only the first error, from the write or from the close, is reported; the file is closed before
  // it is removed.
  std::error_code ec;
  disk::write_all(f, bytes, ec);
  if (!ec) ec = f.close();
  if (!ec) return {};
  f.close();
  remove();
  return system_error_text(ec);
}

}  // namespace

RegularRead read_regular_file(const fs::path& path) {
  if (holds_nul(path)) return read_failed(std::string(fw::kPathHoldsNulText));
  // What a regular file is, and opening one without waiting, is the shared reader's to decide.
  std::error_code ec;
  auto f = disk::open_regular(path, ec);
  // Tested before the general error check so a non-regular file is told apart from a system
  // failure.
  if (ec == disk::Refusal::not_regular) return not_regular();
  if (ec) return read_failed(ec.message());
  auto bytes = read_all_of(f);
  if (!bytes) return read_failed(bytes.error());
  RegularRead r;
  r.bytes = std::move(bytes).value();
  return r;
}

#ifdef _WIN32

fw::Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path, Links links) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  // Opening the reparse point itself lets a link be recognised instead of followed.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  // The sharing flags let other processes read, write or delete the file while it is being read.
  auto f = own(::CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, flags, nullptr));
  if (!f.valid()) return last_error();
  // With FILE_FLAG_OPEN_REPARSE_POINT a link opens as itself, so its reparse attribute shows here
  // and the read is refused.
  if (links == Links::Refuse) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle_of(f), &info)) return last_error();
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
      return system_error_text(
          std::error_code(ERROR_CANT_RESOLVE_FILENAME, std::system_category()));
  }
  return read_all_of(f);
}

fw::Result<void> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  // CREATE_NEW fails on any existing entry, a link included, so nothing is written through one.
  auto f = own(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.valid()) return last_error();
  return write_own_file(f, bytes, [&] { ::DeleteFileW(path.c_str()); });
}

fw::Result<void> remove_file(const fs::path& path) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  if (!::DeleteFileW(path.c_str())) return last_error();
  return {};
}

fw::Result<void> rename_file(const fs::path& from, const fs::path& to) {
  if (holds_nul(from) || holds_nul(to)) return fw::error(std::string(fw::kPathHoldsNulText));
  // MOVEFILE_REPLACE_EXISTING replaces an existing target, as POSIX rename does.
  if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return last_error();
  return {};
}

#else

fw::Result<std::vector<std::uint8_t>> read_whole_file(const fs::path& path, Links links) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  // O_NOFOLLOW refuses a link only as the final path component; links in the directories above are
  // still followed. O_CLOEXEC keeps the descriptor out of child processes.
  disk::File f(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (links == Links::Refuse ? O_NOFOLLOW : 0)));
  if (!f.valid()) return last_error();
  return read_all_of(f);
}

fw::Result<void> create_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  if (holds_nul(path)) return fw::error(std::string(fw::kPathHoldsNulText));
  // O_EXCL fails on any existing entry, and with O_NOFOLLOW also on a link, dangling or not.
  disk::File f(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!f.valid()) return last_error();
  return write_own_file(f, bytes, [&] { ::unlink(path.c_str()); });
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
  // status follows links, so a dangling link reads as not_found and answers false.
  auto st = fs::status(path, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_file(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  // Follows links: a link to a regular file counts.
  return fs::is_regular_file(path, ec) && !ec;
}

bool is_plain_file(const fs::path& path) {
  if (holds_nul(path)) return false;
  std::error_code ec;
  // symlink_status looks at the entry itself, so any link answers false.
  return fs::is_regular_file(fs::symlink_status(path, ec)) && !ec;
}

}  // namespace tl::desktop
