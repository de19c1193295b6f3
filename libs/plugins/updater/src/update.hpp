#pragma once
// An update that a check found: a resource of the calling document, by the id the check answered.
#include <memory>
#include <mutex>

#include "tl/plugins/resource_table.hpp"
#include "tl/plugins/updater/download_file.hpp"
#include "tl/plugins/updater/manifest.hpp"

namespace tl::plugins::updater {

struct Update final : Resource {
  Update() : Resource(ResourceKind::Update) {}
  Offer offer;  // set before the update is in the table; read-only afterwards
  std::mutex mu;
  bool busy = false;                       // guarded by mu: a download of it is running
  std::shared_ptr<DownloadFile> verified;  // guarded by mu: the download, once it verified
};

}  // namespace tl::plugins::updater
