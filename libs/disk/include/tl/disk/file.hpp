#pragma once
// An open file or folder, owned: closed when its owner goes. A descriptor on POSIX systems, a
// handle on Windows. Reads and writes go through it alone, never through a name again.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tl::disk {

class File {
 public:
#ifdef _WIN32
  using Native = std::intptr_t;  // a HANDLE; INVALID_HANDLE_VALUE is -1
#else
  using Native = int;
#endif
  static constexpr Native kNone = -1;

  File() = default;
  explicit File(Native native) : native_(native) {}
  File(File&& other) noexcept : native_(std::exchange(other.native_, kNone)) {}
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      native_ = std::exchange(other.native_, kNone);
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool valid() const { return native_ != kNone; }
  Native native() const { return native_; }
  // Hands the descriptor over to a caller that closes it from then on.
  Native release() { return std::exchange(native_, kNone); }
  // Closes now; a failing close can be the first report of a failed write.
  std::error_code close();

 private:
  Native native_ = kNone;
};

// The system's last error, in its own words: errno on POSIX systems, GetLastError() on Windows
// (which still compares equal to the std::errc it stands for).
std::error_code last_error();

// Reads to the end. The size the file reports is only a hint: it may grow meanwhile. A file larger
// than the memory there is fails with std::errc::not_enough_memory.
std::vector<std::uint8_t> read_to_end(const File& file, std::error_code& ec);
// Reads until the end or `most` bytes, whichever comes first: what was read, also on an error.
std::string read_up_to(const File& file, std::size_t most, std::error_code& ec);
// Reads at most `buffer.size()` bytes; 0 at the end.
std::size_t read_some(const File& file, std::span<std::uint8_t> buffer, std::error_code& ec);
// Writes all of `bytes` at the file's position (at its end when opened for appending).
void write_all(const File& file, std::span<const std::uint8_t> bytes, std::error_code& ec);
// Writes all of `bytes` from `offset` on, whatever the file's position.
void write_all_at(const File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes,
                  std::error_code& ec);
// Cuts the file to `size` bytes, or makes it that long (the new part reads as zeros).
void resize(const File& file, std::uint64_t size, std::error_code& ec);

// Writes what the file holds out to the disk, so that it outlasts a power cut.
void sync(const File& file, std::error_code& ec);

// Another descriptor of the same open file or folder, not inherited by a started program either.
File duplicate(const File& file, std::error_code& ec);

}  // namespace tl::disk
