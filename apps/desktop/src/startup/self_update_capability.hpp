#pragma once
// The capability the set-up step adds at run time: the updater's rights and the restart after an
// installed update, for the window "main".
#include <string>

#include "config/app_config.hpp"

namespace tl::desktop {

inline std::string self_update_capability() {
  return R"json({
  "identifier": "self-update",
  "description": "In-app self-updater: the updater plugin (check/download/install) plus process:allow-restart for the post-install relaunch. This capability is added at run time by the set-up step instead of living among the build-time capabilities, so that builds without the updater plugin never reference its permissions and still resolve their access tables cleanly. It applies only to the main window and only to the application's own content; remote pages never get these rights.",
  "windows": [")json" +
         std::string(config::kMainWindow) + R"json("],
  "permissions": ["updater:default", "process:allow-restart"]
})json";
}

}  // namespace tl::desktop
