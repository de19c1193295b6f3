/*
 * Defines the personal font store and its five blocking commands over the shared store helpers. A
 * put records the font's id, family and byte count in a side record, with the id also serving as
 * the entry key. A list rebuilds entries from those side records and gives only id and family.
 */
#include "commands/fonts.hpp"

#include <nlohmann/json.hpp>

#include "commands/store_commands.hpp"
#include "store/sidecar_json.hpp"

namespace tl::desktop {
namespace {

// The entry names the font by the id its side file kept, not by the file's stem.
std::optional<nlohmann::ordered_json> font_entry(const ListedEntry& listed) {
  auto side = parse_sidecar_object(listed.side_text);
  if (!side) return std::nullopt;
  auto id = string_member(*side, "id");
  auto family = string_member(*side, "family");
  auto byte_length = u64_member(*side, "byte_length");
  // byte_length must still be found for the font to be listed, although it is not part of the
  // answer, so a side record without it hides the font.
  if (!id || !family || !byte_length) return std::nullopt;
  nlohmann::ordered_json entry;
  entry["id"] = *id;
  entry["family"] = *family;
  return entry;
}

void fonts_put(CommandCall& call) {
  const auto& a = call.args();
  auto id = a.string("id");
  if (!id) return call.fail(id.error());
  auto family = a.string("family");
  if (!family) return call.fail(family.error());
  auto bytes = a.bytes("bytes");
  if (!bytes) return call.fail(bytes.error());
  nlohmann::ordered_json side;
  side["id"] = *id;
  side["family"] = *family;
  // The id argument is used both inside the side record and as the entry key given to store_put.
  side["byte_length"] = static_cast<std::uint64_t>(bytes->size());
  store_put(call, font_store(), *id, std::move(*bytes), side);
}

void fonts_list(CommandCall& call) { store_list(call, font_store(), font_entry); }

void fonts_get_bytes(CommandCall& call) { store_get_bytes(call, font_store(), "id"); }

void fonts_delete(CommandCall& call) { store_delete(call, font_store(), "id"); }

void fonts_dir(CommandCall& call) { store_dir(call, font_store()); }

}  // namespace

const StoreKind& font_store() {
  // Built once on first use and shared by all font commands.
  static const StoreKind kind{
      .folder = "fonts",
      .data_extension = "font",
      .mkdir_failed = "mkdir fonts: ",
      .write_data_tmp_failed = "write font tmp: ",
      .rename_data_failed = "rename font: ",
      .read_data_failed = "read font: ",
      .remove_data_failed = "remove font: ",
  };
  return kind;
}

void add_font_commands(CommandTable& table) {
  table.add({"fonts_put", CommandKind::Blocking, fonts_put});
  table.add({"fonts_list", CommandKind::Blocking, fonts_list});
  table.add({"fonts_get_bytes", CommandKind::Blocking, fonts_get_bytes});
  table.add({"fonts_delete", CommandKind::Blocking, fonts_delete});
  table.add({"fonts_dir", CommandKind::Blocking, fonts_dir});
}

}  // namespace tl::desktop
