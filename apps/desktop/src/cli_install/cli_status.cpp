/*
 * Finds the tool's folder under the resource folder, decides whether this process's PATH already
 * reaches it, and turns that into a CliStatus. The PATH check splits the value at the platform's
 * list separator and compares each piece with the folder once trailing directory separators are
 * stripped, in UTF-8 or, on Windows, UTF-16. A process-wide atomic flag, set by
 * mark_cli_installed_this_run, makes the status report installed even while the inherited PATH
 * does not show the folder.
 */
#include "cli_install/cli_status.hpp"

#include <atomic>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "cli_install/folder_text.hpp"
#include "tl/fw/utf8.hpp"
#include "tl/fw/wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::desktop {
namespace {

std::atomic<bool> installed_this_run{false};

template <class Char>
std::basic_string_view<Char> without_trailing(std::basic_string_view<Char> s, Char sep) {
  while (!s.empty() && s.back() == sep) s.remove_suffix(1);
  return s;
}

template <class Char>
bool same(std::basic_string_view<Char> a, std::basic_string_view<Char> b, bool ignore_ascii_case) {
  if (a.size() != b.size()) return false;
  // Only ASCII letters are folded; any other character must match exactly.
  auto fold = [&](Char c) {
    return ignore_ascii_case && c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

template <class Char>
bool contains(std::basic_string_view<Char> path_value, std::basic_string_view<Char> folder,
              PathListStyle style) {
  const Char list_sep = static_cast<Char>(style.list_separator);
  const Char dir_sep = static_cast<Char>(style.dir_separator);
  const auto target = without_trailing(folder, dir_sep);
  std::size_t pos = 0;
  // Using <= lets the last piece be visited, even an empty one after a trailing separator; pos
  // then passes the size and ends the loop.
  while (pos <= path_value.size()) {
    auto end = path_value.find(list_sep, pos);
    if (end == std::basic_string_view<Char>::npos) end = path_value.size();
    // With ':' and '/', "/usr/bin::/opt/tl/cli//" against "/opt/tl/cli/" skips the empty piece and
    // matches the third once both lose their trailing slashes.
    auto piece = path_value.substr(pos, end - pos);
    if (!piece.empty() && same(without_trailing(piece, dir_sep), target, style.ignore_ascii_case))
      return true;
    pos = end + 1;
  }
  return false;
}

#ifdef _WIN32
// PATH in its own UTF-16 form, or none when it is unset or not valid text.
std::optional<std::wstring> process_path() {
  std::wstring w(256, L'\0');
  for (;;) {
    // Cleared first because a count of 0 also comes from an existing empty PATH, which only the
    // error code tells apart, and that case answers an empty text.
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(L"PATH", w.data(), static_cast<DWORD>(w.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < w.size()) {
      w.resize(n);
      break;
    }
    w.resize(n);  // too small: n is the size needed, with the terminator
  }
  if (!fw::narrow(w).ok()) return std::nullopt;  // an unpaired surrogate
  return w;
}
#else
// PATH, or none when it is unset or not valid text.
std::optional<std::string> process_path() {
  const char* v = std::getenv("PATH");
  if (!v) return std::nullopt;
  if (!fw::is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}
#endif

}  // namespace

std::string CliStatus::to_json() const {
  // ordered_json keeps keys in insertion order, which the promised key order of to_json relies on.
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
  // symlink_status does not follow links, so an entry that is a dangling link still counts; any
  // error answers none.
  auto st = std::filesystem::symlink_status(candidate / "tessaloume.mjs", ec);
  if (ec || !std::filesystem::exists(st)) return std::nullopt;
  return candidate;
}

std::optional<std::filesystem::path> find_cli_folder(const fw::App& app) {
  return find_cli_folder_in(app.paths().resource_dir());
}

bool path_list_contains(std::string_view path_value, std::string_view folder, PathListStyle style) {
  return contains(path_value, folder, style);
}

bool path_list_contains(std::u16string_view path_value, std::u16string_view folder,
                        PathListStyle style) {
  return contains(path_value, folder, style);
}

#ifdef _WIN32
bool path_list_contains(std::wstring_view path_value, std::wstring_view folder,
                        PathListStyle style) {
  return contains(path_value, folder, style);
}
#endif

bool cli_folder_on_path(const std::filesystem::path& folder) {
  auto path = process_path();
  if (!path) return false;
#ifdef _WIN32
  // The folder as text (U+FFFD for what has none), compared in Windows's own UTF-16 form.
  return path_list_contains(*path, fw::widen_lossy(folder_text(folder)), kNativePathList);
#else
  return path_list_contains(*path, folder_text(folder), kNativePathList);
#endif
}

bool cli_installed_this_run() { return installed_this_run.load(); }
void mark_cli_installed_this_run() { installed_this_run.store(true); }

CliStatus cli_status_of(const std::filesystem::path& folder) {
  // The flag is checked first because registration edits the user's stored environment, not this
  // process's PATH, so the PATH alone would keep reporting not installed for the rest of the run.
  if (cli_installed_this_run() || cli_folder_on_path(folder))
    return {true, true, folder_text(folder), std::nullopt};
  return {true, false, std::nullopt, "not on the PATH yet: Help > Install command line tool"};
}

}  // namespace tl::desktop
