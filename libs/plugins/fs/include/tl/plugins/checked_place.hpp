#pragma once
// Where a file-system call may act: its `path` (absolute, or relative to the base directory named
// in `base`) checked against the call's scope (the grant's plugin-wide "fs" entries plus what the
// calling document picked in dialogs) for what the call does. Nothing here touches the disk: the
// answer is a trusted folder and the names below it, which the disk work opens one by one.
#include <cstdint>
#include <memory>
#include <string_view>

#include "tl/acl/fs_scope.hpp"
#include "tl/disk/beneath.hpp"
#include "tl/fw/access.hpp"
#include "tl/fw/args.hpp"
#include "tl/fw/paths.hpp"

namespace tl::plugins {

// The absolute path the call names, before any check: `base`'s folder joined with a relative
// `path`. A path holding NUL, an unknown base or an unavailable folder fails as an argument error;
// a relative path without a base is refused as "forbidden path: {path}".
fw::Result<std::string> requested_path(const fw::Args& args, const fw::Paths& paths,
                                       std::string_view key = "path");

// The place to act on for `needs`, or "forbidden path: {path}".
fw::Result<disk::Place> checked_place(const fw::Args& args, const fw::Paths& paths,
                                      const fw::Grant& grant,
                                      std::shared_ptr<const acl::PickedPaths> picked,
                                      std::uint64_t document, acl::FsAccess needs,
                                      std::string_view key = "path");

}  // namespace tl::plugins
