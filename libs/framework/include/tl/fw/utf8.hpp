#pragma once
#include <string>
#include <string_view>

namespace tl::fw {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, nothing cut short.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each byte that starts no well-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace tl::fw
