/*
 * Builds a lookup that turns a folder variable such as "$APPDATA" into that folder, using a copy
 * of the given paths object. Unknown variables give no value.
 */
#include <system_error>

#include "tl/acl/fs_scope.hpp"

namespace tl::acl {

BaseDirs base_dirs_of(const fw::Paths& paths) {
  return [paths](std::string_view var) -> std::optional<std::filesystem::path> {
    if (var == "$APPCONFIG") return paths.app_config_dir();
    if (var == "$APPDATA") return paths.app_data_dir();
    if (var == "$APPLOCALDATA") return paths.app_local_data_dir();
    if (var == "$APPCACHE") return paths.app_cache_dir();
    if (var == "$APPLOG") return paths.app_log_dir();
    if (var == "$HOME") return paths.home_dir();
    if (var == "$CONFIG") return paths.config_dir();
    if (var == "$RESOURCE") return paths.resource_dir();
    if (var == "$EXE") return fw::Paths::executable_dir();
    if (var == "$TEMP") {
      std::error_code ec;
      auto t = std::filesystem::temp_directory_path(ec);
      // If the temp folder cannot be found, there is no folder rather than an error, so
      // PathPattern::compile refuses "$TEMP" as unavailable.
      if (ec) return std::nullopt;
      return t;
    }
    return std::nullopt;
  };
}

}  // namespace tl::acl
