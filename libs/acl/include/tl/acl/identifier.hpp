#pragma once
// Permission identifiers: "prefix:name", where the prefix names a manifest ("fs", "core:window").
#include <string_view>

#include "tl/fw/result.hpp"

namespace tl::acl {

inline constexpr std::size_t kMaxIdentifierLength = 116;

// Checks the form of an identifier: 1..116 characters of ASCII letters, digits, "-" and ":"; a
// letter or digit first and last; no "-" next to a ":"; one ":" at most unless it begins "core:".
fw::Result<void> check_identifier(std::string_view id);

struct SplitIdentifier {
  std::string_view prefix;  // empty when the identifier has no ":"
  std::string_view name;
  bool has_prefix = false;
};

// Splits at the last ":". Does not check the form.
SplitIdentifier split_identifier(std::string_view id);

}  // namespace tl::acl
