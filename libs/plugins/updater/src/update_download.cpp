#include "update_download.hpp"

#include <filesystem>

#include "tl/plugins/updater/verification.hpp"

namespace tl::plugins::updater {

namespace {

struct Job {
  DownloadRequest request;
  fw::Responder responder;

  // Releases the claim, then answers.
  void finish(fw::Reply reply) {
    {
      std::lock_guard lock(request.update->mu);
      request.update->busy = false;
    }
    responder.send(std::move(reply));
  }
  void fail(const std::string& text) { finish(fw::Reply::failure(text)); }

  // On the blocking pool, once the body is in: verifies, then installs or keeps the file.
  void downloaded(const std::shared_ptr<DownloadFile>& file, const SignedArtefact& artefact,
                  fw::Result<void> r) {
    if (!r) return fail(r.error());
    if (auto s = file->seal(); !s) return fail(s.error());
    // Verified from the descriptor that is then installed, before anything else happens with it.
    const auto& settings = *request.settings;
    if (auto v = verify_download(settings.key.value(), artefact, *file); !v)
      return fail(kVerifyFailed + v.error());
    if (request.then_install) {
      // Where the program ends for the installer, the answer goes before.
      auto installed = install_update(*file, request.target, settings.install_mode,
                                      [this] { finish(fw::Reply::null()); });
      if (!installed) return fail(installed.error());
    } else {
      std::lock_guard lock(request.update->mu);
      request.update->verified = file;
    }
    finish(fw::Reply::null());
  }
};

}  // namespace

void start_download(DownloadRequest request, fw::Responder responder) {
  auto job = std::make_shared<Job>(Job{std::move(request), std::move(responder)});
  // The signature check and the folder check come first; the folder check and the file reach the
  // disk: off the main thread.
  job->request.app->runtime().spawn_blocking([job] {
    const DownloadRequest& r = job->request;
    auto vouched = vouch(r.settings->key, r.update->offer, r.current_version, platform_key());
    if (!vouched) return job->fail(kVerifyFailed + vouched.error());
    auto artefact = std::make_shared<const SignedArtefact>(std::move(vouched).value());
    if (auto ok = check_installable(r.target); !ok) return job->fail(ok.error());
    auto created =
        DownloadFile::create(std::filesystem::path(artefact->release.file).extension().string());
    if (!created) return job->fail(created.error());
    std::shared_ptr<DownloadFile> file = std::move(created).value();
    http::RequestSpec spec;
    spec.url = r.update->offer.entry.url;
    download_to(*r.client, r.app->runtime(), std::move(spec), https_only, file,
                artefact->release.size, r.events, [job, file, artefact](fw::Result<void> done) {
                  // Verifying and unpacking read the whole file: on the blocking pool.
                  job->request.app->runtime().spawn_blocking(
                      [job, file, artefact, done = std::move(done)]() mutable {
                        job->downloaded(file, *artefact, std::move(done));
                      });
                });
  });
}

}  // namespace tl::plugins::updater
