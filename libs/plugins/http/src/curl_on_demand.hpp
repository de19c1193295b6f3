#pragma once

#include <optional>
#include <string>

namespace tl::plugins::http {

// Opens libcurl if it isn't yet. Empty when it is there; else why it can't be opened, so that a
// request fails with that text instead of the call into the library ending the program.
std::optional<std::string> open_curl();

}  // namespace tl::plugins::http
