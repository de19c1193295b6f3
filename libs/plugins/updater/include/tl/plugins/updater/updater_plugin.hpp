#pragma once
// The "updater" plugin: checks the configured manifest, checks what the artefact's minisign
// signature vouches for (version, platform, file, size) before downloading it, downloads it with
// progress events, verifies the signature against the configured key before anything is installed,
// and installs it. Commands and argument shapes: README.md beside this library.
#include <memory>

#include "tl/fw/plugin.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/resource_table.hpp"
#include "tl/plugins/updater/install.hpp"

namespace tl::plugins::updater {

// `target`: the running program and the folder an update replaces (InstallTarget::of). Updates
// found are resources of the calling document in `resources`: "plugin:resources|close" frees one
// (and deletes its download), as does the document going away. Initialising reads the settings
// (settings.hpp) and removes the copy that the last update left beside the folder (on the
// blocking pool).
std::unique_ptr<fw::Plugin> make_updater_plugin(std::shared_ptr<http::Client> client,
                                                std::shared_ptr<ResourceTable> resources,
                                                InstallTarget target);

}  // namespace tl::plugins::updater
