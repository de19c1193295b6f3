#include "store/store_key.hpp"

namespace tl::desktop {
namespace {

bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string sanitize_store_key(std::string_view key) {
  std::string stem;
  stem.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    auto c = static_cast<unsigned char>(key[i]);
    if (kept(c)) {
      stem += static_cast<char>(c);
      ++i;
      continue;
    }
    stem += '_';
    ++i;
    // A multi-byte character is one character. A stray byte of malformed text counts as one.
    if (c >= 0xC0) {
      std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      for (std::size_t k = 1; k < len && i < key.size() && is_continuation(key[i]); ++k) ++i;
    }
  }
  return stem;
}

}  // namespace tl::desktop
