/*
 * Three synchronous commands through which the page drives the menu. set_menu_mode rebuilds the
 * menu for a named form and installs it, keeping any replaced menu alive in RetainedMenus. The two
 * sync commands look up the page's ids in the managed states and push check marks or shortcut
 * texts to the toolkit. Each sync takes a sequence number under the state's lock and ignores calls
 * not newer than the last one applied. Toolkit calls run only after the lock is released, from a
 * copied list of handles.
 */
#include "menu/menu_commands.hpp"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "menu/menu_builder.hpp"
#include "menu/menu_shortcut_args.hpp"

namespace tl::desktop {
namespace {

void report(const char* what, const std::string& id, const std::string& error) {
  std::fprintf(stderr, "%s (id=%s): %s\n", what, id.c_str(), error.c_str());
}

std::optional<MenuForm> parse_form(std::string_view mode) {
  if (mode == "home") return MenuForm::Home;
  if (mode == "editor") return MenuForm::Editor;
  return std::nullopt;
}

// Takes `seq` when it is newer than every number applied before. Caller holds the state's lock.
template <class State>
bool take_seq(State& state, std::uint64_t seq) {
  // Equal numbers are refused too: with last_seq 5, seq 5 or 3 is dropped and seq 6 is applied,
  // leaving last_seq at 6; since last_seq starts at 0, a seq of 0 is never applied.
  if (seq <= state.last_seq) return false;
  state.last_seq = seq;
  return true;
}

void set_menu_mode(CommandCall& call) {
  auto mode = call.args().string("mode");
  if (!mode) return call.fail(mode.error());
  auto form = parse_form(*mode);
  if (!form) return call.fail("unknown menu mode: " + *mode);

  fw::App& app = *call.app;
  // build_menu has already pointed the states at the new items before the toolkit is asked to
  // install the menu.
  BuiltMenu built = build_menu(app, *form);
  auto replaced = app.set_menu(std::make_shared<const fw::Menu>(std::move(built.menu)));
  if (!replaced) {
    // The states already point at the new items; they must not reach the menu still shown.
    built.build->failed_to_install = true;
    return call.fail(replaced.error());
  }
  // When set_menu hands back the menu it replaced, that menu is kept in RetainedMenus (when
  // managed), which never releases it.
  if (*replaced) {
    if (auto retained = app.state().try_get<RetainedMenus>()) {
      std::lock_guard lock(retained->mutex);
      retained->menus.push_back(std::move(*replaced));
    }
  }
  call.ok_null();
}

void sync_menu_check_state(CommandCall& call) {
  auto seq = call.args().u64("seq");
  if (!seq) return call.fail(seq.error());
  auto checked = call.args().bool_map("checked");
  if (!checked) return call.fail(checked.error());

  auto state = call.app->state().try_get<MenuCheckState>();
  // Handles are copied out under the lock so the toolkit calls below run without holding it.
  std::vector<std::pair<MenuItemHandle, bool>> marks;
  if (state) {
    std::lock_guard lock(state->mutex);
    // A stale seq still ends in ok_null, with nothing marked.
    if (take_seq(*state, *seq)) {
      for (const auto& [id, value] : *checked) {
        // Ids that are not check items of the current menu are not ours to mark.
        if (auto it = state->items.find(id); it != state->items.end()) {
          marks.emplace_back(it->second, value);
        }
      }
    }
  }
  for (const auto& [item, value] : marks) {
    if (auto r = item.set_checked(*call.app, value); !r) {
      report("set_checked failed", item.id(), r.error());
    }
  }
  call.ok_null();
}

void sync_menu_shortcuts(CommandCall& call) {
  auto seq = call.args().u64("seq");
  if (!seq) return call.fail(seq.error());
  auto shortcuts = read_menu_shortcuts(call.args(), "shortcuts");
  if (!shortcuts) return call.fail(shortcuts.error());

  auto state = call.app->state().try_get<MenuShortcutState>();
  std::vector<std::pair<MenuItemHandle, std::string>> texts;
  if (state) {
    std::lock_guard lock(state->mutex);
    if (take_seq(*state, *seq)) {
      // Every item is rewritten: an id the page left out loses the text it had.
      for (const auto& [id, entries] : state->items) {
        auto it = shortcuts->find(id);
        // Only the label is used; the accelerator is ignored.
        std::string text = it == shortcuts->end() ? std::string() : it->second.label;
        // Every item bearing the id gets the same text.
        for (const MenuTextEntry& e : entries) texts.emplace_back(e.item, text);
      }
    }
  }
  for (const auto& [item, text] : texts) {
    if (auto r = item.set_shortcut_text(*call.app, text); !r) {
      report("menu shortcut failed", item.id(), r.error());
    }
  }
  call.ok_null();
}

}  // namespace

void add_menu_commands(CommandTable& table) {
  table.add({"set_menu_mode", CommandKind::Sync, set_menu_mode});
  table.add({"sync_menu_check_state", CommandKind::Sync, sync_menu_check_state});
  table.add({"sync_menu_shortcuts", CommandKind::Sync, sync_menu_shortcuts});
}

}  // namespace tl::desktop
