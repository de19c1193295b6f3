#pragma once
// Page listeners of events and their targets. A page registers a listener for an event name with an
// optional target; an emission to a window label reaches the listeners whose target is unrestricted
// or carries that label.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::fw {

struct EventTarget {
  enum class Kind { Any, AnyLabel, App, Window, Webview, WebviewWindow };
  Kind kind = Kind::Any;
  std::string label;  // for every kind but Any and App

  // Whether an emission addressed to the window label `label` reaches a listener with this target.
  bool accepts_window(std::string_view window_label) const;
};

// Event names: non-empty, letters, digits, "-", "/", ":" and "_" only.
bool valid_event_name(std::string_view name);

struct Listener {
  std::uint64_t id = 0;
  std::string webview_label;      // the web view whose page registered it
  std::uint64_t document_id = 0;  // the document that registered it: it hears nothing after it
  std::string event;
  EventTarget target;
};

// Thread-safe registry of page listeners, shared by every web view.
class ListenerRegistry {
 public:
  // Fails once the document holds `protocol::kMaxListeners` listeners.
  Result<std::uint64_t> add(std::string webview_label, std::uint64_t document_id, std::string event,
                            EventTarget target);
  // A listener of no document (registered natively, in tests): never capped.
  std::uint64_t add(std::string webview_label, std::string event, EventTarget target);
  // Removes the listener `id` of `event` registered by `document_id`; unknown ids are ignored.
  void remove(std::uint64_t document_id, std::string_view event, std::uint64_t id);
  // Forgets every listener of a web view (it closed).
  void clear_webview(std::string_view webview_label);
  // Forgets every listener of a document (it went away).
  void clear_document(std::uint64_t document_id);
  // The listeners of `event` that an emission to `window_label` reaches (nullopt: every target).
  std::vector<Listener> matching(std::string_view event,
                                 std::optional<std::string_view> window_label) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<Listener> listeners_;
  std::map<std::uint64_t, std::size_t> per_document_;  // listeners held by each document
};

}  // namespace tl::fw
