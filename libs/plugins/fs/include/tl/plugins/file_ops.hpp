#pragma once
// The file-system plugin's disk work on checked places: each opened relative to its trusted
// folder without following a link, then used through what was opened. Blocking: call from the
// runtime's pool, never from the main thread. Failures carry a lower-case step ("read file: ")
// and the system's text, or the refusal's ("read file: not a regular file").
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tl/disk/beneath.hpp"
#include "tl/fw/result.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins::files {

struct DirEntry {
  std::string name;
  bool is_directory = false, is_file = false, is_symlink = false;
};

// Whether the entry itself is there (a link is, whatever it names).
fw::Result<bool> exists(const disk::Place& p);
fw::Result<void> make_dir(const disk::Place& p, bool recursive);
// The folder's entries, each told as what it is itself; none of them is opened.
fw::Result<std::vector<DirEntry>> read_dir(const disk::Place& p);
fw::Result<std::vector<std::uint8_t>> read_all(const disk::Place& p);
// Replaces the file whole (a temporary file beside it, with the old file's permissions, renamed
// over it, so a failed write leaves the old content, and the file's other names, if it has any,
// keep theirs), or appends (refused
// for a file with other names). With `create` false a missing file is an error.
fw::Result<void> write_all(const disk::Place& p, const std::vector<std::uint8_t>& data, bool append,
                           bool create);

// An open file of the page's. Operations on one handle are serialised.
class FileHandle final : public Resource {
 public:
  struct Mode {
    bool read = false, write = false, append = false, create = false, truncate = false,
         create_new = false;
    // Opened for writing at all; else for reading, whatever `create` and `truncate` say.
    bool writes() const { return write || append || create_new; }
  };
  static fw::Result<std::shared_ptr<FileHandle>> open(const disk::Place& p, Mode mode);
  fw::Result<std::size_t> write(const std::vector<std::uint8_t>& data);

 private:
  explicit FileHandle(disk::File f) : Resource(ResourceKind::File), file_(std::move(f)) {}
  std::mutex mutex_;
  disk::File file_;
};

// Reads a text file line by line: "\n" and "\r\n" end a line, a last line without a break is
// still a line. Invalid UTF-8 is replaced.
class LineReader final : public Resource {
 public:
  static fw::Result<std::shared_ptr<LineReader>> open(const disk::Place& p);
  // The next line, or none at the end.
  fw::Result<std::optional<std::string>> next();

 private:
  explicit LineReader(disk::File f) : Resource(ResourceKind::File), file_(std::move(f)) {}
  std::mutex mutex_;
  disk::File file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;  // of buffer_
  bool done_ = false;
};

}  // namespace tl::plugins::files
