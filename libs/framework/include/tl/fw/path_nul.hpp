#pragma once
// Paths arrive as text and reach the system as C strings, which end at the first NUL: "a.vemb"
// checked in "/etc/passwd\0a.vemb" would open "/etc/passwd". Every command that takes a path
// refuses such text before it looks at it.
#include <string_view>

namespace tl::fw {

inline constexpr std::string_view kPathHoldsNulText = "path holds a NUL character";

inline bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace tl::fw
