#pragma once
// The "updater" plugin: checks the configured manifest, checks what the artefact's minisign
// signature vouches for (version, platform, file, size) before downloading it, downloads it with
// progress events, verifies the signature against the configured key before anything is installed,
// and installs it. Commands and argument shapes: README.md beside this library.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tl/fw/plugin.hpp"
#include "tl/minisign/minisign.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/resource_table.hpp"
#include "tl/plugins/updater/install.hpp"

namespace tl::plugins::updater {

inline constexpr const char* kVerifyFailed = "signature verification failed: ";

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS addresses of latest.json
  fw::Result<minisign::PublicKey> key = fw::error("no public key configured");
  std::string install_mode = "passive";
};
// Reads the plugin's settings: {"endpoints": [...], "pubkey": Base64 key file,
// "windows": {"installMode": ...}}. A key that does not parse is kept as its error, so the program
// still starts and every verification fails with that reason.
fw::Result<UpdaterSettings> read_settings(const nlohmann::json& settings);

class UpdaterPlugin final : public fw::Plugin {
 public:
  // `target`: the running program and the folder an update replaces (InstallTarget::of). Updates
  // found are resources of the calling document in `resources`: "plugin:resources|close" frees one
  // (and deletes its download), as does the document going away. Initialising removes the copy
  // that the last update left beside the folder (on the blocking pool).
  UpdaterPlugin(std::shared_ptr<http::Client> client, std::shared_ptr<ResourceTable> resources,
                InstallTarget target);
  std::string_view identifier() const override { return "updater"; }
  fw::Result<void> initialize(fw::App& app, const nlohmann::json& settings) override;
  bool handle(fw::PluginCall& call) override;

  struct Update;

 private:
  void check(fw::PluginCall& call);
  void download(fw::PluginCall& call, bool then_install);
  void install(fw::PluginCall& call);

  std::shared_ptr<http::Client> client_;
  InstallTarget target_;
  std::string current_version_;
  std::shared_ptr<const UpdaterSettings> settings_;
  std::shared_ptr<ResourceTable> resources_;
};

}  // namespace tl::plugins::updater
