#pragma once
// Which folder holds the instance's lock and socket. Unix only: Windows names its mutex and pipe by
// the user's session instead.
//
// The user's runtime folder when it is private to the user: `<runtime>/<identifier>`. Otherwise a
// folder below the user's cache folder: `<cache>/<identifier>/instance`, made with mode 0700 when
// missing. Never a shared temporary folder, where another user could take the name first.
#include <filesystem>
#include <optional>
#include <string>

#include "tl/fw/result.hpp"
#include "tl/plugins/deep_link/open_folder.hpp"

namespace tl::plugins::deep_link {

struct InstanceFolder {
  OpenFolder folder;
  // Why the runtime folder was passed over, when it was: one line for standard error.
  std::optional<std::string> note;
};

// `runtime_dir` is $XDG_RUNTIME_DIR (none when unset); it must be this user's, mode 0700 and not a
// link. `cache_dir` is $XDG_CACHE_HOME or ~/.cache; it may be a link, the folders below it may not.
// The chosen folder is checked on its descriptor: this user's, open to nobody else, not a link.
// Made folders get mode 0700. Blocking (file system calls); call before the event loop starts.
fw::Result<InstanceFolder> choose_instance_folder(
    const std::optional<std::filesystem::path>& runtime_dir,
    const std::optional<std::filesystem::path>& cache_dir, const std::string& identifier);

}  // namespace tl::plugins::deep_link
