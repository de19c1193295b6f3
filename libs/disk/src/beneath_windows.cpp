#include "system.hpp"
#include "windows_paths.hpp"

namespace tl::disk::detail {

Folder open_trusted(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  File f = own(::CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f.valid()) {
    ec = last_error();
    return {};
  }
  return pin_folder(std::move(f), nullptr, std::nullopt, ec);
}

void make_trusted(const std::filesystem::path& path, unsigned, std::error_code& ec) {
  std::filesystem::create_directories(path, ec);
}

Folder open_below(const Folder& folder, std::span<const std::string> names, Walk,
                  std::error_code& ec) {
  // No documented lookup relative to a handle: each folder is pinned in turn (see Folder).
  return walk_names(folder, names, ec);
}

}  // namespace tl::disk::detail
