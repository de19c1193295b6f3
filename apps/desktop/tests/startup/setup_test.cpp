/*
 * These tests cover the start-up setup step. One checks the self-update capability text. The other
 * checks that the updater and process plugins become reachable only after setup() runs, and then
 * only from the local main window. RecordingPlugin answers every call with "reached", so any ok
 * answer shows the ACL let it through. dispatch builds an invocation as the main window with a
 * local app URL or a remote https origin. It returns a PendingAnswer that the responder fills in.
 */
#include <gtest/gtest.h>

#include "access/main_grant.hpp"
#include "cli_install/cli_fixture.hpp"
#include "startup/command_list.hpp"
#include "startup/self_update_capability.hpp"
#include "startup/setup.hpp"
#include "tl/acl/capability.hpp"

namespace tl::desktop {
namespace {

using SetupTest = testing::TempHome;

// Stands in for a plugin: records that a call reached it.
class RecordingPlugin : public fw::Plugin {
 public:
  explicit RecordingPlugin(std::string id) : id_(std::move(id)) {}
  std::string_view identifier() const override { return id_; }
  // The plugin answers every call the same way and claims it, so the result depends only on
  // whether the ACL let the call in.
  bool handle(fw::PluginCall& call) override {
    call.invocation.responder.send(fw::Reply::value_json("\"reached\""));
    return true;
  }

 private:
  std::string id_;
};

std::shared_ptr<testing::PendingAnswer> dispatch(fw::App& app, std::string command,
                                                 fw::Origin origin = fw::Origin::Local) {
  // The pending answer is shared with the responder, so it survives until the reply is set,
  // whichever thread that happens on.
  auto pending = std::make_shared<testing::PendingAnswer>();
  fw::Invocation inv;
  inv.command = std::move(command);
  inv.args = "{}";
  // The origin picks the URL: a local caller carries the app's own page, and a remote caller
  // carries an outside https page.
  inv.caller = fw::Caller{
      "main", "main", origin,
      origin == fw::Origin::Local ? "tlapp://localhost/index.html" : "https://example.com/"};
  inv.app = app.shared_from_this();
  inv.responder = fw::Responder([pending](fw::Reply r) { pending->set(std::move(r)); });
  app.dispatch(std::move(inv));
  return pending;
}

TEST_F(SetupTest, SelfUpdateCapabilityText) {
  auto cap = acl::parse_capability(self_update_capability());
  ASSERT_TRUE(cap.ok()) << cap.error();
  EXPECT_EQ(cap->identifier, "self-update");
  // The length is checked as a whole, and rfind(..., 0) == 0 checks only that the text starts with
  // the given sentence.
  EXPECT_EQ(cap->description.size(), 467u);
  EXPECT_EQ(cap->description.rfind("In-app self-updater: the updater plugin "
                                   "(check/download/install) plus process:allow-restart for the "
                                   "post-install relaunch.",
                                   0),
            0u);
  EXPECT_EQ(cap->windows, std::vector<std::string>{"main"});
}

TEST_F(SetupTest, UpdaterIsReachableOnlyAfterTheSetUpStep) {
  fw::Builder b;
  b.plugin(std::make_unique<RecordingPlugin>("updater"));
  b.plugin(std::make_unique<RecordingPlugin>("process"));
  b.invoke_handler(invoke_handler);
  fw::Context ctx;
  // Only the main window's gate is installed, with no setup yet, so the updater is not allowed.
  ctx.access = main_window_gate().value();
  auto built = b.build(std::move(ctx), fw::Paths("com.tessaloume.app", resources));
  ASSERT_TRUE(built.ok());
  app = built->app;
  app->attach_host(&host);

  auto before = dispatch(*app, "plugin:updater|check")->wait();
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->ok);
  EXPECT_EQ(before->json, R"("Command plugin:updater|check not allowed by ACL")");

  // After setup, updater check and process restart pass and process exit stays refused. A remote
  // caller is still refused.
  ASSERT_TRUE(setup(*app).ok());
  auto after = dispatch(*app, "plugin:updater|check")->wait();
  ASSERT_TRUE(after && after->ok);
  EXPECT_EQ(after->json, R"("reached")");
  EXPECT_TRUE(dispatch(*app, "plugin:process|restart")->wait()->ok);
  EXPECT_FALSE(dispatch(*app, "plugin:process|exit")->wait()->ok);
  EXPECT_FALSE(dispatch(*app, "plugin:updater|check", fw::Origin::Remote)->wait()->ok);

  // A remote page reaches none of the program's own commands either.
  auto own = dispatch(*app, "cli_status", fw::Origin::Remote)->wait();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->json, R"("Command cli_status not allowed by ACL")");
  EXPECT_TRUE(dispatch(*app, "cli_status")->wait()->ok);
}

}  // namespace
}  // namespace tl::desktop
