/*
 * Tests drain on a runtime with two workers and two blocking threads, checks executable_path
 * against this test binary's name, and drives the plugin's restart and exit with an end_loop that
 * records codes.
 */
#include "tl/plugins/process/process_plugin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tl/plugins/process/drain.hpp"
#include "tl/plugins/process/executable_path.hpp"

namespace tl::plugins::process {
namespace {

TEST(Drain, WaitsForWorkQueuedBeforeIt) {
  fw::Runtime runtime(2, 2);
  std::atomic<int> done{0};
  // More jobs than threads, each slow enough that a drain not waiting for them would see them open.
  for (int i = 0; i < 6; ++i) {
    runtime.spawn([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++done;
    });
    runtime.spawn_blocking([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++done;
    });
  }
  // Six 50 ms jobs on two threads take about 150 ms per group, well under ten seconds, so only a
  // drain that returns early would leave done below 12.
  drain(runtime, std::chrono::seconds(10));
  EXPECT_EQ(done.load(), 12);
  runtime.shutdown();
}

TEST(Drain, GivesUpAtItsLimit) {
  fw::Runtime runtime(2, 2);
  std::atomic<bool> release{false};
  // One worker stays busy until release, so the worker rendezvous cannot complete; drain must
  // return at its 200 ms deadline, and the blocking group then finds that deadline already passed.
  runtime.spawn([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  auto start = std::chrono::steady_clock::now();
  drain(runtime, std::chrono::milliseconds(200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Released before shutdown so the looping job can end.
  release = true;
  runtime.shutdown();
}

TEST(ExecutablePath, NamesThisProgram) {
  EXPECT_EQ(executable_path().stem(), "tl_plugin_process_tests");  // ".exe" on Windows
}

TEST(ProcessPlugin, RestartEndsTheLoopWithoutAnAnswerAndExitEndsItWithTheCode) {
  std::vector<int> ended;
  bool answered = false;
  auto restart_request = std::make_shared<RestartRequest>();
  auto plugin = make_process_plugin([&](int code) { ended.push_back(code); }, restart_request);
  fw::PluginCall restart;
  restart.command = "restart";
  restart.invocation.args = "{}";
  // This responder records any answer, so answered stays false only if restart leaves it unsent.
  restart.invocation.responder = fw::Responder([&](fw::Reply) { answered = true; });
  EXPECT_FALSE(restart_request->requested());
  EXPECT_TRUE(plugin->handle(restart));
  EXPECT_TRUE(restart_request->requested());
  EXPECT_FALSE(answered);

  fw::PluginCall exit;
  exit.command = "exit";
  exit.invocation.args = R"({"code":3})";
  exit.invocation.responder = fw::Responder([&](fw::Reply r) { answered = r.ok; });
  EXPECT_TRUE(plugin->handle(exit));
  EXPECT_TRUE(answered);
  // 0 comes from restart and 3 from exit's code argument.
  EXPECT_EQ(ended, (std::vector<int>{0, 3}));
}

}  // namespace
}  // namespace tl::plugins::process
