// The permission catalogue as compact tables: most manifests are one "allow-"/"deny-" pair per
// command name, so only the command names are listed and the pairs are made here.
#include <initializer_list>
#include <string>

#include "tl/acl/catalogue.hpp"

namespace tl::acl {
namespace {

// Each row becomes one Manifest in build(). The commands are expanded into allow/deny pairs, and
// the default members are copied as given.
struct ManifestSpec {
  // The catalogue key of the manifest, such as "fs" or "core:window". build() compares it with
  // "fs" to add the file-system extras.
  const char* key;
  // Command names, each giving "allow-" and "deny-" with "-" for "_". "ask=message" names the
  // permissions "allow-ask"/"deny-ask" after "ask" but lets them govern "message".
  std::initializer_list<const char*> commands;
  // When this is false, pair_manifest leaves the manifest without any default set, as for
  // "sign-in-sheet". When it is true, a set named "default" is made even with no members, as for
  // "clipboard-manager".
  bool has_default;
  // Members of the default set, in stored order.
  std::initializer_list<const char*> default_members;
};

// Default members are permission identifiers, not command names, so they already use dashes. The
// "dialog" row gives allow-ask, deny-ask, allow-confirm and deny-confirm, all governing "message",
// next to the plain allow-message pair. The "fs" default members name the permissions and the set
// made in add_fs_specials, not pairs.
const ManifestSpec kPairManifests[] = {
    {"clipboard-manager",
     {"read_text", "read_image", "write_text", "write_image", "write_html", "clear"},
     true,
     {}},
    {"core:app",
     {"version", "name", "framework_version", "identifier", "bundle_type", "register_listener",
      "remove_listener", "supports_multiple_windows", "show", "hide", "default_window_icon",
      "set_theme", "data_store_identifiers", "remove_data_store", "set_dock_visibility"},
     true,
     {"allow-version", "allow-name", "allow-framework-version", "allow-identifier",
      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
      "allow-supports-multiple-windows"}},
    {"core:event",
     {"listen", "unlisten", "emit", "emit_to"},
     true,
     {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
    {"core:image",
     {"new", "from_bytes", "from_path", "rgba", "size"},
     true,
     {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
    {"core:menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"},
     true,
     {"allow-new",
      "allow-append",
      "allow-prepend",
      "allow-insert",
      "allow-remove",
      "allow-remove-at",
      "allow-items",
      "allow-get",
      "allow-popup",
      "allow-create-default",
      "allow-set-as-app-menu",
      "allow-set-as-window-menu",
      "allow-text",
      "allow-set-text",
      "allow-is-enabled",
      "allow-set-enabled",
      "allow-set-accelerator",
      "allow-set-as-windows-menu-for-nsapp",
      "allow-set-as-help-menu-for-nsapp",
      "allow-is-checked",
      "allow-set-checked",
      "allow-set-icon"}},
    {"core:path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"},
     true,
     {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
      "allow-extname", "allow-basename", "allow-is-absolute"}},
    {"core:resources", {"close"}, true, {"allow-close"}},
    {"core:tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
      "set_show_menu_on_left_click"},
     true,
     {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
      "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
      "allow-set-icon-as-template", "allow-set-icon-with-as-template",
      "allow-set-show-menu-on-left-click"}},
    {"core:webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
      "create_webview", "create_webview_window", "webview_close", "set_webview_size",
      "set_webview_position", "set_webview_focus", "set_webview_zoom",
      "set_webview_background_color", "webview_hide", "webview_show", "reparent",
      "clear_all_browsing_data", "print", "set_webview_auto_resize"},
     true,
     {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
      "allow-internal-toggle-devtools"}},
    {"core:window",
     {// the window's queries, all in the default set
      "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
      "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
      "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
      "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
      "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
      "internal_toggle_maximize",
      // the commands that change a window
      "create", "center", "request_user_attention", "set_resizable", "set_maximizable",
      "set_minimizable", "set_closable", "set_title", "maximize", "unmaximize", "minimize",
      "unminimize", "show", "hide", "close", "destroy", "set_decorations", "set_shadow",
      "set_effects", "set_always_on_top", "set_always_on_bottom", "set_content_protected",
      "set_size", "set_min_size", "set_max_size", "set_size_constraints", "set_position",
      "set_fullscreen", "set_simple_fullscreen", "set_focus", "set_focusable", "set_skip_taskbar",
      "set_cursor_grab", "set_cursor_visible", "set_cursor_icon", "set_cursor_position",
      "set_ignore_cursor_events", "start_dragging", "start_resize_dragging", "set_progress_bar",
      "set_badge_count", "set_overlay_icon", "set_badge_label", "set_icon",
      "set_visible_on_all_workspaces", "set_title_bar_style", "set_theme", "toggle_maximize",
      "set_background_color", "set_enabled"},
     true,
     {"allow-get-all-windows",    "allow-scale-factor",
      "allow-inner-position",     "allow-outer-position",
      "allow-inner-size",         "allow-outer-size",
      "allow-is-fullscreen",      "allow-is-minimized",
      "allow-is-maximized",       "allow-is-focused",
      "allow-is-decorated",       "allow-is-resizable",
      "allow-is-maximizable",     "allow-is-minimizable",
      "allow-is-closable",        "allow-is-visible",
      "allow-is-enabled",         "allow-title",
      "allow-current-monitor",    "allow-primary-monitor",
      "allow-monitor-from-point", "allow-available-monitors",
      "allow-cursor-position",    "allow-theme",
      "allow-is-always-on-top",   "allow-activity-name",
      "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
    {"deep-link",
     {"get_current", "register", "unregister", "is_registered"},
     true,
     {"allow-get-current"}},
    {"dialog",
     {"ask=message", "confirm=message", "message", "open", "save"},
     true,
     {"allow-message", "allow-save", "allow-open"}},
    {"fs",
     {"copy_file",
      "create",
      "exists",
      "fstat",
      "ftruncate",
      "lstat",
      "mkdir",
      "open",
      "read",
      "read_dir",
      "read_file",
      "read_link",
      "read_text_file",
      "read_text_file_lines",
      "read_text_file_lines_next",
      "remove",
      "rename",
      "seek",
      "set_permissions",
      "size",
      "stat",
      "truncate",
      "unwatch",
      "watch",
      "write",
      "write_file",
      "write_text_file"},
     true,
     {"create-app-specific-dirs", "read-app-specific-dirs-recursive", "deny-default"}},
    {"http",
     {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"},
     true,
     {"allow-fetch", "allow-fetch-cancel", "allow-fetch-send", "allow-fetch-read-body",
      "allow-fetch-cancel-body"}},
    {"process", {"exit", "restart"}, true, {"allow-exit", "allow-restart"}},
    {"shell", {"open", "execute", "spawn", "stdin_write", "kill"}, true, {"allow-open"}},
    {"sign-in-sheet", {"apple", "browse", "share", "start"}, false, {}},
    {"updater",
     {"check", "download", "install", "download_and_install"},
     true,
     {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
};

// Base-directory variables of the file-system scopes, each giving one group named after it.
const char* const kFsBaseVariables[] = {
    "$APPCONFIG", "$APPDATA",  "$APPLOCALDATA", "$APPCACHE",  "$APPLOG",   "$AUDIO",
    "$CACHE",     "$CONFIG",   "$DATA",         "$DESKTOP",   "$DOCUMENT", "$DOWNLOAD",
    "$EXE",       "$FONT",     "$HOME",         "$LOCALDATA", "$LOG",      "$PICTURE",
    "$PUBLIC",    "$RESOURCE", "$RUNTIME",      "$TEMP",      "$TEMPLATE", "$VIDEO"};
// The five application folders that the group "app" covers together.
const char* const kFsAppVariables[] = {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE",
                                       "$APPLOG"};

// The file system's command groups; the "-all" groups extend the "-files" groups.
const std::initializer_list<const char*> kFsReadMeta = {"exists", "stat", "lstat",
                                                        "fstat",  "size", "read_dir"};
// kFsReadMeta, this list and kFsReadFiles become the allow lists of "read-meta", "read-dirs" and
// "read-files" in add_fs_specials.
const std::initializer_list<const char*> kFsReadDirs = {"read_dir", "exists"};
const std::initializer_list<const char*> kFsReadFiles = {"read_file",
                                                         "read",
                                                         "open",
                                                         "read_text_file",
                                                         "read_text_file_lines",
                                                         "read_text_file_lines_next",
                                                         "seek",
                                                         "stat",
                                                         "lstat",
                                                         "fstat",
                                                         "exists",
                                                         "size"};  // files
// Appended after kFsReadFiles to form "read-all". That permission adds directory listing, watching
// and link reading to file reading.
const std::initializer_list<const char*> kFsReadAllMore = {"read_dir", "watch", "unwatch",
                                                           "read_link"};
// "open" and "seek" are in both this list and kFsReadFiles, so the write groups also allow them.
const std::initializer_list<const char*> kFsWriteFiles = {
    "create", "copy_file",  "remove",          "rename", "truncate", "ftruncate",
    "write",  "write_file", "write_text_file", "open",   "seek"};  // files
// Appended after kFsWriteFiles to form "write-all", which adds folder creation and permission
// changes.
const std::initializer_list<const char*> kFsWriteAllMore = {"mkdir", "set_permissions"};

// Gives the permission-name form of a command: "read_text_file" becomes "read-text-file". Only
// underscores change.
std::string dashed(std::string_view command) {
  std::string s(command);
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// Drops the first character and shifts each remaining one from capital to small letter, so
// "$APPCONFIG" becomes "appconfig". It expects every character after the "$" to be a capital
// letter, as in each entry of kFsBaseVariables.
std::string lower_without_dollar(std::string_view var) {
  std::string s(var.substr(1));
  for (char& c : s) c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The key is taken from a copy of the identifier, so it does not depend on p after p is moved into
// the map.
void put(Manifest& m, Permission p) {
  auto id = p.identifier;
  m.permissions.emplace(std::move(id), std::move(p));
}

// Members are stored as given, with no check that they name anything in the manifest.
void put_set(Manifest& m, std::string id, std::vector<std::string> members) {
  m.sets.emplace(id, PermissionSet{id, std::move(members)});
}

// Each item gives two permissions: allow-<name>, with the command in its allow list, and
// deny-<name>, with it in its deny list. Names are dashed, but commands keep their underscores:
// "emit_to" gives allow-emit-to governing "emit_to". With "=", the part before names the
// permission and the part after is the command.
Manifest pair_manifest(const ManifestSpec& spec) {
  Manifest m;
  m.key = spec.key;
  for (std::string_view item : spec.commands) {
    std::string_view name = item, command = item;
    if (auto eq = item.find('='); eq != std::string_view::npos) {
      name = item.substr(0, eq);
      command = item.substr(eq + 1);
    }
    put(m, Permission{"allow-" + dashed(name), {std::string(command)}, {}, {}, {}, {}});
    put(m, Permission{"deny-" + dashed(name), {}, {std::string(command)}, {}, {}, {}});
  }
  // Without has_default the optional default set stays empty, which differs from a set with no
  // members.
  if (spec.has_default)
    m.default_set =
        PermissionSet{"default", {spec.default_members.begin(), spec.default_members.end()}};
  return m;
}

void add_scope_group(Manifest& fs, const std::string& group,
                     const std::vector<std::string>& variables) {
  std::vector<nlohmann::json> plain, index, recursive;
  for (const auto& x : variables) {
    plain.push_back({{"path", x}});
    plain.push_back({{"path", x + "/*"}});
    index.push_back({{"path", x}});
    recursive.push_back({{"path", x}});
    recursive.push_back({{"path", x + "/**"}});
  }
  put(fs, Permission{"scope-" + group, {}, {}, std::move(plain), {}, {}});
  put(fs, Permission{"scope-" + group + "-index", {}, {}, std::move(index), {}, {}});
  put(fs, Permission{"scope-" + group + "-recursive", {}, {}, std::move(recursive), {}, {}});

  // Each set pairs a command group with a scope. The -meta sets take the index scope, the other
  // sets take the one-level scope, and the -recursive variants take the recursive scope. For
  // example, allow-home-read is {read-all, scope-home}.
  const std::string s = "scope-" + group;
  put_set(fs, "allow-" + group + "-meta", {"read-meta", s + "-index"});
  put_set(fs, "allow-" + group + "-meta-recursive", {"read-meta", s + "-recursive"});
  put_set(fs, "allow-" + group + "-read", {"read-all", s});
  put_set(fs, "allow-" + group + "-read-recursive", {"read-all", s + "-recursive"});
  put_set(fs, "allow-" + group + "-write", {"write-all", s});
  put_set(fs, "allow-" + group + "-write-recursive", {"write-all", s + "-recursive"});
}

// Must run after pair_manifest has filled the "fs" manifest, because .at() needs
// allow-read-text-file-lines and allow-write-file to exist already.
void add_fs_specials(Manifest& fs) {
  // Reading lines also needs the follow-up command, so this pair permission is widened to both.
  fs.permissions.at("allow-read-text-file-lines").allow = {"read_text_file_lines",
                                                           "read_text_file_lines_next"};
  // Writing a file also uses open and write, so allow-write-file covers all three.
  fs.permissions.at("allow-write-file").allow = {"write_file", "open", "write"};

  using List = std::initializer_list<const char*>;
  // Makes a permission whose allow list is `commands` followed by `more`, with no denied commands
  // and no scopes.
  auto group = [&](const char* id, List commands, List more = {}) {
    std::vector<std::string> allow(commands.begin(), commands.end());
    allow.insert(allow.end(), more.begin(), more.end());
    put(fs, Permission{id, std::move(allow), {}, {}, {}, {}});
  };
  group("read-meta", kFsReadMeta);
  group("read-dirs", kFsReadDirs);
  group("read-files", kFsReadFiles);
  group("read-all", kFsReadFiles, kFsReadAllMore);
  group("write-files", kFsWriteFiles);
  group("write-all", kFsWriteFiles, kFsWriteAllMore);
  // These two name scope permissions where command names stand; they resolve like command names.
  group("create-app-specific-dirs", {"mkdir", "scope-app-index"});
  group("read-app-specific-dirs-recursive",
        {"read_dir", "read_file", "read_text_file", "read_text_file_lines",
         "read_text_file_lines_next", "exists", "scope-app-recursive"});
  // These three carry no commands and no scopes. deny-default below lists the two deny-webview
  // permissions.
  group("deny-webview-data-linux", {});
  group("deny-webview-data-windows", {});
  group("scope", {});

  // One group per variable, named by the variable in lowercase without "$": "$APPCONFIG" gives
  // scope-appconfig, allow-appconfig-read and the rest.
  for (const char* var : kFsBaseVariables) add_scope_group(fs, lower_without_dollar(var), {var});
  // Group "app" joins the five application folders, so scope-app lists ten entries and
  // scope-app-index lists five. create-app-specific-dirs and read-app-specific-dirs-recursive
  // refer to these scopes.
  add_scope_group(fs, "app", {std::begin(kFsAppVariables), std::end(kFsAppVariables)});
  // deny-default is a set, not a permission. It is named in the "fs" default set of
  // kPairManifests.
  put_set(fs, "deny-default", {"deny-webview-data-linux", "deny-webview-data-windows"});
}

// Turns each table row into a manifest and gives only "fs" the file-system extras. It then adds a
// "core" manifest with no permissions of its own. Its default set is the default of every core
// area, such as "core:path:default".
Catalogue build() {
  Catalogue c;
  for (const auto& spec : kPairManifests) {
    Manifest m = pair_manifest(spec);
    if (m.key == "fs") add_fs_specials(m);
    c.emplace(m.key, std::move(m));
  }
  Manifest core;
  core.key = "core";
  core.default_set = PermissionSet{"default", {}};
  // Member order follows core_areas(), not the order of the rows in kPairManifests.
  for (const auto& area : core_areas()) core.default_set->members.push_back(area + ":default");
  c.emplace(core.key, std::move(core));
  return c;
}

}  // namespace

// gate.cpp also uses this list to map a plugin area such as "window" to its manifest
// "core:window".
const std::vector<std::string>& core_areas() {
  static const std::vector<std::string> areas{"core:path",      "core:event", "core:window",
                                              "core:webview",   "core:app",   "core:image",
                                              "core:resources", "core:menu",  "core:tray"};
  return areas;
}

const Catalogue& builtin_catalogue() {
  // Built on the first call, which the language runs once even if several threads call at the same
  // time. Later calls share the same object by reference.
  static const Catalogue catalogue = build();
  return catalogue;
}

}  // namespace tl::acl
