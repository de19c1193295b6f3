/*
 * Parses the shortcuts argument by hand from raw JSON. The outer object is indexed into members,
 * and each member value is indexed again and read into a MenuShortcut. Error texts name the found
 * type, judged from the first character of the raw value. A repeated id in the outer object
 * replaces the earlier value, while a repeated field inside one value fails.
 */
#include "menu/menu_shortcut_args.hpp"

#include <nlohmann/json.hpp>

namespace tl::desktop {
namespace {

std::string kind_of(std::string_view raw) {
  // Only the first byte decides: anything not starting with a quote, brace, bracket, t, f or n
  // counts as a number, and so does empty input.
  switch (raw.empty() ? '\0' : raw.front()) {
    case '"':
      return "string";
    case '{':
      return "map";
    case '[':
      return "sequence";
    case 't':
    case 'f':
      return "boolean";
    case 'n':
      return "null";
    default:
      return "number";
  }
}

std::string type_mismatch(std::string_view raw, std::string_view expected) {
  return "invalid type: " + kind_of(raw) + ", expected " + std::string(expected);
}

// `raw` has already been validated as JSON by the index.
std::optional<std::string> string_value(std::string_view raw) {
  if (kind_of(raw) != "string") return std::nullopt;
  return nlohmann::json::parse(raw).get<std::string>();
}

fw::Result<MenuShortcut> read_one(std::string_view raw) {
  auto fields = fw::JsonObjectIndex::build(raw);
  if (!fields.well_formed()) return fw::error(type_mismatch(raw, "struct MenuShortcut"));
  MenuShortcut out;
  bool have_label = false, have_accelerator = false;
  for (const auto& [name, value] : fields.members()) {
    if (name == "label") {
      if (have_label) return fw::error("duplicate field `label`");
      have_label = true;
      auto s = string_value(value);
      if (!s) return fw::error(type_mismatch(value, "a string"));
      out.label = std::move(*s);
    } else if (name == "accelerator") {
      if (have_accelerator) return fw::error("duplicate field `accelerator`");
      have_accelerator = true;
      // The raw text exactly "null" leaves accelerator unset.
      if (value == "null") continue;
      auto s = string_value(value);
      if (!s) return fw::error(type_mismatch(value, "a string or null"));
      out.accelerator = std::move(*s);
    }
  }
  if (!have_label) return fw::error("missing field `label`");
  return out;
}

}  // namespace

fw::Result<std::map<std::string, MenuShortcut>> read_menu_shortcuts(const fw::Args& args,
                                                                    std::string_view key) {
  auto raw = args.raw(key);
  // A missing member fails here with the error args.raw gives, before any parsing.
  if (!raw) return std::move(raw).take_error();
  auto members = fw::JsonObjectIndex::build(*raw);
  if (!members.well_formed()) return args.invalid(key, type_mismatch(*raw, "a map"));
  std::map<std::string, MenuShortcut> out;
  for (const auto& [id, value] : members.members()) {
    auto one = read_one(value);
    if (!one) return args.invalid(key, one.error());
    out.insert_or_assign(id, std::move(one).value());
  }
  return out;
}

}  // namespace tl::desktop
