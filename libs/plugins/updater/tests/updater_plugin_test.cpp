/*
 * Drives the updater plugin end to end against a local HTTPS test server. Each test writes a
 * signed manifest into the served folder with serve(). It then builds an app with the resources
 * and updater plugins at version 1.5.0 through start(), and calls the plugin's commands through a
 * PluginCaller. The fixture points TMPDIR at a private folder so open downloads can be counted
 * through /proc/self/fd, and reads the server's request log to tell whether an artefact was
 * fetched. serve() comes before start(), and stop() must run before the next start(). Results are
 * judged by the version the installed program prints, leftover files, kept old versions and
 * delivered progress events.
 */
#include "tl/plugins/updater/updater_plugin.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <thread>

#include "tl/fw/testing/fake_host.hpp"
#include "tl/fw/testing/plugin_caller.hpp"
#include "tl/plugins/http/testing/https_server.hpp"
#include "tl/plugins/resources_plugin.hpp"
#include "tl/plugins/updater/manifest.hpp"
#include "tl/plugins/updater/settings.hpp"
#include "tl/plugins/updater/verification.hpp"
#include "update_fixture.hpp"

namespace tl::plugins::updater {
namespace {

namespace fs = std::filesystem;
using testing::program_version;
using testing::UpdateFolders;

class UpdaterPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test talks to this server, so if it did not come up the test stops before any folder
    // is made.
    ASSERT_TRUE(server.running());
    // Downloads go to the temporary folder: a private one, so that tests running at the same time
    // in other processes do not count each other's files.
    std::string pattern = (fs::temp_directory_path() / "tl-updater-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in pattern's own buffer, so afterwards pattern holds
    // the name of the folder it created. A null return means no folder was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    private_tmp = pattern;
    // The earlier TMPDIR is kept only when it was set, so TearDown can tell restoring it apart
    // from unsetting it.
    if (const char* t = std::getenv("TMPDIR")) old_tmp = t;
    ::setenv("TMPDIR", private_tmp.c_str(), 1);
  }
  void TearDown() override {
    // The app's runtime is shut down before TMPDIR is restored and the private folder removed.
    stop();
    if (old_tmp)
      ::setenv("TMPDIR", old_tmp->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    // remove_all also takes whatever a failing test left in the private folder.
    fs::remove_all(private_tmp);
  }

  // Serves a manifest for `version` pointing at `artefact_path` on the test server.
  void serve(const std::string& version, const std::string& artefact_path,
             const std::string& signature) {
    // Only platform_key(), the current platform, has an entry. Its URL is absolute, built from the
    // server's base address.
    nlohmann::json m = {
        {"version", version},
        {"notes", "Faster stitches"},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"platforms",
         {{platform_key(), {{"url", server.base() + artefact_path}, {"signature", signature}}}}}};
    // The manifest is always latest.json, the one endpoint start() configures, so each serve()
    // replaces the one before.
    testing::write_text(folders.served / "latest.json", m.dump());
  }
  // Serves release 1.6.0, signed by the configured key; answers its artefact.
  fs::path serve_release() {
    // The second argument is the version the packed program reports; tests read it back through
    // program_version after an install.
    auto artefact = folders.pack("tessaloume-1.6.0.tar.gz", "1.6.0");
    serve("1.6.0", "/files/tessaloume-1.6.0.tar.gz",
          UpdateFolders::signature(folders.key, artefact, "1.6.0"));
    return artefact;
  }
  void start(std::string pubkey, std::optional<InstallTarget> target = std::nullopt) {
    fw::Builder b;
    // The same ResourceTable goes to both plugins, so the rid a check returns can be closed
    // through the resources plugin (closer).
    auto resources = std::make_shared<ResourceTable>();
    b.plugin(make_resources_plugin(resources));
    b.plugin(make_updater_plugin(std::make_shared<http::Client>(), resources,
                                 target.value_or(folders.target())));
    fw::Context ctx;
    // The running version: a manifest version above 1.5.0 is an update, while 1.5.0 or lower is
    // answered with null.
    ctx.package.version = "1.5.0";
    ctx.access = std::make_shared<fw::EventsOnlyGate>();
    ctx.plugin_settings["updater"] = {{"endpoints", {server.base() + "/files/latest.json"}},
                                      {"pubkey", pubkey},
                                      {"windows", {{"installMode", "passive"}}}};
    auto built = b.build(std::move(ctx), fw::Paths("com.example", std::nullopt));
    // An ASSERT inside this void helper returns only from start(), not from the calling test.
    ASSERT_TRUE(built.ok()) << built.error();
    app = built->app;
    app->attach_host(&host);
    // Progress for a call that passes onEvent 7 reaches the host through this listener in the main
    // window; events() reads what was delivered.
    app->listeners().add("main", "updater://progress/7", fw::EventTarget{});
    caller = std::make_unique<fw::testing::PluginCaller>(app, *app->plugin("updater"));
    // caller issues the updater's commands; closer issues the resources plugin's close.
    closer = std::make_unique<fw::testing::PluginCaller>(app, *app->plugin("resources"));
  }
  void stop() {
    if (app) app->runtime().shutdown();
    caller.reset();
    closer.reset();
    app.reset();
    // Cleared so that events() after the next start() sees only that run's deliveries.
    host.delivered.clear();
  }
  fw::testing::Answer check() { return caller->wait("check", "{}"); }
  // Checks, then downloads and installs what the check found.
  fw::testing::Answer update(const std::string& extra = "") {
    auto found = check();
    EXPECT_TRUE(found.ok) << found.json;
    // A failed check is returned as it is, and its failure is also recorded, since every caller
    // expects the check itself to succeed.
    if (!found.ok) return found;
    // extra is spliced in before the closing brace, so it must start with a comma. For example,
    // R"(,"onEvent":7)" with rid 3 gives {"rid":3,"onEvent":7}.
    return caller->wait("download_and_install",
                        R"({"rid":)" + found.value()["rid"].dump() + extra + "}");
  }
  // The progress events delivered so far, as parsed payloads.
  std::vector<nlohmann::json> events() {
    // drain() runs before delivered is read, so events still queued at the host are included.
    host.drain();
    std::vector<nlohmann::json> out;
    for (const auto& d : host.delivered) out.push_back(nlohmann::json::parse(d.payload));
    return out;
  }
  // Downloads still open in this process: their descriptors lead into the private folder.
  std::size_t open_downloads() const {
    std::size_t n = 0;
    // Each /proc/self/fd entry is a symlink to what that descriptor has open. rfind(prefix, 0) ==
    // 0 is a prefix test, so any target inside the private folder counts as a download.
    for (auto& e : fs::directory_iterator("/proc/self/fd")) {
      // A descriptor can close while the directory is listed. read_symlink then sets ec and the
      // entry is skipped instead of throwing.
      std::error_code ec;
      auto target = fs::read_symlink(e.path(), ec).string();
      if (!ec && target.rfind(private_tmp.string(), 0) == 0) ++n;
    }
    return n;
  }
  // The download job may still hold its file for a moment after the answer.
  std::size_t open_downloads_after_a_while() const {
    // Polls up to 100 times, 50 ms apart (about 5 s), and stops early once nothing is open.
    for (int i = 0; i < 100 && open_downloads() != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return open_downloads();
  }
  std::size_t requests_for(const std::string& path) const {
    auto log = server.log();
    std::size_t n = 0;
    // The trailing newline keeps a longer path from matching. For example, "GET /files/a\n" is not
    // found in "GET /files/a.tar.gz\n". at moves one past each hit so the search goes on.
    for (std::size_t at = 0; (at = log.find("GET " + path + "\n", at)) != std::string::npos; ++at)
      ++n;
    return n;
  }

  UpdateFolders folders;
  // Must stay declared after folders, which it is built from: members are initialised in
  // declaration order.
  http::testing::HttpsServer server{folders.served};
  fw::testing::FakeHost host;
  std::shared_ptr<fw::App> app;
  std::unique_ptr<fw::testing::PluginCaller> caller, closer;
  fs::path private_tmp;
  std::optional<std::string> old_tmp;
};

TEST_F(UpdaterPluginTest, ANewerVersionIsDownloadedVerifiedAndInstalled) {
  // Kept to compare its size with the Started length and the summed progress chunks.
  auto artefact = serve_release();
  start(folders.pubkey_b64());
  auto found = check();
  ASSERT_TRUE(found.ok) << found.json;
  auto v = found.value();
  EXPECT_EQ(v["version"], "1.6.0");
  EXPECT_EQ(v["currentVersion"], "1.5.0");
  EXPECT_EQ(v["body"], "Faster stitches");
  EXPECT_EQ(v["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(v["rawJson"]["version"], "1.6.0");

  // onEvent 7 matches the listener start() registered, so this call's progress is delivered to the
  // host.
  auto done =
      caller->wait("download_and_install", R"({"rid":)" + v["rid"].dump() + R"(,"onEvent":7})");
  ASSERT_TRUE(done.ok) << done.json;
  EXPECT_EQ(program_version(folders.executable), "version 1.6.0\n");
  EXPECT_EQ(folders.leftovers(), 0u);
  EXPECT_EQ(open_downloads_after_a_while(), 0u);
  EXPECT_TRUE(fs::is_empty(private_tmp)) << "the download never had a name";

  auto seen = events();
  // Needs at least Started, one Progress and Finished.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front()["event"], "Started");
  EXPECT_EQ(seen.front()["data"]["contentLength"], fs::file_size(artefact));
  EXPECT_EQ(seen.back(), nlohmann::json({{"event", "Finished"}}));
  std::uint64_t sum = 0;
  // i + 1 < size stops before the last event, Finished. Every event between is Progress, and the
  // chunk lengths must add up to the file's size. For example, 65536 and 1200 make 66736 for a
  // 66736-byte artefact.
  for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i]["event"], "Progress");
    sum += seen[i]["data"]["chunkLength"].get<std::uint64_t>();
  }
  EXPECT_EQ(sum, fs::file_size(artefact));

