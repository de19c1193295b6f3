// The application menu in a real Qt menu bar: clicks reach the page, texts and marks follow the
// page's syncs, and no key press ever triggers an item.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "menu_fixture.hpp"
#include "qt_menu_bar.hpp"

namespace tl::desktop {
namespace {

// The fake toolkit of the other menu tests, drawing into a real menu bar as the Qt host does.
class QtBarHost : public fw::testing::FakeHost {
 public:
  // The bar stays owned by the window. The click handler moves into the Qt renderer, so a
  // triggered item reaches whatever the fixture passes in, which here is the app's menu_clicked.
  QtBarHost(QMenuBar* bar, fw::qt::QtMenuBar::ClickHandler click)
      : bar_(bar), qt_(std::move(click)) {}
  // The fake records the menu first, and a menu it refuses is never drawn. The Qt bar therefore
  // only ever shows menus the fake also holds.
  fw::Result<void> set_menu(const fw::Menu& m) override {
    if (auto r = FakeHost::set_menu(m); !r) return r;
    qt_.render(bar_, m);
    return {};
  }
  // Forwarding to both keeps the fake's record and the visible check mark in step, and the tests
  // read the mark from the Qt side.
  void set_menu_item_checked(std::string_view id, bool checked) override {
    FakeHost::set_menu_item_checked(id, checked);
    qt_.set_checked(id, checked);
  }
  void set_menu_item_shortcut_text(std::string_view id, std::string_view text) override {
    FakeHost::set_menu_item_shortcut_text(id, text);
    qt_.set_shortcut_text(id, text);
  }

 private:
  QMenuBar* bar_;
  fw::qt::QtMenuBar qt_;
};

// Depth first, with each action pushed before its submenu's own actions. The list therefore holds
// submenu entries and every leaf under them.
void collect(const QList<QAction*>& actions, QList<QAction*>& out) {
  for (QAction* a : actions) {
    out.push_back(a);
    if (a->menu()) collect(a->menu()->actions(), out);
  }
}

class QtMenuBarTest : public ::testing::Test {
 protected:
  // The offscreen platform must be set before QApplication exists, so the tests need no display.
  // argc and argv are static because QApplication keeps references to them for as long as it
  // lives.
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char arg0[] = "tl_menu_qt_tests";
    static char* argv[] = {arg0, nullptr};
    // Never destroyed: the web engine linked in with the host cannot be torn down at exit.
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  // The editor mode is set only once the window is exposed. The menu it produces is the bar every
  // test starts from.
  void SetUp() override {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    m.ok("set_menu_mode", R"({"mode":"editor"})");
  }

  QList<QAction*> all_actions() const {
    QList<QAction*> out;
    collect(window.menuBar()->actions(), out);
    return out;
  }
  // A prefix match is used because, after a shortcut sync, the text carries a tab and the label,
  // as in "Undo\tCtrl+Z". Submenus and separators are skipped. When no action matches, a failure
  // is recorded and nullptr comes back.
  QAction* action(const QString& text_start) const {
    for (QAction* a : all_actions())
      if (!a->menu() && !a->isSeparator() && a->text().startsWith(text_start)) return a;
    ADD_FAILURE() << "no action " << text_start.toStdString();
    return nullptr;
  }

