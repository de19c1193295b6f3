#include "tl/plugins/updater/updater_plugin.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "http_harness.hpp"
#include "https_fixture.hpp"
#include "tl/fw/testing/fake_host.hpp"
#include "tl/plugins/resources_plugin.hpp"
#include "tl/plugins/updater/manifest.hpp"
#include "update_fixture.hpp"

namespace tl::plugins::updater {
namespace {

using testing::read_text;

// The temporary files a download may leave.
std::size_t download_files() {
  std::size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (e.path().filename().string().rfind("tessaloume-update-", 0) == 0) ++n;
  return n;
}

class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.running());
    // Downloads go to the temporary folder: a private one, so that tests running at the same time
    // in other processes do not count each other's files.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tl-updater-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    private_tmp = pattern;
    if (const char* t = std::getenv("TMPDIR")) old_tmp = t;
    ::setenv("TMPDIR", private_tmp.c_str(), 1);
    before_files = download_files();
  }
  void TearDown() override {
    if (app) app->runtime().shutdown();
    if (old_tmp)
      ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    std::filesystem::remove_all(private_tmp);
  }

  // Serves a manifest for `version` pointing at `artefact` (under /files/ or /truncated/).
  void serve(const std::string& version, const std::string& artefact_path,
             const std::string& signature) {
    nlohmann::json m = {
        {"version", version},
        {"notes", "Faster stitches"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{platform_key(), {{"url", server.base() + artefact_path}, {"signature", signature}}}}}};
    testing::write_text(folders.served / "latest.json", m.dump());
  }
  void start(std::string pubkey) {
    fw::Builder b;
    auto resources = std::make_shared<ResourceTable>();
    b.plugin(make_resources_plugin(resources));
    b.plugin(std::make_unique<UpdaterPlugin>(std::make_shared<http::Client>(), resources,
                                             folders.executable));
    fw::Context ctx;
    ctx.package.version = "1.5.0";
    ctx.access = std::make_shared<fw::EventsOnlyGate>();
    ctx.plugin_settings["updater"] = {{"endpoints", {server.base() + "/files/latest.json"}},
                                      {"pubkey", pubkey},
                                      {"windows", {{"installMode", "passive"}}}};
    auto built = b.build(std::move(ctx), fw::Paths("com.example", std::nullopt));
    ASSERT_TRUE(built.ok()) << built.error();
    app = built->app;
    app->attach_host(&host);
    app->listeners().add("main", "updater://progress/7", fw::EventTarget{});
    caller = std::make_unique<testing::PluginCaller>(app, *app->plugin("updater"));
    closer = std::make_unique<testing::PluginCaller>(app, *app->plugin("resources"));
  }
  testing::Answer check() { return caller->wait("check", "{}"); }
  // The progress events delivered so far, as parsed payloads.
  std::vector<nlohmann::json> events() {
    host.drain();
    std::vector<nlohmann::json> out;
    for (const auto& d : host.delivered) out.push_back(nlohmann::json::parse(d.payload));
    return out;
  }

  testing::UpdateFolders folders;
  plugins::testing::HttpsServer server{folders.served};
  fw::testing::FakeHost host;
  std::shared_ptr<fw::App> app;
  std::unique_ptr<testing::PluginCaller> caller, closer;
  std::size_t before_files = 0;
  std::filesystem::path private_tmp;
  std::optional<std::string> old_tmp;
};

TEST_F(UpdaterPluginTest, ANewerVersionIsDownloadedVerifiedAndInstalled) {
  auto artefact = folders.pack("tessaloume-1.6.0.tar.gz", "1.6.0");
  serve("1.6.0", "/files/tessaloume-1.6.0.tar.gz",
        testing::UpdateFolders::signature(folders.key, artefact));
  start(folders.pubkey_b64());
  auto found = check();
  ASSERT_TRUE(found.ok) << found.json;
  auto v = found.value();
  EXPECT_EQ(v["version"], "1.6.0");
  EXPECT_EQ(v["currentVersion"], "1.5.0");
  EXPECT_EQ(v["body"], "Faster stitches");
  EXPECT_EQ(v["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(v["rawJson"]["version"], "1.6.0");

  auto done =
      caller->wait("download_and_install", R"({"rid":)" + v["rid"].dump() + R"(,"onEvent":7})");
  ASSERT_TRUE(done.ok) << done.json;
  EXPECT_EQ(read_text(folders.executable), "version 1.6.0\n");
  EXPECT_EQ(folders.leftovers(), 0u);
  EXPECT_EQ(download_files(), before_files);

  auto seen = events();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front()["event"], "Started");
  EXPECT_EQ(seen.front()["data"]["contentLength"], std::filesystem::file_size(artefact));
  EXPECT_EQ(seen.back(), nlohmann::json({{"event", "Finished"}}));
  std::uint64_t sum = 0;
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["event"], "Progress");
    sum += seen[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, std::filesystem::file_size(artefact));
}

