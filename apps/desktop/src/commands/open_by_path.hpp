#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "command_table/command_table.hpp"

namespace tl::desktop {

// Machine embroidery files, tried in this order.
inline constexpr std::array<std::string_view, 12> EMBROIDERY_EXTENSIONS = {
    "dst", "pes", "exp", "jef", "pec", "vp3", "u01", "xxx", "tap", "hus", "100", "10o"};
// Colour side files that may lie beside a machine file, tried in this order.
inline constexpr std::array<std::string_view, 3> SIDECAR_EXTENSIONS = {"inf", "edr", "col"};

// The last component of a path; none when the path ends in a root or a parent reference.
struct LastComponent {
  std::string_view folder;  // the text before the component (may be empty)
  std::string_view name;
};
std::optional<LastComponent> last_component(std::string_view path);

// Whether the last component's extension is `expected`, ASCII letters compared without case.
bool extension_is(std::string_view path, std::string_view expected);

// open_project_from_path, open_font_from_path, open_embroidery_from_path, read_embroidery_sidecar.
void add_open_by_path_commands(CommandTable& table);

}  // namespace tl::desktop
