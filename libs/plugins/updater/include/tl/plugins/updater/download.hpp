#pragma once
// Fetching the manifest and the artefact through the HTTP client. Both run on the client's worker
// and the runtime; neither blocks the calling thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "tl/fw/runtime.hpp"
#include "tl/plugins/http/client.hpp"

namespace tl::plugins::updater {

// The whole body of a small document (at most `limit` bytes); a status other than 2xx is an error.
void fetch_text(http::Client& client, http::RequestSpec spec, http::RedirectCheck check,
                std::size_t limit, std::function<void(fw::Result<std::string>)> done);

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> progress;
  std::function<void()> finished;
};

// Streams the body into `file` (created, written, closed); on failure the file is removed.
// Writes run on the runtime's blocking pool.
void download_to_file(http::Client& client, fw::Runtime& runtime, http::RequestSpec spec,
                      http::RedirectCheck check, std::filesystem::path file, DownloadEvents events,
                      std::function<void(fw::Result<void>)> done);

}  // namespace tl::plugins::updater
