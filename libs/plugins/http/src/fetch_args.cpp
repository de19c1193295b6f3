/*
 * Turns the `clientConfig` argument into a RequestSpec. The raw text is indexed as a JSON object,
 * and each member is parsed on its own only when it is looked up, then checked member by member. A
 * parse refusal leaves the member lambda as an Unreadable exception, so it reaches the caller
 * unchanged; any other exception becomes an invalid-argument error. The `data` body is decoded
 * apart from the other members, and every header goes through check_header before the spec is
 * returned.
 */
#include "tl/plugins/http/fetch_args.hpp"

#include <nlohmann/json.hpp>

namespace tl::plugins::http {
namespace {

// Accepts only a non-empty run of ASCII letters, digits, '-' and '_'; "GET" and "M-SEARCH" pass,
// while "" and "GET " fail.
bool token_method(const std::string& m) {
  if (m.empty()) return false;
  for (char c : m)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '_'))
      return false;
  return true;
}

// A member that its parse refused, with the error as the caller receives it.
struct Unreadable {
  fw::Error error;
};

}  // namespace

fw::Result<RequestSpec> read_client_config(const fw::Args& args) {
  constexpr std::string_view kKey = "clientConfig";
  auto raw = args.raw(kKey);
  if (!raw) return std::move(raw).take_error();
  auto index = fw::JsonObjectIndex::build(*raw);
  if (!index.well_formed()) return args.invalid(kKey, "expected an object");
  auto bad = [&](std::string_view why) { return args.invalid(kKey, why); };

  RequestSpec spec;
  try {
    auto member = [&](std::string_view name) -> std::optional<nlohmann::json> {
      auto v = index.find(name);
      if (!v) return std::nullopt;
      auto j = args.parse(kKey, *v);
      if (!j) throw Unreadable{std::move(j).take_error()};
      // A JSON null counts as absent, so `"method":null` leaves the spec's default in place.
      if (j->is_null()) return std::nullopt;
      return std::move(j).value();
    };
    auto url = member("url");
    if (!url || !url->is_string()) return bad("`url` must be a string");
    spec.url = url->get<std::string>();
    if (auto m = member("method")) {
      if (!m->is_string()) return bad("`method` must be a string");
      spec.method = m->get<std::string>();
      // Only ASCII letters are upper-cased, so "post" becomes "POST" before the token check, while
      // any other byte is left for token_method to refuse.
      for (char& c : spec.method)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!token_method(spec.method)) return bad("invalid method");
    }
    if (auto h = member("headers")) {
      if (!h->is_array()) return bad("`headers` must be a list of [name, value] pairs");
      for (const auto& pair : *h) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
          return bad("`headers` must be a list of [name, value] pairs");
        spec.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
    if (auto r = member("maxRedirections")) {
      if (!r->is_number_unsigned()) return bad("`maxRedirections` must be a whole number");
      spec.max_redirections = r->get<unsigned>();
    }
    if (auto t = member("connectTimeout")) {
      if (!t->is_number() || t->get<double>() < 0) return bad("`connectTimeout` must be >= 0");
      // The cast cuts the fraction toward zero, so 2.7 becomes 2.
      spec.connect_timeout_ms = static_cast<long>(t->get<double>());
    }
    if (auto r = member("redirect")) {
      // A value that is not a string becomes "" and so falls to the error branch.
      std::string mode = r->is_string() ? r->get<std::string>() : "";
      if (mode == "follow") {
        spec.redirect = RedirectMode::Follow;
      } else if (mode == "error") {
        spec.redirect = RedirectMode::Error;
      } else if (mode == "manual") {
        spec.redirect = RedirectMode::Manual;
      } else {
        return bad("`redirect` must be \"follow\", \"error\" or \"manual\"");
      }
    }
  } catch (Unreadable& u) {
    return std::move(u.error);
  } catch (const std::exception& e) {
    return bad(e.what());
  }
  // `data` skips `member` and goes as raw text, together with args.sent_bytes(), to
  // decode_byte_array; a literal null sends no body.
  if (auto data = index.find("data"); data && *data != "null") {
    auto bytes = fw::decode_byte_array(*data, args.sent_bytes());
    if (!bytes) return bad("`data`: " + bytes.error());
    spec.body = std::move(bytes).value();
  }
  // Headers are checked only after every member is read, so a bad `redirect` is reported before a
  // bad header name.
  for (const auto& [name, value] : spec.headers)
    if (auto r = check_header(name, value); !r) return bad(r.error());
  return spec;
}

}  // namespace tl::plugins::http
