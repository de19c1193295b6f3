#include "mcp_pipe/mcp_emitter.hpp"

#include "mcp_pipe/mcp_admission.hpp"

namespace tl::desktop {

fw::Result<void> emit_mcp_request(fw::App& app, std::uint64_t id, std::string body) {
  std::string payload = mcp_request_payload(id, body);
  body = {};
  return app.emit_to("main", "mcp://request", std::move(payload));
}

std::shared_ptr<const McpEmitter> make_app_emitter(const std::shared_ptr<fw::App>& app) {
  std::weak_ptr<fw::App> weak = app;
  return std::make_shared<const McpEmitter>([weak](std::uint64_t id, std::string body) {
    auto held = weak.lock();
    return held && emit_mcp_request(*held, id, std::move(body)).ok();
  });
}

}  // namespace tl::desktop
