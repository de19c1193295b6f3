#pragma once
// UTF-8 <-> UTF-16, for text that crosses the Windows API, and paths as UTF-8 text.
//
// The conversions themselves are plain code on every platform (so they are tested everywhere);
// the wchar_t forms exist on Windows only, where wchar_t is a UTF-16 code unit. Nothing here goes
// through a code page: a character no code page holds (an emoji, a CJK character on a Western
// system) converts like any other.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tl/fw/result.hpp"

namespace tl::fw {

// Strict: fails on text that is not well-formed UTF-8 (see is_valid_utf8).
Result<std::u16string> utf8_to_utf16(std::string_view utf8);
// Each byte that starts no well-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16_lossy(std::string_view utf8);
// Strict: fails on an unpaired surrogate.
Result<std::string> utf16_to_utf8(std::u16string_view utf16);
// Each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view utf16);

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t));
Result<std::wstring> widen(std::string_view utf8);
std::wstring widen_lossy(std::string_view utf8);
Result<std::string> narrow(std::wstring_view utf16);
std::string narrow_lossy(std::wstring_view utf16);
#endif

// The path named by UTF-8 text (on Windows its wide form; bytes that are not UTF-8 become U+FFFD
// there, where a name cannot hold them).
std::filesystem::path path_from_utf8(std::string_view utf8);
// The path as UTF-8 text, or none when it has no Unicode form.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path);
// The path as UTF-8 text; whatever has no Unicode form becomes U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

}  // namespace tl::fw
