#pragma once
// The endpoint's responses as plain values: status, ordered header fields, complete body. The
// connection adds the framing (connection, content-length, date) when it writes one.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl::desktop {

struct McpResponse {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
  std::string body;
};

inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";

// A response with that status, the one field content-type "text/plain; charset=utf-8" and the
// text's bytes as the whole body.
McpResponse plain_text_response(std::uint16_t status, std::string_view text);
// The page's answer: 200, content-type "application/json", the text unchanged.
McpResponse json_response(std::string text);

// The reason phrase written after the status code.
std::string_view reason_phrase(std::uint16_t status);

}  // namespace tl::desktop
