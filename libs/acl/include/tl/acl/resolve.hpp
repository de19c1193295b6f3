#pragma once
// Resolution of capabilities against the catalogue into access tables.
#include <string_view>
#include <vector>

#include "tl/acl/capability.hpp"
#include "tl/acl/catalogue.hpp"
#include "tl/acl/tables.hpp"
#include "tl/fw/result.hpp"

namespace tl::acl {

// "windows", "linux", "macOS", "android" or "iOS": the platform this program was built for.
std::string_view current_platform();

// Resolves `capabilities` in order. Fails with the first of: unknown manifest (naming the prefix
// and the catalogue's keys), unknown permission (manifest key and name), set member not found
// (member and set), or a window, web-view or address pattern that does not compile.
fw::Result<Tables> resolve(const Catalogue& catalogue, const std::vector<Capability>& capabilities,
                           std::string_view platform = current_platform());

// The command key of `command` in the manifest `manifest_key`: "plugin:window|set_title" for
// "core:window", "plugin:fs|read_file" for "fs", the bare name for the application's own.
std::string command_key(std::string_view manifest_key, std::string_view command);

}  // namespace tl::acl