  // The next start of the program removes the old version kept beside the new one.
  EXPECT_TRUE(fs::exists(folders.previous()));
  stop();
  start(folders.pubkey_b64());
  // Polls up to 200 times, 10 ms apart (about 2 s), since the removal can finish after start()
  // returns.
  for (int i = 0; i < 200 && fs::exists(folders.previous()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(folders.previous()));
}

// Each of these is refused from the manifest's signature alone: the artefact is never requested.
TEST_F(UpdaterPluginTest, WhatTheSignatureDoesNotVouchForIsNeverDownloaded) {
  auto artefact = folders.pack("tessaloume-1.6.0.tar.gz", "1.6.0");
  auto old_release = folders.pack("tessaloume-1.0.0.tar.gz", "1.0.0");
  // A fresh key that the configured pubkey does not match.
  auto other_key = minisign::generate_key();
  auto good = UpdateFolders::signature(folders.key, artefact, "1.6.0");
  // The older form with only the key id right: its comment signature holds, the rest is garbage.
  auto legacy = minisign::base64_decode(good).value();
  // The decoded minisign file's second line, between the first and second newline, is the base64
  // signature. Its first two bytes name the algorithm.
  auto line_start = legacy.find('\n') + 1;
  auto raw =
      minisign::base64_decode(legacy.substr(line_start, legacy.find('\n', line_start) - line_start))
          .value();
  // Lowering the second byte turns the prehashed "ED" id into the legacy "Ed" id, leaving key id
  // and signature bytes as they were.
  raw[1] = 'd';
  // The re-encoded line replaces the old one in place. The whole file is base64-encoded again with
  // b64 before it goes into the manifest.
  legacy.replace(
      line_start, legacy.find('\n', line_start) - line_start,
      minisign::base64_encode({reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()}));
  struct Case {
    std::string name, manifest_version, path, signature, reason;
  } cases[] = {
      {"a signature by another key", "1.6.0", "/files/tessaloume-1.6.0.tar.gz",
       UpdateFolders::signature(other_key, artefact, "1.6.0"), "signed by another key"},
      {"a signature that is no signature", "1.6.0", "/files/tessaloume-1.6.0.tar.gz",
       "bm90IGEgc2lnbmF0dXJl", "signature: not a minisign signature file"},
      {"a newer manifest serving an older signed release", "9.9.9",
       "/files/tessaloume-1.0.0.tar.gz",
       UpdateFolders::signature(folders.key, old_release, "1.0.0"),
       "the signature is for version 1.0.0, the manifest announces 9.9.9"},
      {"another platform's artefact", "1.6.0", "/files/tessaloume-1.6.0.tar.gz",
       UpdateFolders::signature(folders.key, artefact, "1.6.0", "windows-x86_64"),
       "the signature is for windows-x86_64, this program is " + platform_key()},
      {"another file's signature", "1.6.0", "/files/tessaloume-1.0.0.tar.gz", good,
       "the signature is for the file tessaloume-1.6.0.tar.gz, the manifest's address names "
       "tessaloume-1.0.0.tar.gz"},
      {"minisign's own comment", "1.6.0", "/files/tessaloume-1.6.0.tar.gz",
       UpdateFolders::signature_with_comment(folders.key, artefact,
                                             "timestamp:0\tfile:tessaloume-1.6.0.tar.gz\thashed"),
       "the signed comment lacks `version`"},
      {"a signed size beyond any update", "1.6.0", "/files/tessaloume-1.6.0.tar.gz",
       UpdateFolders::signature_with_comment(
           folders.key, artefact,
           "file:tessaloume-1.6.0.tar.gz\tversion:1.6.0\tplatform:" + platform_key() +
               "\tsize:" + std::to_string(kArtefactLimit + 1)),
       "the signed size of " + std::to_string(kArtefactLimit + 1) +
           " bytes is more than an update may have"},
      {"the older \"Ed\" form", "1.6.0", "/files/tessaloume-1.6.0.tar.gz",
       UpdateFolders::b64(legacy), minisign::kLegacyRefused},
  };
  // Each case gets a fresh manifest and a fresh app, so no state from the previous refusal carries
  // over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.manifest_version, c.path, c.signature);
    start(folders.pubkey_b64());
    auto done = update();
    ASSERT_FALSE(done.ok);
    // Only a prefix is compared: kVerifyFailed followed by the case's reason. Any detail after
    // that may follow.
    auto expected = kVerifyFailed + c.reason;
    EXPECT_EQ(done.text().substr(0, expected.size()), expected) << done.text();
    // For the older-release and other-file cases, c.path is the 1.0.0 artefact, the one the
    // manifest's URL names.
    EXPECT_EQ(requests_for(c.path), 0u) << "nothing of the artefact was fetched";
    EXPECT_EQ(program_version(folders.executable), "version 1.5.0\n");
    stop();
  }
}

TEST_F(UpdaterPluginTest, ADownloadThatDoesNotVerifyIsNeverInstalled) {
  auto artefact = folders.pack("tessaloume-1.6.0.tar.gz", "1.6.0");
  auto good = UpdateFolders::signature(folders.key, artefact, "1.6.0");
  // The same name in another folder, one byte changed.
  auto bytes = testing::read_text(artefact);
  // Flipping the lowest bit of the middle byte keeps the size, so only the signature check can
  // catch it.
  bytes[bytes.size() / 2] ^= 0x01;
  // Same file name under another folder, so the file name bound into the signature still matches
  // the URL's.
  testing::write_text(folders.served / "tampered" / artefact.filename(), bytes);
  // A body larger than the signed size, announced and not.
  auto big = std::string(3 * 1024 * 1024, 'x');
  testing::write_text(folders.served / "big" / artefact.filename(), big);
  auto larger = "the download failed: it is larger than its signed size of " +
                std::to_string(fs::file_size(artefact)) + " bytes";
  struct Case {
    std::string name, path, reason;
  } cases[] = {
      {"a tampered artefact", "/files/tampered/tessaloume-1.6.0.tar.gz",
       kVerifyFailed + std::string("the signature does not match the file")},
      {"a truncated download", "/truncated/tessaloume-1.6.0.tar.gz", "the download failed"},
      {"a larger body announced", "/files/big/tessaloume-1.6.0.tar.gz", larger},
      // Without a length the body is stopped as soon as it passes the signed size.
      {"a larger body not announced", "/unannounced/big/tessaloume-1.6.0.tar.gz", larger},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve("1.6.0", c.path, good);
    start(folders.pubkey_b64());
    auto done = update(R"(,"onEvent":7)");
    ASSERT_FALSE(done.ok);
    EXPECT_EQ(done.text().substr(0, c.reason.size()), c.reason) << done.text();
    // Progress chunks are summed as the bytes taken in. Even for the 3 MiB bodies the sum must
    // stay within the signed size.
    std::uint64_t written = 0;
    for (const auto& e : events())
      if (e["event"] == "Progress") written += e["data"]["chunkLength"].get<std::uint64_t>();
    EXPECT_LE(written, fs::file_size(artefact)) << "no byte past the signed size is taken";
    EXPECT_EQ(program_version(folders.executable), "version 1.5.0\n");
    // Still present, so the installed folder was left as it was.
    EXPECT_TRUE(fs::exists(folders.installed / "share" / "old-only.txt"));
    EXPECT_EQ(folders.leftovers(), 0u);
    // No old version was set aside, since nothing was installed.
    EXPECT_FALSE(fs::exists(folders.previous()));
    EXPECT_EQ(open_downloads_after_a_while(), 0u) << "the refused download is gone";
    stop();
  }
}

// What is verified is what is installed: the download has no name in the temporary folder that
// someone could replace between the check and the install; files planted there change nothing.
TEST_F(UpdaterPluginTest, AFileSwappedBetweenDownloadAndInstallHasNoEffect) {
  serve_release();
  // Another version, 6.6.6, to plant wherever the download could be reached by name.
  auto swapped = folders.pack("swapped.tar.gz", "6.6.6");
  start(folders.pubkey_b64());
  auto found = check();
  ASSERT_TRUE(found.ok) << found.json;
  std::string rid = found.value()["rid"].dump();
  // download without install: the verified download stays open until install or close.
  ASSERT_TRUE(caller->wait("download", R"({"rid":)" + rid + "}").ok);
  EXPECT_EQ(open_downloads(), 1u);
  // Every name the download could go by: whatever is in the folder, and the descriptor's own text.
  std::vector<fs::path> names;
  // The folder normally holds nothing, since the download is never named there (see the first
  // test).
  for (auto& e : fs::directory_iterator(private_tmp)) names.push_back(e.path());
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = fs::read_symlink(e.path(), ec);
    // For an unlinked file Linux shows the old path followed by " (deleted)". Copying to that text
    // makes a new file that the held descriptor does not refer to.
    if (!ec && target.string().rfind(private_tmp.string(), 0) == 0) names.push_back(target);
  }
  for (const auto& name : names) fs::copy_file(swapped, name, fs::copy_options::overwrite_existing);
  // The same rid. The install must still produce 1.6.0, the bytes that were verified.
  auto done = caller->wait("install", R"({"rid":)" + rid + "}");
  ASSERT_TRUE(done.ok) << done.json;
  EXPECT_EQ(program_version(folders.executable), "version 1.6.0\n");
}

