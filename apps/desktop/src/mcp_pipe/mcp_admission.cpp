#include "mcp_pipe/mcp_admission.hpp"

#include <cstdio>

namespace tl::desktop {
namespace {

bool host_matches(std::string_view value, std::uint16_t port) {
  for (unsigned char c : value)
    if (!(c == 0x09 || (c >= 0x20 && c <= 0x7E))) return false;
  std::string lowered(value);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::string digits = std::to_string(port);
  return lowered == "127.0.0.1:" + digits || lowered == "localhost:" + digits;
}

}  // namespace

std::string_view request_path(std::string_view target) {
  if (!target.empty() && target.front() == '/') return target.substr(0, target.find('?'));
  auto scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return target == "*" ? target : std::string_view{};
  auto rest = target.substr(scheme_end + 3);
  auto path_start = rest.find_first_of("/?");
  if (path_start == std::string_view::npos || rest[path_start] == '?') return "/";
  auto path = rest.substr(path_start);
  return path.substr(0, path.find('?'));
}

std::optional<McpResponse> admit_head(const McpRequestHead& head, std::uint16_t port) {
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

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c == 0xE0) {
      extra = 2, lo = 0xA0;
    } else if (c == 0xED) {
      extra = 2, hi = 0x9F;  // excludes the surrogates
    } else if (c >= 0xE1 && c <= 0xEF) {
      extra = 2;
    } else if (c == 0xF0) {
      extra = 3, lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      extra = 3;
    } else if (c == 0xF4) {
      extra = 3, hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= extra; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += extra + 1;
  }
  return true;
}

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
      break;
  }
  return plain_text_response(503, kWindowNotReadyText);
}

std::string mcp_request_payload(std::uint64_t id, std::string_view body) {
  std::string out;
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
