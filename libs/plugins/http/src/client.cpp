#include "tl/plugins/http/client.hpp"

#include "curl_on_demand.hpp"

#include <curl/curl.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tl::plugins::http {
namespace {

// At most this much of a response waits in memory for its reader; beyond it the transfer pauses.
constexpr std::size_t kBufferCap = 8u << 20;
// A paused transfer resumes once the reader has brought the buffer below this.
constexpr std::size_t kResumeBelow = kBufferCap / 2;
// One read answers at most this much. Each read costs the page a command round trip, so fewer,
// larger reads stream faster; the byte socket still hands the page an answer in 1 MiB messages,
// one task each, so a larger read does not hold the page's thread longer at a time.
constexpr std::size_t kReadPiece = 4u << 20;
// curl's receive buffer: larger than its 16 KiB default, fewer callbacks on a fast link.
constexpr long kReceiveBuffer = 512 * 1024;
// The worker wakes at least this often even when nothing happens (curl's own timers).
constexpr int kPollMs = 1000;

std::once_flag g_curl_init;

bool is_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

std::string trim(std::string_view s) {
  auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

}  // namespace

struct Exchange::State {
  // Fixed once started; read by the worker.
  RequestSpec spec;
  RedirectCheck check;
  std::weak_ptr<Client::Worker> worker;

  // Worker thread only.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string url;
  unsigned redirects = 0;
  long redirect_code = 0;
  bool redirecting = false;
  std::string redirect_to;
  std::string status_text;
  HeaderList head_headers;
  char errbuf[CURL_ERROR_SIZE] = {};

  // Shared, under `mu`.
  std::mutex mu;
  HeadHandler on_head;
  std::deque<std::vector<std::uint8_t>> chunks;
  std::size_t buffered = 0;
  bool paused = false;
  bool done = false;
  bool cancelled = false;
  std::optional<std::string> failure;
  // Reads waiting for bytes, oldest first. Never waiting while bytes are buffered.
  std::deque<BodyHandler> pending;

  // Answers reads taken off `pending`, outside the lock: with the failure, or with the end.
  static void answer_waiting(std::deque<BodyHandler>& waiting,
                             const std::optional<std::string>& failure) {
    for (auto& h : waiting) {
      if (failure)
        h(fw::error(*failure));
      else
        h(std::vector<std::uint8_t>{});
    }
  }

  std::vector<std::uint8_t> take_locked() {
    std::vector<std::uint8_t> out;
    out.reserve(std::min(buffered, kReadPiece));
    while (!chunks.empty() && out.size() + chunks.front().size() <= kReadPiece) {
      auto& c = chunks.front();
      out.insert(out.end(), c.begin(), c.end());
      buffered -= c.size();
      chunks.pop_front();
    }
    if (out.empty() && !chunks.empty()) {  // one chunk larger than a piece
      out = std::move(chunks.front());
      buffered -= out.size();
      chunks.pop_front();
    }
    return out;
  }

  void answer_head(fw::Result<ResponseHead> head) {
    HeadHandler h;
    {
      std::lock_guard lock(mu);
      h = std::move(on_head);
      on_head = nullptr;
    }
    if (h) h(std::move(head));
  }
};

struct Client::Worker {
  CURLM* multi = nullptr;
  std::thread thread;
  std::mutex mu;
  std::condition_variable wake;  // only while libcurl is missing; otherwise the multi handle wakes
  std::vector<std::function<void()>> ops;
  bool stop = false;
  // Worker thread only: set when libcurl could not be opened, and every request fails with it.
  std::optional<std::string> unavailable;
  // Transfers attached to the multi handle, kept alive while curl holds their pointer.
  std::map<Exchange::State*, std::shared_ptr<Exchange::State>> active;
  // Set when the last client went away inside one of its own handlers, on this thread: nobody can
  // join the thread then, so it ends its loop and frees the worker itself.
  std::shared_ptr<Worker> keep_alive;

  void post(std::function<void()> op) {
    CURLM* m = nullptr;
    {
      std::lock_guard lock(mu);
      if (stop) return;
      ops.push_back(std::move(op));
      // The worker, and with it libcurl, starts with the first request rather than at start-up.
      if (!thread.joinable()) thread = std::thread([this] { run_then_end(); });
      m = multi;  // none yet: the worker takes the queue once it has made it
    }
    if (m) {
      curl_multi_wakeup(m);
    } else {
      wake.notify_one();
    }
  }

