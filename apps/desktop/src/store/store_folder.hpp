#pragma once
// The mechanics shared by the autosave and font stores: a folder of entries, each a data file and a
// JSON side file with the same stem, replaced through temporary files and two renames.
//
// No state lives in memory: every call works on the files alone, so calls may run at once on any
// threads. Temporary files get names of their own and are created new, never through a link.
// Writes of one key must not overlap (two could put one's data file beside the other's side file):
// the store's commands run them through store_write_queue().
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/paths.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// What tells one store from the other: its folder, its data files' extension and the failure
// prefixes that name them.
struct StoreKind {
  std::string_view folder;          // below the application data folder
  std::string_view data_extension;  // without the full stop
  std::string_view mkdir_failed;
  std::string_view write_data_tmp_failed;
  std::string_view rename_data_failed;
  std::string_view read_data_failed;
  std::string_view remove_data_failed;
};

// One data file found by `list`, with the text of its side file.
struct ListedEntry {
  std::string stem;
  std::string side_text;
};

// One item of a folder's listing: a file name, or the failure the listing reported in its place.
using ListingItem = fw::Result<std::filesystem::path>;
// The items of a listing one by one; none at its end.
using FolderListing = std::function<std::optional<ListingItem>()>;

class StoreFolder {
 public:
  // The store's folder below the application data folder, created with its parents when its
  // metadata cannot be read.
  static fw::Result<StoreFolder> resolve(const fw::Paths& paths, const StoreKind& kind);

  const std::filesystem::path& path() const { return path_; }

  // Puts the data file and then the side file of `key` in place. A failure leaves the entry as it
  // was before the call; only a write cut off between its steps leaves temporary files behind.
  fw::Result<void> write_pair(std::string_view key, std::span<const std::uint8_t> data,
                              std::string_view side_text) const;
  // The data file's bytes, or none when its metadata cannot be read. The side file is not
  // consulted. A link in the data file's place fails the read.
  fw::Result<std::optional<std::vector<std::uint8_t>>> read_data(std::string_view key) const;
  // Removes the data file, then the side file; files that do not exist are passed over.
  fw::Result<void> remove_pair(std::string_view key) const;
  // Data files (by exact extension) whose stem is Unicode and whose side file could be read (a link
  // is not), in the folder's own order. A missing folder lists nothing.
  fw::Result<std::vector<ListedEntry>> list() const;
  // What `list` makes of the items of an open listing. An item reported as failed is skipped and
  // the listing goes on with the next one.
  std::vector<ListedEntry> list_items(const FolderListing& next) const;

  struct EntryPaths {
    std::filesystem::path data, side, data_tmp, side_tmp, data_backup;
  };
  // The entry's paths; the temporary ones are new names at every call.
  EntryPaths entry_paths(std::string_view key) const;

 private:
  StoreFolder(std::filesystem::path path, const StoreKind& kind)
      : path_(std::move(path)), kind_(&kind) {}
  std::filesystem::path path_;
  const StoreKind* kind_;
};

}  // namespace tl::desktop
