#pragma once
#include <string>
#include <string_view>

namespace tl::desktop {

// The file-name stem of a store key: ASCII letters, digits, '-', '.' and '_' are kept, every other
// character (one Unicode scalar, whatever its UTF-8 length) becomes one '_'. The stem has as many
// characters as the key, can never name another folder, and sanitising it again changes nothing.
std::string sanitize_store_key(std::string_view key);

}  // namespace tl::desktop
