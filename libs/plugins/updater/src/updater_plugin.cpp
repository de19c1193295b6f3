/*
 * Registers the updater's commands and holds the state they share. "check" and "install" read
 * their arguments and do their work off the main thread. "download" and "download_and_install"
 * claim the update on the calling thread, then hand it to `start_download`. `initialize` sets
 * `settings_` and `current_version_`, which each command reads, so it must run before any call.
 * Each Update's `busy` and `verified` are guarded by its mutex: a download sets `busy`,
 * `start_download` clears it, and "install" takes `verified`.
 */
#include "tl/plugins/updater/updater_plugin.hpp"

#include "progress_events.hpp"
#include "request_headers.hpp"
#include "tl/plugins/command_plugin.hpp"
#include "tl/plugins/updater/settings.hpp"
#include "update.hpp"
#include "update_check.hpp"
#include "update_download.hpp"

namespace tl::plugins::updater {
namespace {

// `timeout` in milliseconds, when given.
fw::Result<long> read_timeout(const fw::Args& args) {
  // An absent timeout gives 0, which the check passes on as "the client's own timeout".
  if (!args.raw("timeout")) return 0L;
  auto t = args.u64("timeout");
  if (!t) return std::move(t).take_error();
  return static_cast<long>(*t);
}

class UpdaterPlugin final : public CommandPlugin {
 public:
  UpdaterPlugin(std::shared_ptr<http::Client> client, std::shared_ptr<ResourceTable> resources,
                InstallTarget target)
      : CommandPlugin("updater", CommandNames::Short),
        client_(std::move(client)),
        resources_(std::move(resources)),
        target_(std::move(target)) {
    // A check's arguments are read on the pool, and its request starts there.
    on("check", [this](fw::PluginCall& call) {
      // The document, the headers and the timeout come with the arguments.
      CheckRequest request{.client = client_,
                           .settings = settings_,
                           .resources = resources_,
                           .document = 0,
                           .current_version = current_version_,
                           .headers = {},
                           .timeout_ms = 0};
      // The request copies `client_`, `settings_` and `current_version_` when the call arrives, so
      // the work on the pool does not touch the plugin.
      start_off_main_with_args(
          call, [request = std::move(request)](const fw::Args& args, std::uint64_t document,
                                               fw::Responder responder) mutable {
            auto headers = read_headers(args);
            // Bad headers or a bad timeout are answered before any endpoint is fetched.
            if (!headers) return responder.send(fw::Reply::failure(headers.error()));
            auto timeout = read_timeout(args);
            if (!timeout) return responder.send(fw::Reply::failure(timeout.error()));
            request.document = document;
            request.headers = std::move(headers).value();
            request.timeout_ms = *timeout;
            start_check(std::move(request), std::move(responder));
          });
    });
    // The two commands share `download`; only `then_install` differs.
    on("download", [this](fw::PluginCall& call) { download(call, false); });
    on("download_and_install", [this](fw::PluginCall& call) { download(call, true); });
    // Installs the download that `download` kept, on the pool.
    on("install", [this](fw::PluginCall& call) {
      start_off_main_with_args(
          call, [resources = resources_, target = target_, settings = settings_](
                    const fw::Args& args, std::uint64_t document, fw::Responder responder) {
            // The update is looked up under the calling document, with the rid taken from the
            // arguments.
            auto update = resources->get<Update>(document, args);
            if (!update) return responder.send(fw::Reply::failure(update.error()));
            std::shared_ptr<DownloadFile> file;
            {
              std::lock_guard lock((*update)->mu);
              // `busy` means a download of this update is still running. An empty `verified` means
              // no download was kept: it never ran, it installed at once, or an earlier "install"
              // already took the file.
              if ((*update)->busy || !(*update)->verified)
                return responder.send(fw::Reply::failure("the update has not been downloaded"));
              // Moving the file out empties `verified`, so a second "install" is refused until
              // another "download" keeps a file.
              file = std::move((*update)->verified);
            }
            // Where the program ends for the installer, the answer goes before.
            auto r = install_update(*file, target, settings->install_mode,
                                    [&responder] { responder.send(fw::Reply::null()); });
            responder.send(r ? fw::Reply::null() : fw::Reply::failure(r.error()));
          });
    });
  }

  fw::Result<void> initialize(fw::App& app, const nlohmann::json& settings) override {
    // A null settings value is read as an empty object, so a missing section goes through the same
    // reading.
    auto s = read_settings(settings.is_null() ? nlohmann::json::object() : settings);
    if (!s) return std::move(s).take_error();
    settings_ = std::make_shared<const UpdaterSettings>(std::move(s).value());
    // This is the version that checks compare offers against and that `vouch` requires the signed
    // version to exceed.
    current_version_ = app.context().package.version;
    // This program has started: what the last update left beside its folder can go.
    app.runtime().spawn_blocking([target = target_] { finish_earlier_updates(target); });
    return {};
  }

 private:
  // Read where the call arrives, unlike the other commands: the update is claimed in the order
  // the page's calls come, so of two downloads of one update the later one is refused.
  void download(fw::PluginCall& call, bool then_install) {
    auto& inv = call.invocation;
    auto args = args_of(call);
    auto rid = args.u64("rid");
    // "rid" is required; "onEvent" is optional and, when absent, leaves `channel` empty for
    // `progress_events`.
    if (!rid) return inv.responder.send(fw::Reply::failure(rid.error()));
    std::optional<std::uint64_t> channel;
    if (args.raw("onEvent")) {
      auto c = args.u64("onEvent");
      if (!c) return inv.responder.send(fw::Reply::failure(c.error()));
      channel = *c;
    }
    // The update is looked up under the caller's document, as "install" does.
    auto found = resources_->get<Update>(inv.caller.document_id, *rid);
    if (!found) return inv.responder.send(fw::Reply::failure(found.error()));
    auto update = std::move(found).value();
    {
      // The test and the set happen under one lock, so two calls on the same update cannot both
      // pass. The Job in `start_download` clears `busy` before it answers.
      std::lock_guard lock(update->mu);
      if (update->busy)
        return inv.responder.send(fw::Reply::failure("this update is already being downloaded"));
      update->busy = true;
    }
    // The responder moves into the download; from here only the Job answers the call.
    start_download({.app = inv.app,
                    .client = client_,
                    .settings = settings_,
                    .target = target_,
                    .current_version = current_version_,
                    .update = update,
                    .events = progress_events(inv.app, inv.caller.window_label, channel),
                    .then_install = then_install},
                   std::move(inv.responder));
  }

  std::shared_ptr<http::Client> client_;
  std::shared_ptr<ResourceTable> resources_;
  // Every install goes here, and `initialize` also clears what the last update left beside it.
  InstallTarget target_;
  // Set while the application is built; read-only afterwards.
  std::shared_ptr<const UpdaterSettings> settings_;
  std::string current_version_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_updater_plugin(std::shared_ptr<http::Client> client,
                                                std::shared_ptr<ResourceTable> resources,
                                                InstallTarget target) {
  return std::make_unique<UpdaterPlugin>(std::move(client), std::move(resources),
                                         std::move(target));
}

}  // namespace tl::plugins::updater
