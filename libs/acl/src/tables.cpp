/*
 * Decides whether a caller fits a resolved Target by origin and by label, counts allowed entries,
 * and folds a second set of tables into this one. The folding renumbers the incoming command
 * scopes and appends per-manifest scope lists and per-command entries.
 */
#include "tl/acl/tables.hpp"

namespace tl::acl {

// A remote target refuses local callers even when own_content is set. A caller whose address does
// not parse is refused as well.
bool Target::origin_matches(const fw::Caller& caller) const {
  if (remote) {
    if (caller.origin != fw::Origin::Remote) return false;
    auto url = parse_url(caller.url);
    if (!url) return false;
    for (const auto& p : remote_urls)
      if (p.matches(*url)) return true;
    return false;
  }
  return own_content && caller.origin == fw::Origin::Local;
}

bool Target::labels_match(const fw::Caller& caller) const {
  // Webview label globs are tried before window label globs; a target with neither list matches no
  // caller.
  for (const auto& g : webviews)
    if (g.matches(caller.webview_label)) return true;
  for (const auto& g : windows)
    if (g.matches(caller.window_label)) return true;
  return false;
}

std::size_t Tables::allowed_entry_count() const {
  std::size_t n = 0;
  for (const auto& [key, entries] : allowed) n += entries.size();
  return n;
}

void Tables::merge(Tables more) {
  // Incoming scope numbers are shifted above the last key in command_scopes: with 1 to 3 here and
  // 1 to 2 incoming, the incoming ones become 4 and 5. Entries are shifted before they are moved
  // across, so their numbers still point at the moved lists.
  const std::uint32_t offset = command_scopes.empty() ? 0 : command_scopes.rbegin()->first;
  auto shift = [&](EntryTable& table) {
    for (auto& [key, entries] : table)
      for (auto& e : entries)
        if (e.scope) *e.scope += offset;
  };
  shift(more.allowed);
  shift(more.denied);
  for (auto& [n, lists] : more.command_scopes) command_scopes.emplace(n + offset, std::move(lists));
  for (auto& [key, lists] : more.plugin_scopes) {
    auto& mine = plugin_scopes[key];
    mine.allow.insert(mine.allow.end(), lists.allow.begin(), lists.allow.end());
    mine.deny.insert(mine.deny.end(), lists.deny.begin(), lists.deny.end());
  }
  for (EntryTable* t : {&allowed, &denied}) {
    EntryTable& src = t == &allowed ? more.allowed : more.denied;
    for (auto& [key, entries] : src) {
      auto& dst = (*t)[key];
      dst.insert(dst.end(), entries.begin(), entries.end());
    }
  }
}

}  // namespace tl::acl