  void run_then_end();
  void run();
  void run_without_curl();
  void attach(const std::shared_ptr<Exchange::State>& s);
  void detach(Exchange::State* s);
  void finish(Exchange::State* s, CURLcode rc);
  fw::Result<void> configure(Exchange::State& s);
};

namespace {

// The Location of a redirect, resolved against the address that answered it.
std::optional<std::string> redirect_target(const std::string& base, const HeaderList& headers) {
  const std::string* location = nullptr;
  for (const auto& [name, value] : headers)
    if (curl_strequal(name.c_str(), "location")) location = &value;
  if (!location || location->empty()) return std::nullopt;
  CURLU* u = curl_url();
  std::optional<std::string> out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location->c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) out = text;
    curl_free(text);
  }
  curl_url_cleanup(u);
  return out;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Exchange::State*>(user);
  std::size_t len = size * n;
  std::string_view line(data, len);
  {
    std::lock_guard lock(s->mu);
    if (s->cancelled) return 0;
  }
  if (line.substr(0, 5) == "HTTP/") {
    // A new status line: interim answers and redirects start the header list afresh.
    s->head_headers.clear();
    auto sp = line.find(' ');
    auto sp2 = sp == std::string_view::npos ? sp : line.find(' ', sp + 1);
    s->status_text = sp2 == std::string_view::npos ? std::string() : trim(line.substr(sp2 + 1));
    return len;
  }
  if (trim(line).empty()) {
    long code = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return len;  // 100 Continue and other interim answers
    if (is_redirect(code) && s->spec.redirect != RedirectMode::Manual) {
      if (auto target = redirect_target(s->url, s->head_headers)) {
        // Stop here: the target is checked before anything more is requested.
        s->redirecting = true;
        s->redirect_code = code;
        s->redirect_to = std::move(*target);
        return 0;
      }
    }
    ResponseHead head;
    head.status = code;
    head.status_text = s->status_text;
    char* effective = nullptr;
    curl_easy_getinfo(s->easy, CURLINFO_EFFECTIVE_URL, &effective);
    head.url = effective ? effective : s->url;
    head.headers = s->head_headers;
    curl_off_t length = -1;
    curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length >= 0) head.content_length = static_cast<std::uint64_t>(length);
    s->answer_head(std::move(head));
    return len;
  }
  auto colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    s->head_headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<Exchange::State*>(user);
  std::size_t len = size * n;
  BodyHandler handler;
  std::vector<std::uint8_t> piece;
  {
    std::lock_guard lock(s->mu);
    if (s->cancelled) return 0;
    if (s->buffered >= kBufferCap) {
      // curl hands the same bytes again once resumed.
      s->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    s->chunks.emplace_back(reinterpret_cast<std::uint8_t*>(data),
                           reinterpret_cast<std::uint8_t*>(data) + len);
    s->buffered += len;
    if (!s->pending.empty()) {
      handler = std::move(s->pending.front());
      s->pending.pop_front();
      piece = s->take_locked();
    }
  }
  if (handler) handler(std::move(piece));
  return len;
}

}  // namespace

fw::Result<void> check_header(const std::string& name, const std::string& value) {
  if (name.empty()) return fw::error("invalid header name: empty");
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f || c == ':' || c == '(' || c == ')' || c == ',' || c == ';' ||
        c == '"' || c == '/' || c == '[' || c == ']' || c == '?' || c == '=' || c == '{' ||
        c == '}' || c == '\\' || c == '<' || c == '>' || c == '@')
      return fw::error("invalid header name: " + name);
  }
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return fw::error("invalid header value for " + name);
  return {};
}

fw::Result<void> Client::Worker::configure(Exchange::State& s) {
  CURL* e = s.easy;
  const RequestSpec& spec = s.spec;
  curl_easy_setopt(e, CURLOPT_URL, s.url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, &s);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, s.errbuf);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, after a check
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // The variables the curl tool reads for another trust bundle; verification itself stays on.
  if (const char* bundle = env("CURL_CA_BUNDLE")) {
    curl_easy_setopt(e, CURLOPT_CAINFO, bundle);
  } else if (const char* file = env("SSL_CERT_FILE")) {
    curl_easy_setopt(e, CURLOPT_CAINFO, file);
  }
  if (const char* dir = env("SSL_CERT_DIR")) curl_easy_setopt(e, CURLOPT_CAPATH, dir);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  if (spec.connect_timeout_ms > 0)
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, spec.connect_timeout_ms);
  if (spec.timeout_ms > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, spec.timeout_ms);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &s);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &s);

  const std::string& m = spec.method;
  if (m == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    static const std::vector<std::uint8_t> kEmpty;
    const auto& body = spec.body ? *spec.body : kEmpty;
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(body.data()));
  }
  if (spec.body && (m == "GET" || m == "HEAD")) return fw::error("a " + m + " request has no body");

  bool has_expect = false;
  for (const auto& [name, value] : spec.headers) {
    if (auto r = check_header(name, value); !r) return r;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    s.header_list = curl_slist_append(s.header_list, line.c_str());
    if (curl_strnequal(name.c_str(), "expect", 7) && name.size() == 6) has_expect = true;
  }
  // No "Expect: 100-continue" round trip for bodies unless the caller asks for it.
  if (!has_expect) s.header_list = curl_slist_append(s.header_list, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, s.header_list);
  return {};
}

