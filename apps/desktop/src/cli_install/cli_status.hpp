#pragma once
// The command-line tool shipped in the folder "cli" beside the program: where it is, whether the
// user's PATH reaches it, and the status the UI shows.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tl/fw/app.hpp"

namespace tl::desktop {

struct CliStatus {
  bool available = false;
  bool installed = false;
  std::optional<std::string> location;
  std::optional<std::string> reason;

  // {"available", "installed", "location", "reason"}, in this order.
  std::string to_json() const;
};

// The form for a build without the tool.
CliStatus cli_no_tool_status();

// "<resource folder>/cli" when it holds an entry "tessaloume.mjs" (of any kind), else none.
// Looked up afresh at every call.
std::optional<std::filesystem::path> find_cli_folder(const fw::App& app);
std::optional<std::filesystem::path> find_cli_folder_in(
    const std::optional<std::filesystem::path>& resource_dir);

// How a PATH value is split and compared.
struct PathListStyle {
  char list_separator;
  char dir_separator;
  bool ignore_ascii_case;
};
inline constexpr PathListStyle kWindowsPathList{';', '\\', true};
inline constexpr PathListStyle kPosixPathList{':', '/', false};
#ifdef _WIN32
inline constexpr PathListStyle kNativePathList = kWindowsPathList;
#else
inline constexpr PathListStyle kNativePathList = kPosixPathList;
#endif

// Whether one piece of `path_value` equals `folder` once trailing separators are removed from
// both; empty pieces never match; spaces are not trimmed and nothing is expanded. The same rule on
// UTF-8 and on UTF-16 text (Windows compares in its own UTF-16 form).
bool path_list_contains(std::string_view path_value, std::string_view folder, PathListStyle style);
bool path_list_contains(std::u16string_view path_value, std::u16string_view folder,
                        PathListStyle style);
#ifdef _WIN32
bool path_list_contains(std::wstring_view path_value, std::wstring_view folder,
                        PathListStyle style);
#endif

// Whether this process's PATH holds `folder`. False when PATH is unset or not valid text.
bool cli_folder_on_path(const std::filesystem::path& folder);

// Set by the first successful registration in this process, never cleared. Any thread.
bool cli_installed_this_run();
void mark_cli_installed_this_run();

// The installed form when registered this run or on the PATH, else the not-yet-registered form.
CliStatus cli_status_of(const std::filesystem::path& folder);

}  // namespace tl::desktop
