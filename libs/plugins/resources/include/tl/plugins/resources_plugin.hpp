#pragma once
// The core resources area: "close" frees one of the calling document's resources; a document that
// goes away frees all of its own.
#include <memory>

#include "tl/fw/plugin.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins {

std::unique_ptr<fw::Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> table);

}  // namespace tl::plugins
