#pragma once
// How an admitted agent request reaches the page: one call per request, from any runtime thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tl/fw/app.hpp"

namespace tl::desktop {

// Raises the request (id, body) towards the page; answers whether the event was handed over.
// Shared by the accept loop, its connections and their requests; may be called concurrently.
using McpEmitter = std::function<bool(std::uint64_t id, std::string body)>;

// Emits "mcp://request" with the compact payload to the window "main".
fw::Result<void> emit_mcp_request(fw::App& app, std::uint64_t id, std::string body);

// The emitter of one run around the application. It holds the application weakly so that the
// runtime's handlers, which the application owns, never keep the application alive; once the
// application is gone every emission fails.
std::shared_ptr<const McpEmitter> make_app_emitter(const std::shared_ptr<fw::App>& app);

}  // namespace tl::desktop
