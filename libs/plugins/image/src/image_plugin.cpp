/*
 * Serves the "image" commands. "new", "from_bytes" and "from_path" build an RgbaImage through
 * off_main, which makes the image off the main thread, stores it in the shared ResourceTable under
 * the calling document and answers its new id. "rgba" and "size" look an image up by resource id
 * under the caller's document. "from_bytes" and "from_path" hand file bytes to the desktop's
 * decode_image. Before reading, "from_path" limits the file to what the file-system plugin's
 * read_file grant and the document's picked paths allow.
 */
#include "tl/plugins/image_plugin.hpp"

#include "tl/plugins/answer_off_main.hpp"
#include "tl/plugins/checked_place.hpp"
#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/desktop_of.hpp"
#include "tl/plugins/file_ops.hpp"
#include "tl/plugins/json_reply.hpp"
#include "tl/plugins/resource_command.hpp"

namespace tl::plugins {
namespace {

using nlohmann::json;

// Larger than any picture the editor takes (16384 x 16384 RGBA is 1 GiB); guards the arithmetic.
constexpr std::uint64_t kMaxSide = 16384;

class ImagePlugin final : public CommandPlugin {
 public:
  ImagePlugin(std::shared_ptr<ResourceTable> resources,
              std::shared_ptr<const acl::PickedPaths> picked)
      : CommandPlugin("image"), resources_(std::move(resources)), picked_(std::move(picked)) {
    // Builds the image straight from raw pixels, so no desktop or decoder is involved.
    on("new", [this](fw::PluginCall& call) {
      off_main(call, [](const fw::Args& args, std::uint64_t) -> fw::Result<fw::RgbaImage> {
        auto width = args.u64("width");
        if (!width) return std::move(width).take_error();
        auto height = args.u64("height");
        if (!height) return std::move(height).take_error();
        // Both sides are checked before the size product is taken, so width * height * 4 stays at
        // or below 2^30 and the int casts below keep their value. An over-large height is also
        // reported under the key "width".
        if (*width > kMaxSide || *height > kMaxSide)
          return args.invalid("width", "image larger than 16384 pixels on a side");
        auto rgba = args.bytes("rgba");
        if (!rgba) return std::move(rgba).take_error();
        // Example: width 2 and height 1 need 8 bytes. Width 0 with any height needs 0 bytes and
        // still makes an image.
        if (rgba->size() != *width * *height * 4)
          return args.invalid("rgba", "expected " + std::to_string(*width * *height * 4) +
                                          " bytes (width * height * 4), got " +
                                          std::to_string(rgba->size()));
        return fw::RgbaImage{std::move(rgba).value(), static_cast<int>(*width),
                             static_cast<int>(*height)};
      });
    });
    on("from_bytes", [this](fw::PluginCall& call) {
      // The desktop is looked up on the calling thread when the call arrives. A missing "bytes"
      // argument is reported before a missing desktop, because the arguments are read first.
      off_main(call,
               [desktop = desktop_of(*call.invocation.app)](
                   const fw::Args& args, std::uint64_t) -> fw::Result<fw::RgbaImage> {
                 auto bytes = args.bytes("bytes");
                 if (!bytes) return std::move(bytes).take_error();
                 if (!desktop) return fw::error(desktop.error());
                 return desktop.value()->decode_image(*bytes);
               });
    });
    on("from_path", [this](fw::PluginCall& call) {
      // What "plugin:fs|read_file" would carry for this caller bounds what may be read.
      auto& inv = call.invocation;
      // The check runs on the calling thread with the caller's identity. When it fails, an empty
      // Grant is used, which leaves only the document's picked paths readable.
      auto fs_grant = inv.app->access().check_plugin_command("plugin:fs|read_file", inv.caller);
      auto desktop = desktop_of(*inv.app);
      auto app = inv.app;
      // Wrapped in a shared pointer so that the worker lambda, which captures by copy, holds a
      // pointer to this one grant.
      auto grant =
          std::make_shared<fw::Grant>(fs_grant ? std::move(fs_grant).value() : fw::Grant{});
      off_main(call,
               [=, picked = picked_](const fw::Args& args,
                                     std::uint64_t document) -> fw::Result<fw::RgbaImage> {
                 // The path is checked for reading against the app's paths, the grant and the
                 // paths picked for this document. A refusal returns before any file is opened.
                 auto target = checked_place(args, app->paths(), *grant, picked, document,
                                             acl::FsAccess::Read);
                 if (!target) return std::move(target).take_error();
                 auto bytes = files::read_all(*target);
                 if (!bytes) return std::move(bytes).take_error();
                 // Read errors surface before a missing desktop, since the file is read first.
                 if (!desktop) return fw::error(desktop.error());
                 return desktop.value()->decode_image(*bytes);
               });
    });
    on("rgba", [this](fw::PluginCall& call) {
      // The copy and its encoding stay off the main thread.
      answer_off_main_with_resource<ImageResource>(
          call, resources_, [](const fw::Args&, ImageResource& image) {
            return fw::Reply::byte_array(image.image().rgba);
          });
    });
    // Answered on the calling thread: only the two sides are read, from an image whose pixels
    // never change.
    on("size", [this](fw::PluginCall& call) {
      auto image =
          resources_->get<ImageResource>(call.invocation.caller.document_id, args_of(call));
      if (!image) return answer(call, std::move(image).take_error());
      const auto& i = (*image)->image();
      answer(call, json{{"width", i.width}, {"height", i.height}});
    });
  }

 private:
  // Makes an image on the pool from the call's arguments and answers its id.
  template <class Make>
  void off_main(fw::PluginCall& call, Make make) {
    // make runs on the worker with the caller's document id. A failed Result becomes a failure
    // reply and nothing is added to the table.
    answer_off_main_with_args(
        call, [make, resources = resources_](const fw::Args& args, std::uint64_t document) {
          auto image = make(args, document);
          if (!image) return fw::Reply::failure(image.error());
          return reply_of(
              resources->add(document, std::make_shared<ImageResource>(std::move(image).value())));
        });
  }

  // Shared with whoever made the plugin; every image made here is added to it, keyed by document.
  std::shared_ptr<ResourceTable> resources_;
  // The file-system plugin's picked paths, consulted by "from_path" only.
  std::shared_ptr<const acl::PickedPaths> picked_;
};

}  // namespace

// The plugin is returned as an fw::Plugin, and both tables stay shared with the caller.
std::unique_ptr<fw::Plugin> make_image_plugin(std::shared_ptr<ResourceTable> resources,
                                              std::shared_ptr<const acl::PickedPaths> picked) {
  return std::make_unique<ImagePlugin>(std::move(resources), std::move(picked));
}

}  // namespace tl::plugins
