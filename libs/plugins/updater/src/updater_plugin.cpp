#include "tl/plugins/updater/updater_plugin.hpp"

#include <mutex>

#include "tl/acl/url_scope.hpp"
#include "tl/fw/app.hpp"
#include "tl/fw/args.hpp"
#include "tl/fw/protocol.hpp"
#include "tl/plugins/updater/download.hpp"
#include "tl/plugins/updater/install.hpp"
#include "tl/plugins/updater/manifest.hpp"
#include "tl/plugins/updater/verification.hpp"

namespace tl::plugins::updater {

namespace fs = std::filesystem;

struct UpdaterPlugin::Update final : Resource {
  Offer offer;
  std::mutex mu;
  bool busy = false;
  std::shared_ptr<DownloadFile> verified;  // the downloaded artefact, once its signature verified
};

namespace {

// A manifest is small; anything larger is not one.
constexpr std::size_t kManifestLimit = 1u << 20;

std::string dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

fw::Result<void> https_only(const std::string& url) {
  auto parsed = acl::parse_url(url);
  if (!parsed || parsed->scheme != "https")
    return fw::error("updates are fetched over HTTPS only, not from " + url);
  return {};
}

// The endpoint's redirects stay on its own host.
http::RedirectCheck same_host_as(const std::string& endpoint) {
  auto origin = acl::parse_url(endpoint);
  return [origin](const std::string& url) -> fw::Result<void> {
    auto target = acl::parse_url(url);
    if (!origin || !target || target->scheme != "https" || target->host != origin->host ||
        target->port != origin->port)
      return fw::error("the update manifest redirected to another address: " + url);
    return {};
  };
}

fw::Result<http::HeaderList> read_headers(const fw::Args& args) {
  auto raw = args.raw("headers");
  if (!raw) return http::HeaderList{};
  auto j = args.json("headers");
  if (!j) return std::move(j).take_error();
  http::HeaderList out;
  if (j->is_object()) {
    for (const auto& [k, v] : j->items())
      if (v.is_string()) out.emplace_back(k, v.get<std::string>());
  } else if (j->is_array()) {
    for (const auto& pair : *j)
      if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
        out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  } else if (!j->is_null()) {
    return args.invalid("headers", "expected a list of [name, value] pairs or an object");
  }
  for (const auto& [name, value] : out)
    if (auto r = http::check_header(name, value); !r) return args.invalid("headers", r.error());
  return out;
}

struct Progress {
  std::shared_ptr<fw::App> app;
  std::string window, event;
  void emit(const nlohmann::json& payload) const {
    if (app && !event.empty()) (void)app->emit_to(window, event, dump(payload));
  }
};

}  // namespace

fw::Result<UpdaterSettings> read_settings(const nlohmann::json& settings) {
  UpdaterSettings out;
  if (!settings.is_object()) return fw::error("updater settings: expected an object");
  if (auto e = settings.find("endpoints"); e != settings.end() && e->is_array()) {
    for (const auto& url : *e) {
      if (!url.is_string()) return fw::error("updater settings: an endpoint is not a text");
      if (auto r = https_only(url.get<std::string>()); !r)
        return fw::error("updater settings: " + r.error());
      out.endpoints.push_back(url.get<std::string>());
    }
  }
  if (auto k = settings.find("pubkey"); k != settings.end() && k->is_string()) {
    auto text = minisign::base64_decode(k->get<std::string>());
    out.key = text ? minisign::parse_public_key(*text)
                   : fw::Result<minisign::PublicKey>(fw::error("public key: " + text.error()));
  }
  if (auto w = settings.find("windows"); w != settings.end() && w->is_object()) {
    auto mode = w->value("installMode", std::string("passive"));
    if (mode != "passive" && mode != "basicUi" && mode != "quiet")
      return fw::error("updater settings: unknown install mode " + mode);
    out.install_mode = mode;
  }
  return out;
}

UpdaterPlugin::UpdaterPlugin(std::shared_ptr<http::Client> client,
                             std::shared_ptr<ResourceTable> resources, InstallTarget target)
    : client_(std::move(client)), target_(std::move(target)), resources_(std::move(resources)) {}

fw::Result<void> UpdaterPlugin::initialize(fw::App& app, const nlohmann::json& settings) {
  auto s = read_settings(settings.is_null() ? nlohmann::json::object() : settings);
  if (!s) return std::move(s).take_error();
  settings_ = std::make_shared<const UpdaterSettings>(std::move(s).value());
  current_version_ = app.context().package.version;
#ifndef _WIN32
  // This program has started: the folder the last update replaced is no longer needed.
  app.runtime().spawn_blocking([target = target_] { remove_previous_copy(target); });
#endif
  return {};
}

bool UpdaterPlugin::handle(fw::PluginCall& call) {
  const std::string& c = call.command;
  if (c == "check") {
    check(call);
  } else if (c == "download") {
    download(call, false);
  } else if (c == "download_and_install") {
    download(call, true);
  } else if (c == "install") {
    install(call);
  } else {
    return false;
  }
  return true;
}

void UpdaterPlugin::check(fw::PluginCall& call) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args);
  auto headers = read_headers(args);
  if (!headers) return inv.responder.send(fw::Reply::failure(headers.error()));
  long timeout = 0;
  if (args.raw("timeout")) {
    auto t = args.u64("timeout");
    if (!t) return inv.responder.send(fw::Reply::failure(t.error()));
    timeout = static_cast<long>(*t);
  }
  if (settings_->endpoints.empty())
    return inv.responder.send(fw::Reply::failure("no update endpoint is configured"));

  struct Attempt : std::enable_shared_from_this<Attempt> {
    std::shared_ptr<http::Client> client;
    std::shared_ptr<const UpdaterSettings> settings;
    std::shared_ptr<ResourceTable> resources;
    std::uint64_t document = 0;
    std::string current;
    http::HeaderList headers;
    long timeout = 0;
    std::size_t next = 0;
    std::string last_error;
    fw::Responder responder;

    void run() {
      if (next >= settings->endpoints.size())
        return responder.send(fw::Reply::failure("update check failed: " + last_error));
      std::string endpoint = settings->endpoints[next++];
      http::RequestSpec spec;
      spec.url = endpoint;
      spec.headers = headers;
      spec.headers.emplace_back("Accept", "application/json");
      spec.timeout_ms = timeout;
      fetch_text(*client, std::move(spec), same_host_as(endpoint), kManifestLimit,
                 [self = shared_from_this()](fw::Result<std::string> text) {
                   if (!text) {
                     self->last_error = text.error();
                     return self->run();  // the next endpoint, if any
                   }
                   self->answer(*text);
                 });
    }
    void answer(const std::string& text) {
      auto manifest = parse_manifest(text);
      if (!manifest) return responder.send(fw::Reply::failure(manifest.error()));
      auto offer = offer_of(*manifest, current, platform_key());
      if (!offer) return responder.send(fw::Reply::failure(offer.error()));
      if (!*offer) return responder.send(fw::Reply::null());
      auto update = std::make_shared<Update>();
      update->offer = std::move(**offer);
      const Manifest& m = update->offer.manifest;
      nlohmann::json answer = {{"currentVersion", current},
                               {"version", m.version},
                               {"date", m.pub_date},
                               {"body", m.notes},
                               {"rawJson", m.raw}};
      answer["rid"] = resources->add(document, std::move(update));
      responder.send(fw::Reply::value_json(dump(answer)));
    }
  };
  auto attempt = std::make_shared<Attempt>();
  attempt->client = client_;
  attempt->settings = settings_;
  attempt->resources = resources_;
  attempt->document = inv.caller.document_id;
  attempt->current = current_version_;
  attempt->headers = std::move(headers).value();
  attempt->timeout = timeout;
  attempt->responder = std::move(inv.responder);
  attempt->run();
}

