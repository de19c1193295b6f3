#pragma once
// The menu's managed states. Each guards its contents with its own lock; no code holds two.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tl/fw/menu.hpp"

namespace tl::desktop {

// Every application menu replaced so far, kept alive for the rest of the process.
struct RetainedMenus {
  std::mutex mutex;
  std::vector<fw::Menu> menus;
};

// The check items of the current menu and the last applied sync number.
struct MenuCheckState {
  std::mutex mutex;
  std::map<std::string, bool> checked;
  std::uint64_t last_seq = 0;
};

// The items of the current menu whose shortcut text the page keeps, and the last sync number.
struct MenuShortcutState {
  std::mutex mutex;
  std::map<std::string, std::string> labels;
  std::uint64_t last_seq = 0;
};

}  // namespace tl::desktop
