#include "tl/plugins/file_ops.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

#include "tl/fw/utf8.hpp"

namespace tl::plugins::files {
namespace {

using disk::EntryKind;
using Create = disk::OpenMode::Create;

fw::Error failed(const char* step, const std::error_code& ec) {
  return fw::error(std::string(step) + ": " + ec.message());
}

// The folder that holds the place's last name, or the step's failure.
fw::Result<disk::Parent> parent_of(const disk::Place& p, const char* step) {
  std::error_code ec;
  auto parent = disk::open_parent(p, ec);
  if (ec) return failed(step, ec);
  return parent;
}

fw::Result<disk::File> open_file(const disk::Place& p, const disk::OpenMode& mode,
                                 const char* step) {
  auto parent = parent_of(p, step);
  if (!parent) return std::move(parent).take_error();
  std::error_code ec;
  auto f = disk::open_in(parent->folder, parent->name, mode, ec);
  if (ec) return failed(step, ec);
  return f;
}

fw::Result<void> write_and_close(disk::File& f, const std::vector<std::uint8_t>& data,
                                 const char* step) {
  std::error_code ec;
  disk::write_all(f, data, ec);
  // A failing close can be the first report of a failed write (network and quota-bound disks).
  if (auto closed = f.close(); !ec) ec = closed;
  if (ec) return failed(step, ec);
  return {};
}

// A name beside `name` that no one else picks: the start of the file's name, a time stamp and a
// counter. Only the start, cut where a character begins: the whole name may be as long as a name
// can be, and then the temporary one would be too long.
std::string temporary_beside(const std::string& name) {
  constexpr std::size_t kKept = 64;
  std::size_t kept = std::min(name.size(), kKept);
  while (kept > 0 && kept < name.size() && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
    --kept;
  static std::atomic<std::uint64_t> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  return "." + name.substr(0, kept) + "." + std::to_string(stamp) + "-" +
         std::to_string(counter++) + ".tmp";
}

// An existing entry that a replacing write may take the place of: a regular file.
std::error_code replaceable(const std::optional<EntryKind>& kind, bool create) {
  if (!kind)
    return create ? std::error_code{} : std::make_error_code(std::errc::no_such_file_or_directory);
  switch (*kind) {
    case EntryKind::File:
      return {};
    case EntryKind::Folder:
      return std::make_error_code(std::errc::is_a_directory);
    case EntryKind::Link:
      return disk::Refusal::symbolic_link;
    case EntryKind::Other:
      break;
  }
  return disk::Refusal::not_regular;
}

}  // namespace

fw::Result<bool> exists(const disk::Place& p) {
  std::error_code ec;
  auto parent = disk::open_parent(p, ec);
  if (ec == std::errc::no_such_file_or_directory) return false;
  if (ec) return failed("exists", ec);
  auto kind = disk::kind_in(parent.folder, parent.name, ec);
  if (ec) return failed("exists", ec);
  return kind.has_value();
}

fw::Result<void> make_dir(const disk::Place& p, bool recursive) {
  std::error_code ec;
  if (recursive) {
    disk::make_folders(p, ec);
    if (ec) return failed("create folder", ec);
    return {};
  }
  auto parent = parent_of(p, "create folder");
  if (!parent) return std::move(parent).take_error();
  disk::make_folder_in(parent->folder, parent->name, ec);
  if (ec) return failed("create folder", ec);
  return {};
}

fw::Result<std::vector<DirEntry>> read_dir(const disk::Place& p) {
  auto parent = parent_of(p, "read folder");
  if (!parent) return std::move(parent).take_error();
  std::error_code ec;
  auto folder = disk::open_folder_in(parent->folder, parent->name, ec);
  if (ec) return failed("read folder", ec);
  auto entries = disk::list(folder, ec);
  if (ec) return failed("read folder", ec);
  std::vector<DirEntry> out;
  out.reserve(entries.size());
  for (auto& e : entries) {
    // Like the system's own listing: a link is told as a link, not as what it points to; a FIFO
    // or socket is neither file nor folder.
    out.push_back({std::move(e.name), e.kind == EntryKind::Folder, e.kind == EntryKind::File,
                   e.kind == EntryKind::Link});
  }
  return out;
}

fw::Result<std::vector<std::uint8_t>> read_all(const disk::Place& p) {
  auto f = open_file(p, {.read = true}, "read file");
  if (!f) return std::move(f).take_error();
  std::error_code ec;
  auto bytes = disk::read_to_end(*f, ec);
  if (ec) return failed("read file", ec);
  return bytes;
}

fw::Result<void> write_all(const disk::Place& p, const std::vector<std::uint8_t>& data, bool append,
                           bool create) {
  constexpr const char* kStep = "write file";
  auto parent = parent_of(p, kStep);
  if (!parent) return std::move(parent).take_error();
  const auto& [folder, name] = *parent;
  std::error_code ec;
  if (append) {
    auto f = disk::open_in(folder, name,
                           {.append = true, .create = create ? Create::IfMissing : Create::No}, ec);
    if (ec) return failed(kStep, ec);
    return write_and_close(f, data, kStep);
  }
  auto kind = disk::kind_in(folder, name, ec);
  if (!ec) ec = replaceable(kind, create);
  if (ec) return failed(kStep, ec);
  // The new file takes the old one's permissions: a file its owner kept private stays private.
  auto permissions = kind ? disk::permissions_in(folder, name, ec) : std::nullopt;
  if (ec) return failed(kStep, ec);
  const auto tmp = temporary_beside(name);
  auto f = disk::open_in(folder, tmp,
                         {.write = true, .create = Create::New, .permissions = permissions}, ec);
  if (ec) return failed(kStep, ec);
  auto r = write_and_close(f, data, kStep);
  if (r) {
    disk::rename_in(folder, tmp, name, ec);
    if (ec) r = failed(kStep, ec);
  }
  if (!r) disk::remove_in(folder, tmp, ec);
  return r;
}

fw::Result<std::shared_ptr<FileHandle>> FileHandle::open(const disk::Place& p, Mode m) {
  disk::OpenMode mode{.read = m.read || !m.writes()};
  if (m.create_new) {
    mode.write = true;
    mode.create = Create::New;
  } else if (m.append || m.write) {
    mode.append = m.append;
    mode.write = !m.append;
    mode.truncate = m.write && !m.append && m.truncate;
    mode.create = m.create ? Create::IfMissing : Create::No;
  }
  auto f = open_file(p, mode, "open file");
  if (!f) return std::move(f).take_error();
  return std::shared_ptr<FileHandle>(new FileHandle(std::move(f).value()));
}

fw::Result<std::size_t> FileHandle::write(const std::vector<std::uint8_t>& data) {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  disk::write_all(file_, data, ec);
  if (ec) return failed("write", ec);
  return data.size();
}

fw::Result<std::shared_ptr<LineReader>> LineReader::open(const disk::Place& p) {
  auto f = open_file(p, {.read = true}, "open file");
  if (!f) return std::move(f).take_error();
  return std::shared_ptr<LineReader>(new LineReader(std::move(f).value()));
}

fw::Result<std::optional<std::string>> LineReader::next() {
  // Enough for most lines in one read, small enough to keep for every open reader.
  constexpr std::size_t kChunk = 64 * 1024;
  std::lock_guard lock(mutex_);
  if (done_) return std::optional<std::string>{};
  std::string line;
  for (;;) {
    if (used_ == buffer_.size()) {
      buffer_.resize(kChunk);
      std::error_code ec;
      buffer_.resize(disk::read_some(file_, buffer_, ec));
      used_ = 0;
      if (ec) return failed("read line", ec);
      if (buffer_.empty()) {
        done_ = true;
        if (line.empty()) return std::optional<std::string>{};
        break;
      }
    }
    const auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(used_);
    const auto end = std::find(start, buffer_.end(), std::uint8_t{'\n'});
    line.append(start, end);
    used_ = static_cast<std::size_t>(end - buffer_.begin());
    if (end != buffer_.end()) {
      ++used_;
      break;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::optional<std::string>(fw::lossy_utf8(line));
}

}  // namespace tl::plugins::files
