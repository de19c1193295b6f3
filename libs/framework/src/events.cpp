/*
 * Decides which registered listeners a fired event reaches. ListenerRegistry keeps a flat list
 * under one mutex, each listener tagged with its web view label and, when a page added it, a
 * nonzero document id. per_document_ counts each document's listeners so add can cap them at
 * kMaxListeners, and the removal methods keep that count in step, erasing a document's entry when
 * it reaches zero. matching returns copies, so callers use them without holding the lock.
 */
#include "tl/fw/events.hpp"

#include <algorithm>

#include "tl/fw/protocol.hpp"

namespace tl::fw {

// App targets never match a window, Any matches every window, and the labelled kinds need an exact
// label match; the final return covers values outside the enumeration.
bool EventTarget::accepts_window(std::string_view window_label) const {
  switch (kind) {
    case Kind::Any:
      return true;
    case Kind::App:
      return false;
    case Kind::AnyLabel:
    case Kind::Window:
    case Kind::Webview:
    case Kind::WebviewWindow:
      return label == window_label;
  }
  return false;
}

// For example "my-app:ready" passes, while "a.b", "a b" and the empty name fail.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

Result<std::uint64_t> ListenerRegistry::add(std::string webview_label, std::uint64_t document_id,
                                            std::string event, EventTarget target) {
  // Document id 0 means no page: such listeners are neither counted nor capped.
  if (document_id == 0) return add(std::move(webview_label), std::move(event), std::move(target));
  std::lock_guard lock(mutex_);
  std::size_t& held = per_document_[document_id];
  // At the cap the call fails and the counter stays as it was.
  if (held >= protocol::kMaxListeners) {
    return error("listen " + event + ": this page already holds " +
                 std::to_string(protocol::kMaxListeners) + " listeners, the most it may hold");
  }
  ++held;
  // Ids come from one counter for all listeners, document-bound or not.
  std::uint64_t id = next_id_++;
  listeners_.push_back(
      Listener{id, std::move(webview_label), document_id, std::move(event), std::move(target)});
  return id;
}

std::uint64_t ListenerRegistry::add(std::string webview_label, std::string event,
                                    EventTarget target) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  listeners_.push_back(
      Listener{id, std::move(webview_label), 0, std::move(event), std::move(target)});
  return id;
}

void ListenerRegistry::remove(std::uint64_t document_id, std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  // An id given with the wrong event or document removes nothing, and the count is left alone.
  auto gone = std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.event == event && l.document_id == document_id;
  });
  if (gone != 0 && document_id != 0 && --per_document_[document_id] == 0)
    per_document_.erase(document_id);
}

void ListenerRegistry::clear_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) {
    if (l.webview_label != webview_label) return false;
    if (l.document_id != 0 && --per_document_[l.document_id] == 0)
      per_document_.erase(l.document_id);
    return true;
  });
}

void ListenerRegistry::clear_document(std::uint64_t document_id) {
  std::lock_guard lock(mutex_);
  // Count erased outright, since every listener of the document goes.
  std::erase_if(listeners_, [&](const Listener& l) { return l.document_id == document_id; });
  per_document_.erase(document_id);
}

std::vector<Listener> ListenerRegistry::matching(
    std::string_view event, std::optional<std::string_view> window_label) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    // Without a window label every listener for the event is returned, whatever its target.
    if (window_label && !l.target.accepts_window(*window_label)) continue;
    out.push_back(l);
  }
  return out;
}

}  // namespace tl::fw
