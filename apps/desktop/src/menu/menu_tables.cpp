/*
 * Static menu tables, one array per submenu, listed in the order the items appear. Nested arrays
 * such as Save as, Import, Export, Zoom preset, Selection and Add shape are reached only through
 * submenu entries of their parents. Just the seven top-level tables are exported, as spans.
 * build_menu chooses the home or editor File table and adds the others according to the form. The
 * ids are what a click sends to the page, so renaming one changes what the page receives, and the
 * labels become the base text recorded for each item.
 */
#include "menu/menu_tables.hpp"

namespace tl::desktop::menu_tables {
namespace {

using E = MenuEntry;

// The home form's File has only these two items before the shared tail; both ids recur in the
// editor table, which is harmless because only one form is built at a time.
constexpr E kHomeFile[] = {
    E::item("file.new", "New design"),
    E::item("file.open", "Open (.vemb)…"),
};

// Nested tables must outlive every span that points at them; constexpr arrays at namespace scope
// live for the whole program.
constexpr E kSaveAs[] = {
    E::item("file.save_project", "Save to this computer (.vemb)…"),
    E::item("file.save_to_cloud", "Save on cloud"),
};

constexpr E kImport[] = {
    E::item("file.import_design", "Import design (.vemb)…"),
    E::item("file.import_embroidery", "Import embroidery…"),
    E::item("file.import_reference", "Import reference image…"),
    E::item("file.import_svg", "Import SVG…"),
};

constexpr E kExport[] = {
    E::item("file.export", "Export embroidery…"),
    E::item("file.export_pdf", "Export Run Sheet (PDF)…"),
};

// Separators and submenu entries here produce no check or text entries; only the items inside the
// submenus are recorded.
constexpr E kEditorFile[] = {
    E::item("file.new", "New design"),
    E::item("file.new_from_template", "New from Template…"),
    E::separator(),
    E::item("file.open", "Open (.vemb)…"),
    E::separator(),
    E::item("file.save", "Save"),
    E::submenu("Save as", kSaveAs),
    E::separator(),
    E::submenu("Import", kImport),
    E::submenu("Export", kExport),
    E::separator(),
    E::item("file.connect_agent", "Connect an AI agent…"),
};

// The id is sent as written, whatever prefix it has, so an id need not match the submenu it sits
// in.
constexpr E kEdit[] = {
    E::item("edit.undo", "Undo"),
    E::item("edit.redo", "Redo"),
    E::separator(),
    E::item("edit.cut", "Cut"),
    E::item("edit.copy", "Copy"),
    E::item("edit.paste", "Paste"),
    E::item("edit.paste_settings", "Paste stitch settings"),
    E::item("edit.use_for_new_objects", "Use for new objects"),
    E::separator(),
    E::item("edit.select_all", "Select all"),
    E::item("edit.deselect", "Deselect"),
    E::item("edit.delete_selection", "Delete selection or pop last point"),
    E::item("edit.duplicate", "Duplicate selection"),
    E::item("edit.duplicate_in_place", "Duplicate in place"),
    E::item("edit.group", "Group selection"),
    E::item("edit.ungroup", "Ungroup selection"),
    E::separator(),
    E::item("edit.translate", "Translate…"),
    E::item("edit.rotate", "Rotate…"),
    E::separator(),
    E::item("block.reverse_embroidery", "Reverse embroidery…"),
    E::separator(),
    E::item("edit.send_to_front", "Send to front"),
    E::item("edit.send_forward", "Send forward"),
    E::item("edit.send_backward", "Send backward"),
    E::item("edit.send_to_back", "Send to back"),
};

constexpr E kZoomPreset[] = {
    E::item("view.zoom_fit", "Zoom to fit"),
    E::item("view.zoom_hoop", "Zoom to hoop"),
    E::item("view.zoom_actual", "Zoom 1:1 (actual size)"),
    E::item("view.zoom_3x", "Zoom 3×"),
    E::item("view.zoom_6x", "Zoom 6×"),
};

constexpr E kView[] = {
    E::item("view.zoom_in", "Zoom in"),
    E::item("view.zoom_out", "Zoom out"),
    E::item("view.zoom_selection", "Zoom to selection"),
    E::submenu("Zoom preset", kZoomPreset),
    E::separator(),
    E::item("view.cycle_render_mode", "Cycle render mode"),
    E::item("view.toggle_jumps_overlay", "Toggle jumps overlay"),
    E::item("view.toggle_trims_overlay", "Toggle trims overlay"),
    E::item("view.toggle_grid", "Toggle grid"),
    E::separator(),
    E::item("view.enter_fullscreen", "Enter full screen"),
};

constexpr E kSelection[] = {
    E::item("tool.select", "Select"),
    E::item("tool.lasso", "Lasso select"),
    E::item("tool.color_select", "Color select"),
};

constexpr E kAddShape[] = {
    E::item("tool.shape_rect", "Rectangle"),
    E::item("tool.shape_ellipse", "Ellipse"),
    E::item("tool.shape_polygon", "Polygon"),
    E::item("tool.shape_star", "Star"),
};

constexpr E kTools[] = {
    E::submenu("Selection", kSelection),
    E::item("tool.pan", "Pan"),
    E::item("tool.ruler", "Ruler"),
    E::separator(),
    E::item("tool.stitch", "Individual stitch"),
    E::item("tool.pen", "Pen"),
    E::item("tool.freehand", "Freehand"),
    E::item("tool.satin", "Satin column"),
    E::submenu("Add shape", kAddShape),
    E::item("tool.magic_wand", "Magic wand"),
    E::separator(),
    E::item("tool.text", "Text"),
    E::item("tools.new_pixel_art", "New Pixel Art…"),
    E::item("tools.new_line_art", "New Line Art…"),
};

// These are the only check items in any table, so sync_menu_check_state finds nothing to mark in
// the home form, whose menu has no Window.
constexpr E kWindow[] = {
    E::check_item("window.toggle_layers", "Layers panel"),
    E::check_item("window.toggle_scene", "Scene panel"),
    E::check_item("window.toggle_inspector", "Properties panel"),
    E::separator(),
    E::item("window.reset_panel_layout", "Reset panel layout"),
};

// Help is built in both forms and always placed last.
constexpr E kHelp[] = {
    E::item("help.documentation", "Documentation"),
    E::item("help.command_palette", "Command palette…"),
    E::item("help.shortcut_sheet", "Keyboard shortcuts…"),
    E::item("help.install_command_line", "Install command line tool…"),
    E::separator(),
    E::item("help.report_bug", "Report a bug…"),
    E::item("help.about", "About Tessaloume…"),
};

}  // namespace

// Spans over whole arrays give build_submenu each table's length, so no terminator entry is
// needed.
const std::span<const MenuEntry> home_file = kHomeFile;
const std::span<const MenuEntry> editor_file = kEditorFile;
const std::span<const MenuEntry> edit = kEdit;
const std::span<const MenuEntry> view = kView;
const std::span<const MenuEntry> tools = kTools;
const std::span<const MenuEntry> window = kWindow;
const std::span<const MenuEntry> help = kHelp;

}  // namespace tl::desktop::menu_tables
