#pragma once
// Downloading an update that a check found: what its signature vouches for decides whether
// anything is fetched; the file is verified before it is kept or installed.
#include <memory>
#include <string>

#include "tl/fw/app.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/updater/download.hpp"
#include "tl/plugins/updater/install.hpp"
#include "tl/plugins/updater/settings.hpp"
#include "update.hpp"

namespace tl::plugins::updater {

struct DownloadRequest {
  std::shared_ptr<fw::App> app;
  std::shared_ptr<http::Client> client;
  std::shared_ptr<const UpdaterSettings> settings;
  InstallTarget target;
  std::string current_version;
  std::shared_ptr<Update> update;  // claimed by the caller: its `busy` is set
  DownloadEvents events;
  bool then_install = false;  // install at once, or keep the verified file for `install`
};

// Starts the download and returns; the work runs on the runtime and the client. `responder` gets
// null once the download is verified (and installed), or the error; either way the claim on the
// update is released before the answer.
void start_download(DownloadRequest request, fw::Responder responder);

}  // namespace tl::plugins::updater
