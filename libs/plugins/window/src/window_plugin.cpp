/*
 * Registers the "window" command plugin: each command name is bound to a handler that reaches the
 * desktop through desktop_of and answers the call with JSON or an error. Three helper templates
 * shape the handlers. desktop_call passes the desktop and the raw call to a lambda. query resolves
 * the target window and hands its WindowInfo snapshot to a lambda whose JSON becomes the answer.
 * action resolves the target window, checks that it exists, runs a lambda that changes it, and
 * answers null on success. target_label picks the window from an optional "label" argument and
 * otherwise uses the caller's, and monitor_json gives every monitor answer one shape.
 */
#include "tl/plugins/window_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/desktop_of.hpp"
#include "tl/plugins/json_reply.hpp"

namespace tl::plugins {

using nlohmann::json;

namespace {
// Positions and sizes become JSON objects with fixed keys, so {10, 40} answers as {"x": 10, "y":
// 40}; the tests compare against exactly these key names.
json point(fw::PixelPoint p) { return {{"x", p.x}, {"y", p.y}}; }
json size(fw::PixelSize s) { return {{"width", s.width}, {"height", s.height}}; }
}  // namespace

// Shared by current_monitor, available_monitors, primary_monitor and monitor_from_point, so every
// monitor answer has the same keys; the work area is nested as its own position and size.
json monitor_json(const fw::MonitorInfo& m) {
  return {{"name", m.name},
          {"size", size(m.size)},
          {"position", point(m.position)},
          {"workArea", {{"position", point(m.work_position)}, {"size", size(m.work_size)}}},
          {"scaleFactor", m.scale_factor}};
}

namespace {

// The window a call is about: `label` when given, else the calling window.
fw::Result<std::string> target_label(const fw::PluginCall& call) {
  auto args = args_of(call);
  auto label = args.string_or_null("label");
  // A "label" that is present but neither a string nor null fails here, and that argument error
  // becomes the answer; a missing or null label yields an empty optional, not an error.
  if (!label) return std::move(label).take_error();
  // value_or falls back to the label of the window whose page made the call.
  return label->value_or(call.invocation.caller.window_label);
}

class WindowPlugin final : public CommandPlugin {
 public:
  // The constructor only registers handlers by name; nothing touches the desktop until a call
  // arrives, and each handler looks the desktop up afresh.
  WindowPlugin() : CommandPlugin("window") {
    query("title", [](const fw::WindowInfo& w) { return json(w.title); });
    query("scale_factor", [](const fw::WindowInfo& w) { return json(w.scale_factor); });
    query("inner_size", [](const fw::WindowInfo& w) { return size(w.inner_size); });
    query("outer_size", [](const fw::WindowInfo& w) { return size(w.outer_size); });
    query("inner_position", [](const fw::WindowInfo& w) { return point(w.inner_position); });
    query("outer_position", [](const fw::WindowInfo& w) { return point(w.outer_position); });
    // The answer is the string "dark" or "light", not a boolean.
    query("theme", [](const fw::WindowInfo& w) { return json(w.dark_theme ? "dark" : "light"); });
    query("current_monitor", [](const fw::WindowInfo& w) {
      // A window with no known monitor answers null rather than an error.
      return w.monitor ? monitor_json(*w.monitor) : json(nullptr);
    });
    // Each boolean query is a command name paired with a pointer to the WindowInfo member it
    // reads, so adding one is a new row; the array is static, so the table is built once.
    static const std::pair<const char*, bool fw::WindowInfo::*> kFlags[] = {
        {"is_maximized", &fw::WindowInfo::maximized},
        {"is_minimized", &fw::WindowInfo::minimized},
        {"is_fullscreen", &fw::WindowInfo::fullscreen},
        {"is_focused", &fw::WindowInfo::focused},
        {"is_decorated", &fw::WindowInfo::decorated},
        {"is_resizable", &fw::WindowInfo::resizable},
        {"is_visible", &fw::WindowInfo::visible},
        {"is_enabled", &fw::WindowInfo::enabled},
        {"is_maximizable", &fw::WindowInfo::maximizable},
        {"is_minimizable", &fw::WindowInfo::minimizable},
        {"is_closable", &fw::WindowInfo::closable},
        {"is_always_on_top", &fw::WindowInfo::always_on_top},
    };
    // The init-capture copies the member pointer, because a structured binding cannot be captured
    // directly before C++20; each handler then reads its own single member.
    for (auto [name, flag] : kFlags)
      query(name, [flag = flag](const fw::WindowInfo& w) { return json(w.*flag); });

    // Desktop-wide commands never call target_label, so a label argument is ignored and the answer
    // comes from the desktop as a whole.
    desktop_call("get_all_windows", [](fw::Desktop& d, const fw::PluginCall&) -> fw::Result<json> {
      return json(d.window_labels());
    });
    desktop_call("available_monitors",
                 [](fw::Desktop& d, const fw::PluginCall&) -> fw::Result<json> {
                   std::size_t primary = 0;
                   json out = json::array();
                   // Monitors keep the order in which the desktop lists them, so index 1 of the
                   // answer is the desktop's second monitor.
                   for (const auto& m : d.monitors(&primary)) out.push_back(monitor_json(m));
                   return out;
                 });
    desktop_call("primary_monitor", [](fw::Desktop& d, const fw::PluginCall&) -> fw::Result<json> {
      std::size_t primary = 0;
      auto all = d.monitors(&primary);
      // An index past the end means the desktop names no primary monitor: with two monitors, an
      // index of 2 answers null instead of reading out of bounds.
      if (primary >= all.size()) return json(nullptr);
      return monitor_json(all[primary]);
    });
    desktop_call("monitor_from_point",
                 [](fw::Desktop& d, const fw::PluginCall& call) -> fw::Result<json> {
                   auto args = args_of(call);
                   double at[2] = {0, 0};
                   // x and y are read the same way in turn. A missing key answers with the error
                   // from args_of, and JSON that is not a number, such as the string "top",
                   // answers with an invalid-type error naming that key.
                   for (int i = 0; i < 2; ++i) {
                     const char* key = i == 0 ? "x" : "y";
                     auto v = args.json(key);
                     if (!v) return std::move(v).take_error();
                     if (!v->is_number())
                       return args.invalid(key, "invalid type: expected a number");
                     // Integers and fractions both convert to double, so a point like 1919.5 can
                     // be tested against the pixel edges.
                     at[i] = v->get<double>();
                   }
                   const double px = at[0], py = at[1];
                   std::size_t primary = 0;
                   // The first monitor whose half-open rectangle holds the point wins: its left
                   // and top edges count, its right and bottom edges do not. With a 1920-wide
                   // monitor at x 0, x 1919.5 lies on it, while x 1920 falls to the next monitor,
                   // which starts at 1920.
                   for (const auto& m : d.monitors(&primary)) {
                     if (px >= m.position.x && px < m.position.x + m.size.width &&
                         py >= m.position.y && py < m.position.y + m.size.height)
                       return monitor_json(m);
                   }
                   // A point on no monitor, such as one left of every monitor or below all of
                   // them, answers null rather than an error.
                   return json(nullptr);
                 });
    desktop_call("cursor_position", [](fw::Desktop& d, const fw::PluginCall&) -> fw::Result<json> {
      return point(d.cursor_position());
    });
    action("set_title",
           [](fw::Desktop& d, const std::string& label, const fw::Args& args) -> fw::Result<void> {
             // A missing or non-string title fails with an argument error before the desktop is
             // asked to change anything.
             auto title = args.string("title");
             if (!title) return std::move(title).take_error();
             return d.set_window_title(label, *title);
           });
    action("set_background_color",
           [](fw::Desktop& d, const std::string& label, const fw::Args& args) -> fw::Result<void> {
             auto color = args.json("color");
             if (!color) return std::move(color).take_error();
             // null puts the default back.
             if (color->is_null()) return d.set_window_background(label, std::nullopt);
             // One message covers every malformed colour, whether the whole shape or a single
             // element is wrong.
             const char* shape = "invalid type: expected [r, g, b] or [r, g, b, a] of 0 to 255";
             if (!color->is_array() || color->size() < 3 || color->size() > 4)
               return args.invalid("color", shape);
             // Alpha defaults to 255 for a three-element colour: given [1,2,3], the loop fills
             // only the first three bytes and the result is 1 2 3 255.
             std::uint8_t c[4] = {0, 0, 0, 255};
             for (std::size_t i = 0; i < color->size(); ++i) {
               const auto& v = (*color)[i];
               // Only non-negative integers pass is_number_unsigned, so -1, 1.5 and "1" are
               // refused, and 256 fails the range check before the narrowing cast.
               if (!v.is_number_unsigned() || v.get<unsigned>() > 255)
                 return args.invalid("color", shape);
               c[i] = static_cast<std::uint8_t>(v.get<unsigned>());
             }
             return d.set_window_background(label, fw::Rgba{c[0], c[1], c[2], c[3]});
           });
    action("internal_toggle_maximize",
           [](fw::Desktop& d, const std::string& label, const fw::Args&) -> fw::Result<void> {
             return d.toggle_maximize(label);
           });
    // Each of these handlers answers an error naming its own command and never looks up the
    // desktop; the name is copied into a std::string so that the message can be built with +.
    for (const char* name : {"activity_name", "scene_identifier"}) {
      on(name, [name = std::string(name)](fw::PluginCall& call) {
        answer(call, fw::error(name + " is not available on this platform"));
      });
    }
  }

