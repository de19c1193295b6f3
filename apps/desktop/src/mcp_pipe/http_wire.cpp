/*
 * Builds the bytes of an HTTP response: a status line from the response's status and reason
 * phrase, the response's own header fields in lower case, the connection field that WireOptions
 * selects, a content-length taken from the body size, and a date field. The body is left out for a
 * HEAD request. Also formats IMF-fixdate values, caches the current one per thread and second, and
 * tests comma-separated field values for a token.
 */
#include "mcp_pipe/http_wire.hpp"

#include <cctype>

namespace tl::desktop {
namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching tolower as negative values.
void append_lower(std::string& out, std::string_view name) {
  for (char c : name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Strips only spaces and tabs from both ends; a value of blanks alone becomes empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string serialize_response(const McpResponse& response, const WireOptions& options,
                               std::string_view date) {
  std::string out;
  out.reserve(160 + response.body.size());
  out += options.http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += reason_phrase(response.status);
  out += "\r\n";
  for (const auto& [name, value] : response.headers) {
    append_lower(out, name);
    out += ": ";
    out += value;
    out += "\r\n";
  }
  // With ConnectionField::None no connection field is written at all.
  if (options.connection == ConnectionField::Close) out += "connection: close\r\n";
  if (options.connection == ConnectionField::KeepAlive) out += "connection: keep-alive\r\n";
  // The length is the body's size even for HEAD, where the body itself is dropped below, so the
  // client still learns the length.
  out += "content-length: ";
  out += std::to_string(response.body.size());
  out += "\r\ndate: ";
  out += date;
  out += "\r\n\r\n";
  if (!options.head_request) out += response.body;
  return out;
}

std::string imf_fixdate(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

const std::string& http_date_now() {
  // Starts at -1 so the first call always formats; calls within the same second return the cached
  // text, and the returned reference changes content when a later call on this thread crosses a
  // second.
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached;
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    cached_second = now;
    cached = imf_fixdate(now);
  }
  return cached;
}

// For example "close, Keep-Alive" with token "keep-alive": "close" fails, the value moves past the
// comma, " Keep-Alive" is trimmed and matches. An empty value lists nothing.
bool lists_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    auto comma = value.find(',');
    if (iequals(trim(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace tl::desktop
