#pragma once
// The application menu's tables: the home form while the home screen shows, the editor form while
// a design is open. Every id is also a command id of the page's command registry.
#include <span>

#include "menu/menu_entry.hpp"

namespace tl::desktop::menu_tables {

extern const std::span<const MenuEntry> home_file;
extern const std::span<const MenuEntry> editor_file;
extern const std::span<const MenuEntry> edit;
extern const std::span<const MenuEntry> view;
extern const std::span<const MenuEntry> tools;
extern const std::span<const MenuEntry> window;
extern const std::span<const MenuEntry> help;  // the same in both forms

}  // namespace tl::desktop::menu_tables
