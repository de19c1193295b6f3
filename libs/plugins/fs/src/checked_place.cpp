/*
 * Turns a call's path argument into a disk place the scope allows. requested_path reads the path,
 * refuses a NUL, and either keeps an absolute path or joins a relative one onto the named base
 * directory. checked_place then hands that text to an FsScope built from the grant, the base
 * directories, the picked paths and the calling document, and returns the scope's folder and names
 * as a disk::Place.
 */
#include "tl/plugins/checked_place.hpp"

#include "tl/fw/path_nul.hpp"
#include "tl/plugins/base_directory.hpp"
#include "tl/plugins/path_rules.hpp"

namespace tl::plugins {

fw::Result<std::string> requested_path(const fw::Args& args, const fw::Paths& paths,
                                       std::string_view key) {
  auto p = args.string(key);
  if (!p) return std::move(p).take_error();
  // Refused before any check: a NUL would end the name early in the system's calls.
  if (fw::holds_nul(*p)) return args.invalid(key, fw::kPathHoldsNulText);
  auto base = args.string_or_null("base");
  if (!base) return std::move(base).take_error();
  // A relative path with no base is refused with the forbidden-path text rather than an argument
  // error; an absolute path ignores any base given.
  if (path::is_absolute(*p) || !*base) {
    if (!path::is_absolute(*p)) return fw::error(acl::forbidden_path_text(*p));
    return std::move(p).value();
  }
  auto dir = base_directory(paths, **base);
  if (!dir) return args.invalid("base", dir.error());
  const std::string folder = acl::path_text(*dir);
  // An empty path with a base names the base directory itself.
  if (p->empty()) return folder;
  // Joined as written, not normalised: a ".." must reach the scope's check, which refuses it.
  return folder + static_cast<char>(std::filesystem::path::preferred_separator) + *p;
}

fw::Result<disk::Place> checked_place(const fw::Args& args, const fw::Paths& paths,
                                      const fw::Grant& grant,
                                      std::shared_ptr<const acl::PickedPaths> picked,
                                      std::uint64_t document, acl::FsAccess needs,
                                      std::string_view key) {
  auto full = requested_path(args, paths, key);
  if (!full) return std::move(full).take_error();
  acl::FsScope scope(grant.plugin_allow, grant.plugin_deny, acl::base_dirs_of(paths),
                     std::move(picked), document);
  auto target = scope.check(*full, needs);
  if (!target) return std::move(target).take_error();
  return disk::Place{std::move(target->folder), std::move(target->names)};
}

}  // namespace tl::plugins
