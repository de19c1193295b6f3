#pragma once
// Renders a toolkit-neutral menu into a window's QMenuBar. Shortcut texts are shown in the
// shortcut column only: no key sequence is bound, so every key press reaches the page first.
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

#include "tl/fw/menu.hpp"

class QAction;
class QMenu;
class QMenuBar;

namespace tl::fw::qt {

class QtMenuBar {
 public:
  using ClickHandler = std::function<void(const std::string& id)>;
  explicit QtMenuBar(ClickHandler on_click) : on_click_(std::move(on_click)) {}

  // Replaces the contents of `bar` with `menu`; the menus shown before are deleted.
  void render(QMenuBar* bar, const Menu& menu);
  // Update the items with `id` in every bar rendered; unknown ids are ignored.
  void set_checked(std::string_view id, bool checked);
  void set_shortcut_text(std::string_view id, std::string_view text);

  // The text an item shows: its label with "&" kept literal, then a tab and the shortcut text.
  static QString action_text(const std::string& label, const std::string& shortcut_text);

 private:
  void add_items(QMenuBar* bar, QMenu* into, const std::vector<MenuItem>& items);

  ClickHandler on_click_;
  struct Entry {
    QPointer<QMenuBar> bar;
    QPointer<QAction> action;
    std::string label;
  };
  QMultiHash<QString, Entry> items_;
};

}  // namespace tl::fw::qt