  // Members are built in declaration order: the window, then the host drawing into its bar, then
  // the app using the host. The click lambda reads m.app only when an item fires, which is after m
  // exists.
  QMainWindow window;
  QtBarHost host{window.menuBar(), [this](const std::string& id) { m.app->menu_clicked(id); }};
  testing::MenuApp m{{.host = &host}};
};

TEST_F(QtMenuBarTest, TriggeringAnItemSendsItsIdToThePage) {
  m.app->listeners().add("main", "menu://command", fw::EventTarget{});
  QAction* reverse = action(QString::fromUtf8("Reverse embroidery\u2026"));
  ASSERT_NE(reverse, nullptr);
  reverse->trigger();
  host.drain();
  ASSERT_EQ(host.delivered.size(), 1u);
  EXPECT_EQ(host.delivered[0].event, "menu://command");
  EXPECT_EQ(host.delivered[0].payload, "\"block.reverse_embroidery\"");

  // Submenus themselves send nothing.
  for (QAction* a : all_actions())
    if (a->menu()) a->trigger();
  host.drain();
  EXPECT_EQ(host.delivered.size(), 1u);
}

// Each sync replaces the whole set. At seq 2 only edit.redo is named, so Undo loses "\tCtrl+Z".
// The label is shown as text only, and the accelerator field is not bound as a key.
TEST_F(QtMenuBarTest, ShortcutColumnFollowsTheSyncs) {
  m.ok("sync_menu_shortcuts",
       R"({"seq":1,"shortcuts":{"edit.undo":{"label":"Ctrl+Z","accelerator":"CmdOrCtrl+Z"}}})");
  EXPECT_EQ(action("Undo")->text(), "Undo\tCtrl+Z");
  EXPECT_EQ(action("Redo")->text(), "Redo");
  m.ok("sync_menu_shortcuts", R"({"seq":2,"shortcuts":{"edit.redo":{"label":"Ctrl+Y"}}})");
  EXPECT_EQ(action("Undo")->text(), "Undo");
  EXPECT_EQ(action("Redo")->text(), "Redo\tCtrl+Y");
}

// Ctrl+Z and Alt+N match labels from the sync, and Alt+F matches none. The test passes only if no
// action fires and nothing reaches the page, so every key is left for the page.
TEST_F(QtMenuBarTest, NoItemHasAKeyAcceleratorSoKeysReachThePage) {
  m.ok("sync_menu_shortcuts", R"({"seq":1,"shortcuts":{"edit.undo":{"label":"Ctrl+Z"},
                                                        "file.new":{"label":"Alt+N"}}})");
  m.app->listeners().add("main", "menu://command", fw::EventTarget{});
  int triggered = 0;
  for (QAction* a : all_actions()) {
    EXPECT_TRUE(a->shortcuts().isEmpty()) << a->text().toStdString();
    // No "&" mnemonic either: Alt with a letter must not open or trigger anything.
    EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
    QObject::connect(a, &QAction::triggered, [&] { ++triggered; });
  }
  QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
  QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
  host.drain();
  EXPECT_EQ(triggered, 0);
  EXPECT_TRUE(host.delivered.empty());
}

// Exactly three items are checkable. Checking edit.undo in a sync leaves it uncheckable, and a
// panel not named in the sync stays unchecked.
TEST_F(QtMenuBarTest, CheckMarksFollowTheSyncsOnTheThreePanelToggles) {
  QStringList checkable;
  for (QAction* a : all_actions())
    if (a->isCheckable()) checkable << a->text();
  EXPECT_EQ(checkable, (QStringList{"Layers panel", "Scene panel", "Properties panel"}));
  m.ok("sync_menu_check_state",
       R"({"seq":1,"checked":{"window.toggle_layers":true,"edit.undo":true}})");
  EXPECT_TRUE(action("Layers panel")->isChecked());
  EXPECT_FALSE(action("Scene panel")->isChecked());
  EXPECT_FALSE(action("Undo")->isCheckable());
}

// Ten alternating changes, starting with home at i = 0 and ending with editor at i = 9.
TEST_F(QtMenuBarTest, ModeChangesDeleteTheMenusTheyReplace) {
  for (int i = 0; i < 10; ++i) {
    m.ok("set_menu_mode", i % 2 ? R"({"mode":"editor"})" : R"({"mode":"home"})");
  }
  // Replaced menus are removed through deferred deletion, so pending deletes are run before the
  // children are counted.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(window.menuBar()->findChildren<QMenu*>(Qt::FindDirectChildrenOnly).size(), 6);
  EXPECT_EQ(window.menuBar()->actions().size(), 6);
  // The model keeps every replaced menu, as the page may still be acting on one.
  EXPECT_EQ(m.retained().menus.size(), 11u);
}

}  // namespace
}  // namespace tl::desktop
