/*
 * Estimates the memory that reading a call's arguments would take and refuses once that estimate
 * passes an allowance scaled from the call's size. Each member and string is charged through
 * charge(), and refusal() explains the limit once charge() has failed.
 */
#include "tl/fw/args_budget.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace tl::fw {
namespace {

// A string's own allocation once it is too long for the string object itself.
std::size_t heap(std::size_t bytes) {
  // Worked numbers: 15 bytes or fewer cost nothing, and 20 bytes give (20+1+8+15) & ~15 = 44 & ~15
  // = 32.
  return bytes > 15 ? ((bytes + 1 + 8 + 15) & ~std::size_t{15}) : 0;
}

std::string mib(std::size_t bytes) {
  char text[32];
  // For example, 1572864 bytes print as "1.5 MiB".
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

std::size_t ArgsBudget::member(std::size_t key_bytes) { return 176 + 2 * heap(key_bytes); }

std::size_t ArgsBudget::string(std::size_t bytes) { return 48 + heap(bytes); }

ArgsBudget::ArgsBudget(std::size_t call_bytes)
    : call_bytes_(call_bytes),
      allowance_(std::max(
          kFloorBytes, call_bytes > SIZE_MAX / kTimesSize ? SIZE_MAX : kTimesSize * call_bytes)) {}

bool ArgsBudget::charge(std::size_t bytes) {
  // used_ never exceeds allowance_, so the subtraction cannot wrap. Once spent_ is set, every
  // later charge fails, even a zero one.
  if (!spent_ && bytes <= allowance_ - used_) {
    used_ += bytes;
  } else {
    spent_ = true;
  }
  return !spent_;
}

std::string ArgsBudget::refusal() const {
  return "the call's arguments hold too many members and elements for their size: reading their " +
         mib(call_bytes_) + " would take more than " + mib(allowance_) +
         "; send large data as bytes";
}

}  // namespace tl::fw
