/*
 * Keeps a downloaded file on disk: append fills it, seal ends writing, and read_all reads it back
 * and compares the count read with size_, the count append wrote. On POSIX the file has no name,
 * made with O_TMPFILE or created and unlinked at once, so only the descriptor reaches it. On
 * Windows it gets a random name with the given extension in the temporary folder and is opened
 * shared for reading only; the destructor deletes it.
 */
#include "tl/plugins/updater/download_file.hpp"

#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tl::plugins::updater {
namespace {

// read_all reads, and the Windows append writes, in pieces of 1 << 20 = 1,048,576 bytes.
constexpr std::size_t kPiece = 1 << 20;

// When no temporary folder can be found, the current folder "." is used.
std::filesystem::path temporary_folder() {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path(".") : dir;
}

}  // namespace

#ifndef _WIN32

fw::Result<std::unique_ptr<DownloadFile>> DownloadFile::create(const std::string&) {
  std::unique_ptr<DownloadFile> f(new DownloadFile());
  auto dir = temporary_folder();
  // O_TMPFILE makes a file with no name in `dir`, open read-write with mode 0600.
  f->fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three errors are taken to mean the folder cannot hold unnamed files; any other error
  // fails below.
  if (f->fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a private one, unlinked before anything is written.
    std::string pattern = (dir / "tessaloume-update-XXXXXX").string();
    f->fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    // After the unlink the descriptor is the only way to the file.
    if (f->fd_ >= 0) ::unlink(pattern.c_str());
  }
  // errno here comes from the last call that failed, open or mkostemp.
  if (f->fd_ < 0)
    return fw::error("cannot make a file for the download in " + dir.string() + ": " +
                     std::strerror(errno));
  return f;
}

DownloadFile::~DownloadFile() {
  if (fd_ >= 0) ::close(fd_);
}

fw::Result<void> DownloadFile::append(std::span<const std::uint8_t> bytes) {
  if (sealed_) return fw::error("the download is complete already");
  while (!bytes.empty()) {
    // pwrite at offset size_ continues where the last write ended. A short write loops with the
    // rest: for a 3 MiB piece of which 2 MiB is written, size_ grows by 2 MiB and the subspan
    // leaves 1 MiB for the next pass.
    ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes ends the loop as a failure, so it cannot spin.
    if (n <= 0)
      return fw::error(std::string("the download could not be written: ") + std::strerror(errno));
    size_ += static_cast<std::uint64_t>(n);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

fw::Result<void> DownloadFile::seal() {
  // Here sealing only refuses later appends; the descriptor stays as it was.
  sealed_ = true;
  return {};
}

fw::Result<void> DownloadFile::read_all(
    const std::function<void(std::span<const std::uint8_t>)>& piece) const {
  std::vector<std::uint8_t> buf(kPiece);
  std::uint64_t at = 0;
  for (;;) {
    // pread reads from offset `at`, whatever the descriptor's position, until it returns 0 at the
    // end of the file.
    ssize_t n = ::pread(fd_, buf.data(), buf.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fw::error(std::string("cannot read the download: ") + std::strerror(errno));
    if (n == 0) break;
    piece({buf.data(), static_cast<std::size_t>(n)});
    at += static_cast<std::uint64_t>(n);
  }
  // A file longer or shorter than what append wrote is refused, for example 1000 bytes written but
  // 1200 read.
  if (at != size_) return fw::error("the download changed size after it was written");
  return {};
}

#else

namespace {

std::string random_suffix() {
  std::random_device rd;
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  // 16 hexadecimal digits, each drawn from std::random_device.
  for (int i = 0; i < 16; ++i) s += kDigits[rd() % 16];
  return s;
}

// Only the error number, for example "error 5".
std::string last_error_text() { return "error " + std::to_string(GetLastError()); }

}  // namespace

// CREATE_NEW fails when a file of that name exists, so an existing file is never reused.
fw::Result<std::unique_ptr<DownloadFile>> DownloadFile::create(const std::string& extension) {
  std::unique_ptr<DownloadFile> f(new DownloadFile());
  // Windows starts an installer by its extension, which the name keeps.
  f->path_ = temporary_folder() / ("tessaloume-update-" + random_suffix() + extension);
  // Shared for reading only: no one else may write or delete it while it is open here.
  HANDLE h = CreateFileW(f->path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return fw::error("cannot make a file for the download: " + last_error_text());
  f->handle_ = h;
  return f;
}

DownloadFile::~DownloadFile() {
  // The handle is closed first: while it is open, shared without delete, deleting the file by its
  // name would fail.
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
  if (!path_.empty()) DeleteFileW(path_.c_str());
}

fw::Result<void> DownloadFile::append(std::span<const std::uint8_t> bytes) {
  if (sealed_) return fw::error("the download is complete already");
  while (!bytes.empty()) {
    DWORD put = 0;
    // At most kPiece bytes per call, which also keeps the count within a DWORD.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kPiece));
    // A write of zero bytes fails rather than looping forever.
    if (!WriteFile(static_cast<HANDLE>(handle_), bytes.data(), want, &put, nullptr) || put == 0)
      return fw::error("the download could not be written: " + last_error_text());
    size_ += put;
    bytes = bytes.subspan(put);
  }
  return {};
}

fw::Result<void> DownloadFile::seal() {
  // The installer must be able to open the file for reading, which a handle that may write
  // forbids: the file is opened again read-only, shared for reading only, and checked after that.
  CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  sealed_ = true;
  HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return fw::error("cannot open the download again: " + last_error_text());
  handle_ = h;
  return {};
}

fw::Result<void> DownloadFile::read_all(
    const std::function<void(std::span<const std::uint8_t>)>& piece) const {
  // Only the handle that seal reopened read-only is read back.
  if (!sealed_) return fw::error("the download is not complete");
  LARGE_INTEGER start{};
  // Rewound to the start, since each ReadFile advances the handle's position and read_all may run
  // more than once.
  if (!SetFilePointerEx(static_cast<HANDLE>(handle_), start, nullptr, FILE_BEGIN))
    return fw::error("cannot read the download: " + last_error_text());
  std::vector<std::uint8_t> buf(kPiece);
  std::uint64_t at = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buf.data(), static_cast<DWORD>(buf.size()), &got,
                  nullptr))
      return fw::error("cannot read the download: " + last_error_text());
    // Zero bytes read marks the end of the file.
    if (got == 0) break;
    piece({buf.data(), got});
    at += got;
  }
  if (at != size_) return fw::error("the download changed size after it was written");
  return {};
}

#endif

}  // namespace tl::plugins::updater
