/*
 * Builds the three download callbacks, started, progress and finished, each sending one JSON
 * payload to a single window. Each callback holds its own copy of a Progress, and the copies share
 * the app pointer. The event name is a fixed prefix followed by the channel number; without a
 * channel it stays empty, and emit then sends nothing.
 */
#include "progress_events.hpp"

#include <nlohmann/json.hpp>

#include "tl/fw/protocol.hpp"

namespace tl::plugins::updater {
namespace {

struct Progress {
  std::shared_ptr<fw::App> app;
  std::string window, event;
  void emit(const nlohmann::json& payload) const {
    // The replace handler substitutes bytes that are not valid UTF-8 instead of letting dump
    // throw; the result of emit_to is discarded.
    if (app && !event.empty())
      (void)app->emit_to(window, event,
                         payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
};

}  // namespace

DownloadEvents progress_events(std::shared_ptr<fw::App> app, std::string window,
                               std::optional<std::uint64_t> channel) {
  Progress progress{std::move(app), std::move(window), ""};
  if (channel)
    progress.event = std::string(fw::protocol::kUpdaterProgressEvent) + std::to_string(*channel);
  DownloadEvents events;
  events.started = [progress](std::optional<std::uint64_t> length) {
    nlohmann::json data = nlohmann::json::object();
    // When the length is unknown, data stays an empty object and contentLength is left out.
    if (length) data["contentLength"] = *length;
    progress.emit({{"event", "Started"}, {"data", data}});
  };
  events.progress = [progress](std::uint64_t n) {
    progress.emit({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  };
  events.finished = [progress] { progress.emit({{"event", "Finished"}}); };
  return events;
}

}  // namespace tl::plugins::updater
