#pragma once
// The update manifest ("latest.json") and the version rule: an update is offered only when its
// version is newer than the running one, compared number by number (major, minor, patch).
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tl/fw/result.hpp"

namespace tl::plugins::updater {

struct Version {
  unsigned long major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};
// "1.6.0"; a leading "v" and a pre-release or build suffix are allowed and not compared.
fw::Result<Version> parse_version(std::string_view text);

struct PlatformEntry {
  std::string url;        // HTTPS
  std::string signature;  // the whole .minisig file, Base64-encoded
};

struct Manifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, PlatformEntry> platforms;
  nlohmann::json raw;
};

// Errors begin "update manifest: " and name the member at fault.
fw::Result<Manifest> parse_manifest(std::string_view text);

// This build's key into `platforms`: "{os}-{arch}", e.g. "linux-x86_64", "windows-x86_64".
std::string platform_key();

struct Offer {
  Manifest manifest;
  PlatformEntry entry;
};
// The update to offer, or nothing when the manifest's version is not newer than `current` or
// names no artefact for `platform`.
fw::Result<std::optional<Offer>> offer_of(const Manifest& manifest, std::string_view current,
                                          std::string_view platform);

}  // namespace tl::plugins::updater
