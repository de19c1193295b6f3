/*
 * Maps a page's base-directory names to their access-layer scope variables and asks the access
 * layer for each variable's folder, so a name resolves through the same lookup as its scope
 * variable.
 */
#include "tl/plugins/base_directory.hpp"

#include <string>
#include <utility>

#include "tl/acl/fs_scope.hpp"

namespace tl::plugins {

// Linear, case-sensitive search: "AppLocalData" finds nothing, while "appLocalData" gives
// "$APPLOCALDATA".
std::optional<std::string_view> base_directory_variable(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"appData", "$APPDATA"},     {"appLocalData", "$APPLOCALDATA"},
      {"appConfig", "$APPCONFIG"}, {"appCache", "$APPCACHE"},
      {"appLog", "$APPLOG"},       {"home", "$HOME"},
      {"document", "$DOCUMENT"},   {"download", "$DOWNLOAD"},
      {"picture", "$PICTURE"},     {"desktop", "$DESKTOP"},
      {"video", "$VIDEO"},         {"audio", "$AUDIO"},
      {"public", "$PUBLIC"},       {"template", "$TEMPLATE"},
      {"font", "$FONT"},           {"runtime", "$RUNTIME"},
      {"temp", "$TEMP"},           {"resource", "$RESOURCE"},
      {"config", "$CONFIG"},       {"data", "$DATA"},
      {"localData", "$LOCALDATA"}, {"cache", "$CACHE"},
  };
  for (auto [n, var] : kNames)
    if (n == name) return var;
  return std::nullopt;
}

fw::Result<std::filesystem::path> base_directory(const fw::Paths& paths, std::string_view name) {
  auto var = base_directory_variable(name);
  if (!var) return fw::error("unknown base directory: " + std::string(name));
  // base_dirs_of(paths) yields a lookup from variable to optional folder; an empty result means
  // the system has no such folder.
  auto dir = acl::base_dirs_of(paths)(*var);
  if (!dir) return fw::error("folder not available: " + std::string(name));
  return *dir;
}

}  // namespace tl::plugins
