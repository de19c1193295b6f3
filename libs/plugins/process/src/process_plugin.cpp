#include "tl/plugins/process/process_plugin.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"
#include "tl/plugins/command_plugin.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tl::plugins::process {
namespace {

// Every thread of a group waits here until all have arrived: then everything queued before them
// on that group has run.
struct Rendezvous {
  std::mutex mu;
  std::condition_variable cv;
  unsigned arrived = 0, expected = 0;
  std::chrono::steady_clock::time_point deadline;
  void arrive() {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait_until(lock, deadline, [&] { return arrived >= expected; });
  }
  void wait() {
    std::unique_lock lock(mu);
    cv.wait_until(lock, deadline, [&] { return arrived >= expected; });
  }
};

class ProcessPlugin final : public CommandPlugin {
 public:
  ProcessPlugin(std::function<void(int)> end_loop, std::shared_ptr<RestartRequest> restart)
      : CommandPlugin("process", CommandNames::Short),
        end_loop_(std::move(end_loop)),
        restart_(std::move(restart)) {
    on("restart", [this](fw::PluginCall& call) {
      restart_->request(std::move(call.invocation.responder));
      end_loop_(0);
    });
    on("exit", [this](fw::PluginCall& call) {
      auto args = args_of(call);
      int code = 0;
      if (args.raw("code")) {
        auto c = args.u64("code");
        if (!c) return call.invocation.responder.send(fw::Reply::failure(c.error()));
        code = static_cast<int>(*c);
      }
      call.invocation.responder.send(fw::Reply::null());
      end_loop_(code);
    });
  }

 private:
  std::function<void(int)> end_loop_;
  std::shared_ptr<RestartRequest> restart_;
};

}  // namespace

void RestartRequest::request(fw::Responder unanswered) {
  requested_ = true;
  unanswered_.push_back(std::move(unanswered));
}

std::unique_ptr<fw::Plugin> make_process_plugin(std::function<void(int code)> end_loop,
                                                std::shared_ptr<RestartRequest> restart) {
  return std::make_unique<ProcessPlugin>(std::move(end_loop), std::move(restart));
}

const std::filesystem::path& executable_path() {
  static const std::filesystem::path path = [] {
#ifdef _WIN32
    wchar_t buf[32768];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    return std::filesystem::path(std::wstring(buf, n));
#else
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
#endif
  }();
  return path;
}

void drain(fw::Runtime& runtime, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto group = [&](unsigned threads, auto post) {
    auto r = std::make_shared<Rendezvous>();
    r->expected = threads;
    r->deadline = deadline;
    for (unsigned i = 0; i < threads; ++i) post([r] { r->arrive(); });
    r->wait();
  };
  group(runtime.worker_count(), [&](auto job) { runtime.spawn(job); });
  group(runtime.blocking_count(), [&](auto job) { runtime.spawn_blocking(job); });
}

void relaunch(const std::filesystem::path& executable, char** argv) {
#ifdef _WIN32
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = GetCommandLineW();
  if (CreateProcessW(executable.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ExitProcess(0);
  }
#else
  // Nothing of this run stays open in the next (listening sockets, the display connection).
  close_range(3, ~0U, 0);
  execv(executable.c_str(), argv);
#endif
}

}  // namespace tl::plugins::process
