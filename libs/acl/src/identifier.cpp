/*
 * Checks permission and set identifiers against the form rules and splits them at their last colon
 * into a manifest prefix and a name.
 */
#include "tl/acl/identifier.hpp"

#include <string>

namespace tl::acl {
namespace {

bool alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

fw::Error bad(std::string_view id, const char* why) {
  return fw::error("invalid identifier \"" + std::string(id) + "\": " + why);
}

}  // namespace

fw::Result<void> check_identifier(std::string_view id) {
  if (id.empty()) return bad(id, "empty");
  if (id.size() > kMaxIdentifierLength) return bad(id, "longer than 116 characters");
  std::size_t colons = 0;
  for (std::size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (c == ':') {
      ++colons;
      if ((i > 0 && id[i - 1] == '-') || (i + 1 < id.size() && id[i + 1] == '-'))
        return bad(id, "\"-\" next to \":\"");
    } else if (c != '-' && !alnum(c)) {
      return bad(id, "only ASCII letters, digits, \"-\" and \":\" are allowed");
    }
  }
  // Runs after the character loop, so the id has only allowed characters by this point.
  if (!alnum(id.front()) || !alnum(id.back()))
    return bad(id, "must begin and end with a letter or digit");
  // A second colon is allowed only under "core:", as in "core:window:allow-close"; "fs:a:b" is
  // refused.
  if (colons > 1 && id.substr(0, 5) != "core:") return bad(id, "more than one \":\"");
  return {};
}

SplitIdentifier split_identifier(std::string_view id) {
  // Splitting at the last colon keeps nested prefixes whole: "core:window:default" gives prefix
  // "core:window" and name "default". With no colon the prefix is empty and has_prefix is false.
  auto colon = id.rfind(':');
  if (colon == std::string_view::npos) return {{}, id, false};
  return {id.substr(0, colon), id.substr(colon + 1), true};
}

}  // namespace tl::acl
