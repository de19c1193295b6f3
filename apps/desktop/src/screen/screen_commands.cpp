#include "screen/screen_commands.hpp"

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "screen/screen_density.hpp"

namespace tl::desktop {
namespace {

// Runs on the runtime. The window's screen is asked on the main thread, which only answers and
// hands back; the system call and the arithmetic run on the runtime again.
void detect_screen_ppi(CommandCall& call) {
  auto app = call.app;
  if (!app->has_host()) return call.fail("no window host to ask for the screen");
  // The answer outlives this body: the main thread and a later task share it.
  auto responder = std::make_shared<fw::Responder>(std::move(call.responder));
  auto posted = app->host().post_to_main([app, responder, window = call.caller.window_label] {
    std::optional<fw::ScreenInfo> screen = app->host().screen_of(window);
    app->runtime().spawn([app, responder, screen, window] {
      auto ppi =
          measure_screen_ppi(screen, window, [&] { return app->host().whole_screen_width_mm(); });
      responder->send(ppi ? fw::Reply::value_json(nlohmann::json(*ppi).dump())
                          : command_error_text(ppi.error()));
    });
  });
  if (!posted) responder->send(command_error_text(posted.error()));
}

}  // namespace

void add_screen_commands(CommandTable& table) {
  table.add({"detect_screen_ppi", CommandKind::Async, detect_screen_ppi});
}

}  // namespace tl::desktop
