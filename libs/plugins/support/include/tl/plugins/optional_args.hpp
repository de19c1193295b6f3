#pragma once
// Optional arguments: the key left out or null gives the fallback; any other type is an argument
// error in the framework's wording.
#include <optional>
#include <string>
#include <string_view>

#include "tl/fw/args.hpp"

namespace tl::plugins {

fw::Result<bool> optional_bool(const fw::Args& args, std::string_view key, bool fallback);
fw::Result<std::optional<std::string>> optional_string(const fw::Args& args, std::string_view key);

}  // namespace tl::plugins
