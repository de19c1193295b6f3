#pragma once
// File names split at their last full stop.
#include <optional>
#include <string_view>

namespace tl::desktop {

struct FileNameParts {
  std::string_view stem;  // the name without its last full stop and extension
  std::optional<std::string_view>
      extension;  // none without a full stop, or when the only one leads
};

// "a.b.dst" → {"a.b", "dst"}; ".vemb" → {".vemb", none}; "x." → {"x", ""}.
FileNameParts split_file_name(std::string_view name);

// ASCII letters compared without regard to case; every other byte must match exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace tl::desktop
