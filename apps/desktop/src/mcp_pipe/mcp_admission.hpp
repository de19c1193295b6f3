#pragma once
#include "tl/fw/utf8.hpp"
// Which agent requests may reach the page, and the answers that end a request: pure functions over
// a parsed request, used by the connection and tested without sockets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mcp_pipe/mcp_response.hpp"

namespace tl::desktop {

// Largest body handed to the page, counted after the transfer framing is removed.
inline constexpr std::size_t kMcpBodyLimit = 32u * 1024 * 1024;

inline constexpr std::string_view kNotFoundText = "not found: the endpoint is /mcp";
inline constexpr std::string_view kWrongHostText = "forbidden: wrong Host";
inline constexpr std::string_view kWebPageText =
    "forbidden: requests from web pages are not accepted";
inline constexpr std::string_view kPostOnlyText = "this server answers POST only (no event stream)";
inline constexpr std::string_view kBodyTooLargeText = "the body is over 4 MB";
inline constexpr std::string_view kNotUtf8Text = "the body is not UTF-8";
inline constexpr std::string_view kWindowNotReadyText = "Tessaloume's window is not ready";
inline constexpr std::string_view kStoppedText = "Tessaloume stopped answering";
inline constexpr std::string_view kTimedOutText = "Tessaloume did not answer in time";

// What admission looks at of a request head.
struct McpRequestHead {
  std::string_view method;               // case-sensitive token
  std::string_view target;               // as in the request line
  std::optional<std::string_view> host;  // value of the first Host field
  bool has_origin = false;
  std::size_t host_fields = 0;  // how many Host fields the head holds
};

// Whether the head names its authority in more than one way: several Host fields, or an
// absolute-form target whose authority is not the allowed one that Host names (an intermediary
// or another server would go by the other one). The server refuses such a head with 400, before
// admission.
bool authority_is_ambiguous(const McpRequestHead& head, std::uint16_t port);

// The path of a request target: before the first "?", the path component of an absolute-form
// target ("/" when empty), "" for an authority-form target. Not decoded, not normalised.
std::string_view request_path(std::string_view target);

// Path, Host, Origin and method, in that order: the refusal of the first failing test, or none.
std::optional<McpResponse> admit_head(const McpRequestHead& head, std::uint16_t port);

// The 413 refusal: a body over the limit, or one that could not be read to its end.
McpResponse body_refusal();

// How the wait for the page's answer ended.
enum class AnswerOutcome { Text, NoText, Closed, TimedOut, WindowNotReady };
McpResponse outcome_response(AnswerOutcome outcome, std::string text = {});

// The payload of "mcp://request": {"id":<id>,"body":"<body as a JSON string>"}, compact.
std::string mcp_request_payload(std::uint64_t id, std::string_view body);

}  // namespace tl::desktop
