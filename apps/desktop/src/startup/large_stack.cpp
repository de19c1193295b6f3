#include "startup/large_stack.hpp"

#include <optional>
#include <string>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "startup/fatal.hpp"

namespace tl::desktop {
namespace {

// The stack a Linux main thread gets by default (ulimit -s), on every system: building the context
// resolves the nested access tables recursively, and a Windows main thread has only 1 MiB.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct Job {
  std::function<fw::Result<fw::Context>()> make;
  std::optional<fw::Result<fw::Context>> result;
};

#ifdef _WIN32
unsigned __stdcall context_thread(void* arg) {
#else
void* context_thread(void* arg) {
#endif
  auto* job = static_cast<Job*>(arg);
#ifndef _WIN32
  pthread_setname_np(pthread_self(), "tl-context");
#endif
  job->result.emplace(job->make());
  return 0;
}

}  // namespace

fw::Context context_on_large_stack(std::function<fw::Result<fw::Context>()> make) {
  Job job{std::move(make), std::nullopt};
#ifdef _WIN32
  auto handle = reinterpret_cast<HANDLE>(_beginthreadex(
      nullptr, kContextStack, context_thread, &job, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  if (!handle) fatal("unable to create thread with 8MiB stack");
  WaitForSingleObject(handle, INFINITE);
  CloseHandle(handle);
#else
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kContextStack) != 0 ||
      pthread_create(&thread, &attr, context_thread, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
#endif
  if (!job.result || !job.result->ok()) {
    fatal("the generated context failed while it was being created: " +
          (job.result ? job.result->error() : std::string("no result")));
  }
  return std::move(*job.result).value();
}

}  // namespace tl::desktop
