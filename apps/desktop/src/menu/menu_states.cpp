/*
 * Swaps a new map into a state under its lock; the old map leaves in the parameter and is
 * destroyed after the lock is released.
 */
#include "menu/menu_states.hpp"

namespace tl::desktop {

void replace_menu_check_items(MenuCheckState& state, MenuCheckItems items) {
  std::lock_guard lock(state.mutex);
  state.items.swap(items);
}

void replace_menu_shortcut_items(MenuShortcutState& state, MenuTextItems items) {
  std::lock_guard lock(state.mutex);
  state.items.swap(items);
}

}  // namespace tl::desktop
