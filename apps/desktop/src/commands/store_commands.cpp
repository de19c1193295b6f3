/*
 * Holds the work every store command shares. Each command resolves the store folder from the
 * application's paths and answers the failure itself when that fails. Reads, listing and the
 * folder path answer straight away. Writes and deletes hand a job to the store write queue, keyed
 * by the entry's data path. From then on that job owns the responder and answers null or the error
 * once the change has run.
 */
#include "commands/store_commands.hpp"

#include <nlohmann/json.hpp>

#include "store/key_queue.hpp"
#include "store/sidecar_json.hpp"
#include "tl/fw/wide_text.hpp"

namespace tl::desktop {

std::optional<StoreFolder> resolve_or_fail(CommandCall& call, const StoreKind& kind) {
  auto folder = StoreFolder::resolve(call.app->paths(), kind);
  if (!folder) {
    call.fail(folder.error());
    return std::nullopt;
  }
  return std::move(folder).value();
}

void store_get_bytes(CommandCall& call, const StoreKind& kind, std::string_view key_arg) {
  auto key = call.args().string(key_arg);
  if (!key) return call.fail(key.error());
  auto folder = resolve_or_fail(call, kind);
  if (!folder) return;
  auto bytes = folder->read_data(*key);
  if (!bytes) return call.fail(bytes.error());
  // A missing entry is not a failure: an empty inner optional answers null.
  if (!bytes->has_value()) return call.ok_null();
  call.ok_bytes(std::move(**bytes));
}

namespace {

// Runs `change` of the entry `key` after the changes of that entry before it; it answers null or
// its failure. The job owns the answer, so a call whose job never runs still settles.
void queue_change(CommandCall& call, const StoreFolder& folder, const std::string& key,
                  std::function<fw::Result<void>()> change) {
  // The responder is moved out of the call so that the job can answer after this body returns; the
  // call itself cannot answer afterwards.
  auto responder = std::make_shared<fw::Responder>(std::move(call.responder));
  // The queue key is the UTF-8 text of the data file's full path, so equal keys in different
  // stores queue separately, since their folders differ.
  store_write_queue().run(fw::path_to_utf8_lossy(folder.entry_paths(key).data),
                          [responder, change] {
                            auto r = change();
                            responder->send(r ? fw::Reply::null() : command_error_text(r.error()));
                          });
}

}  // namespace

void store_delete(CommandCall& call, const StoreKind& kind, std::string_view key_arg) {
  auto key = call.args().string(key_arg);
  if (!key) return call.fail(key.error());
  auto folder = resolve_or_fail(call, kind);
  if (!folder) return;
  queue_change(call, *folder, *key,
               [folder = *folder, key = *key] { return folder.remove_pair(key); });
}

void store_dir(CommandCall& call, const StoreKind& kind) {
  auto folder = resolve_or_fail(call, kind);
  if (!folder) return;
  call.ok_json(nlohmann::json(fw::path_to_utf8_lossy(folder->path())).dump());
}

void store_list(
    CommandCall& call, const StoreKind& kind,
    const std::function<std::optional<nlohmann::ordered_json>(const ListedEntry&)>& entry_json) {
  auto folder = resolve_or_fail(call, kind);
  if (!folder) return;
  auto listed = folder->list();
  if (!listed) return call.fail(listed.error());
  auto answer = nlohmann::ordered_json::array();
  for (const auto& entry : *listed) {
    // Entries whose converter gives none are skipped, so one bad side file never fails the list.
    if (auto element = entry_json(entry)) answer.push_back(std::move(*element));
  }
  // Invalid UTF-8 in a string is replaced rather than making dump throw.
  call.ok_json(answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void store_put(CommandCall& call, const StoreKind& kind, std::string_view key,
               std::vector<std::uint8_t> bytes, const nlohmann::ordered_json& side_record) {
  auto folder = resolve_or_fail(call, kind);
  if (!folder) return;
  std::string side_text;
  // Serialising may throw; that failure is answered before anything is queued.
  try {
    side_text = compact_json(side_record);
  } catch (const std::exception& e) {
    return call.fail(std::string("serialise sidecar: ") + e.what());
  }
  // The bytes sit behind a shared pointer so that copies of the job share one buffer instead of
  // copying it.
  auto data = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  queue_change(call, *folder, std::string(key),
               [folder = *folder, key = std::string(key), data, side_text = std::move(side_text)] {
                 return folder.write_pair(key, *data, side_text);
               });
}

}  // namespace tl::desktop
