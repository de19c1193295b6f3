#include "cli_install/cli_status.hpp"

#include <atomic>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "cli_install/folder_text.hpp"
#include "tl/fw/utf8.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::desktop {
namespace {

std::atomic<bool> installed_this_run{false};

std::string_view without_trailing(std::string_view s, char sep) {
  while (!s.empty() && s.back() == sep) s.remove_suffix(1);
  return s;
}

bool same(std::string_view a, std::string_view b, bool ignore_ascii_case) {
  if (a.size() != b.size()) return false;
  auto fold = [&](char c) {
    return ignore_ascii_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

// PATH as UTF-8, or none when it is unset or not valid text.
std::optional<std::string> process_path() {
#ifdef _WIN32
  DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring w(n, L'\0');
  n = GetEnvironmentVariableW(L"PATH", w.data(), n);
  w.resize(n);
  if (w.empty()) return std::string();
  int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()),
                                nullptr, 0, nullptr, nullptr);
  if (len <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w.data(), static_cast<int>(w.size()),
                      out.data(), len, nullptr, nullptr);
  return out;
#else
  const char* v = std::getenv("PATH");
  if (!v) return std::nullopt;
  if (!fw::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
#endif
}

}  // namespace

std::string CliStatus::to_json() const {
  nlohmann::ordered_json j;
  j["available"] = available;
  j["installed"] = installed;
  j["location"] = location ? nlohmann::ordered_json(*location) : nlohmann::ordered_json(nullptr);
  j["reason"] = reason ? nlohmann::ordered_json(*reason) : nlohmann::ordered_json(nullptr);
  return j.dump();
}

CliStatus cli_no_tool_status() {
  return {false, false, std::nullopt, "this build does not carry the command line"};
}

std::optional<std::filesystem::path> find_cli_folder_in(
    const std::optional<std::filesystem::path>& resource_dir) {
  if (!resource_dir) return std::nullopt;
  auto candidate = *resource_dir / "cli";
  std::error_code ec;
  auto st = std::filesystem::symlink_status(candidate / "tessaloume.mjs", ec);
  if (ec || !std::filesystem::exists(st)) return std::nullopt;
  return candidate;
}

std::optional<std::filesystem::path> find_cli_folder(const fw::App& app) {
  return find_cli_folder_in(app.paths().resource_dir());
}

bool path_list_contains(std::string_view path_value, std::string_view folder, PathListStyle style) {
  const auto target = without_trailing(folder, style.dir_separator);
  std::size_t pos = 0;
  while (pos <= path_value.size()) {
    auto end = path_value.find(style.list_separator, pos);
    if (end == std::string_view::npos) end = path_value.size();
    auto piece = path_value.substr(pos, end - pos);
    if (!piece.empty() &&
        same(without_trailing(piece, style.dir_separator), target, style.ignore_ascii_case))
      return true;
    pos = end + 1;
  }
  return false;
}

bool cli_folder_on_path(const std::filesystem::path& folder) {
  auto path = process_path();
  return path && path_list_contains(*path, folder_text(folder), kNativePathList);
}

bool cli_installed_this_run() { return installed_this_run.load(); }
void mark_cli_installed_this_run() { installed_this_run.store(true); }

CliStatus cli_status_of(const std::filesystem::path& folder) {
  if (cli_installed_this_run() || cli_folder_on_path(folder))
    return {true, true, folder_text(folder), std::nullopt};
  return {true, false, std::nullopt, "not on the PATH yet: Help > Install command line tool"};
}

}  // namespace tl::desktop
