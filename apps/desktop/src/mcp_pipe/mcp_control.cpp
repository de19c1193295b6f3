#include "mcp_pipe/mcp_control.hpp"

#include <algorithm>
#include <vector>

#include <boost/asio/post.hpp>

#include "mcp_pipe/mcp_listener.hpp"

namespace tl::desktop {
namespace {

// Keeps the record of a stopped run until its listener has closed.
void remember_stopping(McpPipe& pipe, const McpRunning& run) {
  auto& s = pipe.stopping;
  s.erase(std::remove_if(s.begin(), s.end(), [](const auto& e) { return e.second->closed(); }),
          s.end());
  if (run.closed) s.emplace_back(run.port, run.closed);
}

void open_and_run(const std::shared_ptr<McpPipe>& pipe, boost::asio::io_context& io,
                  std::uint16_t port, std::shared_ptr<const McpEmitter> emitter,
                  const McpStartDone& done, McpEndpointSettings settings) {
  auto acceptor = open_mcp_listener(io, port);
  if (!acceptor) return done(std::move(acceptor).take_error());
  // For port 0 the run is known by the port the system chose, so that its Host check can pass.
  const std::uint16_t bound = acceptor->local_endpoint().port();
  auto closed = std::make_shared<ListenerClosed>();
  McpShared shared{std::move(emitter),
                   pipe->pending,
                   pipe->next_id,
                   bound,
                   settings.answer_deadline,
                   settings.head_deadline,
                   settings.stall_deadline,
                   pipe->connections,
                   settings.max_connections,
                   std::move(settings.peer_check)};
  ShutdownSender shutdown =
      run_mcp_accept_loop(io, std::move(*acceptor), std::move(shared), closed);
  std::optional<McpRunning> replaced;  // another start recorded meanwhile: its loop ends
  {
    std::lock_guard lock(pipe->running_mutex);
    if (pipe->running) {
      remember_stopping(*pipe, *pipe->running);
      replaced = std::move(pipe->running);
    }
    pipe->running = McpRunning{std::move(shutdown), bound, closed};
  }
  replaced.reset();
  done(bound);
}

}  // namespace

void mcp_pipe_shutdown(McpPipe& pipe) {
  {
    std::lock_guard lock(pipe.running_mutex);
    if (pipe.running) {
      remember_stopping(pipe, *pipe.running);
      pipe.running->shutdown.send();
      pipe.running.reset();
    }
  }
  pipe.pending->clear();
}

void mcp_pipe_start(const std::shared_ptr<McpPipe>& pipe, boost::asio::io_context& io,
                    std::uint16_t port, std::shared_ptr<const McpEmitter> emitter,
                    McpStartDone done, McpEndpointSettings settings) {
  mcp_pipe_shutdown(*pipe);
  // A stopped loop closes its socket when it next runs; until then the port is not free. That
  // holds also for a stop made just before this start.
  std::vector<std::shared_ptr<ListenerClosed>> waits;
  if (port != 0) {
    std::lock_guard lock(pipe->running_mutex);
    for (const auto& [p, closed] : pipe->stopping)
      if (p == port && !closed->closed()) waits.push_back(closed);
  }
  auto go = [pipe, &io, port, emitter = std::move(emitter), done = std::move(done), settings] {
    open_and_run(pipe, io, port, emitter, done, settings);
  };
  if (waits.empty()) return go();
  auto remaining = std::make_shared<std::atomic<std::size_t>>(waits.size());
  auto shared_go = std::make_shared<decltype(go)>(std::move(go));
  for (auto& w : waits) {
    w->when_closed([remaining, shared_go, &io] {
      if (remaining->fetch_sub(1) == 1) boost::asio::post(io, [shared_go] { (*shared_go)(); });
    });
  }
}

std::optional<std::uint16_t> mcp_pipe_port(McpPipe& pipe) {
  std::lock_guard lock(pipe.running_mutex);
  if (!pipe.running) return std::nullopt;
  return pipe.running->port;
}

void mcp_respond(McpPipe& pipe, std::uint64_t id, std::optional<std::string> body) {
  pipe.pending->respond(id, std::move(body));
}

}  // namespace tl::desktop
