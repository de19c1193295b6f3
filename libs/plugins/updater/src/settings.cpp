/*
 * Turns the updater's settings object into UpdaterSettings. Endpoints must be HTTPS texts. A
 * public key is base64-decoded and then parsed, and either failure is stored in key rather than
 * returned. A Windows install mode is accepted only if it is one of three names. A member of the
 * wrong type is skipped rather than reported.
 */
#include "tl/plugins/updater/settings.hpp"

#include "tl/plugins/updater/download.hpp"

namespace tl::plugins::updater {

fw::Result<UpdaterSettings> read_settings(const nlohmann::json& settings) {
  UpdaterSettings out;
  if (!settings.is_object()) return fw::error("updater settings: expected an object");
  // An endpoints value that is not an array is ignored, but any entry in an array that is not an
  // HTTPS text fails the whole read.
  if (auto e = settings.find("endpoints"); e != settings.end() && e->is_array()) {
    for (const auto& url : *e) {
      if (!url.is_string()) return fw::error("updater settings: an endpoint is not a text");
      if (auto r = https_only(url.get<std::string>()); !r)
        return fw::error("updater settings: " + r.error());
      out.endpoints.push_back(url.get<std::string>());
    }
  }
  if (auto k = settings.find("pubkey"); k != settings.end() && k->is_string()) {
    auto text = minisign::base64_decode(k->get<std::string>());
    // A bad key does not fail the read: the error stays in out.key for whoever uses the key later.
    out.key = text ? minisign::parse_public_key(*text)
                   : fw::Result<minisign::PublicKey>(fw::error("public key: " + text.error()));
  }
  if (auto w = settings.find("windows"); w != settings.end() && w->is_object()) {
    // A windows object without installMode falls back to "passive".
    auto mode = w->value("installMode", std::string("passive"));
    if (mode != "passive" && mode != "basicUi" && mode != "quiet")
      return fw::error("updater settings: unknown install mode " + mode);
    out.install_mode = mode;
  }
  return out;
}

}  // namespace tl::plugins::updater
