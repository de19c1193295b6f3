#pragma once
// A host without a window for tests: main-thread work runs on a queue the test drains.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tl/fw/host.hpp"

namespace tl::fw::testing {

class FakeHost : public Host {
 public:
  struct Delivered {
    std::string webview, event, payload;
    std::uint64_t listener;
    std::uint64_t document = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> text;
  };

  Result<void> post_to_main(std::function<void()> fn) override {
    std::lock_guard lock(mutex_);
    if (closed_) return error("event loop closed");
    queue_.push_back(std::move(fn));
    return {};
  }
  void deliver_event(std::string_view webview, const EventDelivery& d) override {
    delivered.push_back({std::string(webview), std::string(d.event), std::string(d.payload_json),
                         d.listener_id, d.document_id, d.text});
  }
  Result<void> set_menu(const Menu& m) override {
    if (fail_set_menu) return error(*fail_set_menu);
    menus.push_back(m);
    shown = m;
    return {};
  }
  void set_menu_item_checked(std::string_view id, bool checked) override {
    checks.emplace_back(std::string(id), checked);
    for_each_item(shown.submenus, id, [&](MenuItem& item) { item.checked = checked; });
  }
  void set_menu_item_shortcut_text(std::string_view id, std::string_view text) override {
    shortcut_texts.emplace_back(std::string(id), std::string(text));
    for_each_item(shown.submenus, id, [&](MenuItem& item) { item.shortcut_text = text; });
  }
  std::optional<ScreenInfo> screen_of(std::string_view) override { return screen; }
  Result<int> whole_screen_width_mm() override { return screen_width_mm; }
  bool on_main_thread() const override { return std::this_thread::get_id() == main_; }
  void bring_to_front(std::string_view label) override { fronted.emplace_back(label); }
  // The windowing system of the desktop plugins: none until a test attaches one (a FakeDesktop).
  Desktop* desktop() override { return desktop_; }
  void attach_desktop(Desktop* desktop) { desktop_ = desktop; }

  // Runs what was posted so far, on the calling thread.
  std::size_t drain() {
    std::deque<std::function<void()>> q;
    {
      std::lock_guard lock(mutex_);
      q.swap(queue_);
    }
    for (auto& f : q) f();
    return q.size();
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

  std::vector<Delivered> delivered;
  std::vector<Menu> menus;  // every menu set, in order
  Menu shown;               // the last menu set, with the item updates applied since
  std::optional<std::string> fail_set_menu;  // when set, set_menu fails with this text
  std::vector<std::pair<std::string, bool>> checks;
  std::vector<std::pair<std::string, std::string>> shortcut_texts;
  std::optional<ScreenInfo> screen;
  std::vector<std::string> fronted;  // windows brought to the front, in order
  Result<int> screen_width_mm = error("Failed to get device context");  // no screen by default

 private:
  template <class F>
  static void for_each_item(std::vector<MenuItem>& items, std::string_view id, const F& f) {
    for (auto& item : items) {
      if (item.kind == MenuItem::Kind::Submenu) {
        for_each_item(item.children, id, f);
      } else if (item.kind != MenuItem::Kind::Separator && item.id == id) {
        f(item);
      }
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  Desktop* desktop_ = nullptr;
  std::thread::id main_ = std::this_thread::get_id();
};

}  // namespace tl::fw::testing
