/*
 * The "clipboard-manager" plugin with two read commands. Each finds the calling app's desktop
 * first and answers its error when there is none. read_text answers the text as it is. read_image
 * stores the picture as an ImageResource owned by the calling document and answers its id.
 */
#include "tl/plugins/clipboard_plugin.hpp"

#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/desktop_of.hpp"
#include "tl/plugins/image_plugin.hpp"
#include "tl/plugins/json_reply.hpp"

namespace tl::plugins {
namespace {

using nlohmann::json;

class ClipboardPlugin final : public CommandPlugin {
 public:
  explicit ClipboardPlugin(std::shared_ptr<ResourceTable> resources)
      : CommandPlugin("clipboard-manager"), resources_(std::move(resources)) {
    // The system clipboard belongs to the main thread; it is read there.
    on("read_text", [](fw::PluginCall& call) {
      auto desktop = desktop_of(*call.invocation.app);
      // A host without windows has no desktop; the error ("this host has no windows" in the tests)
      // is the answer.
      if (!desktop) return answer(call, std::move(desktop).take_error());
      auto text = (*desktop)->clipboard_text();
      if (!text) return answer(call, std::move(text).take_error());
      answer(call, json(std::move(text).value()));
    });
    on("read_image", [this](fw::PluginCall& call) {
      auto desktop = desktop_of(*call.invocation.app);
      if (!desktop) return answer(call, std::move(desktop).take_error());
      auto image = (*desktop)->clipboard_image();
      if (!image) return answer(call, std::move(image).take_error());
      // The resource is keyed by the calling document, so a different document's lookup of the
      // same id finds nothing.
      auto rid = resources_->add(call.invocation.caller.document_id,
                                 std::make_shared<ImageResource>(std::move(image).value()));
      // Adding can fail; that error becomes the answer, and no id is sent.
      if (!rid) return answer(call, std::move(rid).take_error());
      answer(call, json{{"rid", *rid}});
    });
  }

 private:
  // Shared with the image plugin, which reads the images this plugin adds.
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_clipboard_plugin(std::shared_ptr<ResourceTable> resources) {
  return std::make_unique<ClipboardPlugin>(std::move(resources));
}

}  // namespace tl::plugins
