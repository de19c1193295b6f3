#pragma once
// One entry of a static menu table. Tables are read-only data; their order is the menu's order.
#include <span>
#include <string_view>

namespace tl::desktop {

struct MenuEntry {
  enum class Kind { Item, CheckItem, Separator, Submenu };
  Kind kind = Kind::Separator;
  std::string_view id;                  // Item and CheckItem
  std::string_view label;               // every kind but Separator
  std::span<const MenuEntry> children;  // Submenu

  static constexpr MenuEntry item(std::string_view id, std::string_view label) {
    return {Kind::Item, id, label, {}};
  }
  static constexpr MenuEntry check_item(std::string_view id, std::string_view label) {
    return {Kind::CheckItem, id, label, {}};
  }
  static constexpr MenuEntry separator() { return {}; }
  static constexpr MenuEntry submenu(std::string_view label, std::span<const MenuEntry> children) {
    return {Kind::Submenu, {}, label, children};
  }
};

}  // namespace tl::desktop
