/*
 * Pure checks on a parsed request head against the bound port: whether Host and an absolute-form
 * target agree, the path of a target, the ordered admission tests, and the mapping from how the
 * page's answer ended to a response. Also builds the JSON payload that carries a request body to
 * the page.
 */
#include "mcp_pipe/mcp_admission.hpp"

#include <cstdio>

namespace tl::desktop {
namespace {

// Lowers only ASCII A-Z, so every other byte passes through unchanged regardless of locale.
std::string ascii_lowered(std::string_view value) {
  std::string lowered(value);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

// Any byte outside tab and printable ASCII fails first. With port 8123, "LocalHost:8123" matches,
// but "localhost" without a port or "[::1]:8123" does not.
bool host_matches(std::string_view value, std::uint16_t port) {
  for (unsigned char c : value)
    if (!(c == 0x09 || (c >= 0x20 && c <= 0x7E))) return false;
  const std::string lowered = ascii_lowered(value);
  const std::string digits = std::to_string(port);
  return lowered == "127.0.0.1:" + digits || lowered == "localhost:" + digits;
}

// The authority of an absolute-form target ("http://a:1/p" → "a:1"), or none for other forms.
std::optional<std::string_view> target_authority(std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::nullopt;
  auto scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  auto rest = target.substr(scheme_end + 3);
  // The authority runs to the first "/", "?" or "#", or to the end of the target.
  return rest.substr(0, rest.find_first_of("/?#"));
}

}  // namespace

bool authority_is_ambiguous(const McpRequestHead& head, std::uint16_t port) {
  if (head.host_fields > 1) return true;
  auto authority = target_authority(head.target);
  if (!authority) return false;
  // An origin-form target with a single Host never counts as ambiguous; an absolute one needs a
  // Host that equals its authority ignoring ASCII case, and that authority must itself be allowed.
  return !head.host || !host_matches(*authority, port) ||
         ascii_lowered(*authority) != ascii_lowered(*head.host);
}

std::string_view request_path(std::string_view target) {
  if (!target.empty() && target.front() == '/') return target.substr(0, target.find('?'));
  auto scheme_end = target.find("://");
  // An authority-form target such as "a:443" has no "://" and yields an empty path, which fails
  // the /mcp test.
  if (scheme_end == std::string_view::npos) return target == "*" ? target : std::string_view{};
  auto rest = target.substr(scheme_end + 3);
  auto path_start = rest.find_first_of("/?");
  if (path_start == std::string_view::npos || rest[path_start] == '?') return "/";
  auto path = rest.substr(path_start);
  return path.substr(0, path.find('?'));
}

std::optional<McpResponse> admit_head(const McpRequestHead& head, std::uint16_t port) {
  // The query is dropped before comparing, so "/mcp?x" passes, while "/MCP" and "/mcp/" get 404.
  if (request_path(head.target) != "/mcp") return plain_text_response(404, kNotFoundText);
  if (!head.host || !host_matches(*head.host, port))
    return plain_text_response(403, kWrongHostText);
  if (head.has_origin) return plain_text_response(403, kWebPageText);
  if (head.method != "POST") {
    auto r = plain_text_response(405, kPostOnlyText);
    r.headers.emplace_back("allow", "POST");
    return r;
  }
  return std::nullopt;
}

McpResponse body_refusal() { return plain_text_response(413, kBodyTooLargeText); }

McpResponse outcome_response(AnswerOutcome outcome, std::string text) {
  switch (outcome) {
    case AnswerOutcome::Text:
      return json_response(std::move(text));
    case AnswerOutcome::NoText:
      return plain_text_response(202, "");
    case AnswerOutcome::Closed:
      return plain_text_response(503, kStoppedText);
    case AnswerOutcome::TimedOut:
      return plain_text_response(504, kTimedOutText);
    case AnswerOutcome::WindowNotReady:
      // Falls through to the 503 below, which also serves any value outside the enum.
      break;
  }
  return plain_text_response(503, kWindowNotReadyText);
}

std::string mcp_request_payload(std::uint64_t id, std::string_view body) {
  std::string out;
  // Only an estimate of the escaped size: the body, an eighth more for escapes, and room for the
  // wrapper and id digits.
  out.reserve(body.size() + body.size() / 8 + 40);
  out += "{\"id\":";
  out += std::to_string(id);
  out += ",\"body\":\"";
  for (char ch : body) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case 0x08:
        out += "\\b";
        break;
      case 0x09:
        out += "\\t";
        break;
      case 0x0A:
        out += "\\n";
        break;
      case 0x0C:
        out += "\\f";
        break;
      case 0x0D:
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          char esc[7];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += ch;
        }
    }
  }
  out += "\"}";
  return out;
}

}  // namespace tl::desktop
