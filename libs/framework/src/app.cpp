/*
 * Routes each page call: a plugin: command passes the access gate, then goes to the built-in event
 * area or to the plugin named before the bar, and any other command passes the own-command check
 * and goes to the application's handler. Emits take the matching listeners from a registry kept
 * per document and post their delivery to the host's main thread. build makes the App and
 * initialises its plugins before the menu builder runs.
 */
#include "tl/fw/app.hpp"

#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "tl/fw/args.hpp"

namespace tl::fw {
namespace {

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

// A missing or null target means every target; otherwise kind must name one of the six variants,
// and every kind but Any and App also needs a string label, e.g. {"kind":"Window","label":"main"}.
Result<EventTarget> read_target(const Args& args) {
  auto raw = args.json("target");
  if (!raw) return EventTarget{};  // left out: every target
  const auto& j = *raw;
  if (j.is_null()) return EventTarget{};
  static const std::map<std::string, EventTarget::Kind> kinds{
      {"Any", EventTarget::Kind::Any},         {"AnyLabel", EventTarget::Kind::AnyLabel},
      {"App", EventTarget::Kind::App},         {"Window", EventTarget::Kind::Window},
      {"Webview", EventTarget::Kind::Webview}, {"WebviewWindow", EventTarget::Kind::WebviewWindow}};
  if (!j.is_object() || !j.contains("kind") || !j["kind"].is_string())
    return args.invalid("target", "invalid type: expected an event target");
  auto it = kinds.find(j["kind"].get<std::string>());
  if (it == kinds.end()) return args.invalid("target", "unknown variant of event target");
  EventTarget t{it->second, {}};
  if (t.kind != EventTarget::Kind::Any && t.kind != EventTarget::Kind::App) {
    if (!j.contains("label") || !j["label"].is_string())
      return args.invalid("target", "missing field `label`");
    t.label = j["label"].get<std::string>();
  }
  return t;
}

// A missing or non-string event fails in args.string; a string outside the allowed characters
// fails with the reason below.
Result<std::string> read_event_name(const Args& args) {
  auto name = args.string("event");
  if (!name) return name;
  if (!valid_event_name(*name)) {
    return args.invalid("event",
                        "Event name must include only alphanumeric characters, `-`, `/`, "
                        "`:` and `_`.");
  }
  return name;
}

}  // namespace

App::App(Context context, Paths paths, std::unique_ptr<Runtime> runtime, StateRegistry state,
         std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
         MenuEventHandler menu_handler)
    : context_(std::move(context)),
      paths_(std::move(paths)),
      runtime_(std::move(runtime)),
      state_(std::move(state)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      menu_handler_(std::move(menu_handler)) {
  // Without a gate in the context, the events-only gate applies.
  if (!context_.access) context_.access = std::make_shared<EventsOnlyGate>();
}

App::~App() = default;

void App::on_document_gone(DocumentGoneListener listener) {
  document_gone_listeners_.push_back(std::move(listener));
}

void App::document_gone(std::uint64_t document_id) {
  // An id of zero is ignored; otherwise the document's listeners are cleared before the gone
  // listeners run, in the order they were added.
  if (document_id == 0) return;
  listeners_.clear_document(document_id);
  for (auto& listener : document_gone_listeners_) listener(document_id);
}

Plugin* App::plugin(std::string_view identifier) const {
  // Linear search; the first plugin with the identifier wins, so a later one with the same
  // identifier is never dispatched to.
  for (const auto& p : plugins_)
    if (p->identifier() == identifier) return p.get();
  return nullptr;
}

Result<void> App::initialize_plugins() {
  static const nlohmann::json kNoSettings;
  // Plugins start in registration order and the first failure stops the loop, leaving later
  // plugins uninitialised; a plugin with no settings entry gets the JSON null held in kNoSettings.
  for (auto& p : plugins_) {
    auto it = context_.plugin_settings.find(std::string(p->identifier()));
    auto r = p->initialize(*this, it == context_.plugin_settings.end() ? kNoSettings : it->second);
    if (!r) {
      return error("plugin " + std::string(p->identifier()) +
                   " failed to initialize: " + r.error());
    }
  }
  return {};
}

Result<void> App::post_events(std::vector<Listener> listeners, std::string_view event,
                              std::string payload_json,
                              std::shared_ptr<const std::vector<std::uint8_t>> text) {
  // Nothing to deliver succeeds even with no host.
  if (listeners.empty()) return {};
  if (!host_) return error("no event loop to deliver events to");
  // The listener list is fixed now, at emit time; the task runs on the main thread and hands each
  // listener its own delivery, tagged with its document and listener id.
  return host_->post_to_main([this, listeners = std::move(listeners), name = std::string(event),
                              payload = std::move(payload_json), text = std::move(text)] {
    for (const auto& l : listeners)
      host_->deliver_event(l.webview_label,
                           EventDelivery{l.document_id, l.id, name, payload, text});
  });
}

Result<void> App::emit_text_to(std::string_view window_label, std::string_view event,
                               std::string payload_json,
                               std::shared_ptr<const std::vector<std::uint8_t>> text) {
  return post_events(listeners_.matching(event, window_label), event, std::move(payload_json),
                     std::move(text));
}

Result<void> App::emit_to(std::string_view window_label, std::string_view event,
                          std::string payload_json) {
  return post_events(listeners_.matching(event, window_label), event, std::move(payload_json));
}

Result<void> App::emit(std::string_view event, std::string payload_json) {
  return post_events(listeners_.matching(event, std::nullopt), event, std::move(payload_json));
}

void App::menu_clicked(std::string_view item_id) {
  if (menu_handler_) menu_handler_(*this, item_id);
}

Result<std::shared_ptr<const Menu>> App::set_menu(std::shared_ptr<const Menu> menu) {
  if (!menu) return error("no menu to show");
  if (!host_) return error("no window host to show the menu in");
  // The host must accept the menu before menu_ changes, so a failure keeps the old one; the
  // previous menu is answered.
  if (auto r = host_->set_menu(*menu); !r) return std::move(r).take_error();
  return std::exchange(menu_, std::move(menu));
}

// Only the event area is built in; answers true once the call has been answered, and false for any
// other area or an unknown event command, which dispatch then offers to a plugin named after the
// area.
bool App::dispatch_core(std::string_view area, std::string_view command, Invocation& inv) {
  if (area != "event") return false;
  Args args(inv.command, inv.args, inv.byte_args);
  if (command == "listen") {
    auto name = read_event_name(args);
    // The comma expression sends the failure and returns true, since the call is settled.
    if (!name) return inv.responder.send(Reply::failure(name.error())), true;
    auto target = read_target(args);
    if (!target) return inv.responder.send(Reply::failure(target.error())), true;
    auto id = listeners_.add(inv.caller.webview_label, inv.caller.document_id, *name, *target);
    if (!id) return inv.responder.send(Reply::failure(id.error())), true;
    inv.responder.send(Reply::value_json(std::to_string(*id)));
    return true;
  }
  if (command == "unlisten") {
    auto name = read_event_name(args);
    if (!name) return inv.responder.send(Reply::failure(name.error())), true;
    auto id = args.u64("eventId");
    if (!id) return inv.responder.send(Reply::failure(id.error())), true;
    // Removal is limited to the caller's own document; the answer is null once the arguments read.
    listeners_.remove(inv.caller.document_id, *name, *id);
    inv.responder.send(Reply::null());
    return true;
  }
  if (command == "emit" || command == "emit_to") {
    auto name = read_event_name(args);
    if (!name) return inv.responder.send(Reply::failure(name.error())), true;
    auto payload = args.json("payload");
    // A payload that is missing or does not parse is emitted as null rather than refused.
    std::string text = payload ? payload->dump() : "null";
    Result<void> r;
    if (command == "emit") {
      r = emit(*name, std::move(text));
    } else {
      auto target = read_target(args);
      if (!target) return inv.responder.send(Reply::failure(target.error())), true;
      // Any broadcasts like emit; an App target carries no label, so it reaches emit_to with an
      // empty label.
      r = target->kind == EventTarget::Kind::Any ? emit(*name, std::move(text))
                                                 : emit_to(target->label, *name, std::move(text));
    }
    inv.responder.send(r ? Reply::null() : Reply::failure(r.error()));
    return true;
  }
  return false;
}

void App::dispatch(Invocation inv) {
  std::string_view name = inv.command;
  constexpr std::string_view kPrefix = "plugin:";
  if (name.substr(0, kPrefix.size()) == kPrefix) {
    // The gate runs before the name is split, so a refused command is refused even when nothing
    // would handle it.
    auto grant = access().check_plugin_command(name, inv.caller);
    if (!grant) {
      inv.responder.send(Reply::failure(grant.error()));
      return;
    }
    auto rest = name.substr(kPrefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      auto area = rest.substr(0, bar);
      auto command = rest.substr(bar + 1);
      // Core goes first: a plugin with the identifier event never sees listen, unlisten, emit or
      // emit_to.
      if (dispatch_core(area, command, inv)) return;
      if (Plugin* p = plugin(area)) {
        // Both strings are taken before inv is moved into the call, since name and command view
        // its text; braced initialisation runs left to right, keeping that order.
        std::string full = inv.command;
        PluginCall call{std::string(command), std::move(inv), std::move(grant).value()};
        if (p->handle(call)) return;
        call.invocation.responder.send(Reply::failure(not_found_text(full)));
        return;
      }
    }
    // A plugin name without a bar, or with an unknown area, ends here.
    inv.responder.send(Reply::failure(not_found_text(name)));
    return;
  }
  auto own = access().check_own_command(name, inv.caller);
  if (!own) {
    inv.responder.send(Reply::failure(own.error()));
    return;
  }
  // No handler, or a handler that answers false, means the command is not found.
  if (!handler_ || !handler_(inv)) inv.responder.send(Reply::failure(not_found_text(inv.command)));
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
// Each setter but plugin replaces what an earlier call set; plugin adds another.
Builder& Builder::on_menu_event(MenuEventHandler handler) {
  menu_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::menu(MenuBuilder builder) {
  menu_ = std::move(builder);
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

// The setup step is handed back in Built, not run here.
Result<Builder::Built> Builder::build(Context context, Paths paths) {
  auto app = std::make_shared<App>(
      std::move(context), std::move(paths), std::make_unique<Runtime>(), std::move(state_),
      std::move(plugins_), std::move(handler_), std::move(menu_handler_));
  if (auto r = app->initialize_plugins(); !r) return std::move(r).take_error();
  Built built{app, std::nullopt, std::move(setup_)};
  if (menu_) {
    auto m = menu_(*app);
    if (!m) return error("failed to build the application menu: " + m.error());
    built.menu = std::move(m).value();
    app->menu_ = std::make_shared<const Menu>(*built.menu);
  }
  return built;
}

}  // namespace tl::fw
