// The two forms of the menu as the window shows them.
#include <set>

#include "menu_fixture.hpp"

namespace tl::desktop {
namespace {

using testing::MenuApp;
using Strings = std::vector<std::string>;

// The Help submenu is the same in both forms; "-" is a separator as labels_of writes it.
const Strings kHelp = {
    "Documentation", "Command palette…", "Keyboard shortcuts…", "Install command line tool…", "-",
    "Report a bug…", "About Tessaloume…"};

// On a miss it records a failure and returns the parent, so the size table still gets a valid
// pointer and the test runs on rather than stopping.
const fw::MenuItem& submenu(const fw::MenuItem& parent, std::string_view label) {
  for (const auto& e : parent.children)
    if (e.kind == fw::MenuItem::Kind::Submenu && e.label == label) return e;
  ADD_FAILURE() << "no submenu " << label << " in " << parent.label;
  return parent;
}

// At start exactly one menu has reached the host, and the app's own menu has the same two
// top-level submenus.
TEST(MenuForms, HomeMenuIsShownAtStart) {
  MenuApp m;
  ASSERT_EQ(m.host.menus.size(), 1u);
  const fw::Menu& home = m.shown();
  EXPECT_EQ(testing::top_labels(home), (Strings{"File", "Help"}));
  EXPECT_EQ(testing::labels_of(home.submenus[0]),
            (Strings{"New design", "Open (.vemb)…", "-", "Preferences…", "Design palettes…"}));
  EXPECT_EQ(testing::labels_of(home.submenus[1]), kHelp);
  ASSERT_TRUE(m.app->menu());
  EXPECT_EQ(testing::top_labels(*m.app->menu()), (Strings{"File", "Help"}));
}

TEST(MenuForms, EditorFormHasItsSixSubmenusInOrder) {
  MenuApp m;
  m.ok("set_menu_mode", R"({"mode":"editor"})");
  const fw::Menu& editor = m.shown();
  ASSERT_EQ(testing::top_labels(editor),
            (Strings{"File", "Edit", "View", "Tools", "Window", "Help"}));

  // Entry counts per submenu, nested ones included: a lost or doubled row shows here.
  const struct {
    const fw::MenuItem* submenu;
    std::size_t entries;
  } sizes[] = {
      {&editor.submenus[0], 15},
      {&submenu(editor.submenus[0], "Save as"), 2},
      {&submenu(editor.submenus[0], "Import"), 4},
      {&submenu(editor.submenus[0], "Export"), 2},
      {&editor.submenus[1], 26},
      {&editor.submenus[2], 11},
      {&submenu(editor.submenus[2], "Zoom preset"), 5},
      {&editor.submenus[3], 14},
      {&submenu(editor.submenus[3], "Selection"), 3},
      {&submenu(editor.submenus[3], "Add shape"), 4},
      {&editor.submenus[4], 5},
      {&editor.submenus[5], 7},
  };
  // A nested submenu counts as one row of its parent: File's 15 rows are the labels checked below,
  // five of them separators and three of them submenus.
  for (const auto& s : sizes) EXPECT_EQ(s.submenu->children.size(), s.entries) << s.submenu->label;

  EXPECT_EQ(testing::labels_of(editor.submenus[0]),
            (Strings{"New design", "New from Template…", "-", "Open (.vemb)…", "-", "Save",
                     "Save as", "-", "Import", "Export", "-", "Connect an AI agent…", "-",
                     "Preferences…", "Design palettes…"}));
  EXPECT_EQ(
      testing::labels_of(editor.submenus[4]),
      (Strings{"Layers panel", "Scene panel", "Properties panel", "-", "Reset panel layout"}));
  EXPECT_EQ(testing::labels_of(editor.submenus[5]), kHelp);
  // Labels use the single Unicode ellipsis and multiplication sign, not three dots or a letter x.
  const auto* reverse = testing::find_item(editor, "block.reverse_embroidery");
  ASSERT_NE(reverse, nullptr);
  EXPECT_EQ(reverse->label, "Reverse embroidery\u2026");
  EXPECT_EQ(testing::find_item(editor, "view.zoom_3x")->label, "Zoom 3\u00d7");
}

// items_of skips separators and submenus, so these sets hold leaf ids: 10 in the home form and 76
// in the editor form, which must reuse every home id.
TEST(MenuForms, IdsAreDistinctAndTheHomeFormsAreASubset) {
  MenuApp m;
  std::set<std::string> home;
  for (const auto* item : testing::items_of(m.shown())) {
    EXPECT_TRUE(home.insert(item->id).second) << "twice in the home form: " << item->id;
  }
  EXPECT_EQ(home.size(), 10u);

  m.ok("set_menu_mode", R"({"mode":"editor"})");
  std::set<std::string> editor;
  for (const auto* item : testing::items_of(m.shown())) {
    EXPECT_TRUE(editor.insert(item->id).second) << "twice in the editor form: " << item->id;
  }
  EXPECT_EQ(editor.size(), 76u);
  for (const auto& id : home) EXPECT_TRUE(editor.count(id)) << id;
}

TEST(MenuForms, ItemsStartEnabledUncheckedAndBare) {
  MenuApp m;
  m.ok("set_menu_mode", R"({"mode":"editor"})");
  std::set<std::string> checks;
  for (const auto* item : testing::items_of(m.shown())) {
    EXPECT_TRUE(item->enabled) << item->id;
    EXPECT_FALSE(item->checked) << item->id;
    EXPECT_TRUE(item->shortcut_text.empty()) << item->id;
    EXPECT_FALSE(item->label.empty()) << item->id;
    // The ellipsis is one character, never three dots.
    EXPECT_EQ(item->label.find("..."), std::string::npos) << item->label;
    // Exactly three check items exist, the window.toggle_* ids of the Window submenu.
    if (item->kind == fw::MenuItem::Kind::Check) checks.insert(item->id);
  }
  EXPECT_EQ(checks, (std::set<std::string>{"window.toggle_layers", "window.toggle_scene",
                                           "window.toggle_inspector"}));
}

// The shortcut state holds one entry per leaf item and the check state one per check item; both
// follow the form that was built last. Each shortcut entry records the item's kind and its label,
// which matches the shown label since no shortcut text is set yet.
TEST(MenuForms, StatesHoldTheCurrentItems) {
  MenuApp m;
  auto& texts = m.app->state().get<MenuShortcutState>();
  auto& checks = m.app->state().get<MenuCheckState>();
  EXPECT_EQ(texts.items.size(), 10u);
  EXPECT_TRUE(checks.items.empty()) << "the home form has no check items";

  m.ok("set_menu_mode", R"({"mode":"editor"})");
  EXPECT_EQ(texts.items.size(), 76u);
  EXPECT_EQ(checks.items.size(), 3u);
  for (const auto& [id, entries] : texts.items) {
    ASSERT_EQ(entries.size(), 1u) << id;
    const bool is_check = checks.items.count(id) > 0;
    EXPECT_EQ(entries[0].kind,
              is_check ? MenuTextEntry::Kind::CheckItem : MenuTextEntry::Kind::Item)
        << id;
    EXPECT_EQ(entries[0].base_label, testing::find_item(m.shown(), id)->label);
  }
}

}  // namespace
}  // namespace tl::desktop
