#pragma once
// The path plugin's rules as pure functions over text, for either platform's paths: on Windows
// both "\" and "/" separate and "C:" names a drive; elsewhere only "/" separates.
#include <string>
#include <string_view>
#include <vector>

namespace tl::plugins::path {

enum class Style { Posix, Windows };

#ifdef _WIN32
inline constexpr Style kNative = Style::Windows;
#else
inline constexpr Style kNative = Style::Posix;
#endif

bool is_absolute(std::string_view path, Style style = kNative);
// ".", ".." and repeated separators resolved; ".." above a root is dropped, kept at the start of
// a relative path; no trailing separator except on a root; "" becomes ".". Windows paths come back
// with "\".
std::string normalize(std::string_view path, Style style = kNative);
// The parts joined with the separator and normalised; empty parts are skipped.
std::string join(const std::vector<std::string>& parts, Style style = kNative);
// The parts taken from the right until one is absolute, put in front of `cwd` when none is, then
// normalised.
std::string resolve(const std::vector<std::string>& parts, std::string_view cwd,
                    Style style = kNative);
// The path without its last part ("." when nothing is left, the root stays the root).
std::string dirname(std::string_view path, Style style = kNative);
// The last part, without `ext` when it ends in it and is more than it.
std::string basename(std::string_view path, std::string_view ext = {}, Style style = kNative);
// From the last "." of the last part ("" when there is none, or only a leading one).
std::string extname(std::string_view path, Style style = kNative);

}  // namespace tl::plugins::path
