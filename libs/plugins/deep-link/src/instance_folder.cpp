#include "tl/plugins/deep_link/instance_folder.hpp"

namespace tl::plugins::deep_link {

namespace fs = std::filesystem;
using Links = OpenFolder::Links;

namespace {

fw::Result<OpenFolder> in_runtime_folder(const fs::path& runtime_dir,
                                         const std::string& identifier) {
  auto runtime = OpenFolder::open(runtime_dir, Links::Refuse, false);
  if (!runtime) return runtime;
  if (auto ok = runtime->check_private(); !ok) return std::move(ok).take_error();
  auto folder = runtime->child(identifier);
  if (!folder) return folder;
  if (auto ok = folder->check_private(); !ok) return std::move(ok).take_error();
  return folder;
}

// The cache folder itself may be a link (a user may keep it on another disk); below it the walk
// goes through descriptors and refuses links. Only the last folder has to be private: it is where
// the socket lives, and whoever could rename a folder above it could hide the instance but never
// reach into it.
fw::Result<OpenFolder> in_cache_folder(const fs::path& cache_dir, const std::string& identifier) {
  auto cache = OpenFolder::open(cache_dir, Links::Follow, true);
  if (!cache) return cache;
  auto app = cache->child(identifier);
  if (!app) return app;
  auto folder = app->child("instance");
  if (!folder) return folder;
  if (auto ok = folder->check_private(); !ok) return std::move(ok).take_error();
  return folder;
}

}  // namespace

fw::Result<InstanceFolder> choose_instance_folder(const std::optional<fs::path>& runtime_dir,
                                                  const std::optional<fs::path>& cache_dir,
                                                  const std::string& identifier) {
  std::string passed_over;
  if (runtime_dir) {
    auto folder = in_runtime_folder(*runtime_dir, identifier);
    if (folder) return InstanceFolder{std::move(folder).value(), std::nullopt};
    passed_over = "XDG_RUNTIME_DIR: " + folder.error();
  }
  if (!cache_dir) {
    std::string none = "no cache folder for the instance (neither XDG_CACHE_HOME nor HOME is set)";
    return fw::error(passed_over.empty() ? none : passed_over + "; " + none);
  }
  auto folder = in_cache_folder(*cache_dir, identifier);
  if (!folder)
    return fw::error(passed_over.empty() ? folder.error() : passed_over + "; " + folder.error());
  std::optional<std::string> note;
  if (!passed_over.empty()) note = passed_over + "; using " + folder->path().string() + " instead";
  return InstanceFolder{std::move(folder).value(), std::move(note)};
}

}  // namespace tl::plugins::deep_link
