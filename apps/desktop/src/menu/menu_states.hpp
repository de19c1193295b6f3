#pragma once
// The menu's managed states. Each guards its contents with its own lock; no code holds two.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "menu/menu_item_handle.hpp"
#include "tl/fw/menu.hpp"

namespace tl::desktop {

// Every application menu replaced so far. It only grows: a replaced menu stays alive for the rest
// of the process.
struct RetainedMenus {
  std::mutex mutex;
  std::vector<std::shared_ptr<const fw::Menu>> menus;
};

// The check items of the current menu by id.
using MenuCheckItems = std::map<std::string, MenuItemHandle>;

// The check items of the current menu and the last applied sync number. A rebuild replaces the
// items and keeps the number.
struct MenuCheckState {
  std::mutex mutex;
  MenuCheckItems items;
  std::uint64_t last_seq = 0;
};

// One item whose text the page keeps: its kind, its handle and the label from its table.
struct MenuTextEntry {
  enum class Kind { Item, CheckItem };
  Kind kind = Kind::Item;
  MenuItemHandle item;
  std::string base_label;
};

// Every item of the current menu by id; one entry per item that bears the id.
using MenuTextItems = std::map<std::string, std::vector<MenuTextEntry>>;

// The items of the current menu whose shortcut text the page keeps, and the last applied sync
// number. A rebuild replaces the items and keeps the number.
struct MenuShortcutState {
  std::mutex mutex;
  MenuTextItems items;
  std::uint64_t last_seq = 0;
};

// Point a state at the items of a new menu, under its lock; the sync number stays.
void replace_menu_check_items(MenuCheckState& state, MenuCheckItems items);
void replace_menu_shortcut_items(MenuShortcutState& state, MenuTextItems items);

}  // namespace tl::desktop
