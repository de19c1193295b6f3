// Switching between the two forms with set_menu_mode.
#include "menu_fixture.hpp"

namespace tl::desktop {
namespace {

using testing::MenuApp;
using Strings = std::vector<std::string>;

// Mode names must match exactly, so a capital letter, a trailing space or an empty string is
// refused with the name echoed back, and argument errors name the key and the command. Afterwards
// the host has still seen only the start-up menu, nothing is retained and the shortcut state still
// holds the 10 home items.
TEST(SetMenuMode, RefusesAnyOtherModeAndChangesNothing) {
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"mode":"Editor"})", "unknown menu mode: Editor"},
      {R"({"mode":"HOME"})", "unknown menu mode: HOME"},
      {R"({"mode":"editor "})", "unknown menu mode: editor "},
      {R"({"mode":""})", "unknown menu mode: "},
      {R"({})",
       "invalid args `mode` for command `set_menu_mode`: command set_menu_mode missing required "
       "key mode"},
      {R"({"mode":1})",
       "invalid args `mode` for command `set_menu_mode`: invalid type: integer `1`, expected a "
       "string"},
  };
  MenuApp m;
  for (const auto& c : cases) {
    auto a = m.run("set_menu_mode", c.args);
    EXPECT_FALSE(a.ok) << c.args;
    EXPECT_EQ(a.json, nlohmann::json(c.error).dump()) << c.args;
  }
  EXPECT_EQ(m.host.menus.size(), 1u);
  EXPECT_TRUE(m.retained().menus.empty());
  EXPECT_EQ(m.app->state().get<MenuShortcutState>().items.size(), 10u) << "still the home items";
}

// Traced: the start menu M0, then five calls install M1 to M5; retained holds M0 to M4 in order,
// the host has seen six menus, and the last form, editor, has six top-level submenus.
TEST(SetMenuMode, EveryChangeRetiresTheMenuBeforeIt) {
  MenuApp m;
  const auto first = m.app->menu();
  const char* modes[] = {"editor", "editor", "home", "home", "editor"};
  std::vector<std::shared_ptr<const fw::Menu>> installed{first};
  for (const char* mode : modes) {
    m.ok("set_menu_mode", std::string(R"({"mode":")") + mode + "\"}");
    installed.push_back(m.app->menu());
  }
  // Each call builds afresh, also when the form stays the same, and keeps the one it replaced.
  const auto& kept = m.retained().menus;
  ASSERT_EQ(kept.size(), std::size(modes));
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], installed[i]) << i;
  EXPECT_EQ(m.host.menus.size(), 1 + std::size(modes));
  EXPECT_EQ(testing::top_labels(m.shown()).size(), 6u);
}

TEST(SetMenuMode, AFailedInstallAnswersTheToolkitsErrorAndKeepsTheShownMenu) {
  MenuApp m;
  m.ok("sync_menu_check_state", R"({"seq":1,"checked":{}})");
  // Every set_menu on the fake host now fails with this text, which the command answers as its
  // JSON error.
  m.host.fail_set_menu = "menu bar refused";
  auto a = m.run("set_menu_mode", R"({"mode":"editor"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, "\"menu bar refused\"");
  // The app still holds the home form and the retained list stays empty after the failed install.
  EXPECT_EQ(testing::top_labels(*m.app->menu()), (Strings{"File", "Help"}));
  EXPECT_TRUE(m.retained().menus.empty());

  // The states point at the new, never shown items: syncs reach nothing in the window.
  m.host.fail_set_menu.reset();
  m.ok("sync_menu_check_state", R"({"seq":2,"checked":{"window.toggle_layers":true}})");
  m.ok("sync_menu_shortcuts", R"({"seq":2,"shortcuts":{"file.new":{"label":"Ctrl+N"}}})");
  EXPECT_TRUE(m.host.checks.empty());
  EXPECT_TRUE(m.host.shortcut_texts.empty());

  // A successful install of the editor form lets later syncs reach the window again.
  m.ok("set_menu_mode", R"({"mode":"editor"})");
  m.ok("sync_menu_check_state", R"({"seq":3,"checked":{"window.toggle_layers":true}})");
  EXPECT_TRUE(testing::find_item(m.shown(), "window.toggle_layers")->checked);
}

// With manage_states false neither RetainedMenus nor the two sync states are managed, yet
// set_menu_mode still installs the editor form.
TEST(SetMenuMode, WithoutTheRetainedStateTheModeStillChanges) {
  MenuApp m({.manage_states = false});
  m.ok("set_menu_mode", R"({"mode":"editor"})");
  EXPECT_EQ(testing::top_labels(m.shown()).size(), 6u);
  // Unmanaged sync states make the syncs do nothing.
  m.ok("sync_menu_check_state", R"({"seq":1,"checked":{"window.toggle_layers":true}})");
  m.ok("sync_menu_shortcuts", R"({"seq":1,"shortcuts":{}})");
  EXPECT_TRUE(m.host.checks.empty());
  EXPECT_TRUE(m.host.shortcut_texts.empty());
}

}  // namespace
}  // namespace tl::desktop
