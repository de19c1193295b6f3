#pragma once
// A download's progress as the page's events "updater://progress/{channel}" to the calling window:
// {event: "Started", data: {contentLength?}}, {event: "Progress", data: {chunkLength}} per piece,
// {event: "Finished"}.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tl/fw/app.hpp"
#include "tl/plugins/updater/download.hpp"

namespace tl::plugins::updater {

// No channel: no events.
DownloadEvents progress_events(std::shared_ptr<fw::App> app, std::string window,
                               std::optional<std::uint64_t> channel);

}  // namespace tl::plugins::updater
