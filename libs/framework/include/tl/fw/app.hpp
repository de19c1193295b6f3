#pragma once
// The running application and the builder that assembles it.
//
// Threads: the main thread owns the host (window, web view, menu) and runs synchronous commands;
// the runtime's workers run asynchronous commands; answers reach the page on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/context.hpp"
#include "tl/fw/events.hpp"
#include "tl/fw/host.hpp"
#include "tl/fw/invocation.hpp"
#include "tl/fw/paths.hpp"
#include "tl/fw/plugin.hpp"
#include "tl/fw/runtime.hpp"
#include "tl/fw/state.hpp"

namespace tl::fw {

using MenuEventHandler = std::function<void(App&, std::string_view item_id)>;
using MenuBuilder = std::function<Result<Menu>(App&)>;
using SetupStep = std::function<Result<void>(App&)>;

class App : public std::enable_shared_from_this<App> {
 public:
  App(Context context, Paths paths, std::unique_ptr<Runtime> runtime, StateRegistry state,
      std::vector<std::unique_ptr<Plugin>> plugins, CommandHandler handler,
      MenuEventHandler menu_handler);
  ~App();

  const Context& context() const { return context_; }
  const Paths& paths() const { return paths_; }
  Runtime& runtime() { return *runtime_; }
  const StateRegistry& state() const { return state_; }
  AccessGate& access() { return *context_.access; }
  ListenerRegistry& listeners() { return listeners_; }
  Host& host() { return *host_; }
  bool has_host() const { return host_ != nullptr; }
  void attach_host(Host* host) { host_ = host; }

  // Emits an event to the pages listening in the window `window_label`. Any thread; returns as soon
  // as the event is posted. No listener is no error. Fails when the event loop takes no more work.
  Result<void> emit_to(std::string_view window_label, std::string_view event,
                       std::string payload_json);
  // Emits an event to every listener, whatever its target. Any thread.
  Result<void> emit(std::string_view event, std::string payload_json);
  // Like emit_to, for a payload around one large text: `payload_json` holds the placeholder
  // {"$tlText":0} where the page puts `text` (UTF-8), which travels raw, not escaped into the
  // channel's message. Any thread.
  Result<void> emit_text_to(std::string_view window_label, std::string_view event,
                            std::string payload_json,
                            std::shared_ptr<const std::vector<std::uint8_t>> text);

  // Routes one call from a page: own commands to the command handler, "plugin:…|…" through the
  // access check to their plugin or core area. Main thread.
  void dispatch(Invocation inv);

  // Called by the host for a menu click. Main thread.
  void menu_clicked(std::string_view item_id);

  // The application menu: the one built at start, then whatever set_menu installed last; null when
  // there is none. Main thread.
  const std::shared_ptr<const Menu>& menu() const { return menu_; }
  // Shows `menu` in every window and answers the menu it replaced (null when there was none). On
  // failure the earlier menu stays the application menu. Main thread.
  Result<std::shared_ptr<const Menu>> set_menu(std::shared_ptr<const Menu> menu);

  // Whatever a document owns (resources, pending reads) is released when it goes away: the host
  // calls document_gone when a page is replaced or its web view closes. Listeners are called on
  // the main thread, in the order added. Register before the event loop runs.
  using DocumentGoneListener = std::function<void(std::uint64_t document_id)>;
  void on_document_gone(DocumentGoneListener listener);
  void document_gone(std::uint64_t document_id);

  Plugin* plugin(std::string_view identifier) const;
  // Initialises the plugins in registration order with their settings; stops at the first failure.
  Result<void> initialize_plugins();

 private:
  bool dispatch_core(std::string_view area, std::string_view command, Invocation& inv);
  Result<void> post_events(std::vector<Listener> listeners, std::string_view event,
                           std::string payload_json,
                           std::shared_ptr<const std::vector<std::uint8_t>> text = nullptr);

  Context context_;
  Paths paths_;
  std::unique_ptr<Runtime> runtime_;
  StateRegistry state_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  MenuEventHandler menu_handler_;
  ListenerRegistry listeners_;
  Host* host_ = nullptr;
  std::shared_ptr<const Menu> menu_;
  std::vector<DocumentGoneListener> document_gone_listeners_;
  friend class Builder;
};

// Assembles an application. Registration order is kept: plugins initialise in the order added.
class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& menu(MenuBuilder builder);
  template <class T>
  Builder& manage(std::shared_ptr<T> value) {
    state_.put<T>(std::move(value));
    return *this;
  }
  Builder& setup(SetupStep step);
  Builder& invoke_handler(CommandHandler handler);

  // What the host needs to start the built application.
  struct Built {
    std::shared_ptr<App> app;
    std::optional<Menu> menu;  // the initial application menu, if one was registered
    SetupStep setup;
  };
  // Creates the runtime and the application, initialises the plugins in order and builds the
  // initial menu. Fails with the first plugin's or the menu's error.
  Result<Built> build(Context context, Paths paths);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  MenuEventHandler menu_handler_;
  MenuBuilder menu_;
  StateRegistry state_;
  SetupStep setup_;
  CommandHandler handler_;
};

}  // namespace tl::fw
