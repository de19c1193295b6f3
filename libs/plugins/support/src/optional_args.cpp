/*
 * Reads arguments that the page may leave out. An absent key yields the fallback or an empty
 * optional; for booleans an explicit null does too. Any other value must have the expected type.
 */
#include "tl/plugins/optional_args.hpp"

#include <nlohmann/json.hpp>

namespace tl::plugins {

fw::Result<bool> optional_bool(const fw::Args& args, std::string_view key, bool fallback) {
  if (!args.raw(key)) return fallback;
  auto j = args.json(key);
  // An error from reading the value is passed on unchanged.
  if (!j) return std::move(j).take_error();
  if (j->is_null()) return fallback;
  // For example, "yes" or 1 is refused rather than taken as true.
  if (!j->is_boolean()) return args.invalid(key, "invalid type: expected a boolean");
  return j->get<bool>();
}

fw::Result<std::optional<std::string>> optional_string(const fw::Args& args, std::string_view key) {
  if (!args.raw(key)) return std::optional<std::string>{};
  return args.string_or_null(key);
}

}  // namespace tl::plugins
