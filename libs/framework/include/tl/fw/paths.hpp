#pragma once
// Folders of the application: the resource folder (the executable's folder) and the per-user data
// folders named by the application identifier.
#include <filesystem>
#include <optional>
#include <string>

namespace tl::fw {

class Paths {
 public:
  // Where the folders come from, as UTF-8 texts; tests give their own. From the process: the
  // variables on Linux; on Windows `appdata` and `localappdata` are the known folders for roaming
  // and local application data.
  struct Environment {
    std::optional<std::string> home, xdg_data_home, xdg_config_home, xdg_cache_home, xdg_state_home,
        xdg_runtime_dir, appdata, localappdata;
    static Environment from_process();
  };

  Paths(std::string identifier, std::optional<std::filesystem::path> resource_dir,
        Environment env = Environment::from_process());

  const std::string& identifier() const { return identifier_; }
  // The folder of the running executable, if it could be determined.
  const std::optional<std::filesystem::path>& resource_dir() const { return resource_dir_; }
  // Windows: roaming AppData\<identifier>; Linux: $XDG_DATA_HOME (default
  // ~/.local/share)/<identifier>.
  std::optional<std::filesystem::path> app_data_dir() const;
  // Windows: local AppData\<identifier>; Linux: the same folder as app_data_dir.
  std::optional<std::filesystem::path> app_local_data_dir() const;
  // Windows: roaming AppData\<identifier>; Linux: $XDG_CONFIG_HOME (default
  // ~/.config)/<identifier>.
  std::optional<std::filesystem::path> app_config_dir() const;
  // Windows: local AppData\<identifier>; Linux: $XDG_CACHE_HOME (default ~/.cache)/<identifier>.
  std::optional<std::filesystem::path> app_cache_dir() const;
  // <app_local_data_dir>/logs.
  std::optional<std::filesystem::path> app_log_dir() const;
  std::optional<std::filesystem::path> home_dir() const;
  // The user's configuration folder ($XDG_CONFIG_HOME or ~/.config; roaming AppData on Windows).
  std::optional<std::filesystem::path> config_dir() const;

  // The user's data folder: $XDG_DATA_HOME or ~/.local/share; roaming AppData on Windows.
  std::optional<std::filesystem::path> data_dir() const;
  // Linux: the same as data_dir; Windows: local AppData.
  std::optional<std::filesystem::path> local_data_dir() const;
  // $XDG_CACHE_HOME or ~/.cache; local AppData on Windows.
  std::optional<std::filesystem::path> cache_dir() const;
  // $XDG_RUNTIME_DIR when set and absolute; none on Windows.
  std::optional<std::filesystem::path> runtime_dir() const;

  // The user's folders for documents and media.
  enum class UserDir { Desktop, Document, Download, Picture, Audio, Video, Public, Template };
  // Linux: the entry of <config_dir>/user-dirs.dirs, else ~/Desktop, ~/Documents, ~/Downloads,
  // ~/Pictures, ~/Music, ~/Videos, ~/Public, ~/Templates; Windows: the known folder.
  std::optional<std::filesystem::path> user_dir(UserDir which) const;

  // The folder holding the running executable.
  static std::optional<std::filesystem::path> executable_dir();

 private:
  std::optional<std::filesystem::path> xdg(const std::optional<std::string>& var,
                                           const char* fallback_below_home) const;
  std::string identifier_;
  std::optional<std::filesystem::path> resource_dir_;
  Environment env_;
};

}  // namespace tl::fw
