// A menu in a real Qt menu bar, rendered offscreen: clicks give the item's id, texts and marks
// follow their updates, and no key press ever triggers an item.
#include "qt_menu_bar.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

namespace tl::fw::qt {
namespace {

// Leaves kind at MenuItem's default; check_item builds on this and only changes the kind.
MenuItem item(std::string id, std::string label) {
  MenuItem i;
  i.id = std::move(id);
  i.label = std::move(label);
  return i;
}
MenuItem check_item(std::string id, std::string label) {
  MenuItem i = item(std::move(id), std::move(label));
  i.kind = MenuItem::Kind::Check;
  return i;
}
// Carries neither id nor label, only the kind.
MenuItem separator() {
  MenuItem i;
  i.kind = MenuItem::Kind::Separator;
  return i;
}
MenuItem submenu(std::string label, std::vector<MenuItem> children) {
  MenuItem i;
  i.kind = MenuItem::Kind::Submenu;
  i.label = std::move(label);
  i.children = std::move(children);
  return i;
}

// Shaped like the editor's menu: six submenus, a nested one, check items and a label with "&".
Menu editor_menu() {
  // Six top-level submenus, which EachRenderDeletesTheMenusItReplaces counts after its last
  // render; "Save & close" tests the escaping of "&".
  return Menu{{
      submenu("File", {item("file.new", "New design"), separator(),
                       submenu("Export", {item("file.export", "Export embroidery\u2026")}),
                       item("file.save_close", "Save & close")}),
      submenu("Edit", {item("edit.undo", "Undo"), item("edit.redo", "Redo")}),
      submenu("View", {item("view.zoom_in", "Zoom in")}),
      submenu("Block", {item("block.reverse_embroidery", "Reverse embroidery\u2026")}),
      submenu("Window", {check_item("window.toggle_layers", "Layers panel"),
                         check_item("window.toggle_scene", "Scene panel"),
                         check_item("window.toggle_properties", "Properties panel")}),
      submenu("Help", {item("help.about", "About")}),
  }};
}
// Two submenus, so alternating it with editor_menu changes the number of menus in the bar on every
// render.
Menu home_menu() {
  return Menu{{submenu("File", {item("file.new", "New design")}),
               submenu("Help", {item("help.about", "About")})}};
}

// Depth first: each submenu's own action comes before its items, so the list mixes submenu
// actions, separators and leaf items.
void collect(const QList<QAction*>& actions, QList<QAction*>& out) {
  for (QAction* a : actions) {
    out.push_back(a);
    if (a->menu()) collect(a->menu()->actions(), out);
  }
}

class QtMenuBarTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Set before the QApplication is built, since the platform is chosen when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char arg0[] = "tl_framework_qt_tests";
    static char* argv[] = {arg0, nullptr};
    // Never destroyed: the web engine linked in with the host cannot be torn down at exit.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  // Each test gets a fresh fixture, so every test starts from an exposed window holding the
  // editor's menu.
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bar.render(window.menuBar(), editor_menu());
  }

  QList<QAction*> all_actions() const {
    QList<QAction*> out;
    collect(window.menuBar()->actions(), out);
    return out;
  }
  // Returns the first leaf whose text starts with text_start, so "Undo" still matches
  // "Undo\tCtrl+Z" and "Save" matches "Save && close". When nothing matches, it records a failure
  // and returns nullptr.
  QAction* action(const QString& text_start) const {
    for (QAction* a : all_actions())
      if (!a->menu() && !a->isSeparator() && a->text().startsWith(text_start)) return a;
    ADD_FAILURE() << "no action " << text_start.toStdString();
    return nullptr;
  }

  QMainWindow window;
  std::vector<std::string> clicked;
  // Declared after window and clicked, so it is destroyed first and its callback never writes into
  // a destroyed vector.
  QtMenuBar bar{[this](const std::string& id) { clicked.push_back(id); }};
};

