#pragma once
// Registers the program as the current user's handler of its URL scheme.
#include <filesystem>
#include <string>

#include "tl/fw/paths.hpp"
#include "tl/fw/result.hpp"

namespace tl::plugins::deep_link {

// The desktop entry that makes `executable` the handler of `scheme` links (Linux).
std::string desktop_entry_text(const std::filesystem::path& executable, const std::string& scheme);

// Linux: writes <data dir>/applications/<identifier>.desktop and makes it the default handler with
// xdg-mime. Windows: the per-user Software\Classes\<scheme> keys. Blocking.
fw::Result<void> register_scheme(const fw::Paths& paths, const std::string& scheme);

}  // namespace tl::plugins::deep_link
