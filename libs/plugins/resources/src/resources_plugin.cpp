/*
 * Serves the resources area: close removes one id of the calling document from the shared
 * ResourceTable, and initialize hooks document removal so that all of that document's entries go.
 */
#include "tl/plugins/resources_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"

namespace tl::plugins {
namespace {

class ResourcesPlugin final : public CommandPlugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table)
      : CommandPlugin("resources"), table_(std::move(table)) {
    on("close", [this](fw::PluginCall& call) {
      auto args = args_of(call);
      auto rid = args.u64("rid");
      if (!rid) return answer(call, std::move(rid).take_error());
      // The table checks ownership, so another document's id fails the same way a closed one does.
      auto closed = table_->close(call.invocation.caller.document_id, *rid);
      if (!closed) return answer(call, std::move(closed).take_error());
      answer(call, nlohmann::json(nullptr));
    });
  }

  fw::Result<void> initialize(fw::App& app, const nlohmann::json&) override {
    app.on_document_gone(
        [table = table_](std::uint64_t document) { table->close_document(document); });
    return {};
  }

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_resources_plugin(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<ResourcesPlugin>(std::move(table));
}

}  // namespace tl::plugins
