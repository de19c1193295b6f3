#pragma once
#include "command_table/command_table.hpp"
#include "store/store_folder.hpp"

namespace tl::desktop {

// The store of recovery copies: ".vemb" data files with their side records, in "autosave".
const StoreKind& autosave_store();

// autosave_put, autosave_list, autosave_get_bytes, autosave_delete, autosave_dir.
void add_autosave_commands(CommandTable& table);

}  // namespace tl::desktop
