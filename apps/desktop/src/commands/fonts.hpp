#pragma once
#include "command_table/command_table.hpp"
#include "store/store_folder.hpp"

namespace tl::desktop {

// The store of personal lettering fonts: ".font" data files with their side records, in "fonts".
const StoreKind& font_store();

// fonts_put, fonts_list, fonts_get_bytes, fonts_delete, fonts_dir.
void add_font_commands(CommandTable& table);

}  // namespace tl::desktop
