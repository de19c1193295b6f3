#include "store/store_folder.hpp"

#include <cstdio>
#include <random>
#include <system_error>

#include "store/file_access.hpp"
#include "store/file_names.hpp"
#include "store/store_key.hpp"
#include "tl/fw/wide_text.hpp"

namespace tl::desktop {
namespace {

namespace fs = std::filesystem;

fw::Error prefixed(std::string_view prefix, const std::string& text) {
  return fw::error(std::string(prefix) + text);
}

// A name no other writer uses: `name` followed by a random tag and ".tmp", so listing never takes
// it for an entry and writers of the same entry in other processes cannot meet in one file.
fs::path unique_tmp(const fs::path& folder, const std::string& name) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char tag[17];
  std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(random()));
  return folder / fw::path_from_utf8(name + "." + tag + ".tmp");
}

// Keeps the previous data file reachable under another name while the new one replaces it, so that
// a failed second rename can put it back. A hard link costs nothing; a file system without links
// gets a copy. Only a plain file counts: a link planted in its place is never followed. Answers
// whether a backup exists.
bool keep_previous(const fs::path& data, const fs::path& backup) {
  if (!is_plain_file(data)) return false;
  std::error_code ec;
  fs::create_hard_link(data, backup, ec);
  if (!ec) return true;
  auto bytes = read_whole_file(data, Links::Refuse);
  return bytes && create_new_file(backup, *bytes);
}

// The names of an open directory listing. A step that fails is reported as a failed item; the
// next call goes on from there (the standard library ends the listing after such a step).
FolderListing directory_listing(fs::directory_iterator it) {
  return [it = std::move(it), started = false]() mutable -> std::optional<ListingItem> {
    if (started && it != fs::directory_iterator()) {
      std::error_code ec;
      it.increment(ec);
      if (ec) return ListingItem(fw::error(ec.message()));
    }
    started = true;
    if (it == fs::directory_iterator()) return std::nullopt;
    return ListingItem(it->path().filename());
  };
}

}  // namespace

fw::Result<StoreFolder> StoreFolder::resolve(const fw::Paths& paths, const StoreKind& kind) {
  auto base = paths.app_data_dir();
  if (!base) return fw::error("app_data_dir: unknown path");
  fs::path folder = *base / fw::path_from_utf8(kind.folder);
  if (!metadata_readable(folder)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return prefixed(kind.mkdir_failed, ec.message());
  }
  return StoreFolder(std::move(folder), kind);
}

StoreFolder::EntryPaths StoreFolder::entry_paths(std::string_view key) const {
  const std::string stem = sanitize_store_key(key);
  const std::string data = stem + "." + std::string(kind_->data_extension);
  const std::string side = stem + ".json";
  return {path_ / data, path_ / side, unique_tmp(path_, data), unique_tmp(path_, side),
          unique_tmp(path_, data + ".prev")};
}

fw::Result<void> StoreFolder::write_pair(std::string_view key, std::span<const std::uint8_t> data,
                                         std::string_view side_text) const {
  const EntryPaths p = entry_paths(key);
  if (auto w = create_new_file(p.data_tmp, data); !w) {
    return prefixed(kind_->write_data_tmp_failed, w.error());
  }
  auto side_bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(side_text.data()), side_text.size());
  if (auto w = create_new_file(p.side_tmp, side_bytes); !w) {
    (void)remove_file(p.data_tmp);
    return prefixed("write json tmp: ", w.error());
  }
  const bool backed_up = keep_previous(p.data, p.data_backup);
  if (auto r = rename_file(p.data_tmp, p.data); !r) {
    (void)remove_file(p.data_tmp);
    (void)remove_file(p.side_tmp);
    if (backed_up) (void)remove_file(p.data_backup);
    return prefixed(kind_->rename_data_failed, r.error());
  }
  if (auto r = rename_file(p.side_tmp, p.side); !r) {
    // The new data file must not stay without its side file. The previous data file goes back in
    // its place, beside the previous side file that is still there; without one, the new data file
    // is taken away.
    if (!backed_up || !rename_file(p.data_backup, p.data)) (void)remove_file(p.data);
    (void)remove_file(p.side_tmp);
    return prefixed("rename json: ", r.error());
  }
  if (backed_up) (void)remove_file(p.data_backup);
  return {};
}

fw::Result<std::optional<std::vector<std::uint8_t>>> StoreFolder::read_data(
    std::string_view key) const {
  const EntryPaths p = entry_paths(key);
  if (!metadata_readable(p.data)) return std::optional<std::vector<std::uint8_t>>{};
  // A link in the data file's place may lead anywhere; the store reads only its own files.
  auto bytes = read_whole_file(p.data, Links::Refuse);
  if (!bytes) return prefixed(kind_->read_data_failed, bytes.error());
  return std::optional<std::vector<std::uint8_t>>(std::move(bytes).value());
}

fw::Result<void> StoreFolder::remove_pair(std::string_view key) const {
  const EntryPaths p = entry_paths(key);
  if (metadata_readable(p.data)) {
    if (auto r = remove_file(p.data); !r) return prefixed(kind_->remove_data_failed, r.error());
  }
  if (metadata_readable(p.side)) {
    if (auto r = remove_file(p.side); !r) return prefixed("remove json: ", r.error());
  }
  return {};
}

fw::Result<std::vector<ListedEntry>> StoreFolder::list() const {
  std::error_code ec;
  fs::directory_iterator it(path_, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return std::vector<ListedEntry>{};
    return prefixed("read_dir: ", ec.message());
  }
  return list_items(directory_listing(std::move(it)));
}

std::vector<ListedEntry> StoreFolder::list_items(const FolderListing& next) const {
  std::vector<ListedEntry> out;
  while (auto item = next()) {
    if (!item->ok()) continue;
    // Only the name counts: a sub-folder named like a data file is taken for one.
    // The extension is ASCII, so a name without a Unicode form is one whose stem has none.
    auto name = fw::path_to_utf8(item->value());
    if (!name) continue;
    auto parts = split_file_name(*name);
    if (!parts.extension || *parts.extension != kind_->data_extension) continue;
    std::string stem(parts.stem);
    auto side = read_whole_file(path_ / fw::path_from_utf8(stem + ".json"), Links::Refuse);
    if (!side) continue;
    out.push_back({std::move(stem), std::string(side->begin(), side->end())});
  }
  return out;
}

}  // namespace tl::desktop
