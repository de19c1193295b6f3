#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "tl/plugins/http/client.hpp"
#include "tl/plugins/http/testing/https_server.hpp"

namespace tl::plugins::http {
namespace {

using namespace std::chrono_literals;

// The updater's attempts hold the client they run on; when the plugin goes first, the attempt's
// last handler drops the last reference on the client's own worker thread.
TEST(ClientLifetime, TheLastReferenceMayGoInsideOneOfItsOwnHandlers) {
  testing::HttpsServer server;
  ASSERT_TRUE(server.running());
  for (int round = 0; round < 20; ++round) {
    auto client = std::make_shared<Client>();
    std::promise<bool> answered;
    auto done = answered.get_future();
    RequestSpec spec;
    spec.url = server.base() + "/hello";
    auto exchange = client->open(spec, nullptr,
                                 [keep = client, &answered](fw::Result<ResponseHead> head) mutable {
                                   answered.set_value(head.ok());
                                 });
    exchange->start();
    client.reset();  // only the handler holds it now
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << "round " << round;
    exchange->cancel();
    exchange.reset();
  }
  // The worker ends its own loop and frees itself; a crash or a hang would end the test here.
  std::this_thread::sleep_for(50ms);
}

}  // namespace
}  // namespace tl::plugins::http