void UpdaterPlugin::download(fw::PluginCall& call, bool then_install) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args);
  auto rid = args.u64("rid");
  if (!rid) return inv.responder.send(fw::Reply::failure(rid.error()));
  Progress progress{inv.app, inv.caller.window_label, ""};
  if (args.raw("onEvent")) {
    auto channel = args.u64("onEvent");
    if (!channel) return inv.responder.send(fw::Reply::failure(channel.error()));
    progress.event = std::string(fw::protocol::kUpdaterProgressEvent) + std::to_string(*channel);
  }
  auto found = resources_->get<Update>(inv.caller.document_id, *rid);
  if (!found) return inv.responder.send(fw::Reply::failure(found.error()));
  auto update = std::move(found).value();
  {
    std::lock_guard lock(update->mu);
    if (update->busy)
      return inv.responder.send(fw::Reply::failure("this update is already being downloaded"));
    update->busy = true;
  }
  auto responder = std::make_shared<fw::Responder>(std::move(inv.responder));
  auto fail = [update, responder](const std::string& text) {
    std::lock_guard lock(update->mu);
    update->busy = false;
    responder->send(fw::Reply::failure(text));
  };
  // What the signature vouches for decides whether anything is fetched at all.
  auto vouched = vouch(settings_->key, update->offer, current_version_, platform_key());
  if (!vouched) return fail(kVerifyFailed + vouched.error());
  auto artefact = std::make_shared<const SignedArtefact>(std::move(vouched).value());

  DownloadEvents events;
  events.started = [progress](std::optional<std::uint64_t> length) {
    nlohmann::json data = nlohmann::json::object();
    if (length) data["contentLength"] = *length;
    progress.emit({{"event", "Started"}, {"data", data}});
  };
  events.progress = [progress](std::uint64_t n) {
    progress.emit({{"event", "Progress"}, {"data", {{"chunkLength", n}}}});
  };
  events.finished = [progress] { progress.emit({{"event", "Finished"}}); };

  // Runs on the blocking pool once the body is in: verifies, then installs or keeps the file.
  auto done = [update, settings = settings_, artefact, then_install, responder, fail,
               target = target_](const std::shared_ptr<DownloadFile>& file, fw::Result<void> r) {
    if (!r) return fail(r.error());
    if (auto s = file->seal(); !s) return fail(s.error());
    // Verified from the descriptor that is then installed, before anything else happens with it.
    if (auto v = verify_download(settings->key.value(), *artefact, *file); !v)
      return fail(kVerifyFailed + v.error());
    if (then_install) {
#ifdef _WIN32
      if (auto i = run_installer(*file, settings->install_mode); !i) return fail(i.error());
      responder->send(fw::Reply::null());
      end_for_installer();
#else
      if (auto i = install_archive(*file, target); !i) return fail(i.error());
#endif
    } else {
      std::lock_guard lock(update->mu);
      update->verified = file;
    }
    {
      std::lock_guard lock(update->mu);
      update->busy = false;
    }
    responder->send(fw::Reply::null());
  };
  // The folder check and the file reach the disk: off the main thread.
  inv.app->runtime().spawn_blocking([app = inv.app, client = client_, url = update->offer.entry.url,
                                     artefact, events = std::move(events), done, fail,
                                     target = target_]() mutable {
#ifndef _WIN32
    if (auto r = check_installable(target); !r) return fail(r.error());
#endif
    auto created = DownloadFile::create(fs::path(artefact->release.file).extension().string());
    if (!created) return fail(created.error());
    std::shared_ptr<DownloadFile> file = std::move(created).value();
    http::RequestSpec spec;
    spec.url = url;
    auto check = [](const std::string& url) { return https_only(url); };
    download_to(*client, app->runtime(), std::move(spec), check, file, artefact->release.size,
                std::move(events), [done, file, app](fw::Result<void> r) {
                  // Verifying and unpacking read the whole file: on the blocking pool.
                  app->runtime().spawn_blocking(
                      [done, file, r = std::move(r)]() mutable { done(file, std::move(r)); });
                });
  });
}

void UpdaterPlugin::install(fw::PluginCall& call) {
  auto& inv = call.invocation;
  fw::Args args(call.command, inv.args);
  auto found = resources_->get<Update>(inv.caller.document_id, args);
  if (!found) return inv.responder.send(fw::Reply::failure(found.error()));
  auto update = std::move(found).value();
  auto responder = std::make_shared<fw::Responder>(std::move(inv.responder));
  inv.app->runtime().spawn_blocking([update, responder, target = target_, settings = settings_] {
    std::shared_ptr<DownloadFile> file;
    {
      std::lock_guard lock(update->mu);
      if (update->busy || !update->verified)
        return responder->send(fw::Reply::failure("the update has not been downloaded"));
      file = std::move(update->verified);
    }
#ifdef _WIN32
    auto r = run_installer(*file, settings->install_mode);
    if (!r) return responder->send(fw::Reply::failure(r.error()));
    responder->send(fw::Reply::null());
    end_for_installer();
#else
    auto r = install_archive(*file, target);
    responder->send(r ? fw::Reply::null() : fw::Reply::failure(r.error()));
#endif
  });
}

}  // namespace tl::plugins::updater
