#pragma once
// Which of a launch's arguments are addresses the program opens: links of its own scheme and file
// links. Arguments come from outside (a browser, a file manager, another user's script), so
// anything else is left out rather than guessed at.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tl::plugins::deep_link {

// The addresses among `args` (without the program's own name), in order: links of `scheme` and
// "file:" links unchanged, absolute paths as file links, and relative paths that name an existing
// file below `working_dir` as file links. Options ("-…"), other schemes, text that is not UTF-8 or
// holds control characters, and overlong arguments are left out.
std::vector<std::string> addresses_from_args(const std::vector<std::string>& args,
                                             const std::filesystem::path& working_dir,
                                             std::string_view scheme);

// "file:///…" for an absolute path, percent-encoding every byte outside the unreserved set and
// "/" (on Windows the drive comes after a "/", with "\" turned into "/").
std::string file_url_from_path(const std::filesystem::path& absolute);

}  // namespace tl::plugins::deep_link
