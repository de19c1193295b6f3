/*
 * Builds the main window's grant as one capability and turns it into an access gate.
 * main_window_capability lists permission identifiers, two of them carrying URL or path lists.
 * main_window_gate resolves that single capability against the built-in catalogue and hands both
 * the catalogue and the resolved tables to a shared AclGate.
 */
#include "access/main_grant.hpp"

#include <string>

#include "config/app_config.hpp"
#include "config/build_settings.hpp"
#include "tl/acl/resolve.hpp"

namespace tl::desktop {

acl::Capability main_window_capability() {
  std::vector<nlohmann::json> urls;
  for (const char* host :
       {build::kDownloadHost, build::kBackendHost, build::kApiHost, build::kStorageHost})
    urls.push_back({{"url", "https://" + std::string(host) + "/*"}});
  // Covers both the folder itself and, through "**", everything beneath it, so creating the folder
  // and writing files into it are both allowed.
  const std::vector<nlohmann::json> agent_saves{{{"path", "$APPLOCALDATA/agent-saves"}},
                                                {{"path", "$APPLOCALDATA/agent-saves/**"}}};

  acl::Capability c;
  c.identifier = "main-window";
  c.description = "What the editor in the main window may call of the framework and its plugins.";
  c.windows = {std::string(config::kMainWindow)};
  c.local = true;
  // An entry carrying only its identifier, with both optional fields left empty.
  auto plain = [](const char* id) { return acl::PermissionEntry{id, std::nullopt, std::nullopt}; };
  c.permissions = {
      plain("core:default"),
      plain("core:menu:default"),
      plain("core:window:allow-set-title"),
      plain("core:window:allow-set-background-color"),
      plain("dialog:default"),
      plain("dialog:allow-save"),
      plain("fs:default"),
      plain("fs:allow-mkdir"),
      plain("fs:allow-write-file"),
      acl::PermissionEntry{"fs:scope", agent_saves, std::nullopt},
      acl::PermissionEntry{"http:default", urls, std::nullopt},
      plain("deep-link:default"),
      plain("deep-link:allow-register"),
      plain("shell:default"),
      plain("clipboard-manager:allow-read-text"),
      plain("clipboard-manager:allow-read-image"),
  };
  return c;
}

fw::Result<std::shared_ptr<acl::AclGate>> main_window_gate() {
  const auto& catalogue = acl::builtin_catalogue();
  auto tables = acl::resolve(catalogue, {main_window_capability()});
  if (!tables) return fw::error("access rights of the main window: " + tables.error());
  return std::make_shared<acl::AclGate>(catalogue, std::move(tables).value());
}

}  // namespace tl::desktop