void Client::Worker::attach(const std::shared_ptr<Exchange::State>& s) {
  {
    std::lock_guard lock(s->mu);
    if (s->cancelled) return;
  }
  s->easy = curl_easy_init();
  if (!s->easy) return s->answer_head(fw::error("could not create a request"));
  if (auto r = configure(*s); !r) {
    detach(s.get());
    return s->answer_head(std::move(r).take_error());
  }
  active[s.get()] = s;
  curl_multi_add_handle(multi, s->easy);
}

void Client::Worker::detach(Exchange::State* s) {
  if (s->easy) {
    curl_multi_remove_handle(multi, s->easy);
    curl_easy_cleanup(s->easy);
    s->easy = nullptr;
  }
  if (s->header_list) {
    curl_slist_free_all(s->header_list);
    s->header_list = nullptr;
  }
}

void Client::Worker::finish(Exchange::State* raw, CURLcode rc) {
  auto keep = active[raw];
  active.erase(raw);
  Exchange::State& s = *keep;
  bool cancelled;
  {
    std::lock_guard lock(s.mu);
    cancelled = s.cancelled;
  }
  std::string reason = s.errbuf[0] ? s.errbuf : curl_easy_strerror(rc);
  detach(&s);
  if (cancelled) return;

  if (s.redirecting) {
    s.redirecting = false;
    std::string target = std::move(s.redirect_to);
    if (s.spec.redirect == RedirectMode::Error)
      return s.answer_head(fw::error("redirect to " + target + " refused: redirect mode is error"));
    if (++s.redirects > s.spec.max_redirections)
      return s.answer_head(fw::error("too many redirects (more than " +
                                     std::to_string(s.spec.max_redirections) + ")"));
    if (s.check) {
      if (auto ok = s.check(target); !ok) return s.answer_head(std::move(ok).take_error());
    }
    // As browsers do: 303 turns anything but HEAD into GET, 301/302 turn POST into GET.
    if ((s.redirect_code == 303 && s.spec.method != "HEAD") ||
        ((s.redirect_code == 301 || s.redirect_code == 302) && s.spec.method == "POST")) {
      s.spec.method = "GET";
      s.spec.body.reset();
    }
    s.url = std::move(target);
    s.errbuf[0] = 0;
    return attach(keep);
  }

  bool head_pending;
  {
    std::lock_guard lock(s.mu);
    head_pending = static_cast<bool>(s.on_head);
  }
  if (head_pending) return s.answer_head(fw::error("request to " + s.url + " failed: " + reason));

  std::deque<BodyHandler> waiting;
  std::optional<std::string> failure;
  {
    std::lock_guard lock(s.mu);
    s.done = true;
    if (rc != CURLE_OK) s.failure = "reading the body of " + s.url + " failed: " + reason;
    // Reads wait only while nothing is buffered: each of them answers the end now.
    waiting.swap(s.pending);
    failure = s.failure;
  }
  Exchange::State::answer_waiting(waiting, failure);
}

void Client::Worker::run() {
  // Opened here rather than by the first request's caller, often the main thread: libcurl and the
  // libraries it needs take tens of ms to load.
  if (auto missing = open_curl()) {
    unavailable = "HTTP requests are not available: " + *missing;
    return run_without_curl();
  }
  std::call_once(g_curl_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  {
    std::lock_guard lock(mu);
    multi = curl_multi_init();
  }
  for (;;) {
    std::vector<std::function<void()>> todo;
    {
      std::lock_guard lock(mu);
      if (stop) break;
      todo.swap(ops);
    }
    for (auto& op : todo) op();
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Exchange::State* s = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&s));
      if (s) finish(s, msg->data.result);
    }
    curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr);
  }
  auto rest = std::move(active);
  for (auto& [raw, s] : rest) {
    detach(raw);
    s->answer_head(fw::error(kCancelledText));
    std::deque<BodyHandler> waiting;
    {
      std::lock_guard lock(s->mu);
      s->done = true;
      s->failure = kCancelledText;
      waiting.swap(s->pending);
    }
    Exchange::State::answer_waiting(waiting, std::string(kCancelledText));
  }
}

