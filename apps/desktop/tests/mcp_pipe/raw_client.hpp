#pragma once
// A plain blocking TCP client for tests against the real endpoint: it writes exactly the bytes it
// is given and reads responses byte for byte, so nothing smooths over what the server sends.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_socket.hpp"

namespace tl::desktop::testing {

struct RawResponse {
  std::string status_line;
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // as written, in order
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (n == name) return v;
    return std::nullopt;
  }
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10))
      : RawClient(timeout) {
    connect(port);
  }
  // A socket that connects later, for tests that must hold its descriptor before connecting.
  explicit RawClient(std::chrono::milliseconds timeout) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    set_receive_timeout(fd_, timeout);
    set_send_timeout(fd_, timeout);
    timeout_ = timeout;
  }
  bool connect(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    return connected_;
  }
  ~RawClient() {
    if (fd_ != kNoSocket) close_socket(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  // Answers whether every byte was written (a peer that has closed makes it false).
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      auto n = ::send(fd_, bytes.data(), static_cast<int>(bytes.size()), kNoSignal);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void shutdown_write() { shutdown_send(fd_); }

  // One response; none when the connection ends or nothing comes in time.
  std::optional<RawResponse> read_response(bool head_request = false) {
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return std::nullopt;
    RawResponse r;
    std::string_view head(buf_.data(), end);
    auto eol = head.find("\r\n");
    r.status_line = std::string(head.substr(0, eol));
    if (r.status_line.size() >= 12) r.status = std::stoi(r.status_line.substr(9, 3));
    std::size_t pos = eol == std::string_view::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
      auto next = head.find("\r\n", pos);
      if (next == std::string_view::npos) next = head.size();
      auto line = head.substr(pos, next - pos);
      auto colon = line.find(':');
      std::string value(line.substr(colon + 1));
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(std::string(line.substr(0, colon)), value);
      pos = next + 2;
    }
    buf_.erase(0, end + 4);
    if (r.status == 100) return r;
    std::size_t length = 0;
    if (auto cl = r.header("content-length")) length = std::stoull(*cl);
    if (head_request) length = 0;
    while (buf_.size() < length)
      if (!fill()) return std::nullopt;
    r.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return r;
  }

  // Whether the server ends the connection (end of stream or reset) without sending more bytes.
  bool closed_by_server() {
    if (!buf_.empty()) return false;
    char c;
    auto n = ::recv(fd_, &c, 1, 0);
    if (n == 0) return true;
    if (n < 0) return last_error_reset();
    buf_.push_back(c);
    return false;
  }

  // Whether nothing arrives within `wait` and the connection stays open.
  bool quiet_for(std::chrono::milliseconds wait) {
    set_receive_timeout(fd_, wait);
    char c;
    auto n = ::recv(fd_, &c, 1, MSG_PEEK);
    bool quiet = n < 0 && last_error_timed_out();
    set_receive_timeout(fd_, timeout_);
    return quiet;
  }

  const std::string& unread() const { return buf_; }

 private:
  bool fill() {
    char tmp[65536];
    auto n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }

  NativeSocket fd_ = kNoSocket;
  std::chrono::milliseconds timeout_;
  bool connected_ = false;
  std::string buf_;
};

// Whether connecting to the port is refused within a second (a stopped listener closes when its
// loop next runs).
inline bool connect_refused_soon(std::uint16_t port) {
  for (int i = 0; i < 100; ++i) {
    if (!RawClient(port).connected()) return true;
    sleep_briefly();
  }
  return false;
}

// A request with the given request line, header lines (each without its CRLF) and body.
inline std::string http_request(std::string_view request_line,
                                const std::vector<std::string>& header_lines,
                                std::string_view body = {}) {
  std::string out(request_line);
  out += "\r\n";
  for (const auto& h : header_lines) out += h + "\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// POST /mcp with a right Host and a Content-Length.
inline std::string mcp_post(std::uint16_t port, std::string_view body,
                            std::vector<std::string> extra = {}) {
  std::vector<std::string> lines{"Host: 127.0.0.1:" + std::to_string(port),
                                 "Content-Length: " + std::to_string(body.size())};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return http_request("POST /mcp HTTP/1.1", lines, body);
}

}  // namespace tl::desktop::testing
