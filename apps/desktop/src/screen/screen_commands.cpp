#include "screen/screen_commands.hpp"

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "screen/screen_density.hpp"

namespace tl::desktop {
namespace {

// Starts on the main thread, where the host answers the calling window's screen at once; the
// system's screen width and the arithmetic run as a task of the runtime, which answers. The call
// crosses threads twice: to the runtime and, with the answer, back.
void detect_screen_ppi(CommandCall& call) {
  auto app = call.app;
  if (!app->has_host()) return call.fail("no window host to ask for the screen");
  std::optional<fw::ScreenInfo> screen = app->host().screen_of(call.caller.window_label);
  // The answer outlives this body.
  auto responder = std::make_shared<fw::Responder>(std::move(call.responder));
  app->runtime().spawn([app, responder, screen, window = call.caller.window_label] {
    auto ppi =
        measure_screen_ppi(screen, window, [&] { return app->host().whole_screen_width_mm(); });
    responder->send(ppi ? fw::Reply::value_json(nlohmann::json(*ppi).dump())
                        : command_error_text(ppi.error()));
  });
}

}  // namespace

void add_screen_commands(CommandTable& table) {
  table.add({"detect_screen_ppi", CommandKind::MainThenAsync, detect_screen_ppi});
}

}  // namespace tl::desktop
