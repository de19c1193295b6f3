#pragma once
// A toolkit-neutral application menu: what the host renders into the window's menu bar.
#include <string>
#include <vector>

namespace tl::fw {

struct MenuItem {
  enum class Kind { Action, Check, Separator, Submenu };
  Kind kind = Kind::Action;
  std::string id;
  std::string label;
  // Text shown in the shortcut column; no key binding is registered for it.
  std::string shortcut_text;
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> children;  // Submenu only

  bool operator==(const MenuItem&) const = default;
};

struct Menu {
  std::vector<MenuItem> submenus;  // top-level entries, each a Submenu

  bool operator==(const Menu&) const = default;
};

}  // namespace tl::fw