 private:
  // Runs f with the desktop and the call. When the app has no desktop, the error from desktop_of
  // is the answer; otherwise f's Result, whether value or error, is passed to answer unchanged.
  template <class F>
  void desktop_call(std::string name, F f) {
    on(std::move(name), [f](fw::PluginCall& call) {
      auto d = desktop_of(*call.invocation.app);
      if (!d) return answer(call, std::move(d).take_error());
      answer(call, f(**d, call));
    });
  }

  // A query of the target window's state.
  template <class F>
  void query(std::string name, F f) {
    on(std::move(name), [f](fw::PluginCall& call) {
      auto d = desktop_of(*call.invocation.app);
      if (!d) return answer(call, std::move(d).take_error());
      // The desktop is looked up before the label, so a host without windows answers that error
      // even when the label argument is also bad.
      auto label = target_label(call);
      if (!label) return answer(call, std::move(label).take_error());
      // window_info both checks that the window exists and snapshots its state; for a closed
      // window it is empty and the answer names the label, as in "window not found: gone".
      auto info = (*d)->window_info(*label);
      if (!info) return answer(call, fw::error("window not found: " + *label));
      answer(call, f(*info));
    });
  }

  // Changes the target window. The window must exist before f runs, so an unknown label never
  // reaches the desktop's changing call, and success answers JSON null.
  template <class F>
  void action(std::string name, F f) {
    on(std::move(name), [f](fw::PluginCall& call) {
      auto d = desktop_of(*call.invocation.app);
      if (!d) return answer(call, std::move(d).take_error());
      auto label = target_label(call);
      if (!label) return answer(call, std::move(label).take_error());
      if (!(*d)->window_info(*label)) return answer(call, fw::error("window not found: " + *label));
      auto args = args_of(call);
      auto r = f(**d, *label, args);
      // A failure returned by f, such as the desktop's own refusal, becomes the answer as it is.
      if (!r) return answer(call, std::move(r).take_error());
      answer(call, json(nullptr));
    });
  }
};

}  // namespace

// The class sits in an anonymous namespace, so this factory is the only way to obtain it from
// outside the file; the caller owns the returned plugin.
std::unique_ptr<fw::Plugin> make_window_plugin() { return std::make_unique<WindowPlugin>(); }

}  // namespace tl::plugins
