#pragma once
// The updater's settings, from the build's configuration.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tl/fw/result.hpp"
#include "tl/minisign/minisign.hpp"

namespace tl::plugins::updater {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // HTTPS addresses of latest.json
  fw::Result<minisign::PublicKey> key = fw::error("no public key configured");
  std::string install_mode = "passive";
};

// Reads the plugin's settings: {"endpoints": [...], "pubkey": Base64 key file,
// "windows": {"installMode": ...}}. An endpoint that is not HTTPS or an unknown install mode is an
// error. A key that does not parse is kept as its error, so the program still starts and every
// verification fails with that reason.
fw::Result<UpdaterSettings> read_settings(const nlohmann::json& settings);

}  // namespace tl::plugins::updater
