#include <system_error>
#include <utility>

#include "tl/acl/fs_scope.hpp"

namespace tl::acl {

BaseDirs base_dirs_of(const fw::Paths& paths) {
  // "$LOG" has no folder of its own on these systems and stays unresolved: its patterns grant
  // nothing.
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
    if (var == "$DATA") return paths.data_dir();
    if (var == "$LOCALDATA") return paths.local_data_dir();
    if (var == "$CACHE") return paths.cache_dir();
    if (var == "$RUNTIME") return paths.runtime_dir();
    if (var == "$FONT") {
#ifdef _WIN32
      auto base = paths.local_data_dir();
      if (!base) return std::nullopt;
      return *base / "Microsoft" / "Windows" / "Fonts";
#else
      auto base = paths.data_dir();
      if (!base) return std::nullopt;
      return *base / "fonts";
#endif
    }
    using U = fw::Paths::UserDir;
    static const std::pair<std::string_view, U> user[] = {
        {"$DESKTOP", U::Desktop}, {"$DOCUMENT", U::Document}, {"$DOWNLOAD", U::Download},
        {"$PICTURE", U::Picture}, {"$AUDIO", U::Audio},       {"$VIDEO", U::Video},
        {"$PUBLIC", U::Public},   {"$TEMPLATE", U::Template}};
    for (auto [name, which] : user)
      if (var == name) return paths.user_dir(which);
    if (var == "$TEMP") {
      std::error_code ec;
      auto t = std::filesystem::temp_directory_path(ec);
      if (ec) return std::nullopt;
      return t;
    }
    return std::nullopt;
  };
}

}  // namespace tl::acl
