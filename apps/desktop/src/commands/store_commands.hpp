#pragma once
// The steps every store command shares: resolve the folder, then answer the body's result.
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>

#include "command_table/command_call.hpp"
#include "store/store_folder.hpp"

namespace tl::desktop {

// Resolves the store's folder from the call's application, or answers the failure and gives none.
std::optional<StoreFolder> resolve_or_fail(CommandCall& call, const StoreKind& kind);

// The bodies the two stores share; `key_arg` names the argument that holds the entry's key.
void store_get_bytes(CommandCall& call, const StoreKind& kind, std::string_view key_arg);
// Deletes and writes of one entry run one after another (store_write_queue); reads never wait.
void store_delete(CommandCall& call, const StoreKind& kind, std::string_view key_arg);
void store_dir(CommandCall& call, const StoreKind& kind);
// Lists the store; `entry_json` turns a side file's text into the answer's element, or none when
// the side file is unreadable.
void store_list(
    CommandCall& call, const StoreKind& kind,
    const std::function<std::optional<nlohmann::ordered_json>(const ListedEntry&)>& entry_json);
// Writes an entry whose side record is `side_record`.
void store_put(CommandCall& call, const StoreKind& kind, std::string_view key,
               std::vector<std::uint8_t> bytes, const nlohmann::ordered_json& side_record);

}  // namespace tl::desktop
