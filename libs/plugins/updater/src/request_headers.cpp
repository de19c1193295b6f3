/*
 * Collects the page's extra headers from either an object or a list of pairs, then checks every
 * collected header.
 */
#include "request_headers.hpp"

#include <nlohmann/json.hpp>

namespace tl::plugins::updater {

fw::Result<http::HeaderList> read_headers(const fw::Args& args) {
  auto raw = args.raw("headers");
  // A missing argument gives an empty list without parsing any JSON.
  if (!raw) return http::HeaderList{};
  auto j = args.json("headers");
  if (!j) return std::move(j).take_error();
  http::HeaderList out;
  if (j->is_object()) {
    for (const auto& [k, v] : j->items())
      if (v.is_string()) out.emplace_back(k, v.get<std::string>());
  } else if (j->is_array()) {
    for (const auto& pair : *j)
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
        out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  } else if (!j->is_null()) {
    return args.invalid("headers", "expected a list of [name, value] pairs or an object");
  }
  // The check runs after both shapes are collected, so both get the same validation; the first
  // header that fails it rejects them all.
  for (const auto& [name, value] : out)
    if (auto r = http::check_header(name, value); !r) return args.invalid("headers", r.error());
  return out;
}

}  // namespace tl::plugins::updater
