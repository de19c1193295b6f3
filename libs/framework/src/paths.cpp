/*
 * Resolves standard user and per-app directories from a snapshot of the environment taken once. On
 * Windows it uses the roaming and local known folders; elsewhere it uses the XDG base directory
 * variables, with fallbacks under HOME. Each app_* directory appends the identifier to its base,
 * and the log directory sits under the app's local data. A lookup gives nothing rather than
 * guessing when its base is unknown. user_dir reads user-dirs.dirs outside Windows, and
 * executable_dir asks the system for the running binary's path.
 */
#include "tl/fw/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <shlobj.h>
#endif

#include "tl/fw/wide_text.hpp"

namespace tl::fw {
namespace {

// Unset and empty both count as absent, so an empty variable falls back to its default.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

// An absent base stays absent instead of becoming a relative path.
std::optional<std::filesystem::path> below(std::optional<std::filesystem::path> base,
                                           const std::string& name) {
  if (!base) return std::nullopt;
  return *base / name;
}

#ifdef _WIN32
// A known folder as UTF-8 text, or none when the system has no such folder for this user (or its
// name has no Unicode form).
std::optional<std::string> known_folder(const KNOWNFOLDERID& id) {
  // The buffer is freed whether or not the call succeeded; CoTaskMemFree accepts a null pointer.
  PWSTR raw = nullptr;
  std::optional<std::string> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw && *raw) {
    // A name with no Unicode form leaves the folder absent.
    if (auto text = narrow(raw)) out = std::move(text).value();
  }
  CoTaskMemFree(raw);
  return out;
}
#endif

}  // namespace

// Read once, so later changes to the process environment are not seen.
Paths::Environment Paths::Environment::from_process() {
  Environment e;
  e.home = env("HOME");
  e.xdg_data_home = env("XDG_DATA_HOME");
  e.xdg_config_home = env("XDG_CONFIG_HOME");
  e.xdg_cache_home = env("XDG_CACHE_HOME");
  e.xdg_state_home = env("XDG_STATE_HOME");
  e.xdg_runtime_dir = env("XDG_RUNTIME_DIR");
#ifdef _WIN32
  // The variables APPDATA and LOCALAPPDATA come through the C library in the process's code page,
  // which cannot hold every name; the known folders are the system's own answer, in UTF-16.
  e.appdata = known_folder(FOLDERID_RoamingAppData);
  e.localappdata = known_folder(FOLDERID_LocalAppData);
#endif
  return e;
}

Paths::Paths(std::string identifier, std::optional<std::filesystem::path> resource_dir,
             Environment e)
    : identifier_(std::move(identifier)),
      resource_dir_(std::move(resource_dir)),
      env_(std::move(e)) {}

// For example XDG_CONFIG_HOME="cfg" is ignored in favour of HOME/.config; with no usable variable
// and no HOME the result is absent.
std::optional<std::filesystem::path> Paths::xdg(const std::optional<std::string>& var,
                                                const char* fallback_below_home) const {
  // XDG base directories must be absolute; a relative value is ignored.
  if (var && path_from_utf8(*var).is_absolute()) return path_from_utf8(*var);
  if (!env_.home) return std::nullopt;
  return path_from_utf8(*env_.home) / fallback_below_home;
}

std::optional<std::filesystem::path> Paths::home_dir() const {
  if (!env_.home) return std::nullopt;
  return path_from_utf8(*env_.home);
}

std::optional<std::filesystem::path> Paths::config_dir() const {
#ifdef _WIN32
  // Config and data share the roaming folder on Windows.
  if (!env_.appdata) return std::nullopt;
  return path_from_utf8(*env_.appdata);
#else
  return xdg(env_.xdg_config_home, ".config");
#endif
}

std::optional<std::filesystem::path> Paths::app_data_dir() const {
  return below(data_dir(), identifier_);
}

std::optional<std::filesystem::path> Paths::app_local_data_dir() const {
  return below(local_data_dir(), identifier_);
}

std::optional<std::filesystem::path> Paths::app_config_dir() const {
  return below(config_dir(), identifier_);
}

std::optional<std::filesystem::path> Paths::app_cache_dir() const {
  return below(cache_dir(), identifier_);
}

