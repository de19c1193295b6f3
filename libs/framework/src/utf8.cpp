/*
 * Checks and repairs UTF-8 with the shared sequence reader, which rejects overlong forms,
 * surrogates and values above U+10FFFF. is_valid_utf8 stops at the first bad sequence. lossy_utf8
 * copies each well-formed sequence and puts one U+FFFD for each byte where none starts.
 */
#include "tl/fw/utf8.hpp"

#include "utf8_sequence.hpp"

namespace tl::fw {
using detail::sequence_length;

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {  // agent bodies are mostly ASCII
      ++p;
      continue;
    }
    std::size_t n = sequence_length(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  while (p < end) {
    std::size_t n = sequence_length(p, end);
    // Only one byte is skipped, so a valid sequence right after a bad lead byte survives. For
    // example, 0x41 0xC3 0x28 gives 'A', U+FFFD, '(' because 0x28 is not a continuation byte.
    if (n == 0) {
      out += kReplacement;
      ++p;
    } else {
      out.append(bytes.substr(static_cast<std::size_t>(p - begin), n));
      p += n;
    }
  }
  return out;
}

}  // namespace tl::fw
