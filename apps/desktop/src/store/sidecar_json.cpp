/*
 * Parses side-file text into one JSON object, refusing a top-level key given twice, and reads
 * typed members from it.
 */
#include "store/sidecar_json.hpp"

#include <set>

namespace tl::desktop {

std::optional<nlohmann::json> parse_sidecar_object(std::string_view text) {
  std::set<std::string> seen;
  bool repeated = false;
  // A generic parser keeps the last of two equal keys; a side file that says two things is refused.
  auto on_event = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Depth 1 holds the outer object's own keys; equal keys inside nested objects are not checked.
    if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
        !seen.insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  auto object =
      nlohmann::json::parse(text.begin(), text.end(), on_event, /*allow_exceptions=*/false,
                            /*ignore_comments=*/false);
  // With exceptions off, a syntax error or trailing non-space text yields a discarded value
  // instead of a throw.
  if (object.is_discarded() || !object.is_object() || repeated) return std::nullopt;
  return object;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::uint64_t> u64_member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  // A negative or fractional number is not unsigned, so it gives none.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string compact_json(const nlohmann::ordered_json& record) { return record.dump(); }

}  // namespace tl::desktop
