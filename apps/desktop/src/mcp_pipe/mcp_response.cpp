/*
 * Builds the endpoint's responses as plain values and maps each status the endpoint uses to the
 * reason phrase written after it.
 */
#include "mcp_pipe/mcp_response.hpp"

namespace tl::desktop {

McpResponse plain_text_response(std::uint16_t status, std::string_view text) {
  McpResponse r;
  r.status = status;
  r.headers.emplace_back("content-type", kPlainTextType);
  // Copies exactly size bytes, so the text need not end in a zero byte and may contain zero bytes.
  r.body.assign(text.data(), text.size());
  return r;
}

McpResponse json_response(std::string text) {
  McpResponse r;
  r.status = 200;
  r.headers.emplace_back("content-type", "application/json");
  // The body is moved in unchanged; nothing here checks that it is JSON.
  r.body = std::move(text);
  return r;
}

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    // Any status not listed above, 201 for example, is written with the phrase Unknown.
    default:
      return "Unknown";
  }
}

}  // namespace tl::desktop
