#include "tl/disk/beneath.hpp"

#include <algorithm>

#include "system.hpp"

namespace tl::disk {
namespace {

bool all_plain(std::span<const std::string> names) {
  return std::all_of(names.begin(), names.end(), [](const auto& n) { return plain_name(n); });
}

}  // namespace

Folder detail::walk_names(const Folder& from, std::span<const std::string> names,
                          std::error_code& ec) {
  Folder folder;
  const Folder* at = &from;
  for (const auto& name : names) {
    folder = open_folder_in(*at, name, ec);
    if (ec) return {};
    at = &folder;
  }
  return folder;
}

Folder open_folder_below(const Folder& folder, std::span<const std::string> names,
                         std::error_code& ec) {
  ec.clear();
  if (!all_plain(names)) {
    ec = Refusal::outside;
    return {};
  }
  if (names.empty()) return open_folder_in(folder, ".", ec);
  return detail::open_below(folder, names, Walk::Auto, ec);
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
    folder = detail::open_below(folder, between, walk, ec);
    if (ec) return {};
  }
  return {std::move(folder), place.names.back()};
}

Folder make_folders(const Place& place, std::error_code& ec, unsigned permissions) {
  ec.clear();
  if (!all_plain(place.names)) {
    ec = Refusal::outside;
    return {};
  }
  Folder folder = detail::open_trusted(place.folder, ec);
  if (ec == std::errc::no_such_file_or_directory) {
    // The trusted folder itself may not exist yet (a first start): made as it is named.
    detail::make_trusted(place.folder, permissions, ec);
    if (!ec) folder = detail::open_trusted(place.folder, ec);
  }
  if (ec) return {};
  for (const auto& name : place.names) {
    make_folder_in(folder, name, ec, permissions);
    if (ec && ec != std::errc::file_exists) return {};
    folder = open_folder_in(folder, name, ec);
    if (ec) return {};
  }
  return folder;
}

}  // namespace tl::disk
