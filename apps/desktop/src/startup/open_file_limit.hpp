#pragma once
// Every agent connection, store write and web-engine channel holds a descriptor; the usual soft
// limit of 1,024 is met long before the system's own limit for the user.
#include <cstdint>
#include <optional>

namespace tl::desktop {

// Raises the soft limit of open descriptors to the hard limit. Answers the soft limit in force
// afterwards, or none where the system has no such limit or refused to tell it. Never fails.
std::optional<std::uint64_t> raise_open_file_limit();

}  // namespace tl::desktop
