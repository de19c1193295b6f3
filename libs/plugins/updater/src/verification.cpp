/*
 * Checks an offered update against its minisign signature in two stages. Before any download,
 * `vouch` decodes the signature and verifies its trusted comment with the key. It then requires
 * the release named in the comment to match the manifest's version, this platform and the
 * address's file name, to be newer than the running version, and to stay within the size limit.
 * After the download, `verify_download` hashes the whole file and checks that hash against the
 * signature `vouch` returned.
 */
#include "tl/plugins/updater/verification.hpp"

#include "tl/acl/url_scope.hpp"

namespace tl::plugins::updater {
namespace {

// The last segment of the address's path: the artefact's file name.
std::string file_of(const std::string& url) {
  auto parsed = acl::parse_url(url);
  if (!parsed) return {};
  // For the path "/releases/app.tar.gz" this gives "app.tar.gz". For a path with no slash,
  // `find_last_of` gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  return parsed->path.substr(parsed->path.find_last_of('/') + 1);
}

}  // namespace

fw::Result<SignedArtefact> vouch(const fw::Result<minisign::PublicKey>& key, const Offer& offer,
                                 std::string_view current_version, std::string_view platform) {
  // A key that failed to load refuses every update with the key's own error.
  if (!key) return fw::error(key.error());
  auto text = minisign::base64_decode(offer.entry.signature);
  if (!text) return fw::error("the signature is not Base64: " + text.error());
  auto sig = minisign::parse_signature(*text);
  if (!sig) return std::move(sig).take_error();
  // Only signatures over a prehash are accepted, because `verify_download` checks a prehash of the
  // file.
  if (!sig->hashed) return fw::error(minisign::kLegacyRefused);
  // The comment is verified before any of its fields are trusted.
  if (auto r = minisign::verify_comment(key.value(), *sig); !r) return std::move(r).take_error();

  auto release = minisign::parse_release_comment(sig->trusted_comment);
  if (!release) return std::move(release).take_error();
  const auto& m = offer.manifest;
  if (release->version != m.version)
    return fw::error("the signature is for version " + release->version +
                     ", the manifest announces " + m.version);
  if (release->platform != platform)
    return fw::error("the signature is for " + release->platform + ", this program is " +
                     std::string(platform));
  if (auto name = file_of(offer.entry.url); release->file != name)
    return fw::error("the signature is for the file " + release->file +
                     ", the manifest's address names " + name);
  auto signed_version = parse_version(release->version);
  auto running = parse_version(current_version);
  // Both versions must parse. A signed version that is equal to or older than the running one is
  // refused, even if the manifest offers it.
  if (!signed_version || !running || !(*signed_version > *running))
    return fw::error("the signed version " + release->version + " is not newer than " +
                     std::string(current_version));
  if (release->size > kArtefactLimit)
    return fw::error("the signed size of " + std::to_string(release->size) +
                     " bytes is more than an update may have (" + std::to_string(kArtefactLimit) +
                     ")");
  return SignedArtefact{std::move(sig).value(), std::move(release).value()};
}

fw::Result<void> verify_download(const minisign::PublicKey& key, const SignedArtefact& artefact,
                                 const DownloadFile& file) {
  minisign::Prehash hash;
  // The file is hashed piece by piece. A read error is returned as it is, before any signature
  // check.
  if (auto r = file.read_all([&](std::span<const std::uint8_t> piece) { hash.update(piece); }); !r)
    return r;
  return minisign::verify_prehashed(key, artefact.signature, hash.finish());
}

}  // namespace tl::plugins::updater
