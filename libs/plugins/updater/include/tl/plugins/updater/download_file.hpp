#pragma once
// The downloaded artefact: one open file, written once, then read for the signature check and for
// the install from the same descriptor, so what is verified is what is installed.
//
// Linux: the file has no name at all (O_TMPFILE in the temporary folder; where the file system
// lacks it, a private file that is unlinked at once), so nothing can replace it between the check
// and the unpacking, and it goes when the last descriptor closes.
// Windows: the installer is started by name, so the file is named; after the download it is opened
// again read-only and shared for reading only, so no one can change or delete it while it is
// checked and handed to the installer; it is deleted when this object goes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "tl/fw/result.hpp"

namespace tl::plugins::updater {

class DownloadFile {
 public:
  // In the temporary folder (TMPDIR, or the system's). `extension` (".msi") ends the name on
  // Windows, which starts an installer by it; elsewhere there is no name.
  static fw::Result<std::unique_ptr<DownloadFile>> create(const std::string& extension);
  ~DownloadFile();
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;

  // Before seal(); any one thread at a time.
  fw::Result<void> append(std::span<const std::uint8_t> bytes);
  // Ends the writing: from now on the file only reads.
  fw::Result<void> seal();
  std::uint64_t size() const { return size_; }
  // After seal(): the file from its start, in pieces of at most 1 MiB.
  fw::Result<void> read_all(const std::function<void(std::span<const std::uint8_t>)>& piece) const;

#ifdef _WIN32
  const std::filesystem::path& path() const { return path_; }
#else
  // The open descriptor: unpacking reads it from its start (it moves its offset).
  int descriptor() const { return fd_; }
#endif

 private:
  DownloadFile() = default;
  std::uint64_t size_ = 0;
  bool sealed_ = false;
#ifdef _WIN32
  void* handle_ = nullptr;  // HANDLE
  std::filesystem::path path_;
#else
  int fd_ = -1;
#endif
};

}  // namespace tl::plugins::updater
