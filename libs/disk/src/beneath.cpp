#include "tl/disk/beneath.hpp"

#include <algorithm>

#include "system.hpp"

namespace tl::disk {
namespace {

bool all_plain(const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(), [](const auto& n) { return plain_name(n); });
}

}  // namespace

Folder detail::walk_names(Folder folder, std::span<const std::string> names, std::error_code& ec) {
  for (const auto& name : names) {
    folder = open_folder_in(folder, name, ec);
    if (ec) return {};
  }
  return folder;
}

Parent open_parent(const Place& place, std::error_code& ec, Walk walk) {
  ec.clear();
  if (!all_plain(place.names)) {
    ec = Refusal::outside;
    return {};
  }
  Folder folder = detail::open_trusted(place.folder, ec);
  if (ec) return {};
  if (place.names.empty()) return {std::move(folder), "."};
  std::span<const std::string> between(place.names.data(), place.names.size() - 1);
  if (!between.empty()) {
    folder = detail::open_below(std::move(folder), between, walk, ec);
    if (ec) return {};
  }
  return {std::move(folder), place.names.back()};
}

Folder make_folders(const Place& place, std::error_code& ec) {
  ec.clear();
  if (!all_plain(place.names)) {
    ec = Refusal::outside;
    return {};
  }
  Folder folder = detail::open_trusted(place.folder, ec);
  if (ec == std::errc::no_such_file_or_directory) {
    // The trusted folder itself may not exist yet (a first start): made as it is named.
    std::filesystem::create_directories(place.folder, ec);
    if (!ec) folder = detail::open_trusted(place.folder, ec);
  }
  if (ec) return {};
  for (const auto& name : place.names) {
    make_folder_in(folder, name, ec);
    if (ec && ec != std::errc::file_exists) return {};
    folder = open_folder_in(folder, name, ec);
    if (ec) return {};
  }
  return folder;
}

}  // namespace tl::disk
