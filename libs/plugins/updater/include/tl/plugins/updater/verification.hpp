#pragma once
// The signature check of an update, in two steps.
//
// Before anything is downloaded, `vouch` reads the manifest's signature: only the hashed form
// ("ED") is accepted, its key id must be the configured key's and its trusted comment's signature
// must hold; that comment (written by the release tool) must name the manifest's version, this
// platform and the file the manifest's address names, its version must be newer than the running
// one, and its size bounds the download.
// After the download, `verify_download` checks the Ed25519 signature over the BLAKE2b-512 hash of
// the file, read from the same descriptor that is then installed.
#include <cstdint>
#include <string_view>

#include "tl/fw/result.hpp"
#include "tl/minisign/minisign.hpp"
#include "tl/minisign/release_comment.hpp"
#include "tl/plugins/updater/download_file.hpp"
#include "tl/plugins/updater/manifest.hpp"

namespace tl::plugins::updater {

// What every refusal of the signature check begins with, in the updater's answer.
inline constexpr const char* kVerifyFailed = "signature verification failed: ";

// No artefact is larger: the program with its UI is some tens of MiB packed.
inline constexpr std::uint64_t kArtefactLimit = std::uint64_t{1} << 30;  // 1 GiB

struct SignedArtefact {
  minisign::Signature signature;
  minisign::ReleaseComment release;
};

// Errors say what failed, without the "signature verification failed: " prefix.
fw::Result<SignedArtefact> vouch(const fw::Result<minisign::PublicKey>& key, const Offer& offer,
                                 std::string_view current_version, std::string_view platform);

fw::Result<void> verify_download(const minisign::PublicKey& key, const SignedArtefact& artefact,
                                 const DownloadFile& file);

}  // namespace tl::plugins::updater
