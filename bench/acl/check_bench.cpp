// The cost of one access check against the main window's tables (after the set-up step).
#include <benchmark/benchmark.h>

#include "access/main_grant.hpp"
#include "startup/self_update_capability.hpp"

namespace {

using tl::fw::Caller;
using tl::fw::Origin;

// Built once, on first use, from the main window's gate with the self-update capability added, so
// later calls and every benchmark share the same tables.
std::shared_ptr<tl::acl::AclGate> main_gate() {
  static auto gate = [] {
    auto g = tl::desktop::main_window_gate().value();
    (void)g->add_capability(tl::desktop::self_update_capability());
    return g;
  }();
  return gate;
}

// The same window labels with a local or a remote origin, so the refused_remote_page case differs
// only in origin.
const Caller kMain{"main", "main", Origin::Local, "tlapp://localhost/index.html"};
const Caller kRemote{"main", "main", Origin::Remote, "https://example.com/"};

// The command is checked once against `expect_ok` before timing, so a case that takes the wrong
// path is reported as an error instead of being measured.
void check(benchmark::State& state, const char* command, const Caller& caller, bool expect_ok) {
  auto gate = main_gate();
  if (gate->check_plugin_command(command, caller).ok() != expect_ok) {
    state.SkipWithError("unexpected check result");
    return;
  }
  for (auto _ : state) {
    auto r = gate->check_plugin_command(command, caller);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK_CAPTURE(check, allowed_no_scope, "plugin:window|set_title", kMain, true);
BENCHMARK_CAPTURE(check, allowed_doubled_entry, "plugin:menu|set_checked", kMain, true);
BENCHMARK_CAPTURE(check, allowed_http_scope, "plugin:http|fetch", kMain, true);
BENCHMARK_CAPTURE(check, allowed_fs_scope, "plugin:fs|write_file", kMain, true);
BENCHMARK_CAPTURE(check, refused_unknown_key, "plugin:window|set_size", kMain, false);
BENCHMARK_CAPTURE(check, refused_remote_page, "plugin:window|set_title", kRemote, false);

}  // namespace

BENCHMARK_MAIN();
