/*
 * Renders a Menu into one QMenuBar per window and records every action and check item in a
 * multi-hash keyed by id, together with its bar and label. set_checked and set_shortcut_text look
 * items up by id there, so one call updates the matching items in every bar. Clicks pass the
 * item's id to on_click_. Rendering a bar first drops that bar's old entries and any entries whose
 * bar is gone.
 */
#include "qt_menu_bar.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace tl::fw::qt {

QString QtMenuBar::action_text(const std::string& label, const std::string& shortcut_text) {
  // Doubling "&" keeps it from being read as a mnemonic: "Save & Quit" with "Ctrl+Q" becomes "Save
  // && Quit\tCtrl+Q".
  QString text = QString::fromStdString(label).replace("&", "&&");
  if (!shortcut_text.empty()) text += "\t" + QString::fromStdString(shortcut_text);
  return text;
}

void QtMenuBar::render(QMenuBar* bar, const Menu& menu) {
  bar->clear();
  // clear() only takes the menus off the bar; they are its children until deleted. Deferred, so a
  // menu that is open or mid-click goes only once its events are done.
  for (QMenu* old : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) old->deleteLater();
  for (auto it = items_.begin(); it != items_.end();) {
    // Entries of other bars stay, since one QtMenuBar serves every window; a null QPointer means
    // that bar was destroyed.
    it = (!it->bar || it->bar == bar) ? items_.erase(it) : std::next(it);
  }
  for (const auto& sub : menu.submenus) {
    QMenu* m = bar->addMenu(QString::fromStdString(sub.label).replace("&", "&&"));
    m->setEnabled(sub.enabled);
    add_items(bar, m, sub.children);
  }
}

void QtMenuBar::add_items(QMenuBar* bar, QMenu* into, const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        into->addSeparator();
        break;
      case MenuItem::Kind::Submenu: {
        QMenu* sub = into->addMenu(QString::fromStdString(item.label).replace("&", "&&"));
        sub->setEnabled(item.enabled);
        add_items(bar, sub, item.children);
        break;
      }
      case MenuItem::Kind::Action:
      case MenuItem::Kind::Check: {
        QAction* a = into->addAction(action_text(item.label, item.shortcut_text));
        a->setEnabled(item.enabled);
        if (item.kind == MenuItem::Kind::Check) {
          a->setCheckable(true);
          a->setChecked(item.checked);
        }
        std::string id = item.id;
        // The action is the connection's context, so the handler is removed when the deferred
        // deletion of its menu removes the action.
        QObject::connect(a, &QAction::triggered, a, [this, id] { on_click_(id); });
        // insert keeps duplicates, so an id used in several places or bars gets one entry each.
        items_.insert(QString::fromStdString(item.id), Entry{bar, a, item.label});
        break;
      }
    }
  }
}

void QtMenuBar::set_checked(std::string_view id, bool checked) {
  const QString key = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  // Entries with equal keys sit together in a QMultiHash, so walking on from find while the key
  // matches visits all of them.
  for (auto it = items_.find(key); it != items_.end() && it.key() == key; ++it) {
    if (it->action && it->action->isCheckable()) it->action->setChecked(checked);
  }
}

void QtMenuBar::set_shortcut_text(std::string_view id, std::string_view text) {
  const QString key = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  for (auto it = items_.find(key); it != items_.end() && it.key() == key; ++it) {
    // Rebuilds the text from the stored label, so changing the shortcut keeps the label and its
    // escaping.
    if (it->action) it->action->setText(action_text(it->label, std::string(text)));
  }
}

}  // namespace tl::fw::qt
