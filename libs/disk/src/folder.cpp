#include "tl/disk/folder.hpp"

#include "system.hpp"

namespace tl::disk {
namespace {

// "." reaches the folder itself; every other name must stay in it.
bool usable(const std::string& name) { return name == "." || plain_name(name); }

}  // namespace

bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
#ifdef _WIN32
  // Also none of the characters Windows keeps for patterns and devices.
  return name.find_first_of(std::string_view("/\\:*?\"<>|\0", 10)) == std::string_view::npos;
#else
  return name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
#endif
}

File open_in(const Folder& folder, const std::string& name, const OpenMode& mode,
             std::error_code& ec) {
  ec.clear();
  if (!usable(name)) {
    ec = Refusal::outside;
    return {};
  }
  return detail::open_in_impl(folder, name, mode, ec);
}

Folder open_folder_in(const Folder& folder, const std::string& name, std::error_code& ec) {
  ec.clear();
  if (!usable(name)) {
    ec = Refusal::outside;
    return {};
  }
  return detail::open_folder_in_impl(folder, name, ec);
}

std::optional<EntryKind> kind_in(const Folder& folder, const std::string& name,
                                 std::error_code& ec) {
  ec.clear();
  if (!usable(name)) {
    ec = Refusal::outside;
    return std::nullopt;
  }
  return detail::kind_in_impl(folder, name, ec);
}

std::optional<unsigned> permissions_in(const Folder& folder, const std::string& name,
                                       std::error_code& ec) {
  ec.clear();
  if (!usable(name)) {
    ec = Refusal::outside;
    return std::nullopt;
  }
  return detail::permissions_in_impl(folder, name, ec);
}

void make_folder_in(const Folder& folder, const std::string& name, std::error_code& ec,
                    unsigned permissions) {
  ec.clear();
  if (name == ".") {
    ec = std::make_error_code(std::errc::file_exists);
  } else if (!plain_name(name)) {
    ec = Refusal::outside;
  } else {
    detail::make_folder_in_impl(folder, name, permissions, ec);
  }
}

namespace {

void rename_checked(const Folder& folder, const std::string& from, const std::string& to,
                    detail::Rename how, std::error_code& ec) {
  ec.clear();
  if (!plain_name(from) || !plain_name(to)) {
    ec = Refusal::outside;
  } else {
    detail::rename_in_impl(folder, from, to, how, ec);
  }
}

void remove_checked(const Folder& folder, const std::string& name, bool folder_itself,
                    std::error_code& ec) {
  ec.clear();
  if (!plain_name(name)) {
    ec = Refusal::outside;
  } else {
    detail::remove_in_impl(folder, name, folder_itself, ec);
  }
}

}  // namespace

void rename_in(const Folder& folder, const std::string& from, const std::string& to,
               std::error_code& ec) {
  rename_checked(folder, from, to, detail::Rename::Replace, ec);
}

void move_in(const Folder& folder, const std::string& from, const std::string& to,
             std::error_code& ec) {
  rename_checked(folder, from, to, detail::Rename::NoReplace, ec);
}

void exchange_in(const Folder& folder, const std::string& a, const std::string& b,
                 std::error_code& ec) {
  rename_checked(folder, a, b, detail::Rename::Exchange, ec);
}

void remove_in(const Folder& folder, const std::string& name, std::error_code& ec) {
  remove_checked(folder, name, false, ec);
}

void remove_folder_in(const Folder& folder, const std::string& name, std::error_code& ec) {
  remove_checked(folder, name, true, ec);
}

}  // namespace tl::disk
