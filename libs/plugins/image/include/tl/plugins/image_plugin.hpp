#pragma once
// The core image area: images held as resources of the calling document (see README.md).
#include <memory>

#include "tl/acl/fs_scope.hpp"
#include "tl/fw/desktop.hpp"
#include "tl/fw/plugin.hpp"
#include "tl/plugins/resource_table.hpp"

namespace tl::plugins {

class ImageResource final : public Resource {
 public:
  explicit ImageResource(fw::RgbaImage image)
      : Resource(ResourceKind::Image), image_(std::move(image)) {}
  const fw::RgbaImage& image() const { return image_; }

 private:
  const fw::RgbaImage image_;  // never changed: readers need no lock
};

// `picked` is the file-system plugin's: "from_path" reads what "plugin:fs|read_file" may read.
std::unique_ptr<fw::Plugin> make_image_plugin(std::shared_ptr<ResourceTable> resources,
                                              std::shared_ptr<const acl::PickedPaths> picked);

}  // namespace tl::plugins
