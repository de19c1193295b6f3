// Check marks and shortcut texts kept in step by the page, with their sequence numbers.
#include "menu_fixture.hpp"

namespace tl::desktop {
namespace {

using testing::MenuApp;

// Both read the menu the host currently shows, so they reflect only what reached the window.
bool checked(const MenuApp& m, std::string_view id) {
  return testing::find_item(m.shown(), id)->checked;
}
std::string shortcut(const MenuApp& m, std::string_view id) {
  return testing::find_item(m.shown(), id)->shortcut_text;
}

// Builds command arguments: checks(2, "{}") gives {"seq":2,"checked":{}}.
std::string checks(std::uint64_t seq, const std::string& map) {
  return R"({"seq":)" + std::to_string(seq) + R"(,"checked":)" + map + "}";
}
std::string shortcuts(std::uint64_t seq, const std::string& map) {
  return R"({"seq":)" + std::to_string(seq) + R"(,"shortcuts":)" + map + "}";
}

class MenuSync : public ::testing::Test {
 protected:
  // Every MenuSync test starts in the editor form, which holds the three check items.
  void SetUp() override { m.ok("set_menu_mode", R"({"mode":"editor"})"); }
  MenuApp m;
};

TEST_F(MenuSync, CheckMarksApplyOnlyWithANewerNumber) {
  // A step applies only when its seq is above the last applied one. Traced: 1 sets true, 1 and 0
  // are dropped, 2 clears it, the largest u64 sets it, and 3 is then stale, so layers stays
  // checked.
  const struct {
    std::uint64_t seq;
    bool layers;
    bool expect_layers;
  } steps[] = {
      {1, true, true},   {1, false, true},                       // equal number: dropped
      {0, false, true},                                          // older number: dropped
      {2, false, false}, {18446744073709551615ull, true, true},  // the largest number still applies
      {3, false, true},
  };
  for (const auto& s : steps) {
    m.ok("sync_menu_check_state", checks(s.seq, std::string(R"({"window.toggle_layers":)") +
                                                    (s.layers ? "true" : "false") + "}"));
    EXPECT_EQ(checked(m, "window.toggle_layers"), s.expect_layers) << "seq " << s.seq;
  }
}

// A sync touches only the check items it names; ids that are not check items, or not in the menu,
// are skipped without stderr output and never reach the host's check calls.
TEST_F(MenuSync, CheckItemsNotMentionedKeepTheirMarksAndOtherIdsAreIgnored) {
  m.ok("sync_menu_check_state",
       checks(1, R"({"window.toggle_scene":true,"window.toggle_inspector":true})"));
  ::testing::internal::CaptureStderr();
  m.ok("sync_menu_check_state",
       checks(2, R"({"window.toggle_scene":false,"edit.undo":true,"no.such.id":true})"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(checked(m, "window.toggle_scene"));
  EXPECT_TRUE(checked(m, "window.toggle_inspector"));
  EXPECT_FALSE(checked(m, "edit.undo"));
  for (const auto& [id, value] : m.host.checks) EXPECT_NE(id, "edit.undo");
}

TEST_F(MenuSync, ShortcutTextGoesBesideItsItemAndEveryOtherItemIsBare) {
  // The accelerator is accepted but only label becomes the shown text.
  m.ok("sync_menu_shortcuts", shortcuts(5, R"({"edit.undo":{"label":"Ctrl+Z",
                                                           "accelerator":"CmdOrCtrl+Z"},
                                               "edit.redo":{"label":""},
                                               "window.toggle_layers":{"label":"F7"}})"));
  EXPECT_EQ(shortcut(m, "edit.undo"), "Ctrl+Z");
  EXPECT_EQ(shortcut(m, "edit.redo"), "") << "an empty label shows the bare label";
  EXPECT_EQ(shortcut(m, "window.toggle_layers"), "F7") << "check items carry texts too";
  // The shortcut goes into the separate shortcut text; the label itself stays bare.
  EXPECT_EQ(testing::find_item(m.shown(), "edit.undo")->label, "Undo");
  // Every item is rewritten, not only those the page named.
  EXPECT_EQ(m.host.shortcut_texts.size(), 76u);

  // An id left out of a later sync loses its text; an older number changes nothing.
  m.ok("sync_menu_shortcuts", shortcuts(6, R"({"edit.redo":{"label":"Ctrl+Y"}})"));
  // Each applied sync rewrites all 76 items, so edit.undo, absent from seq 6, is cleared; two
  // applied syncs make 152 host calls.
  EXPECT_EQ(shortcut(m, "edit.undo"), "");
  EXPECT_EQ(shortcut(m, "edit.redo"), "Ctrl+Y");
  // Seq 6 equals the last applied number, so it is dropped like 5 and 0 and adds no host calls.
  for (std::uint64_t stale : {6, 5, 0}) {
    m.ok("sync_menu_shortcuts", shortcuts(stale, R"({"edit.undo":{"label":"Ctrl+Z"}})"));
  }
  EXPECT_EQ(shortcut(m, "edit.undo"), "");
  EXPECT_EQ(m.host.shortcut_texts.size(), 152u);
}

// A rebuild gives fresh items with no marks or texts, but each state's last seq stays 3, so a
// resent seq 3 is still stale and only seq 4 applies.
TEST_F(MenuSync, ARebuildDropsMarksAndTextsButKeepsTheNumbers) {
  m.ok("sync_menu_check_state", checks(3, R"({"window.toggle_layers":true})"));
  m.ok("sync_menu_shortcuts", shortcuts(3, R"({"edit.undo":{"label":"Ctrl+Z"}})"));
  m.ok("set_menu_mode", R"({"mode":"home"})");
  m.ok("set_menu_mode", R"({"mode":"editor"})");
  EXPECT_FALSE(checked(m, "window.toggle_layers"));
  EXPECT_EQ(shortcut(m, "edit.undo"), "");

  m.ok("sync_menu_check_state", checks(3, R"({"window.toggle_layers":true})"));
  m.ok("sync_menu_shortcuts", shortcuts(3, R"({"edit.undo":{"label":"Ctrl+Z"}})"));
  EXPECT_FALSE(checked(m, "window.toggle_layers")) << "numbers survive the rebuild";
  EXPECT_EQ(shortcut(m, "edit.undo"), "");

  m.ok("sync_menu_check_state", checks(4, R"({"window.toggle_layers":true})"));
  m.ok("sync_menu_shortcuts", shortcuts(4, R"({"edit.undo":{"label":"Ctrl+Z"}})"));
  EXPECT_TRUE(checked(m, "window.toggle_layers"));
  EXPECT_EQ(shortcut(m, "edit.undo"), "Ctrl+Z");
}

// Each case fails while the arguments are read, so neither state's last seq leaves 0 and the host
// gets no check or shortcut call. A repeated key is refused even when its first value is null, and
// a missing seq is reported before anything else.
TEST_F(MenuSync, UnreadableArgumentsAreRefusedBeforeAnythingChanges) {
  const std::string kChecks = "invalid args `checked` for command `sync_menu_check_state`: ";
  const std::string kCheckSeq = "invalid args `seq` for command `sync_menu_check_state`: ";
  const std::string kShortcuts = "invalid args `shortcuts` for command `sync_menu_shortcuts`: ";
  const struct {
    const char* command;
    std::string args;
    std::string error;
  } cases[] = {
      {"sync_menu_check_state", R"({"checked":{}})",
       kCheckSeq + "command sync_menu_check_state missing required key seq"},
      {"sync_menu_check_state", R"({"seq":-1,"checked":{}})",
       kCheckSeq + "invalid value: integer `-1`, expected u64"},
      {"sync_menu_check_state", R"({"seq":1.5,"checked":{}})",
       kCheckSeq + "invalid type: floating point `1.5`, expected u64"},
      {"sync_menu_check_state", R"({"seq":"9","checked":{}})",
       kCheckSeq + "invalid type: string \"9\", expected u64"},
      {"sync_menu_check_state", R"({"seq":9,"checked":{"window.toggle_layers":1}})",
       kChecks + "invalid type: integer `1`, expected a boolean"},
      {"sync_menu_check_state", R"({"seq":9})",
       kChecks + "command sync_menu_check_state missing required key checked"},
      {"sync_menu_shortcuts", R"({"seq":9})",
       kShortcuts + "command sync_menu_shortcuts missing required key shortcuts"},
      {"sync_menu_shortcuts", R"({"seq":9,"shortcuts":[]})",
       kShortcuts + "invalid type: sequence, expected a map"},
      {"sync_menu_shortcuts", R"({"seq":9,"shortcuts":{"edit.undo":"Ctrl+Z"}})",
       kShortcuts + "invalid type: string, expected struct MenuShortcut"},
      {"sync_menu_shortcuts", R"({"seq":9,"shortcuts":{"edit.undo":{"accelerator":"Z"}}})",
       kShortcuts + "missing field `label`"},
      {"sync_menu_shortcuts", R"({"seq":9,"shortcuts":{"edit.undo":{"label":null}}})",
       kShortcuts + "invalid type: null, expected a string"},
      {"sync_menu_shortcuts", R"({"seq":9,"shortcuts":{"edit.undo":{"label":"A","label":"B"}}})",
       kShortcuts + "duplicate field `label`"},
      {"sync_menu_shortcuts",
       R"({"seq":9,"shortcuts":{"edit.undo":{"label":"A","accelerator":null,"accelerator":"Z"}}})",
       kShortcuts + "duplicate field `accelerator`"},
      {"sync_menu_shortcuts",
       R"({"seq":9,"shortcuts":{"edit.undo":{"label":"A","accelerator":5}}})",
       kShortcuts + "invalid type: number, expected a string or null"},
  };
  for (const auto& c : cases) {
    auto a = m.run(c.command, c.args);
    EXPECT_FALSE(a.ok) << c.args;
    EXPECT_EQ(a.json, nlohmann::json(c.error).dump()) << c.args;
  }
  EXPECT_TRUE(m.host.checks.empty());
  EXPECT_TRUE(m.host.shortcut_texts.empty());
  EXPECT_EQ(m.app->state().get<MenuCheckState>().last_seq, 0u);
  EXPECT_EQ(m.app->state().get<MenuShortcutState>().last_seq, 0u);
}

// Accelerator may be null or a string, and unknown fields such as extra are ignored; only label
// becomes the shown text.
TEST_F(MenuSync, OptionalAndUnknownShortcutFieldsAreAccepted) {
  m.ok("sync_menu_shortcuts", shortcuts(1, R"({"edit.undo":{"label":"Ctrl+Z","accelerator":null},
                                               "edit.redo":{"label":"Ctrl+Y","extra":[1]},
                                               "edit.cut":{"label":"Ctrl+X","accelerator":"X"}})"));
  EXPECT_EQ(shortcut(m, "edit.undo"), "Ctrl+Z");
  EXPECT_EQ(shortcut(m, "edit.redo"), "Ctrl+Y");
  EXPECT_EQ(shortcut(m, "edit.cut"), "Ctrl+X");
}

TEST(MenuSyncFailures, PerItemFailuresGoToStandardErrorAndNotToThePage) {
  // Without an attached host every per-item call fails; the failures go to stderr while both
  // commands still answer null.
  MenuApp m({.attach_host = false});
  build_menu(*m.app, MenuForm::Editor);  // the states now hold items no window can show
  ::testing::internal::CaptureStderr();
  m.ok("sync_menu_check_state",
       checks(1, R"({"window.toggle_layers":true,"window.toggle_scene":false})"));
  // An empty shortcuts map still rewrites every item, so each of the 76 items fails once.
  m.ok("sync_menu_shortcuts", shortcuts(1, R"({})"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  const char* kNoHost = "no window host to show the menu in\n";
  for (std::string line :
       {"set_checked failed (id=window.toggle_layers): ",
        "set_checked failed (id=window.toggle_scene): ", "menu shortcut failed (id=edit.undo): ",
        "menu shortcut failed (id=window.toggle_inspector): "}) {
    // Each expected line is the item's prefix followed by the host's error text.
    EXPECT_NE(err.find(line + kNoHost), std::string::npos) << line << "\n" << err;
  }
  // Each failing item is reported once and the rest still run: 2 marks, 76 texts.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 78);
}

}  // namespace
}  // namespace tl::desktop
