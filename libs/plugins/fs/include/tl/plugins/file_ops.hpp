#pragma once
// The file-system plugin's disk work on already checked paths. Blocking: call from the runtime's
// pool, never from the main thread. Failures carry a lower-case step ("read file: ") and the
// system's text.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tl/fw/result.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins::files {

struct DirEntry {
  std::string name;
  bool is_directory = false, is_file = false, is_symlink = false;
};

fw::Result<bool> exists(const std::filesystem::path& p);
fw::Result<void> make_dir(const std::filesystem::path& p, bool recursive);
fw::Result<std::vector<DirEntry>> read_dir(const std::filesystem::path& p);
fw::Result<std::vector<std::uint8_t>> read_all(const std::filesystem::path& p);
// Replaces the file whole (a temporary file beside it, renamed over it, so a failed write leaves
// the old content), or appends. With `create` false a missing file is an error.
fw::Result<void> write_all(const std::filesystem::path& p, const std::vector<std::uint8_t>& data,
                           bool append, bool create);

// An open file of the page's. Operations on one handle are serialised.
class FileHandle final : public Resource {
 public:
  struct Mode {
    bool read = false, write = false, append = false, create = false, truncate = false,
         create_new = false;
  };
  static fw::Result<std::shared_ptr<FileHandle>> open(const std::filesystem::path& p, Mode mode);
  ~FileHandle() override;
  fw::Result<std::size_t> write(const std::vector<std::uint8_t>& data);

 private:
  explicit FileHandle(std::FILE* f) : file_(f) {}
  std::mutex mutex_;
  std::FILE* file_;
};

// Reads a text file line by line: "\n" and "\r\n" end a line, a last line without a break is
// still a line. Invalid UTF-8 is replaced.
class LineReader final : public Resource {
 public:
  static fw::Result<std::shared_ptr<LineReader>> open(const std::filesystem::path& p);
  ~LineReader() override;
  // The next line, or none at the end.
  fw::Result<std::optional<std::string>> next();

 private:
  explicit LineReader(std::FILE* f) : file_(f) {}
  std::mutex mutex_;
  std::FILE* file_;
  bool done_ = false;
};

}  // namespace tl::plugins::files
