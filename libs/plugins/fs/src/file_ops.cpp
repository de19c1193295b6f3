#include "tl/plugins/file_ops.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

#include "tl/fw/utf8.hpp"

namespace tl::plugins::files {
namespace fs = std::filesystem;
namespace {

fw::Error failed(const char* step, int err) {
  return fw::error(std::string(step) + ": " + std::generic_category().message(err));
}
fw::Error failed(const char* step, const std::error_code& ec) {
  return fw::error(std::string(step) + ": " + ec.message());
}

#ifdef _WIN32
// The Windows C runtime's fopen ignores "x", so a file meant to be created new would silently
// replace one already there: open the descriptor with the flags themselves, then wrap it. Not
// inherited either, so a program the shell starts gets none of the page's files.
std::FILE* open_file(const fs::path& p, const char* mode) {
  const std::string_view m(mode);
  const int access = m.find('+') != std::string_view::npos ? _O_RDWR : 0;
  int flags = _O_BINARY | _O_NOINHERIT;
  switch (m.empty() ? '\0' : m[0]) {
    case 'r':
      flags |= access ? access : _O_RDONLY;
      break;
    case 'w':
      flags |= (access ? access : _O_WRONLY) | _O_CREAT | _O_TRUNC;
      break;
    case 'a':
      flags |= (access ? access : _O_WRONLY) | _O_CREAT | _O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  if (m.find('x') != std::string_view::npos) flags |= _O_EXCL;
  const int fd = ::_wopen(p.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::wstring stream_mode;
  for (char c : m)
    if (c != 'x') stream_mode += static_cast<wchar_t>(c);
  std::FILE* f = ::_wfdopen(fd, stream_mode.c_str());
  if (!f) {
    const int err = errno;
    ::_close(fd);
    errno = err;
  }
  return f;
}
#else
std::FILE* open_file(const fs::path& p, const char* mode) {
  // "e": close on exec, so a program the shell starts inherits none of the page's files.
  return std::fopen(p.c_str(), (std::string(mode) + "e").c_str());
}
#endif

// Chunk of one read or write call: large enough that an 8 MiB file takes a few calls.
constexpr std::size_t kChunk = 1 << 20;

fw::Result<void> write_fully(std::FILE* f, const std::vector<std::uint8_t>& data,
                             const char* step) {
  std::size_t done = 0;
  while (done < data.size()) {
    auto n = std::fwrite(data.data() + done, 1, std::min(kChunk, data.size() - done), f);
    if (n == 0) return failed(step, errno ? errno : EIO);
    done += n;
  }
  if (std::fflush(f) != 0) return failed(step, errno);
  return {};
}

// A name beside `p` that no one else picks: the file's name, this process and a counter.
fs::path temporary_beside(const fs::path& p) {
  static std::atomic<std::uint64_t> counter{0};
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  auto name = "." + p.filename().string() + "." + std::to_string(stamp) + "-" +
              std::to_string(counter++) + ".tmp";
  return p.parent_path() / name;
}

}  // namespace

fw::Result<bool> exists(const fs::path& p) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return failed("exists", ec);
  return !ec && st.type() != fs::file_type::not_found;
}

fw::Result<void> make_dir(const fs::path& p, bool recursive) {
  std::error_code ec;
  if (recursive) {
    fs::create_directories(p, ec);
    if (ec) return failed("create folder", ec);
    return {};
  }
  if (!fs::create_directory(p, ec)) {
    if (ec) return failed("create folder", ec);
    return failed("create folder", EEXIST);
  }
  return {};
}

fw::Result<std::vector<DirEntry>> read_dir(const fs::path& p) {
  std::error_code ec;
  fs::directory_iterator it(p, ec), end;
  if (ec) return failed("read folder", ec);
  std::vector<DirEntry> out;
  for (; it != end; it.increment(ec)) {
    if (ec) return failed("read folder", ec);
    DirEntry e;
    e.name = it->path().filename().string();
    e.is_symlink = it->is_symlink(ec);
    // Like the system's own listing: a link is told as a link, not as what it points to.
    auto st = it->symlink_status(ec);
    e.is_directory = fs::is_directory(st);
    e.is_file = fs::is_regular_file(st);
    out.push_back(std::move(e));
  }
  if (ec) return failed("read folder", ec);
  return out;
}

fw::Result<std::vector<std::uint8_t>> read_all(const fs::path& p) {
  std::FILE* f = open_file(p, "rb");
  if (!f) return failed("read file", errno);
  std::vector<std::uint8_t> out;
  std::error_code ec;
  auto size = fs::is_regular_file(p, ec) ? fs::file_size(p, ec) : 0;
  if (!ec && size > 0) out.reserve(size);
  for (;;) {
    auto old = out.size();
    out.resize(old + kChunk);
    auto n = std::fread(out.data() + old, 1, kChunk, f);
    out.resize(old + n);
    if (n < kChunk) {
      if (std::ferror(f)) {
        int err = errno;
        std::fclose(f);
        return failed("read file", err);
      }
      if (std::feof(f)) break;
    }
  }
  std::fclose(f);
  return out;
}

fw::Result<void> write_all(const fs::path& p, const std::vector<std::uint8_t>& data, bool append,
                           bool create) {
  std::error_code ec;
  bool present = fs::exists(p, ec);
  if (!create && !present) return failed("write file", ENOENT);
  if (present && fs::is_directory(p, ec)) return failed("write file", EISDIR);
  if (append) {
    std::FILE* f = open_file(p, "ab");
    if (!f) return failed("write file", errno);
    auto r = write_fully(f, data, "write file");
    if (std::fclose(f) != 0 && r) return failed("write file", errno);
    return r;
  }
  auto tmp = temporary_beside(p);
  std::FILE* f = open_file(tmp, "wbx");
  if (!f) return failed("write file", errno);
  auto r = write_fully(f, data, "write file");
  if (std::fclose(f) != 0 && r) r = failed("write file", errno);
  if (r) {
    fs::rename(tmp, p, ec);
    if (ec) r = failed("write file", ec);
  }
  if (!r) fs::remove(tmp, ec);
  return r;
}

fw::Result<std::shared_ptr<FileHandle>> FileHandle::open(const fs::path& p, Mode m) {
  std::error_code ec;
  bool present = fs::exists(p, ec);
  const char* mode = "rb";
  if (m.create_new) {
    mode = m.read ? "w+bx" : "wbx";
  } else if (m.append) {
    if (!present && !m.create) return failed("open file", ENOENT);
    mode = m.read ? "a+b" : "ab";
  } else if (m.write) {
    if (!present && !m.create) return failed("open file", ENOENT);
    if (m.truncate || !present) {
      mode = m.read ? "w+b" : "wb";
    } else {
      mode = "r+b";
    }
  }
  std::FILE* f = open_file(p, mode);
  if (!f) return failed("open file", errno);
  return std::shared_ptr<FileHandle>(new FileHandle(f));
}

FileHandle::~FileHandle() { std::fclose(file_); }

fw::Result<std::size_t> FileHandle::write(const std::vector<std::uint8_t>& data) {
  std::lock_guard lock(mutex_);
  if (auto r = write_fully(file_, data, "write"); !r) return std::move(r).take_error();
  return data.size();
}

fw::Result<std::shared_ptr<LineReader>> LineReader::open(const fs::path& p) {
  std::FILE* f = open_file(p, "rb");
  if (!f) return failed("open file", errno);
  return std::shared_ptr<LineReader>(new LineReader(f));
}

LineReader::~LineReader() { std::fclose(file_); }

fw::Result<std::optional<std::string>> LineReader::next() {
  std::lock_guard lock(mutex_);
  if (done_) return std::optional<std::string>{};
  std::string line;
  for (;;) {
    int c = std::fgetc(file_);
    if (c == EOF) {
      if (std::ferror(file_)) return failed("read line", errno);
      done_ = true;
      if (line.empty()) return std::optional<std::string>{};
      break;
    }
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return std::optional<std::string>(fw::lossy_utf8(line));
}

}  // namespace tl::plugins::files