std::optional<std::filesystem::path> Paths::app_log_dir() const {
  // Under local data: LOCALAPPDATA/identifier/logs on Windows, data home/identifier/logs
  // elsewhere.
  return below(app_local_data_dir(), "logs");
}

std::optional<std::filesystem::path> Paths::data_dir() const {
#ifdef _WIN32
  if (!env_.appdata) return std::nullopt;
  return path_from_utf8(*env_.appdata);
#else
  return xdg(env_.xdg_data_home, ".local/share");
#endif
}

std::optional<std::filesystem::path> Paths::local_data_dir() const {
#ifdef _WIN32
  if (!env_.localappdata) return std::nullopt;
  return path_from_utf8(*env_.localappdata);
#else
  // Outside Windows there is no separate local data directory.
  return data_dir();
#endif
}

std::optional<std::filesystem::path> Paths::cache_dir() const {
#ifdef _WIN32
  // On Windows the cache is local app data, so app_cache_dir equals app_local_data_dir there.
  return local_data_dir();
#else
  return xdg(env_.xdg_cache_home, ".cache");
#endif
}

std::optional<std::filesystem::path> Paths::runtime_dir() const {
#ifdef _WIN32
  // Windows has no runtime directory here.
  return std::nullopt;
#else
  // Unlike the other XDG lookups, there is no fallback under HOME.
  if (env_.xdg_runtime_dir && std::filesystem::path(*env_.xdg_runtime_dir).is_absolute())
    return std::filesystem::path(*env_.xdg_runtime_dir);
  return std::nullopt;
#endif
}

std::optional<std::filesystem::path> Paths::user_dir(UserDir which) const {
#ifdef _WIN32
  // Indexed by the UserDir value, so this table, keys and defaults must follow the enumeration's
  // order.
  static const KNOWNFOLDERID* const ids[] = {
      &FOLDERID_Desktop, &FOLDERID_Documents, &FOLDERID_Downloads, &FOLDERID_Pictures,
      &FOLDERID_Music,   &FOLDERID_Videos,    &FOLDERID_Public,    &FOLDERID_Templates};
  PWSTR raw = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(*ids[static_cast<int>(which)], 0, nullptr, &raw)))
    out = std::filesystem::path(raw);
  CoTaskMemFree(raw);
  return out;
#else
  static const char* const keys[] = {"XDG_DESKTOP_DIR",     "XDG_DOCUMENTS_DIR", "XDG_DOWNLOAD_DIR",
                                     "XDG_PICTURES_DIR",    "XDG_MUSIC_DIR",     "XDG_VIDEOS_DIR",
                                     "XDG_PUBLICSHARE_DIR", "XDG_TEMPLATES_DIR"};
  static const char* const defaults[] = {"Desktop", "Documents", "Downloads", "Pictures",
                                         "Music",   "Videos",    "Public",    "Templates"};
  if (!env_.home) return std::nullopt;
  const std::filesystem::path home(*env_.home);
  const auto index = static_cast<int>(which);
  // Lines of the form XDG_DOCUMENTS_DIR="$HOME/Documents" or with an absolute path.
  if (auto config = config_dir()) {
    std::ifstream in(*config / "user-dirs.dirs");
    std::string line;
    const std::string key = std::string(keys[index]) + "=\"";
    while (std::getline(in, line)) {
      // A line must start with the key and its opening quote and end with a quote; anything else
      // is skipped.
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string_view value(line);
      value = value.substr(key.size(), value.size() - key.size() - 1);
      // For example XDG_DOCUMENTS_DIR="$HOME/Docs" gives HOME/Docs.
      if (value.rfind("$HOME/", 0) == 0) return home / std::string(value.substr(6));
      if (value == "$HOME") return home;
      // Relative or otherwise unexpected values are skipped, and later lines still count.
      if (!value.empty() && value.front() == '/') return std::filesystem::path(std::string(value));
    }
  }
  // With no usable entry the plain default name is used under HOME.
  return home / defaults[index];
#endif
}

std::optional<std::filesystem::path> Paths::executable_dir() {
#ifdef _WIN32
  // Room for the longest extended Windows path; a result that fills the buffer may be cut short,
  // so it is refused.
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  return std::filesystem::path(buf).parent_path();
#else
  std::error_code ec;
  // Relies on /proc being mounted; without it the directory is unknown.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
#endif
}

}  // namespace tl::fw
