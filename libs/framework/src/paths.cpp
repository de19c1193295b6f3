#include "tl/fw/paths.hpp"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::fw {
namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

Paths::Environment Paths::Environment::from_process() {
  Environment e;
  e.home = env("HOME");
  e.xdg_data_home = env("XDG_DATA_HOME");
  e.xdg_config_home = env("XDG_CONFIG_HOME");
  e.xdg_cache_home = env("XDG_CACHE_HOME");
  e.xdg_state_home = env("XDG_STATE_HOME");
  e.appdata = env("APPDATA");
  e.localappdata = env("LOCALAPPDATA");
  return e;
}

Paths::Paths(std::string identifier, std::optional<std::filesystem::path> resource_dir,
             Environment e)
    : identifier_(std::move(identifier)),
      resource_dir_(std::move(resource_dir)),
      env_(std::move(e)) {}

std::optional<std::filesystem::path> Paths::xdg(const std::optional<std::string>& var,
                                                const char* fallback_below_home) const {
  // XDG base directories must be absolute; a relative value is ignored.
  if (var && std::filesystem::path(*var).is_absolute()) return std::filesystem::path(*var);
  if (!env_.home) return std::nullopt;
  return std::filesystem::path(*env_.home) / fallback_below_home;
}

std::optional<std::filesystem::path> Paths::home_dir() const {
  if (!env_.home) return std::nullopt;
  return std::filesystem::path(*env_.home);
}

std::optional<std::filesystem::path> Paths::config_dir() const {
#ifdef _WIN32
  if (!env_.appdata) return std::nullopt;
  return std::filesystem::path(*env_.appdata);
#else
  return xdg(env_.xdg_config_home, ".config");
#endif
}

std::optional<std::filesystem::path> Paths::app_data_dir() const {
#ifdef _WIN32
  if (!env_.appdata) return std::nullopt;
  return std::filesystem::path(*env_.appdata) / identifier_;
#else
  auto base = xdg(env_.xdg_data_home, ".local/share");
  if (!base) return std::nullopt;
  return *base / identifier_;
#endif
}

std::optional<std::filesystem::path> Paths::app_local_data_dir() const {
#ifdef _WIN32
  if (!env_.localappdata) return std::nullopt;
  return std::filesystem::path(*env_.localappdata) / identifier_;
#else
  return app_data_dir();
#endif
}

std::optional<std::filesystem::path> Paths::app_config_dir() const {
  auto base = config_dir();
  if (!base) return std::nullopt;
  return *base / identifier_;
}

std::optional<std::filesystem::path> Paths::app_cache_dir() const {
#ifdef _WIN32
  return app_local_data_dir();
#else
  auto base = xdg(env_.xdg_cache_home, ".cache");
  if (!base) return std::nullopt;
  return *base / identifier_;
#endif
}

std::optional<std::filesystem::path> Paths::app_log_dir() const {
  auto base = app_local_data_dir();
  if (!base) return std::nullopt;
  return *base / "logs";
}

std::optional<std::filesystem::path> Paths::executable_dir() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n == 0 || n >= buf.size()) return std::nullopt;
  buf.resize(n);
  return std::filesystem::path(buf).parent_path();
#else
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
#endif
}

}  // namespace tl::fw
