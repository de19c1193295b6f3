#pragma once
// The bytes the endpoint writes: status line, header fields in lower case, the framing fields the
// server adds, and the body.
#include <ctime>
#include <string>
#include <string_view>

#include "mcp_pipe/mcp_response.hpp"

namespace tl::desktop {

// What the server says about the connection in a response.
enum class ConnectionField { None, Close, KeepAlive };

struct WireOptions {
  bool http10 = false;        // answer with "HTTP/1.0" (the request was HTTP/1.0)
  bool head_request = false;  // length announced, body left out
  ConnectionField connection = ConnectionField::None;
};

// `date` is the value of the date field (see http_date).
std::string serialize_response(const McpResponse& response, const WireOptions& options,
                               std::string_view date);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT") of `t`.
std::string imf_fixdate(std::time_t t);
// The current time as IMF-fixdate; computed once per second per thread.
const std::string& http_date_now();

// Whether a comma-separated field value lists `token` (case-insensitive, blanks trimmed).
bool lists_token(std::string_view value, std::string_view token);

}  // namespace tl::desktop
