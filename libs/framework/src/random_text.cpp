/*
 * Builds a lowercase hex string from std::random_device, eight digits per 32-bit draw: 128 bits
 * gives 32 digits, 40 bits only 8.
 */
#include "tl/fw/random_text.hpp"

#include <cstdint>
#include <random>

namespace tl::fw {

std::string random_hex(std::size_t bits) {
  static thread_local std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string t;
  t.reserve(bits / 4);
  for (std::size_t i = 0; i < bits / 32; ++i) {
    std::uint32_t v = rd();
    for (int j = 0; j < 8; ++j, v >>= 4) t.push_back(kHex[v & 0xf]);
  }
  return t;
}

}  // namespace tl::fw
