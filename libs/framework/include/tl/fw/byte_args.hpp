#pragma once
// Byte arguments a page sent ahead of its call over the byte socket. The call's argument text
// refers to them by position ({"$tlBytes": 0}); they belong to that one call and no other.
#include <cstdint>
#include <memory>
#include <vector>

namespace tl::fw {

using ByteArgs = std::shared_ptr<const std::vector<std::vector<std::uint8_t>>>;

}  // namespace tl::fw
