#pragma once
// Reading side files strictly: one JSON object, members in any order, unknown members ignored, no
// member given twice, nothing but white space after it.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tl::desktop {

// The side file's object, or none when the text is unreadable.
std::optional<nlohmann::json> parse_sidecar_object(std::string_view text);

// A member that must be present with the given type; none when it is missing or mistyped.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name);
std::optional<std::uint64_t> u64_member(const nlohmann::json& object, const char* name);

// Compact JSON text of a record built by the stores; throws nlohmann's error on text that is not
// UTF-8.
std::string compact_json(const nlohmann::ordered_json& record);

}  // namespace tl::desktop
