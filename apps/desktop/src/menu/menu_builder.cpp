/*
 * Turns the static menu tables into the toolkit's menu tree and, in the same walk, collects a
 * handle for each item into two maps: check items by id, and every item by id for its shortcut
 * text. build_menu lays out File from the form's table and adds a fixed tail. It adds Edit, View,
 * Tools and Window only in the editor form and ends with Help. It then swaps both maps into the
 * managed states, so later syncs reach the new items. All handles of one build share one
 * MenuBuild, and emit_menu_command carries a click back out as an application event whose payload
 * is the id as JSON text.
 */
#include "menu/menu_builder.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "menu/menu_tables.hpp"
#include "tl/fw/protocol.hpp"

namespace tl::desktop {
namespace {

fw::MenuItem action(std::string_view id, std::string_view label) {
  fw::MenuItem item;
  item.kind = fw::MenuItem::Kind::Action;
  item.id = id;
  item.label = label;
  return item;
}

// Separators carry no id, so they are never recorded in either map.
fw::MenuItem separator() {
  fw::MenuItem item;
  item.kind = fw::MenuItem::Kind::Separator;
  return item;
}

// The entries every "File" ends with, after a separator.
struct FileTail {
  std::string_view id, label;
};
// Appended to both forms' File menus by build_menu and recorded for shortcut text like table
// items, but never as check items.
constexpr FileTail kFileTail[] = {{"app.settings", "Preferences…"},
                                  {"palette.manage", "Design palettes…"}};

}  // namespace

void record_menu_item(MenuTextItems& texts, const std::string& id, MenuItemHandle item,
                      std::string_view base_label) {
  // operator[] creates an empty list for a new id; an id met again appends a second entry, so a
  // shortcut sync reaches every item that bears it.
  texts[id].push_back({MenuTextEntry::Kind::Item, std::move(item), std::string(base_label)});
}

fw::MenuItem build_submenu(const std::shared_ptr<MenuBuild>& build, std::string_view label,
                           std::span<const MenuEntry> entries, MenuCheckItems& checks,
                           MenuTextItems& texts) {
  fw::MenuItem submenu;
  submenu.kind = fw::MenuItem::Kind::Submenu;
  submenu.label = label;
  // Entries are walked in table order, which becomes the menu order; Submenu entries recurse with
  // the same build and maps, so nested items are recorded too.
  for (const MenuEntry& e : entries) {
    switch (e.kind) {
      case MenuEntry::Kind::Item:
        submenu.children.push_back(action(e.id, e.label));
        record_menu_item(texts, std::string(e.id), MenuItemHandle(build, std::string(e.id)),
                         e.label);
        break;
      case MenuEntry::Kind::CheckItem: {
        fw::MenuItem item = action(e.id, e.label);
        item.kind = fw::MenuItem::Kind::Check;
        submenu.children.push_back(std::move(item));
        std::string id(e.id);
        texts[id].push_back(
            {MenuTextEntry::Kind::CheckItem, MenuItemHandle(build, id), std::string(e.label)});
        // A second check item with the same id replaces the earlier handle here, while `texts`
        // keeps an entry for both.
        checks.insert_or_assign(id, MenuItemHandle(build, id));
        break;
      }
      case MenuEntry::Kind::Separator:
        submenu.children.push_back(separator());
        break;
      case MenuEntry::Kind::Submenu:
        submenu.children.push_back(build_submenu(build, e.label, e.children, checks, texts));
        break;
    }
  }
  return submenu;
}

BuiltMenu build_menu(fw::App& app, MenuForm form) {
  const bool editor = form == MenuForm::Editor;
  auto build = std::make_shared<MenuBuild>();
  MenuCheckItems checks;
  MenuTextItems texts;

  fw::MenuItem file = build_submenu(
      build, "File", editor ? menu_tables::editor_file : menu_tables::home_file, checks, texts);
  file.children.push_back(separator());
  for (const auto& [id, label] : kFileTail) {
    file.children.push_back(action(id, label));
    record_menu_item(texts, std::string(id), MenuItemHandle(build, std::string(id)), label);
  }

  // Help is built before the editor-only submenus but pushed after them, so it stays last in
  // either form.
  fw::MenuItem help = build_submenu(build, "Help", menu_tables::help, checks, texts);

  // The shared build goes out with the menu so the caller can mark it when the toolkit refuses the
  // menu.
  BuiltMenu out{{}, build};
  out.menu.submenus.push_back(std::move(file));
  if (editor) {
    out.menu.submenus.push_back(build_submenu(build, "Edit", menu_tables::edit, checks, texts));
    out.menu.submenus.push_back(build_submenu(build, "View", menu_tables::view, checks, texts));
    out.menu.submenus.push_back(build_submenu(build, "Tools", menu_tables::tools, checks, texts));
    out.menu.submenus.push_back(build_submenu(build, "Window", menu_tables::window, checks, texts));
  }
  out.menu.submenus.push_back(std::move(help));

  // One state's lock at a time: the check state first, then the text state.
  if (auto s = app.state().try_get<MenuCheckState>()) {
    // The maps are moved into the states; when a state is not managed, its map is simply dropped
    // here.
    replace_menu_check_items(*s, std::move(checks));
  }
  if (auto s = app.state().try_get<MenuShortcutState>()) {
    replace_menu_shortcut_items(*s, std::move(texts));
  }
  return out;
}

fw::Result<fw::Menu> initial_menu(fw::App& app) {
  // Only the menu is kept; the states still hold handles that share the build.
  return std::move(build_menu(app, MenuForm::Home).menu);
}

void emit_menu_command(fw::App& app, std::string_view id) {
  // The id comes from our own tables through the toolkit; still, never throw on bad UTF-8.
  std::string payload =
      nlohmann::json(id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // To the whole application: every page that listens, whatever window or target it names.
  if (auto r = app.emit(fw::protocol::kMenuCommandEvent, std::move(payload)); !r) {
    // %.*s prints exactly id.size() bytes, since a string_view need not end in a terminator.
    std::fprintf(stderr, "menu emit failed (id=%.*s): %s\n", static_cast<int>(id.size()), id.data(),
                 r.error().c_str());
  }
}

}  // namespace tl::desktop
