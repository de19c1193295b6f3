#include "tl/fw/events.hpp"

#include <algorithm>

namespace tl::fw {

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

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::uint64_t ListenerRegistry::add(std::string webview_label, std::string event,
                                    EventTarget target) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  listeners_.push_back(Listener{id, std::move(webview_label), std::move(event), std::move(target)});
  return id;
}

void ListenerRegistry::remove(std::string_view webview_label, std::string_view event,
                              std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) {
    return l.id == id && l.event == event && l.webview_label == webview_label;
  });
}

void ListenerRegistry::clear_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview_label == webview_label; });
}

std::vector<Listener> ListenerRegistry::matching(
    std::string_view event, std::optional<std::string_view> window_label) const {
  std::lock_guard lock(mutex_);
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.event != event) continue;
    if (window_label && !l.target.accepts_window(*window_label)) continue;
    out.push_back(l);
  }
  return out;
}

}  // namespace tl::fw
