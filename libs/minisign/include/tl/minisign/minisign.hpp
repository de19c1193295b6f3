#pragma once
// minisign's key and signature files: reading, verifying and signing, with libsodium. Signatures
// are Ed25519 over the BLAKE2b-512 hash of the file ("ED", the form minisign writes) or over the
// file itself ("Ed", the older form), plus a second signature over the trusted comment. Files are
// verified in the hashed form only, so no file is ever read into memory whole.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tl/fw/result.hpp"

namespace tl::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct SecretKey {
  KeyId key_id{};
  std::array<std::uint8_t, 64> key{};  // libsodium's Ed25519 secret key (seed and public key)
  PublicKey public_key() const;
};

struct Signature {
  bool hashed = true;  // "ED": over the BLAKE2b-512 hash of the file
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix and the line end
  std::array<std::uint8_t, 64> comment_signature{};
};

// The key id as minisign prints it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// A public key file, or only its Base64 line.
fw::Result<PublicKey> parse_public_key(std::string_view text);
fw::Result<Signature> parse_signature(std::string_view text);
// An encrypted key needs `password`; an unencrypted one ignores it.
fw::Result<SecretKey> parse_secret_key(std::string_view text,
                                       const std::optional<std::string>& password);

using Hash = std::array<std::uint8_t, 64>;

// BLAKE2b-512 of bytes given piece by piece: what a hashed signature covers.
class Prehash {
 public:
  Prehash();
  ~Prehash();
  Prehash(const Prehash&) = delete;
  Prehash& operator=(const Prehash&) = delete;
  void update(std::span<const std::uint8_t> piece);
  Hash finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks the key id and the trusted comment's signature only: what a signature vouches for in its
// comment can be trusted before the file it covers is at hand.
fw::Result<void> verify_comment(const PublicKey& key, const Signature& sig);
// Checks the key id, the signature over `data` and the trusted comment's signature. The error
// says which of them failed.
fw::Result<void> verify(const PublicKey& key, const Signature& sig,
                        std::span<const std::uint8_t> data);
// The same for a hashed signature and the BLAKE2b-512 hash of the file; the older "Ed" form is
// refused.
fw::Result<void> verify_prehashed(const PublicKey& key, const Signature& sig, const Hash& hash);
// The same for a file, read in pieces.
fw::Result<void> verify_file(const PublicKey& key, const Signature& sig,
                             const std::filesystem::path& file);

inline constexpr const char* kLegacyRefused =
    "the signature is in the older \"Ed\" form, which covers the whole file; only hashed \"ED\" "
    "signatures are accepted (sign again with current minisign or tessaloume-release)";

SecretKey generate_key();
std::string public_key_file(const PublicKey& key);
// Without `password` the key is stored unencrypted. The key derivation's limits default to
// minisign's own (scrypt, 1 GiB); they are stored in the file.
struct KdfLimits {
  std::uint64_t ops = 33554432;    // crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE
  std::uint64_t mem = 1073741824;  // crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE
};
std::string secret_key_file(const SecretKey& key, const std::optional<std::string>& password,
                            KdfLimits limits = {});
// A hashed signature of `file` with the given trusted comment, as a .minisig file's text.
fw::Result<std::string> sign_file(const SecretKey& key, const std::filesystem::path& file,
                                  const std::string& trusted_comment);

// Standard Base64 (with padding).
std::string base64_encode(std::span<const std::uint8_t> bytes);
fw::Result<std::string> base64_decode(std::string_view text);

}  // namespace tl::minisign
