#pragma once
// What reading one call's arguments may build beyond their text and bytes: the indexes, maps and
// generic values that readers make of them. A reader charges what it is about to build and stops
// with an error once the call's allowance is spent, so a text of many tiny members or elements
// cannot cost the shell many times its size. Not thread-safe, like the Args it belongs to.
#include <cstddef>
#include <string>

namespace tl::fw {

class ArgsBudget {
 public:
  // Three times the call's size, so that reading it takes at most four times its size in all;
  // never less than kFloorBytes, within which every record a page sends fits.
  static constexpr std::size_t kTimesSize = 3;
  static constexpr std::size_t kFloorBytes = std::size_t{1} << 20;

  // The most that any reader builds for each piece of JSON text, with the slack of a growing
  // vector and the allocator's own overhead. One member of an object: an index entry and a map
  // node, each with its copy of the key.
  static std::size_t member(std::size_t key_bytes);
  // An array element other than a number.
  static constexpr std::size_t kElement = 48;
  // A number in an array, when it becomes a generic value (as bytes it takes one byte, which
  // the scan of the text leaves uncounted).
  static constexpr std::size_t kNumberElement = 48;
  // An object or an array itself.
  static constexpr std::size_t kContainer = 64;
  // A string value copied out of the text.
  static std::size_t string(std::size_t bytes);

  // `call_bytes`: the call's argument text and the bytes that came ahead of it.
  explicit ArgsBudget(std::size_t call_bytes);

  // Counts `bytes` more; false, from then on, once the total passes the allowance.
  bool charge(std::size_t bytes);
  bool spent() const { return spent_; }
  std::size_t allowance() const { return allowance_; }
  // Why the call is refused once the allowance is spent.
  std::string refusal() const;

 private:
  std::size_t call_bytes_;
  std::size_t allowance_;
  std::size_t used_ = 0;
  bool spent_ = false;
};

}  // namespace tl::fw
