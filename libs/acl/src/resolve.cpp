/*
 * Turns the capabilities that apply to one platform into tables of allowed and denied commands.
 * For each capability, target_of compiles its window, webview and remote-address patterns into one
 * shared Target. Expander then expands each permission entry through the catalogue's sets and
 * defaults into concrete permissions. resolve files each permission's commands under a key from
 * command_key, together with an optional numbered scope, and gathers the scope lists of
 * permissions without commands per manifest. The first error from any step aborts the whole
 * resolution.
 */
#include "tl/acl/resolve.hpp"

#include <algorithm>

#include "tl/acl/identifier.hpp"

namespace tl::acl {
namespace {

// Sets nest a few levels at most; deeper means a cycle in the catalogue.
constexpr int kMaxSetDepth = 16;

struct Found {
  const Manifest* manifest;
  const Permission* permission;
};

// Holds only a reference to the catalogue, which must outlive it. top and set append to the
// caller's vector, so a permission reached through several sets appears once per path.
class Expander {
 public:
  explicit Expander(const Catalogue& c) : catalogue_(c) {}

  // A capability's entry: sets before permissions.
  fw::Result<void> top(std::string_view id, std::vector<Found>& out) {
    auto split = split_identifier(id);
    auto it = catalogue_.find(split.prefix);
    // An identifier without a prefix, or whose prefix is no manifest key, is refused with the list
    // of known keys.
    if (!split.has_prefix || it == catalogue_.end()) return unknown_manifest(split.prefix);
    const Manifest& m = it->second;
    // A manifest without a default set contributes nothing instead of failing.
    if (split.name == "default")
      return m.default_set ? set(m, *m.default_set, out, 0) : fw::Result<void>{};
    if (auto s = m.sets.find(split.name); s != m.sets.end()) return set(m, s->second, out, 0);
    if (auto p = m.permissions.find(split.name); p != m.permissions.end()) {
      out.push_back({&m, &p->second});
      return {};
    }
    return fw::error("unknown permission " + std::string(split.name) + " in manifest " + m.key);
  }

 private:
  // Inside a set: permissions before sets.
  fw::Result<void> set(const Manifest& owner, const PermissionSet& s, std::vector<Found>& out,
                       int depth) {
    // depth is 0 at the set named by top, so at most 17 nested levels are expanded before this
    // fails.
    if (depth > kMaxSetDepth)
      return fw::error("permission set " + s.identifier + " nests too deep");
    for (const auto& member : s.members) {
      // A member whose prefix names no manifest is looked up whole in the owning manifest, so
      // unprefixed members refer to the set's own manifest.
      const Manifest* m = &owner;
      std::string_view name = member;
      auto split = split_identifier(member);
      if (split.has_prefix) {
        if (auto it = catalogue_.find(split.prefix); it != catalogue_.end()) {
          m = &it->second;
          name = split.name;
        }
      }
      if (name == "default") {
        if (m->default_set) {
          if (auto r = set(*m, *m->default_set, out, depth + 1); !r) return r;
        }
      } else if (auto p = m->permissions.find(name); p != m->permissions.end()) {
        out.push_back({m, &p->second});
      } else if (auto inner = m->sets.find(name); inner != m->sets.end()) {
        if (auto r = set(*m, inner->second, out, depth + 1); !r) return r;
      } else {
        return fw::error("set member " + member + " not found in the set " + owner.key + ":" +
                         s.identifier);
      }
    }
    return {};
  }

  fw::Error unknown_manifest(std::string_view prefix) const {
    std::string keys;
    for (const auto& [key, m] : catalogue_) keys += (keys.empty() ? "" : ", ") + key;
    return fw::error("unknown manifest " + std::string(prefix) + "; the catalogue holds " + keys);
  }

