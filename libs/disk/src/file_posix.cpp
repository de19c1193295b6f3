#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "size_hint.hpp"
#include "tl/disk/file.hpp"

namespace tl::disk {

std::error_code File::close() {
  if (!valid()) return {};
  const int rc = ::close(std::exchange(native_, kNone));
  return rc == 0 ? std::error_code{} : last_error();
}

std::error_code last_error() { return {errno, std::generic_category()}; }

std::size_t detail::size_hint(const File& file) {
  struct stat st {};
  if (::fstat(file.native(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
  return static_cast<std::size_t>(st.st_size);
}

std::size_t read_some(const File& file, std::span<std::uint8_t> buffer, std::error_code& ec) {
  ec.clear();
  for (;;) {
    ssize_t got = ::read(file.native(), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) {
      ec = last_error();
      return 0;
    }
  }
}

void write_all(const File& file, std::span<const std::uint8_t> bytes, std::error_code& ec) {
  ec.clear();
  while (!bytes.empty()) {
    ssize_t put = ::write(file.native(), bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      return;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

void write_all_at(const File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                  std::error_code& ec) {
  ec.clear();
  while (!bytes.empty()) {
    ssize_t put = ::pwrite(file.native(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      return;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
    offset += static_cast<std::uint64_t>(put);
  }
}

void resize(const File& file, std::uint64_t size, std::error_code& ec) {
  ec.clear();
  if (::ftruncate(file.native(), static_cast<off_t>(size)) != 0) ec = last_error();
}

void sync(const File& file, std::error_code& ec) {
  ec.clear();
  if (::fsync(file.native()) != 0) ec = last_error();
}

File duplicate(const File& file, std::error_code& ec) {
  ec.clear();
  File copy(::fcntl(file.native(), F_DUPFD_CLOEXEC, 0));
  if (!copy.valid()) ec = last_error();
  return copy;
}

}  // namespace tl::disk
