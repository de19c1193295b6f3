/*
 * Turns an install record into a few lines of text and back, and keeps it as a file in a folder.
 * record_text writes a heading line, then "key value" lines. parse_record rebuilds the record from
 * text only when every line is well formed and each key appears once, and otherwise answers
 * nothing. write_record puts the text in a temporary file, flushes it, renames it over the record
 * and flushes the folder. read_record opens the file, accepts it only when this user owns it, and
 * passes what it reads to parse_record; remove_record deletes both names.
 */
#ifndef _WIN32
#include "install_record.hpp"

#include <unistd.h>

#include <charconv>
#include <cstring>

#include "tl/disk/folder.hpp"
#include "tl/disk/posix.hpp"

namespace tl::plugins::updater {
namespace {

constexpr std::string_view kHeading = "tessaloume install record";
// A record is a few short lines: anything larger is not one.
constexpr std::size_t kMaxRecord = 4096;

// Device and inode in decimal, split by one space: device 2049 and inode 131 give "2049 131",
// which parse_id splits again at that space.
std::string id_text(const FileId& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode);
}

bool parse_number(std::string_view text, std::uint64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed, so "12a" fails; empty text, a sign and a value past 64 bits
  // also fail.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool parse_id(std::string_view text, FileId& out) {
  auto blank = text.find(' ');
  // Splits at the first space only, so a second space leaves "131 9" as the inode text, which
  // parse_number rejects.
  return blank != std::string_view::npos && parse_number(text.substr(0, blank), out.device) &&
         parse_number(text.substr(blank + 1), out.inode);
}

fw::Error failed(const std::string& what, const std::error_code& ec) {
  return fw::error("cannot record the install (" + what + "): " + ec.message());
}

}  // namespace

std::string record_text(const InstallRecord& r) {
  std::string out = std::string(kHeading) + "\n";
  // Only two steps exist, so anything other than swap is written as unpack.
  out += r.step == InstallRecord::Step::swap ? "step swap\n" : "step unpack\n";
  out += "staging " + r.staging + "\n";
  out += "unpacked " + id_text(r.unpacked) + "\n";
  // The installed line appears only for swap, matching the check parse_record makes after its
  // loop.
  if (r.step == InstallRecord::Step::swap) out += "installed " + id_text(r.installed) + "\n";
  return out;
}

std::optional<InstallRecord> parse_record(std::string_view text) {
  // The size limit is checked first, so a read that returned kMaxRecord + 1 bytes fails here.
  if (text.size() > kMaxRecord || !text.starts_with(std::string(kHeading) + "\n"))
    return std::nullopt;
  text.remove_prefix(kHeading.size() + 1);
  InstallRecord r;
  bool step = false, staging = false, unpacked = false, installed = false;
  while (!text.empty()) {
    auto end = text.find('\n');
    // Every line, the last included, must end in a newline; a text without a final one counts as
    // cut short.
    if (end == std::string_view::npos) return std::nullopt;  // cut short
    auto line = text.substr(0, end);
    text.remove_prefix(end + 1);
    auto blank = line.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto key = line.substr(0, blank), value = line.substr(blank + 1);
    // Each flag rejects a second line with the same key, and an unknown key falls through to the
    // final else and rejects the record.
    if (key == "step" && !step && (value == "unpack" || value == "swap")) {
      r.step = value == "swap" ? InstallRecord::Step::swap : InstallRecord::Step::unpack;
      step = true;
    } else if (key == "staging" && !staging && !value.empty() &&
               value.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos &&
               value != "." && value != "..") {
      // The name holds neither a slash nor a NUL and is neither "." nor "..", so it is one entry
      // directly inside the folder, never a path.
      r.staging = value;
      staging = true;
    } else if (key == "unpacked" && !unpacked && parse_id(value, r.unpacked)) {
      unpacked = true;
    } else if (key == "installed" && !installed && parse_id(value, r.installed)) {
      installed = true;
    } else {
      return std::nullopt;
    }
  }
  // installed must appear exactly when the step is swap: "step unpack" together with an installed
  // line is rejected, as is "step swap" without one.
  if (!step || !staging || !unpacked || installed != (r.step == InstallRecord::Step::swap))
    return std::nullopt;
  return r;
}

fw::Result<void> write_record(const disk::Folder& dir, const std::string& name,
                              const InstallRecord& record) {
  std::string tmp = name + ".tmp";
  std::error_code ec;
  // Clears a temporary file left by an earlier write before the open below, which asks for
  // Create::New; the error is ignored because usually there is nothing to remove.
  disk::remove_in(dir, tmp, ec);  // left by a write that was interrupted
  disk::OpenMode mode{.write = true, .create = disk::OpenMode::Create::New, .permissions = 0600};
  disk::File f = disk::open_in(dir, tmp, mode, ec);
  if (ec) return failed(tmp, ec);
  std::string text = record_text(record);
  disk::write_all(f, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, ec);
  // The file is flushed before the rename, so the record's name is not given to content that has
  // not yet reached the disk.
  if (!ec) disk::sync(f, ec);
  // A failure to close counts like any other and stops the rename.
  if (!ec) ec = f.close();
  if (!ec) disk::rename_in(dir, tmp, name, ec);
  // The new name must last before the step it announces is taken.
  if (!ec) disk::sync(dir, ec);
  // On any failure the temporary file is removed and the error is reported under the record's
  // name.
  if (ec) {
    std::error_code ignored;
    disk::remove_in(dir, tmp, ignored);
    return failed(name, ec);
  }
  return {};
}

std::optional<InstallRecord> read_record(const disk::Folder& dir, const std::string& name) {
  std::error_code ec;
  disk::OpenMode mode;
  mode.read = true;
  disk::File f = disk::open_in(dir, name, mode, ec);
  // A record that is missing or cannot be opened reads the same as no record.
  if (ec) return std::nullopt;
  // Where others may write beside the folder, only a record of this user's is one of its installs.
  if (disk::status_of(f, ec).owner != ::geteuid() || ec) return std::nullopt;
  // Asking for one byte more than the limit lets parse_record tell an oversized file apart from
  // one that is exactly the limit in size.
  std::string text = disk::read_up_to(f, kMaxRecord + 1, ec);
  if (ec) return std::nullopt;
  return parse_record(text);
}

void remove_record(const disk::Folder& dir, const std::string& name) {
  std::error_code ec;
  disk::remove_in(dir, name + ".tmp", ec);
  disk::remove_in(dir, name, ec);
  // Errors are ignored: a name that is already gone leaves nothing to remove.
  disk::sync(dir, ec);
}

}  // namespace tl::plugins::updater
#endif
