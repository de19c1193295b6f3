#pragma once
// An HTTP client over libcurl: one worker thread drives every transfer through curl's multi
// interface, so no request holds a thread of its own and a server that never answers holds up
// nothing else. Bodies are streamed: the client keeps at most a few MiB of a response in memory and
// pauses the transfer until the reader has taken what is buffered.
//
// TLS peer and host verification are always on, against the system's trust store (or the bundle
// named by CURL_CA_BUNDLE / SSL_CERT_FILE / SSL_CERT_DIR, as the curl tool reads them); HTTP/2 is
// used where the server offers it; the proxy variables of the environment apply as in curl.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tl/fw/result.hpp"

namespace tl::plugins::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class RedirectMode { Follow, Error, Manual };

struct RequestSpec {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> body;
  RedirectMode redirect = RedirectMode::Follow;
  unsigned max_redirections = 20;  // what browsers allow before giving up
  long connect_timeout_ms = 0;     // 0: curl's default
  long timeout_ms = 0;             // the whole exchange; 0: none
};

struct ResponseHead {
  long status = 0;
  std::string status_text;
  std::string url;  // the address finally answered (after redirects)
  HeaderList headers;
  std::optional<std::uint64_t> content_length;
};

// Decides whether a redirect target may be requested; an error fails the request with its text.
using RedirectCheck = std::function<fw::Result<void>(const std::string& url)>;
using HeadHandler = std::function<void(fw::Result<ResponseHead>)>;
// The next piece of the body; an empty piece is the end.
using BodyHandler = std::function<void(fw::Result<std::vector<std::uint8_t>>)>;

inline constexpr const char* kCancelledText = "request cancelled";

class Client;

// One request and its response. Any thread may call its functions; handlers run on the client's
// worker thread or on the calling thread, never under a lock of the exchange.
class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  ~Exchange();
  // Sends the request. Once; the handle is stored by the caller first, so handlers may use it.
  void start();
  // Asks for the next piece of the body. Up to kReadsInFlight reads may wait at once; each gets
  // the piece after the one of the read before it, so a reader can ask ahead. One more fails.
  // After the end every read answers the end again.
  static constexpr std::size_t kReadsInFlight = 2;
  void read(BodyHandler handler);
  // Aborts the request or its body: a pending head or read answers "request cancelled".
  void cancel();

  struct State;  // shared with the worker
  explicit Exchange(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

class Client {
 public:
  Client();
  ~Client();  // aborts what is running and joins the worker
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Prepares a request; Exchange::start sends it. `on_head` is called once: with the response
  // head, or with the error that ended the request before one arrived. Redirect targets pass
  // `check` before they are requested.
  std::shared_ptr<Exchange> open(RequestSpec spec, RedirectCheck check, HeadHandler on_head);

  struct Worker;

 private:
  std::shared_ptr<Worker> worker_;
};

// A header name or value that could split the request (CR, LF or NUL) or an empty or malformed
// name is refused before anything is sent.
fw::Result<void> check_header(const std::string& name, const std::string& value);

}  // namespace tl::plugins::http