// Archives made by a script, each a signed program folder with one hostile member: the whole
// update is refused and nothing of it appears anywhere.
TEST_F(UpdaterPluginTest, HostileArchiveMembersRefuseTheWholeUpdate) {
  auto dir = folders.hostile_archives();
  // An empty path means the script-made archives are not available, and the test stops.
  ASSERT_FALSE(dir.empty());
  struct Case {
    std::string archive, reason;
  } cases[] = {
      {"device", "the member tessaloume-9.0.0-linux/share/null is a device node"},
      {"fifo", "the member tessaloume-9.0.0-linux/share/pipe is a named pipe"},
      {"setuid", "the member tessaloume-9.0.0-linux/bin/helper is set-uid or set-gid"},
      {"setgid", "the member tessaloume-9.0.0-linux/bin/helper is set-uid or set-gid"},
      {"world-writable-folder",
       "the member tessaloume-9.0.0-linux/share/ is writable by every user"},
      {"world-writable-file",
       "the member tessaloume-9.0.0-linux/share/notes is writable by every user"},
      {"link-absolute",
       "the link tessaloume-9.0.0-linux/share/out -> /etc/passwd leads out of the program folder"},
      {"link-up",
       "the link tessaloume-9.0.0-linux/share/out -> ../../etc leads out of the program folder"},
      {"link-through-link",
       "the link tessaloume-9.0.0-linux/share/out -> top/.. leads out of the program folder"},
      {"hard-link", "the member tessaloume-9.0.0-linux/share/hard is a hard link"},
      {"through-link",
       "the member tessaloume-9.0.0-linux/share/l/x would be written through a link or a file"},
      {"dot-dot-name", "the member tessaloume-9.0.0-linux/../escaped lies outside the folder"},
      {"absolute-name", "the member /tmp/tl-update-absolute-name lies outside the folder"},
      {"two-tops", "the archive has more than one top folder (tessaloume-9.0.0-linux, other-top)"},
  };
  // Snapshot taken once; after each refused case the installed tree must match it exactly.
  auto before = testing::tree_of(folders.installed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    auto name = c.archive + ".tar.gz";
    // Each archive is signed correctly for 9.0.0, so only the unpacking checks can refuse it.
    serve("9.0.0", "/files/hostile/" + name,
          UpdateFolders::signature(folders.key, dir / name, "9.0.0"));
    start(folders.pubkey_b64());
    auto done = update();
    ASSERT_FALSE(done.ok);
    auto expected = "the update could not be unpacked: " + c.reason;
    EXPECT_EQ(done.text().substr(0, expected.size()), expected) << done.text();
    EXPECT_EQ(testing::tree_of(folders.installed), before);
    EXPECT_EQ(folders.leftovers(), 0u);
    // The dot-dot and absolute-name cases are also checked outside the install folder, where such
    // a member would land.
    EXPECT_FALSE(fs::exists(folders.installed.parent_path().parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists("/tmp/tl-update-absolute-name"));
    stop();
  }
}

TEST_F(UpdaterPluginTest, AFolderItMayNotReplaceIsRefusedBeforeTheDownload) {
  serve_release();
  auto as_root = folders.target();
  // The same folders, marked as running as root.
  as_root.as_root = true;
  start(folders.pubkey_b64(), as_root);
  auto done = update();
  ASSERT_FALSE(done.ok);
  EXPECT_EQ(done.text(),
            "Tessaloume does not update itself while it runs as root: install the update by hand "
            "or through the package manager");
  stop();

  // A foreign file in lib/ makes the folder one the updater may not replace.
  testing::write_text(folders.installed / "lib" / "other.so", "other\n");
  start(folders.pubkey_b64());
  done = update();
  ASSERT_FALSE(done.ok);
  EXPECT_NE(done.text().find("holds files that are not Tessaloume's (lib/)"), std::string::npos)
      << done.text();
  // Like the root refusal, this one comes before any GET of the artefact.
  EXPECT_EQ(requests_for("/files/tessaloume-1.6.0.tar.gz"), 0u);
  EXPECT_EQ(testing::read_text(folders.installed / "lib" / "other.so"), "other\n");
  EXPECT_EQ(program_version(folders.executable), "version 1.5.0\n");
}

// An update found is a resource of the page: closing its id, or the page going away, closes a
// download that was verified but not installed, and the id is spent.
TEST_F(UpdaterPluginTest, ClosingAnUpdateOrLeavingThePageDeletesItsDownload) {
  serve_release();
  start(folders.pubkey_b64());
  // Both ways use one app. The first pass spends its rid, and the next check makes a new one.
  for (bool by_close : {true, false}) {
    SCOPED_TRACE(by_close ? "closed" : "page gone");
    auto found = check();
    ASSERT_TRUE(found.ok) << found.json;
    std::string rid = found.value()["rid"].dump();
    auto done = caller->wait("download", R"({"rid":)" + rid + "}");
    ASSERT_TRUE(done.ok) << done.json;
    EXPECT_EQ(open_downloads(), 1u) << "the verified download waits for install";
    if (by_close)
      EXPECT_TRUE(closer->wait("close", R"({"rid":)" + rid + "}").ok);
    else
      app->document_gone(caller->document);
    EXPECT_EQ(open_downloads_after_a_while(), 0u);
    // A spent id is answered like any unknown one, naming the rid.
    EXPECT_EQ(caller->wait("install", R"({"rid":)" + rid + "}").text(),
              "resource not found: " + rid);
    EXPECT_EQ(program_version(folders.executable), "version 1.5.0\n");
  }
}

// The update is claimed in the order the calls come: of two downloads of one update, the later one
// is refused, and the first goes on.
TEST_F(UpdaterPluginTest, ASecondDownloadOfTheSameUpdateIsRefused) {
  serve_release();
  start(folders.pubkey_b64());
  auto found = check();
  ASSERT_TRUE(found.ok) << found.json;
  std::string args = R"({"rid":)" + found.value()["rid"].dump() + "}";
  // call returns a future without waiting, so the first download is still in progress when the
  // second is made.
  auto first = caller->call("download", args);
  auto second = caller->wait("download_and_install", args);
  EXPECT_EQ(second.text(), "this update is already being downloaded");
  // Allows up to 20 s for the first download to finish.
  ASSERT_EQ(first.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto done = first.get();
  EXPECT_TRUE(done.ok) << done.json;
  // The first download's verified file is installed with the same rid.
  EXPECT_TRUE(caller->wait("install", args).ok);
  EXPECT_EQ(program_version(folders.executable), "version 1.6.0\n");
}

// Argument errors name the command as this plugin always has, without its prefix.
TEST_F(UpdaterPluginTest, BadArgumentsAreRefusedWithTheReadersTexts) {
  start(folders.pubkey_b64());
  // Rows of command, raw arguments and exact expected text. Rid 99 is well-formed but unknown.
  const std::tuple<const char*, const char*, std::string> rows[] = {
      {"check", R"({"headers": 5})",
       "invalid args `headers` for command `check`: expected a list of [name, value] pairs or an "
       "object"},
      {"check", R"({"headers": [["Bad Name", "x"]]})",
       "invalid args `headers` for command `check`: invalid header name: Bad Name"},
      {"check", R"({"timeout": "soon"})",
       "invalid args `timeout` for command `check`: invalid type: string \"soon\", expected u64"},
      {"download", "{}",
       "invalid args `rid` for command `download`: command download missing required key rid"},
      {"download", R"({"rid": 1, "onEvent": -1})",
       "invalid args `onEvent` for command `download`: invalid value: integer `-1`, expected u64"},
      {"download_and_install", R"({"rid": 99})", "resource not found: 99"},
      {"install", R"({"rid": 99})", "resource not found: 99"},
  };
  for (const auto& [command, args, text] : rows) {
    auto a = caller->wait(command, args);
    EXPECT_FALSE(a.ok) << command << " " << args;
    EXPECT_EQ(a.text(), text) << command << " " << args;
  }
  // This includes the check rows: their argument errors are found before the manifest is fetched.
  EXPECT_EQ(requests_for("/files/latest.json"), 0u) << "nothing was fetched";
}

TEST_F(UpdaterPluginTest, NoNewerVersionAnswersNull) {
  auto artefact = folders.pack("old.tar.gz", "1.5.0");
  // An equal version and a lower one both count as no update.
  for (std::string version : {"1.5.0", "1.4.2"}) {
    serve(version, "/files/old.tar.gz", UpdateFolders::signature(folders.key, artefact, version));
    start(folders.pubkey_b64());
    auto a = check();
    ASSERT_TRUE(a.ok) << a.json;
    // The answer succeeds with JSON null; it is not an error.
    EXPECT_EQ(a.json, "null") << version;
    stop();
  }
}

TEST_F(UpdaterPluginTest, AManifestFaultIsAnError) {
  // A valid manifest left open after "extra":, so the deep case can append its nested value and
  // the closing brace.
  auto sound = R"({"version":"1.6.0","platforms":{")" + platform_key() +
               R"(":{"url":"https://d.example/a.tar.gz","signature":"c2ln"}},"extra":)";
  // Valid JSON within the size limit, nested so deep that copying or writing it out (as the answer
  // does) would take more stack than any thread has.
  std::size_t depth = 400000;
  struct Case {
    std::string name, text, error;
  } cases[] = {
      {"no platforms", R"({"version":"1.6.0"})", "update manifest: lacks `platforms`"},
      {"deep nesting", sound + std::string(depth, '[') + std::string(depth, ']') + "}",
       "update manifest: nested more than 64 levels deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_text(folders.served / "latest.json", c.text);
    start(folders.pubkey_b64());
    auto a = check();
    ASSERT_FALSE(a.ok);
    EXPECT_EQ(a.text(), c.error);
    stop();
  }
}

TEST(UpdaterSettingsTest, EndpointsMustBeHttpsAndABadKeyFailsVerificationOnly) {
  // An http endpoint fails the whole read.
  EXPECT_FALSE(read_settings({{"endpoints", {"http://d.example/latest.json"}}}).ok());
  // With https the read succeeds even though pubkey "AAAA" is no usable key. That fault shows only
  // in s->key, so only verification fails.
  auto s = read_settings({{"endpoints", {"https://d.example/latest.json"}}, {"pubkey", "AAAA"}});
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_FALSE(s->key.ok());
  // No windows.installMode was given, and the mode reads as passive.
  EXPECT_EQ(s->install_mode, "passive");
}

}  // namespace
}  // namespace tl::plugins::updater
