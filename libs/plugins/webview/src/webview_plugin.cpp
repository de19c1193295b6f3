/*
 * Answers the webview commands from the app's desktop: listing web views, giving one web view's
 * position or size, and opening developer tools. Each handler first gets the desktop through
 * desktop_of; when there is none, it answers that error and stops. Position and size share one
 * handler made by bounds(). It resolves the label, asks the desktop for that web view's bounds and
 * passes the point and size to a formatter.
 */
#include "tl/plugins/webview_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/desktop_of.hpp"
#include "tl/plugins/json_reply.hpp"

namespace tl::plugins {
namespace {

using nlohmann::json;

class WebviewPlugin final : public CommandPlugin {
 public:
  WebviewPlugin() : CommandPlugin("webview") {
    on("get_all_webviews", [](fw::PluginCall& call) {
      auto d = desktop_of(*call.invocation.app);
      // With no desktop this answers desktop_of's error; the tests see "this host has no windows".
      if (!d) return answer(call, std::move(d).take_error());
      // Each window holds one web view of the same label.
      json out = json::array();
      for (const auto& label : (*d)->window_labels())
        out.push_back({{"label", label}, {"windowLabel", label}});
      answer(call, out);
    });
    // Position uses only the point, and size only the size.
    bounds("webview_position", [](fw::PixelPoint p, fw::PixelSize) {
      return json{{"x", p.x}, {"y", p.y}};
    });
    bounds("webview_size", [](fw::PixelPoint, fw::PixelSize s) {
      return json{{"width", s.width}, {"height", s.height}};
    });
    on("internal_toggle_devtools", [](fw::PluginCall& call) {
      // Only a development build (the page from the development server) opens the tools.
      if (!call.invocation.app->context().dev_url)
        return answer(call, fw::error("devtools are not available in this build"));
      auto d = desktop_of(*call.invocation.app);
      if (!d) return answer(call, std::move(d).take_error());
      // Opens the tools of the calling web view; no label argument is read.
      if (auto r = (*d)->open_devtools(call.invocation.caller.webview_label); !r)
        return answer(call, std::move(r).take_error());
      answer(call, json(nullptr));
    });
  }

 private:
  // Registers name as a command that finds the target web view's bounds and answers with f(point,
  // size).
  template <class F>
  void bounds(std::string name, F f) {
    on(std::move(name), [f](fw::PluginCall& call) {
      auto d = desktop_of(*call.invocation.app);
      if (!d) return answer(call, std::move(d).take_error());
      auto args = args_of(call);
      // A missing or null label gives an empty optional. Any other non-string is an argument
      // error.
      auto label = args.string_or_null("label");
      if (!label) return answer(call, std::move(label).take_error());
      // With no label, the calling web view's own label is used.
      auto name = label->value_or(call.invocation.caller.webview_label);
      auto b = (*d)->webview_bounds(name);
      // An unknown label is answered with its name, as in "webview not found: gone".
      if (!b) return answer(call, fw::error("webview not found: " + name));
      answer(call, f(b->first, b->second));
    });
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace tl::plugins