void Client::Worker::run_then_end() {
  run();
  std::shared_ptr<Worker> self;
  {
    std::lock_guard lock(mu);
    self = std::move(keep_alive);
  }
  if (self && multi) curl_multi_cleanup(multi);
  // `self`, if set, frees the worker here; its thread is detached by then.
}

Client::Client() : worker_(std::make_shared<Worker>()) {}

Client::~Client() {
  CURLM* m = nullptr;
  {
    std::lock_guard lock(worker_->mu);
    worker_->stop = true;
    m = worker_->multi;  // none: a worker just started sees the stop before it waits
  }
  if (m) curl_multi_wakeup(m);
  worker_->wake.notify_all();
  if (!worker_->thread.joinable()) return;
  if (worker_->thread.get_id() == std::this_thread::get_id()) {
    // A handler held the last reference: joining would wait for this very call to return.
    std::lock_guard lock(worker_->mu);
    worker_->keep_alive = worker_;
    worker_->thread.detach();
    return;
  }
  worker_->thread.join();
  if (worker_->multi) curl_multi_cleanup(worker_->multi);
}

std::shared_ptr<Exchange> Client::open(RequestSpec spec, RedirectCheck check, HeadHandler on_head) {
  auto state = std::make_shared<Exchange::State>();
  state->url = spec.url;
  state->spec = std::move(spec);
  state->check = std::move(check);
  state->on_head = std::move(on_head);
  state->worker = worker_;
  return std::make_shared<Exchange>(state);
}

void Client::Worker::run_without_curl() {
  // Nothing was attached, so cancels and resumes find nothing to do.
  for (;;) {
    std::vector<std::function<void()>> todo;
    {
      std::unique_lock lock(mu);
      wake.wait(lock, [this] { return stop || !ops.empty(); });
      if (stop) return;
      todo.swap(ops);
    }
    for (auto& op : todo) op();
  }
}

void Exchange::start() {
  if (auto w = state_->worker.lock()) {
    w->post([w = w.get(), state = state_] {
      if (w->unavailable) return state->answer_head(fw::error(*w->unavailable));
      w->attach(state);
    });
  } else {
    state_->answer_head(fw::error(kCancelledText));
  }
}

Exchange::~Exchange() { cancel(); }

void Exchange::read(BodyHandler handler) {
  auto& s = *state_;
  fw::Result<std::vector<std::uint8_t>> piece = std::vector<std::uint8_t>{};
  bool resume = false;
  {
    std::lock_guard lock(s.mu);
    if (s.cancelled) {
      piece = fw::error(kCancelledText);
    } else if (s.pending.size() >= kReadsInFlight) {
      piece = fw::error("too many reads of this body are pending");
    } else if (!s.chunks.empty()) {
      piece = s.take_locked();
      if (s.paused && s.buffered < kResumeBelow) {
        s.paused = false;
        resume = true;
      }
    } else if (s.done) {
      if (s.failure) piece = fw::error(*s.failure);
    } else {
      s.pending.push_back(std::move(handler));
      return;
    }
  }
  if (resume) {
    if (auto w = s.worker.lock())
      w->post([w = w.get(), state = state_] {
        if (state->easy) curl_easy_pause(state->easy, CURLPAUSE_CONT);
      });
  }
  handler(std::move(piece));
}

void Exchange::cancel() {
  auto& s = *state_;
  std::deque<BodyHandler> waiting;
  {
    std::lock_guard lock(s.mu);
    if (s.cancelled || (s.done && !s.on_head)) return;
    s.cancelled = true;
    waiting.swap(s.pending);
    s.chunks.clear();
    s.buffered = 0;
  }
  s.answer_head(fw::error(kCancelledText));
  Exchange::State::answer_waiting(waiting, std::string(kCancelledText));
  if (auto w = s.worker.lock())
    w->post([w = w.get(), state = state_] {
      if (w->active.erase(state.get())) w->detach(state.get());
    });
}

}  // namespace tl::plugins::http
