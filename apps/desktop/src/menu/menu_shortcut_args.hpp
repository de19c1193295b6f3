#pragma once
// Reads the `shortcuts` argument of sync_menu_shortcuts: an object of id → {label, accelerator}.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tl/fw/args.hpp"

namespace tl::desktop {

struct MenuShortcut {
  std::string label;                       // the shortcut as the user reads it
  std::optional<std::string> accelerator;  // accepted, never used: the page handles keys
};

// Fails with the invalid-arguments text when the member is missing, is not an object, or holds a
// value without a string `label`, with a field given twice or with an `accelerator` that is neither
// a string nor null. Unknown fields are ignored.
fw::Result<std::map<std::string, MenuShortcut>> read_menu_shortcuts(const fw::Args& args,
                                                                    std::string_view key);

}  // namespace tl::desktop
