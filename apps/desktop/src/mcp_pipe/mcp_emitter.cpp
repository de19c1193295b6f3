#include "mcp_pipe/mcp_emitter.hpp"

#include "config/app_config.hpp"
#include "mcp_pipe/mcp_admission.hpp"
#include "tl/fw/protocol.hpp"

namespace tl::desktop {
namespace {

// Above this a body reaches the page raw: escaped into the payload text (up to six bytes per
// control byte) and copied again into the channel's message, a large body would cost the shell
// many times its size and the window seconds of work.
constexpr std::size_t kRawBodyBytes = 1 << 20;

}  // namespace

fw::Result<void> emit_mcp_request(fw::App& app, std::uint64_t id, std::string body) {
  if (body.size() > kRawBodyBytes) {
    auto text = std::make_shared<const std::vector<std::uint8_t>>(body.begin(), body.end());
    std::string().swap(body);
    // The page puts the body where the placeholder is: it receives the same payload.
    std::string payload = "{\"id\":" + std::to_string(id) + ",\"body\":{\"" +
                          std::string(fw::protocol::kTextMarker) + "\":0}}";
    return app.emit_text_to(config::kMainWindow, fw::protocol::kMcpRequestEvent, std::move(payload),
                            std::move(text));
  }
  std::string payload = mcp_request_payload(id, body);
  std::string().swap(body);
  return app.emit_to(config::kMainWindow, fw::protocol::kMcpRequestEvent, std::move(payload));
}

std::shared_ptr<const McpEmitter> make_app_emitter(const std::shared_ptr<fw::App>& app) {
  std::weak_ptr<fw::App> weak = app;
  return std::make_shared<const McpEmitter>([weak](std::uint64_t id, std::string body) {
    auto held = weak.lock();
    return held && emit_mcp_request(*held, id, std::move(body)).ok();
  });
}

}  // namespace tl::desktop
