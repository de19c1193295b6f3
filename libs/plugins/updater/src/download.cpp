/*
 * Fetches an HTTP body in one of two ways: into a string capped at a byte limit, or into a
 * DownloadFile capped at the size its signature vouches for. Each public function builds a shared
 * job and opens an exchange. The exchange's head callback checks the answer and then starts the
 * job's read loop. Each read callback keeps the job alive through shared_from_this and reads again
 * until an empty piece marks the end. finish moves `done` out before calling it, so the callback
 * runs at most once and any later finish does nothing.
 */
#include "tl/plugins/updater/download.hpp"

#include "tl/acl/url_scope.hpp"

namespace tl::plugins::updater {

// Refuses a URL that acl::parse_url cannot parse with the same message as one whose parsed scheme
// is not "https".
fw::Result<void> https_only(const std::string& url) {
  auto parsed = acl::parse_url(url);
  if (!parsed || parsed->scheme != "https")
    return fw::error("updates are fetched over HTTPS only, not from " + url);
  return {};
}

namespace {

// Status 404 with an empty status text gives "the server answered 404 for " followed by the URL; a
// status text is put in after the number with one space.
std::string status_error(const http::ResponseHead& head) {
  return "the server answered " + std::to_string(head.status) +
         (head.status_text.empty() ? "" : " " + head.status_text) + " for " + head.url;
}

// Collects a whole body in memory, never more than `limit` bytes, and hands it to `done` once.
struct TextJob : std::enable_shared_from_this<TextJob> {
  std::shared_ptr<http::Exchange> exchange;
  std::string text;
  std::size_t limit = 0;
  std::function<void(fw::Result<std::string>)> done;

  void next() {
    exchange->read([self = shared_from_this()](fw::Result<std::vector<std::uint8_t>> piece) {
      if (!piece) return self->finish(fw::error(piece.error()));
      if (piece->empty()) return self->finish(std::move(self->text));
      // The check is made before appending, on what is held plus this piece. With limit 100 and 60
      // bytes held, a 50-byte piece gives 110 > 100 and is refused, so `text` never exceeds the
      // limit.
      if (self->text.size() + piece->size() > self->limit)
        return self->finish(
            fw::error("the answer is larger than " + std::to_string(self->limit) + " bytes"));
      self->text.append(piece->begin(), piece->end());
      self->next();
    });
  }
  void finish(fw::Result<std::string> r) {
    auto d = std::move(done);
    done = nullptr;
    auto keep = std::move(exchange);  // released after the answer, not inside its own callback
    if (d) d(std::move(r));
  }
};

std::string larger_than(std::uint64_t size) {
  return "the download failed: it is larger than its signed size of " + std::to_string(size) +
         " bytes";
}

// Streams a body into `file` without writing more than `size` bytes, reporting progress to
// `events`.
struct FileJob : std::enable_shared_from_this<FileJob> {
  std::shared_ptr<http::Exchange> exchange;
  fw::Runtime* runtime = nullptr;
  std::shared_ptr<DownloadFile> file;
  std::uint64_t size = 0;
  DownloadEvents events;
  std::function<void(fw::Result<void>)> done;

  void next() {
    exchange->read([self = shared_from_this()](fw::Result<std::vector<std::uint8_t>> piece) {
      // Off the client's worker: the disk write and the next read run on the blocking pool.
      self->runtime->spawn_blocking([self, piece = std::move(piece)]() mutable {
        if (!piece) return self->finish(fw::error("the download failed: " + piece.error()));
        if (piece->empty()) {
          // The end is accepted only at exactly the signed size. If 700 of 1000 bytes arrived, the
          // error is "it ended after 700 of its 1000 signed bytes" and events.finished is not
          // called.
          if (self->file->size() != self->size)
            return self->finish(fw::error("the download failed: it ended after " +
                                          std::to_string(self->file->size()) + " of its " +
                                          std::to_string(self->size) + " signed bytes"));
          self->events.finished();
          return self->finish({});
        }
        // Not a byte past what the signature vouches for reaches the disk.
        if (piece->size() > self->size - self->file->size())
          return self->finish(fw::error(larger_than(self->size)));
        // Reached only when the piece fits the room left. With size 1000 and 900 bytes written, a
        // 200-byte piece exceeds the remaining 100 and fails without any of it being written.
        if (auto w = self->file->append(*piece); !w) return self->finish(std::move(w));
        // The piece's own length is reported, not the running total.
        self->events.progress(piece->size());
        self->next();
      });
    });
  }
  // Unlike TextJob's finish, a failure also cancels the exchange.
  void finish(fw::Result<void> r) {
    auto d = std::move(done);
    done = nullptr;
    auto keep = std::move(exchange);
    if (keep && !r) keep->cancel();  // nothing more of a refused body is fetched
    if (d) d(std::move(r));
  }
};

}  // namespace

void fetch_text(http::Client& client, http::RequestSpec spec, http::RedirectCheck check,
                std::size_t limit, std::function<void(fw::Result<std::string>)> done) {
  auto job = std::make_shared<TextJob>();
  job->limit = limit;
  job->done = std::move(done);
  // The head callback reaches the job through this holder and moves it out on its first call. A
  // repeated call then finds null and returns, and the callback's capture no longer keeps the job
  // alive.
  auto holder = std::make_shared<std::shared_ptr<TextJob>>(job);
  job->exchange =
      client.open(std::move(spec), std::move(check), [holder](fw::Result<http::ResponseHead> head) {
        auto job = std::move(*holder);
        if (!job) return;
        if (!head) return job->finish(fw::error(head.error()));
        // Any status outside 200 to 299 ends the job, a 304 included.
        if (head->status < 200 || head->status > 299)
          return job->finish(fw::error(status_error(*head)));
        job->next();
      });
  // The exchange is stored in the job before it starts, since next() reads through job->exchange.
  job->exchange->start();
}

void download_to(http::Client& client, fw::Runtime& runtime, http::RequestSpec spec,
                 http::RedirectCheck check, std::shared_ptr<DownloadFile> file, std::uint64_t size,
                 DownloadEvents events, std::function<void(fw::Result<void>)> done) {
  auto job = std::make_shared<FileJob>();
  job->runtime = &runtime;
  job->file = std::move(file);
  job->size = size;
  job->events = std::move(events);
  job->done = std::move(done);
  auto holder = std::make_shared<std::shared_ptr<FileJob>>(job);
  job->exchange =
      client.open(std::move(spec), std::move(check), [holder](fw::Result<http::ResponseHead> head) {
        auto job = std::move(*holder);
        if (!job) return;
        if (!head) return job->finish(fw::error("the download failed: " + head.error()));
        if (head->status < 200 || head->status > 299)
          return job->finish(fw::error("the download failed: " + status_error(*head)));
        // An announced length above the signed size is refused before any body is read. Without a
        // length, the per-piece check in next() still caps the file.
        if (head->content_length && *head->content_length > job->size)
          return job->finish(fw::error(larger_than(job->size)));
        // started receives the announced length, or none when the head gave none.
        job->events.started(head->content_length);
        job->next();
      });
  job->exchange->start();
}

}  // namespace tl::plugins::updater
