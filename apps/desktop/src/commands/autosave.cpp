/*
 * Defines the recovery-copy store and its five blocking commands, each a thin body over the shared
 * store helpers. A put turns the page's camelCase arguments into a snake_case side record stored
 * beside the data bytes. A list reads those side records back into camelCase entries keyed by file
 * stem, and leaves out any entry whose side record lacks a field.
 */
#include "commands/autosave.hpp"

#include <nlohmann/json.hpp>

#include "commands/store_commands.hpp"
#include "store/sidecar_json.hpp"

namespace tl::desktop {
namespace {

// Side files are snake_case on disk; list entries camelCase towards the page.
std::optional<nlohmann::ordered_json> autosave_entry(const ListedEntry& listed) {
  auto side = parse_sidecar_object(listed.side_text);
  if (!side) return std::nullopt;
  auto label = string_member(*side, "label");
  auto saved_at = u64_member(*side, "saved_at");
  auto source_mode = string_member(*side, "source_mode");
  auto byte_length = u64_member(*side, "byte_length");
  // Each of the four fields must be found, or this entry is left out of the list instead of
  // failing the whole listing.
  if (!label || !saved_at || !source_mode || !byte_length) return std::nullopt;
  nlohmann::ordered_json entry;
  entry["key"] = listed.stem;
  entry["label"] = *label;
  entry["savedAt"] = *saved_at;
  entry["sourceMode"] = *source_mode;
  entry["byteLength"] = *byte_length;
  return entry;
}

void autosave_put(CommandCall& call) {
  const auto& a = call.args();
  auto key = a.string("key");
  // Arguments are read in order; the first that fails answers its error and stops, so nothing is
  // written.
  if (!key) return call.fail(key.error());
  auto label = a.string("label");
  if (!label) return call.fail(label.error());
  auto saved_at = a.u64("savedAt");
  if (!saved_at) return call.fail(saved_at.error());
  auto source_mode = a.string("sourceMode");
  if (!source_mode) return call.fail(source_mode.error());
  auto bytes = a.bytes("vembBytes");
  if (!bytes) return call.fail(bytes.error());
  nlohmann::ordered_json side;
  side["label"] = *label;
  side["saved_at"] = *saved_at;
  side["source_mode"] = *source_mode;
  // byte_length is counted from the bytes received, not taken from the page.
  side["byte_length"] = static_cast<std::uint64_t>(bytes->size());
  store_put(call, autosave_store(), *key, std::move(*bytes), side);
}

void autosave_list(CommandCall& call) { store_list(call, autosave_store(), autosave_entry); }

void autosave_get_bytes(CommandCall& call) { store_get_bytes(call, autosave_store(), "key"); }

void autosave_delete(CommandCall& call) { store_delete(call, autosave_store(), "key"); }

void autosave_dir(CommandCall& call) { store_dir(call, autosave_store()); }

}  // namespace

const StoreKind& autosave_store() {
  // Built once on first use; every autosave command shares this one instance.
  static const StoreKind kind{
      .folder = "autosave",
      .data_extension = "vemb",
      .mkdir_failed = "mkdir autosave: ",
      .write_data_tmp_failed = "write vemb tmp: ",
      .rename_data_failed = "rename vemb: ",
      .read_data_failed = "read autosave: ",
      .remove_data_failed = "remove vemb: ",
  };
  return kind;
}

void add_autosave_commands(CommandTable& table) {
  table.add({"autosave_put", CommandKind::Blocking, autosave_put});
  table.add({"autosave_list", CommandKind::Blocking, autosave_list});
  table.add({"autosave_get_bytes", CommandKind::Blocking, autosave_get_bytes});
  table.add({"autosave_delete", CommandKind::Blocking, autosave_delete});
  table.add({"autosave_dir", CommandKind::Blocking, autosave_dir});
}

}  // namespace tl::desktop