TEST_F(UpdaterPluginTest, AnUpdateThatDoesNotVerifyIsNeverInstalled) {
  auto artefact = folders.pack("good.tar.gz", "1.6.0");
  auto good_sig = testing::UpdateFolders::signature(folders.key, artefact);
  auto tampered = folders.pack("tampered.tar.gz", "6.6.6");
  auto other_key = minisign::generate_key();
  struct Case {
    std::string name, path, signature, reason;
  } cases[] = {
      {"a signature by another key", "/files/good.tar.gz",
       testing::UpdateFolders::signature(other_key, artefact), "signed by another key"},
      {"a tampered artefact", "/files/tampered.tar.gz", good_sig,
       "the signature does not match the file"},
      {"a signature that is no signature", "/files/good.tar.gz", "bm90IGEgc2lnbmF0dXJl",
       "signature: not a minisign signature file"},
      {"a truncated download", "/truncated/good.tar.gz", good_sig, "the download failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve("1.6.0", c.path, c.signature);
    start(folders.pubkey_b64());
    auto found = check();
    ASSERT_TRUE(found.ok) << found.json;
    auto done =
        caller->wait("download_and_install", R"({"rid":)" + found.value()["rid"].dump() + "}");
    ASSERT_FALSE(done.ok);
    EXPECT_NE(done.text().find(c.reason), std::string::npos) << done.text();
    if (c.reason != "the download failed") {
      EXPECT_EQ(done.text().rfind("signature verification failed: ", 0), 0u) << done.text();
    }
    EXPECT_EQ(read_text(folders.executable), "version 1.5.0\n");
    EXPECT_TRUE(std::filesystem::exists(folders.installed / "share" / "old-only.txt"));
    EXPECT_EQ(folders.leftovers(), 0u);
    EXPECT_EQ(download_files(), before_files) << "the refused download is deleted";
    app->runtime().shutdown();
    app.reset();
  }
}

// An update found is a resource of the page: closing its id, or the page going away, deletes a
// download that was verified but not installed, and the id is spent.
TEST_F(UpdaterPluginTest, ClosingAnUpdateOrLeavingThePageDeletesItsDownload) {
  auto artefact = folders.pack("tessaloume-1.6.0.tar.gz", "1.6.0");
  serve("1.6.0", "/files/tessaloume-1.6.0.tar.gz",
        testing::UpdateFolders::signature(folders.key, artefact));
  start(folders.pubkey_b64());
  for (bool by_close : {true, false}) {
    SCOPED_TRACE(by_close ? "closed" : "page gone");
    auto found = check();
    ASSERT_TRUE(found.ok) << found.json;
    std::string rid = found.value()["rid"].dump();
    auto done = caller->wait("download", R"({"rid":)" + rid + "}");
    ASSERT_TRUE(done.ok) << done.json;
    EXPECT_EQ(download_files(), before_files + 1) << "the verified download waits for install";
    if (by_close)
      EXPECT_TRUE(closer->wait("close", R"({"rid":)" + rid + "}").ok);
    else
      app->document_gone(caller->document);
    // The download job may still hold the update for a moment after it answered.
    for (int i = 0; i < 100 && download_files() != before_files; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(download_files(), before_files);
    EXPECT_EQ(caller->wait("install", R"({"rid":)" + rid + "}").text(),
              "resource not found: " + rid);
    EXPECT_EQ(read_text(folders.executable), "version 1.5.0\n");
  }
}

TEST_F(UpdaterPluginTest, NoNewerVersionAnswersNull) {
  auto artefact = folders.pack("old.tar.gz", "1.5.0");
  for (std::string version : {"1.5.0", "1.4.2"}) {
    serve(version, "/files/old.tar.gz", testing::UpdateFolders::signature(folders.key, artefact));
    start(folders.pubkey_b64());
    auto a = check();
    ASSERT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null") << version;
    app->runtime().shutdown();
    app.reset();
  }
}

TEST_F(UpdaterPluginTest, AManifestFaultIsAnError) {
  testing::write_text(folders.served / "latest.json", R"({"version":"1.6.0"})");
  start(folders.pubkey_b64());
  auto a = check();
  ASSERT_FALSE(a.ok);
  EXPECT_EQ(a.text(), "update manifest: lacks `platforms`");
}

TEST(UpdaterSettingsTest, EndpointsMustBeHttpsAndABadKeyFailsVerificationOnly) {
  EXPECT_FALSE(read_settings({{"endpoints", {"http://d.example/latest.json"}}}).ok());
  auto s = read_settings({{"endpoints", {"https://d.example/latest.json"}}, {"pubkey", "AAAA"}});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_FALSE(s->key.ok());
  EXPECT_EQ(s->install_mode, "passive");
}

}  // namespace
}  // namespace tl::plugins::updater
