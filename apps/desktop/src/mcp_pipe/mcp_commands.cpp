/*
 * Registers four commands that drive the MCP pipe kept in the app's state: start binds a port and
 * replies later with the bound port or an error, stop shuts the pipe down, port reports the
 * current port or null, and respond hands the page's answer for a request id to the pipe.
 */
#include "mcp_pipe/mcp_commands.hpp"

#include "mcp_pipe/mcp_control.hpp"

namespace tl::desktop {
namespace {

std::shared_ptr<McpPipe> pipe_of(CommandCall& call) {
  auto pipe = call.app->state().try_get<McpPipe>();
  if (!pipe) call.app->state().get<McpPipe>();  // start-up always registers it; this aborts
  return pipe;
}

void start(CommandCall& call) {
  auto port = call.args().u16("port");
  if (!port) return call.fail(port.error());
  // The responder moves into a shared_ptr so the completion callback, which runs after this
  // function returns, owns it and sends the one reply.
  auto responder = std::make_shared<fw::Responder>(std::move(call.responder));
  mcp_pipe_start(pipe_of(call), call.app->runtime().io(), *port, make_app_emitter(call.app),
                 [responder](fw::Result<std::uint16_t> bound) {
                   if (bound)
                     responder->send(fw::Reply::value_json(std::to_string(*bound)));
                   else
                     responder->send(command_error_text(bound.error()));
                 });
}

void stop(CommandCall& call) {
  mcp_pipe_shutdown(*pipe_of(call));
  call.ok_null();
}

void port(CommandCall& call) {
  auto p = mcp_pipe_port(*pipe_of(call));
  if (p)
    call.ok_json(std::to_string(*p));
  else
    call.ok_null();
}

void respond(CommandCall& call) {
  auto id = call.args().u64("id");
  if (!id) return call.fail(id.error());
  auto body = call.args().string_or_null("body");
  // An argument that cannot be read fails the call before any answer reaches the pipe.
  if (!body) return call.fail(body.error());
  mcp_respond(*pipe_of(call), *id, std::move(*body));
  call.ok_null();
}

}  // namespace

void add_mcp_commands(CommandTable& table) {
  // Only start is Async, since its reply comes from the bind callback; the others reply before
  // they return.
  table.add({"mcp_pipe_start", CommandKind::Async, start});
  table.add({"mcp_pipe_stop", CommandKind::Sync, stop});
  table.add({"mcp_pipe_port", CommandKind::Sync, port});
  table.add({"mcp_respond", CommandKind::Sync, respond});
}

}  // namespace tl::desktop
