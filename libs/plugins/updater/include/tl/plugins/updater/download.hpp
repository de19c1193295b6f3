#pragma once
// Fetching the manifest and the artefact through the HTTP client. Both run on the client's worker
// and the runtime; neither blocks the calling thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tl/fw/runtime.hpp"
#include "tl/plugins/http/client.hpp"
#include "tl/plugins/updater/download_file.hpp"

namespace tl::plugins::updater {

// Updates are fetched over HTTPS only: the endpoints, their redirects and the artefact.
fw::Result<void> https_only(const std::string& url);

// The whole body of a small document (at most `limit` bytes); a status other than 2xx is an error.
void fetch_text(http::Client& client, http::RequestSpec spec, http::RedirectCheck check,
                std::size_t limit, std::function<void(fw::Result<std::string>)> done);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Streams the body into `file`, which must come to exactly `size` bytes: a body announced or
// growing larger fails as soon as it passes `size` (the transfer is stopped there), a shorter one
// fails at its end. Writes run on the runtime's blocking pool.
void download_to(http::Client& client, fw::Runtime& runtime, http::RequestSpec spec,
                 http::RedirectCheck check, std::shared_ptr<DownloadFile> file, std::uint64_t size,
                 DownloadEvents events, std::function<void(fw::Result<void>)> done);

}  // namespace tl::plugins::updater