TEST_F(QtMenuBarTest, TriggeringAnItemSendsItsId) {
  QAction* reverse = action(QString::fromUtf8("Reverse embroidery\u2026"));
  ASSERT_NE(reverse, nullptr);
  reverse->trigger();
  action(QString::fromUtf8("Export embroidery"))->trigger();  // inside a nested submenu
  EXPECT_EQ(clicked, (std::vector<std::string>{"block.reverse_embroidery", "file.export"}));

  // Submenus themselves send nothing.
  for (QAction* a : all_actions())
    if (a->menu()) a->trigger();
  EXPECT_EQ(clicked.size(), 2u);
}

TEST_F(QtMenuBarTest, ShortcutColumnFollowsTheUpdates) {
  bar.set_shortcut_text("edit.undo", "Ctrl+Z");
  // The shortcut column is the label, a tab, then the text; an empty text removes the tab as well.
  EXPECT_EQ(action("Undo")->text(), "Undo\tCtrl+Z");
  EXPECT_EQ(action("Redo")->text(), "Redo");
  bar.set_shortcut_text("edit.undo", "");
  bar.set_shortcut_text("edit.redo", "Ctrl+Y");
  EXPECT_EQ(action("Undo")->text(), "Undo");
  EXPECT_EQ(action("Redo")->text(), "Redo\tCtrl+Y");
  bar.set_shortcut_text("no.such.item", "Ctrl+Q");  // ignored
  // The label's "&" is doubled in the action text, so Qt shows a literal ampersand instead of
  // taking a mnemonic from it.
  EXPECT_EQ(action("Save")->text(), "Save && close");
}

TEST_F(QtMenuBarTest, NoItemHasAKeyAcceleratorSoKeysReachThePage) {
  bar.set_shortcut_text("edit.undo", "Ctrl+Z");
  // Both texts are shown in the shortcut column only; the clicks below press exactly these keys.
  bar.set_shortcut_text("file.new", "Alt+N");
  int triggered = 0;
  for (QAction* a : all_actions()) {
    EXPECT_TRUE(a->shortcuts().isEmpty()) << a->text().toStdString();
    // No "&" mnemonic either: Alt with a letter must not open or trigger anything.
    EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
    QObject::connect(a, &QAction::triggered, [&] { ++triggered; });
  }
  QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
  // Alt+F would open "File" if its title carried a mnemonic.
  QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
  QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier);  // "Save & close" gives no Alt+C
  EXPECT_EQ(triggered, 0);
  EXPECT_TRUE(clicked.empty());
}

TEST_F(QtMenuBarTest, CheckMarksFollowTheUpdatesOnCheckItemsOnly) {
  QStringList checkable;
  for (QAction* a : all_actions())
    if (a->isCheckable()) checkable << a->text();
  // Only the items built with check_item are checkable, listed in menu order.
  EXPECT_EQ(checkable, (QStringList{"Layers panel", "Scene panel", "Properties panel"}));
  bar.set_checked("window.toggle_layers", true);
  // Ignored: set_checked on a plain item neither checks it nor makes it checkable.
  bar.set_checked("edit.undo", true);
  EXPECT_TRUE(action("Layers panel")->isChecked());
  EXPECT_FALSE(action("Scene panel")->isChecked());
  EXPECT_FALSE(action("Undo")->isCheckable());
  bar.set_checked("window.toggle_layers", false);
  EXPECT_FALSE(action("Layers panel")->isChecked());
}

TEST_F(QtMenuBarTest, EachRenderDeletesTheMenusItReplaces) {
  for (int i = 0; i < 10; ++i) bar.render(window.menuBar(), i % 2 ? editor_menu() : home_menu());
  // Runs the deletions that were posted as deferred, so only menus still alive are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Ten renders, the last with i = 9, which is odd, so editor_menu: six submenus and six bar
  // actions, with nothing left of the earlier menus.
  EXPECT_EQ(window.menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 6);
  EXPECT_EQ(window.menuBar()->actions().size(), 6);
  // Updates reach only the items shown now.
  bar.set_shortcut_text("edit.undo", "Ctrl+Z");
  EXPECT_EQ(action("Undo")->text(), "Undo\tCtrl+Z");
}

}  // namespace
}  // namespace tl::fw::qt
