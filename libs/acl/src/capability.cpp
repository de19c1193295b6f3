/*
 * Parses a capability from JSON text. Each field's type is checked, and parsing stops at the first
 * problem with an error that starts "invalid capability: ". An `identifier` text and a
 * `permissions` array are required. The other fields are optional, but they must have the right
 * type when present. Each permission entry is either a bare identifier or an object with an
 * identifier and optional allow and deny scope lists.
 */
#include "tl/acl/capability.hpp"

#include "tl/acl/identifier.hpp"

namespace tl::acl {
namespace {

fw::Error invalid(const std::string& why) { return fw::error("invalid capability: " + why); }

// Accepts only an array in which every element is a string. The key is used only to name the field
// in the error text.
fw::Result<std::vector<std::string>> strings(const nlohmann::json& j, const char* key) {
  if (!j.is_array()) return invalid(std::string("`") + key + "` must be a list of texts");
  std::vector<std::string> out;
  for (const auto& v : j) {
    if (!v.is_string()) return invalid(std::string("`") + key + "` must be a list of texts");
    out.push_back(v.get<std::string>());
  }
  return out;
}

// Scope entries are kept as raw JSON without looking inside them, so any array passes.
fw::Result<std::vector<nlohmann::json>> scope_list(const nlohmann::json& j, const char* key) {
  if (!j.is_array()) return invalid(std::string("`") + key + "` must be a list");
  return std::vector<nlohmann::json>(j.begin(), j.end());
}

fw::Result<PermissionEntry> entry(const nlohmann::json& j) {
  PermissionEntry e;
  if (j.is_string()) {
    e.identifier = j.get<std::string>();
  } else if (j.is_object() && j.contains("identifier") && j["identifier"].is_string()) {
    e.identifier = j["identifier"].get<std::string>();
    if (j.contains("allow")) {
      auto a = scope_list(j["allow"], "allow");
      if (!a) return std::move(a).take_error();
      e.allow = std::move(a).value();
    }
    if (j.contains("deny")) {
      auto d = scope_list(j["deny"], "deny");
      if (!d) return std::move(d).take_error();
      e.deny = std::move(d).value();
    }
  } else {
    return invalid("a permission entry is an identifier or an object with `identifier`");
  }
  // The form is checked after both branches, so one rule covers bare strings and objects alike.
  // The error from check_identifier is wrapped.
  if (auto form = check_identifier(e.identifier); !form) return invalid(form.error());
  return e;
}

}  // namespace

fw::Result<Capability> capability_from_json(const nlohmann::json& j) {
  if (!j.is_object()) return invalid("not an object");
  Capability c;
  if (!j.contains("identifier") || !j["identifier"].is_string())
    return invalid("missing field `identifier`");
  c.identifier = j["identifier"].get<std::string>();
  if (j.contains("description")) {
    if (!j["description"].is_string()) return invalid("`description` must be a text");
    c.description = j["description"].get<std::string>();
  }
  // windows and webviews share one string-list check. Each pair names the JSON key and the field
  // it fills.
  for (auto [key, out] : {std::pair{"windows", &c.windows}, std::pair{"webviews", &c.webviews}}) {
    if (!j.contains(key)) continue;
    auto list = strings(j[key], key);
    if (!list) return std::move(list).take_error();
    *out = std::move(list).value();
  }
  if (j.contains("local")) {
    if (!j["local"].is_boolean()) return invalid("`local` must be true or false");
    c.local = j["local"].get<bool>();
  }
  if (j.contains("remote")) {
    const auto& r = j["remote"];
    // `remote` must be an object holding `urls`. No other key inside it is read.
    if (!r.is_object() || !r.contains("urls")) return invalid("`remote` needs `urls`");
    auto urls = strings(r["urls"], "urls");
    if (!urls) return std::move(urls).take_error();
    c.remote_urls = std::move(urls).value();
  }
  if (!j.contains("permissions") || !j["permissions"].is_array())
    return invalid("missing field `permissions`");
  for (const auto& p : j["permissions"]) {
    auto e = entry(p);
    if (!e) return std::move(e).take_error();
    c.permissions.push_back(std::move(e).value());
  }
  if (j.contains("platforms")) {
    auto list = strings(j["platforms"], "platforms");
    if (!list) return std::move(list).take_error();
    c.platforms = std::move(list).value();
  }
  return c;
}

fw::Result<Capability> parse_capability(std::string_view json_text) {
  // With exceptions off, malformed text yields a discarded value instead of a throw, and that
  // value is turned into an error here.
  auto j = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return invalid("not valid JSON");
  return capability_from_json(j);
}

}  // namespace tl::acl