  const Catalogue& catalogue_;
};

bool counts_on(const std::optional<std::vector<std::string>>& platforms,
               std::string_view platform) {
  // A missing platform list means every platform; an empty list means none.
  return !platforms ||
         std::find(platforms->begin(), platforms->end(), platform) != platforms->end();
}

fw::Result<std::shared_ptr<const Target>> target_of(const Capability& c) {
  auto t = std::make_shared<Target>();
  // Window label globs are compiled first, then webview ones; the first bad pattern fails the
  // capability with its identifier in front.
  for (auto [patterns, out] :
       {std::pair{&c.windows, &t->windows}, std::pair{&c.webviews, &t->webviews}}) {
    for (const auto& p : *patterns) {
      auto g = Glob::compile(p);
      if (!g) return fw::error("capability " + c.identifier + ": " + g.error());
      out->push_back(std::move(g).value());
    }
  }
  t->own_content = c.local;
  // The presence of remote_urls, even as an empty list, makes the target remote, and
  // Target::origin_matches then checks the address patterns instead of own_content.
  if (c.remote_urls) {
    t->remote = true;
    for (const auto& u : *c.remote_urls) {
      auto p = UrlPattern::compile(u);
      if (!p) return fw::error("capability " + c.identifier + ": " + p.error());
      t->remote_urls.push_back(std::move(p).value());
    }
  }
  // One Target is shared by every entry this capability produces.
  return std::shared_ptr<const Target>(std::move(t));
}

void append(std::vector<nlohmann::json>& to,
            const std::optional<std::vector<nlohmann::json>>& from) {
  if (from) to.insert(to.end(), from->begin(), from->end());
}

}  // namespace

std::string_view current_platform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macOS";
#elif defined(__ANDROID__)
  return "android";
#else
  return "linux";
#endif
}

std::string command_key(std::string_view manifest_key, std::string_view command) {
  if (manifest_key.empty()) return std::string(command);
  // For example, "core:window" and "close" give "plugin:window|close", and "fs" and "read_file"
  // give "plugin:fs|read_file". An empty manifest key gives the bare command.
  if (manifest_key.substr(0, 5) == "core:") manifest_key.remove_prefix(5);
  std::string key = "plugin:";
  key.append(manifest_key).append("|").append(command);
  return key;
}

fw::Result<Tables> resolve(const Catalogue& catalogue, const std::vector<Capability>& capabilities,
                           std::string_view platform) {
  Tables t;
  // Command scope numbers start at 1 and rise across all capabilities; Tables::merge offsets
  // another table's numbers by the highest one here.
  std::uint32_t next_scope = 1;
  Expander expander(catalogue);
  for (const auto& cap : capabilities) {
    if (!counts_on(cap.platforms, platform)) continue;
    auto target = target_of(cap);
    if (!target) return std::move(target).take_error();
    for (const auto& entry : cap.permissions) {
      std::vector<Found> found;
      if (auto r = expander.top(entry.identifier, found); !r) return std::move(r).take_error();
      for (const auto& [manifest, perm] : found) {
        if (!counts_on(perm->platforms, platform)) continue;
        ScopeLists scope;
        // In both allow and deny, the capability entry's lists come before the permission's own
        // lists.
        append(scope.allow, entry.allow);
        append(scope.allow, perm->scope_allow);
        append(scope.deny, entry.deny);
        append(scope.deny, perm->scope_deny);
        // A permission with no commands contributes only scope lists, which are merged into the
        // per-manifest plugin_scopes; with no lists either, it contributes nothing.
        if (perm->allow.empty() && perm->deny.empty()) {
          if (scope.allow.empty() && scope.deny.empty()) continue;
          auto& wide = t.plugin_scopes[manifest->key];
          wide.allow.insert(wide.allow.end(), scope.allow.begin(), scope.allow.end());
          wide.deny.insert(wide.deny.end(), scope.deny.begin(), scope.deny.end());
          continue;
        }
        std::optional<std::uint32_t> number;
        // A scope number is assigned whenever any of the four lists is present, even if empty.
        // Otherwise the command entries carry no scope number.
        if (entry.allow || entry.deny || perm->scope_allow || perm->scope_deny) {
          number = next_scope++;
          t.command_scopes.emplace(*number, std::move(scope));
        }
        for (const auto& cmd : perm->allow)
          t.allowed[command_key(manifest->key, cmd)].push_back({number, *target});
        for (const auto& cmd : perm->deny)
          t.denied[command_key(manifest->key, cmd)].push_back({number, *target});
      }
    }
  }
  return t;
}

}  // namespace tl::acl
