#pragma once
// The file-system plugin "fs" (commands in README.md). Every path is checked against the call's
// scope before the disk is touched; all disk work runs on the runtime's blocking pool.
#include <memory>

#include "tl/acl/fs_scope.hpp"
#include "tl/fw/plugin.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins {

// `picked` holds the paths that dialogs handed out; `resources` the page's open files and readers.
std::unique_ptr<fw::Plugin> make_fs_plugin(std::shared_ptr<const acl::PickedPaths> picked,
                                           std::shared_ptr<ResourceTable> resources);

}  // namespace tl::plugins
