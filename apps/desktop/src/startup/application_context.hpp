#pragma once
// Builds the application context: configuration, embedded assets, package information and the
// access-control data, from the values of config/ and the build settings CMake writes (this code
// itself is written by hand). Runs once at start-up, on a thread of its own.
#include <cstdint>
#include <string>

#include "tl/fw/context.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre, build;
};
fw::Result<SemVer> parse_semver(std::string_view text);

// Checks that `url` is an absolute http(s) address with a host; answers it unchanged.
fw::Result<std::string> parse_dev_url(std::string_view url);

fw::Result<fw::Context> generated_context(fw::AssetTable assets);

}  // namespace tl::desktop
