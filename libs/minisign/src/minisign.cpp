/*
 * Implements minisign keys, signatures and signing on top of libsodium. Parsing splits text into
 * non-empty lines, Base64-decodes the payload line to a fixed length and copies fields out by
 * offset. A secret key may be scrypt-encrypted by XOR with a stream derived from the password, and
 * it is checked against a BLAKE2b checksum. Verification compares key ids first, then checks the
 * main signature, made over a BLAKE2b-512 prehash for "ED" or over the raw data for "Ed", and last
 * the signature over the main signature plus the trusted comment. Signing hashes the file in 1 MiB
 * pieces and writes only the hashed form.
 */
#include "tl/minisign/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace tl::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Two-byte tags at fixed offsets in each decoded payload: Ed for keys and raw signatures, ED for
// hashed signatures, Sc or two zero bytes for the key derivation, and B2 for the checksum.
constexpr std::uint8_t kEd[2] = {'E', 'd'};
constexpr std::uint8_t kHashedEd[2] = {'E', 'D'};
constexpr std::uint8_t kScrypt[2] = {'S', 'c'};
constexpr std::uint8_t kNoKdf[2] = {0, 0};
constexpr std::uint8_t kBlake2[2] = {'B', '2'};
// A secret key file's Base64 payload: algorithm, kdf, checksum algorithm, salt, two kdf limits,
// then key id, key and checksum (the last three encrypted together).
constexpr std::size_t kSaltSize = 32, kSecretPart = 8 + 64 + 32;
// 2 + 2 + 2 + 32 + 8 + 8 + 104 = 158 bytes, the exact length a secret key line must decode to.
constexpr std::size_t kSecretSize = 2 + 2 + 2 + kSaltSize + 8 + 8 + kSecretPart;
constexpr std::size_t kReadPiece = 1 << 20;

// The header's defaults are written as literals; these checks fail the build if they differ from
// libsodium's sensitive limits.
static_assert(KdfLimits{}.ops == crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE);
static_assert(KdfLimits{}.mem == crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE);

bool sodium_ready() {
  // sodium_init runs once, on the first call, under the thread-safe initialisation of a
  // function-local static. Callers that check the result return an error when it is false.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

// Only the line end goes: a trusted comment may end in a blank, and its signature covers it.
std::string trim_line(std::string_view s) {
  // Only a trailing CR is removed, so CRLF files parse the same as LF files.
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return std::string(s);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    auto line = trim_line(text.substr(pos, end - pos));
    // Blank lines are dropped, so the line counts the parsers check ignore empty lines between or
    // after the parts.
    if (!line.empty()) out.push_back(line);
    // When the text has no final newline, end equals the size and pos becomes size + 1, which
    // still ends the loop.
    pos = end + 1;
  }
  return out;
}

fw::Result<std::vector<std::uint8_t>> decode_line(const std::string& line, std::size_t size,
                                                  std::string_view what) {
  auto raw = base64_decode(line);
  if (!raw) return fw::error(std::string(what) + ": " + raw.error());
  // A wrong length is refused here, before any caller copies fields out of the bytes at fixed
  // offsets.
  if (raw->size() != size) return fw::error(std::string(what) + ": unexpected length");
  return std::vector<std::uint8_t>(raw->begin(), raw->end());
}

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Little-endian: byte 7 is shifted in first, so byte 0 ends up lowest; bytes 01 00 00 00 00 00
  // 00 00 give 1.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::array<std::uint8_t, 32> secret_checksum(const SecretKey& key) {
  std::array<std::uint8_t, 32> chk{};
  crypto_generichash_state st;
  // BLAKE2b with 32-byte output over the Ed tag, the key id and the 64-byte secret key; a wrong
  // password yields a different key and so a mismatch.
  crypto_generichash_init(&st, nullptr, 0, chk.size());
  crypto_generichash_update(&st, kEd, 2);
  crypto_generichash_update(&st, key.key_id.data(), key.key_id.size());
  crypto_generichash_update(&st, key.key.data(), key.key.size());
  crypto_generichash_final(&st, chk.data(), chk.size());
  return chk;
}

fw::Result<void> xor_with_password(std::uint8_t* part, const std::string& password,
                                   const std::uint8_t* salt, std::uint64_t ops, std::uint64_t mem) {
  // The scrypt output is exactly as long as the encrypted part (104 bytes), so the same XOR both
  // encrypts and decrypts; the stream is wiped afterwards.
  std::array<std::uint8_t, kSecretPart> stream{};
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), stream.size(), password.data(),
                                         password.size(), salt, ops, mem) != 0)
    return fw::error("could not derive the key from the password (out of memory?)");
  for (std::size_t i = 0; i < kSecretPart; ++i) part[i] ^= stream[i];
  sodium_memzero(stream.data(), stream.size());
  return {};
}

fw::Result<void> check_comment(const PublicKey& key, const Signature& sig) {
  // The comment signature covers the 64 main signature bytes followed by the comment's bytes,
  // which ties the comment to that one signature.
  std::vector<std::uint8_t> signed_part(sig.signature.begin(), sig.signature.end());
  signed_part.insert(signed_part.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.comment_signature.data(), signed_part.data(),
                                  signed_part.size(), key.key.data()) != 0)
    return fw::error("the trusted comment's signature does not verify");
  return {};
}

fw::Result<void> check_key_id(const PublicKey& key, const Signature& sig) {
  // Every verify function starts with this check, so this is where libsodium gets initialised for
  // them.
  if (!sodium_ready()) return fw::error("libsodium could not be initialised");
  if (key.key_id != sig.key_id)
    return fw::error("signed by another key (key id " + key_id_text(sig.key_id) + ", expected " +
                     key_id_text(key.key_id) + ")");
  return {};
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  // The encoded length counts a terminating NUL; strlen then cuts the string down to the Base64
  // text itself.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

fw::Result<std::string> base64_decode(std::string_view text) {
  // Room for 3 bytes per 4 characters plus slack; `len` gives the real count afterwards.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return fw::error("not valid Base64");
  out.resize(len);
  return out;
}

std::string key_id_text(const KeyId& id) {
  char buf[17];
  // The id's 8 bytes are read little-endian, so the last byte prints first: bytes 01 00 … 00 print
  // as 0000000000000001.
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(load_le64(id.data())));
  return buf;
}

PublicKey SecretKey::public_key() const {
  PublicKey pk;
  pk.key_id = key_id;
  // libsodium's 64-byte secret key holds the seed followed by the public key, so bytes 32 to 63
  // are the public key.
  std::memcpy(pk.key.data(), key.data() + 32, 32);
  return pk;
}

fw::Result<PublicKey> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  // The untrusted comment line is optional; once it is removed, exactly one line must remain.
  if (!lines.empty() && lines[0].rfind(kUntrusted, 0) == 0) lines.erase(lines.begin());
  if (lines.size() != 1) return fw::error("public key: expected one key line");
  // Payload: the 2-byte tag, the 8-byte key id and the 32-byte key.
  auto raw = decode_line(lines[0], 2 + 8 + 32, "public key");
  if (!raw) return std::move(raw).take_error();
  if (std::memcmp(raw->data(), kEd, 2) != 0) return fw::error("public key: unsupported algorithm");
  PublicKey pk;
  std::memcpy(pk.key_id.data(), raw->data() + 2, 8);
  std::memcpy(pk.key.data(), raw->data() + 10, 32);
  return pk;
}

fw::Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  // Exactly four non-empty lines: untrusted comment, signature payload, trusted comment and
  // comment signature.
  if (lines.size() != 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
    return fw::error("signature: not a minisign signature file");
  auto raw = decode_line(lines[1], 2 + 8 + 64, "signature");
  if (!raw) return std::move(raw).take_error();
  Signature sig;
  // ED marks a signature over the BLAKE2b-512 hash and Ed one over the raw data; any other tag is
  // refused.
  if (std::memcmp(raw->data(), kHashedEd, 2) == 0) {
    sig.hashed = true;
  } else if (std::memcmp(raw->data(), kEd, 2) == 0) {
    sig.hashed = false;
  } else {
    return fw::error("signature: unsupported algorithm");
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Only the prefix is cut off; a trailing blank stays, because the comment signature covers it.
  sig.trusted_comment = lines[2].substr(kTrusted.size());
  auto global = decode_line(lines[3], 64, "trusted comment signature");
  if (!global) return std::move(global).take_error();
  std::memcpy(sig.comment_signature.data(), global->data(), 64);
  return sig;
}

fw::Result<SecretKey> parse_secret_key(std::string_view text,
                                       const std::optional<std::string>& password) {
  if (!sodium_ready()) return fw::error("libsodium could not be initialised");
  auto lines = lines_of(text);
  if (!lines.empty() && lines[0].rfind(kUntrusted, 0) == 0) lines.erase(lines.begin());
  if (lines.size() != 1) return fw::error("secret key: expected one key line");
  auto raw = decode_line(lines[0], kSecretSize, "secret key");
  if (!raw) return std::move(raw).take_error();
  std::uint8_t* p = raw->data();
  if (std::memcmp(p, kEd, 2) != 0) return fw::error("secret key: unsupported algorithm");
  if (std::memcmp(p + 4, kBlake2, 2) != 0) return fw::error("secret key: unsupported checksum");
  const std::uint8_t* salt = p + 6;
  // Offsets in the 158-byte payload: salt at 6, ops limit at 38, mem limit at 46 and the encrypted
  // part (key id, key, checksum) at 54.
  std::uint64_t ops = load_le64(p + 6 + kSaltSize), mem = load_le64(p + 14 + kSaltSize);
  std::uint8_t* part = p + 22 + kSaltSize;
  // Sc means scrypt-encrypted and two zero bytes mean plain; any other tag is refused. A password
  // given for a plain key goes unused.
  bool encrypted = std::memcmp(p + 2, kScrypt, 2) == 0;
  if (encrypted) {
    if (!password) return fw::error("secret key: the key is encrypted; a password is needed");
    if (auto r = xor_with_password(part, *password, salt, ops, mem); !r)
      return std::move(r).take_error();
  } else if (std::memcmp(p + 2, kNoKdf, 2) != 0) {
    return fw::error("secret key: unsupported key derivation");
  }
  SecretKey sk;
  std::memcpy(sk.key_id.data(), part, 8);
  std::memcpy(sk.key.data(), part + 8, 64);
  auto chk = secret_checksum(sk);
  // The computed checksum is compared with the stored one in constant time.
  bool good = sodium_memcmp(chk.data(), part + 72, 32) == 0;
  // minisign leaves the checksum of a key without password zero.
  if (!encrypted && !good) good = sodium_is_zero(part + 72, 32);
  // The decoded payload, which holds the plain secret key, is wiped before either return.
  sodium_memzero(raw->data(), raw->size());
  if (!good) return fw::error("secret key: wrong password or damaged key");
  return sk;
}

struct Prehash::State {
  crypto_generichash_state st;
};

Prehash::Prehash() : state_(std::make_unique<State>()) {
  (void)sodium_ready();
  // The output length is set to the full 64 bytes, matching Hash as the assertion below requires.
  crypto_generichash_init(&state_->st, nullptr, 0, crypto_generichash_BYTES_MAX);
}
Prehash::~Prehash() = default;

void Prehash::update(std::span<const std::uint8_t> piece) {
  crypto_generichash_update(&state_->st, piece.data(), piece.size());
}

Hash Prehash::finish() {
  Hash hash{};
  crypto_generichash_final(&state_->st, hash.data(), hash.size());
  return hash;
}

static_assert(std::tuple_size_v<Hash> == crypto_generichash_BYTES_MAX);

fw::Result<void> verify_comment(const PublicKey& key, const Signature& sig) {
  if (auto r = check_key_id(key, sig); !r) return r;
  return check_comment(key, sig);
}

fw::Result<void> verify(const PublicKey& key, const Signature& sig,
                        std::span<const std::uint8_t> data) {
  if (auto r = check_key_id(key, sig); !r) return r;
  int rc;
  // A hashed signature is checked against the BLAKE2b-512 of the data, an older one against the
  // data itself.
  if (sig.hashed) {
    Prehash h;
    h.update(data);
    auto hash = h.finish();
    rc =
        crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    rc =
        crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  // The comment is checked only after the main signature passes, so the error names the first
  // check that failed.
  if (rc != 0) return fw::error("the signature does not match the file");
  return check_comment(key, sig);
}

fw::Result<void> verify_prehashed(const PublicKey& key, const Signature& sig, const Hash& hash) {
  if (auto r = check_key_id(key, sig); !r) return r;
  // An "Ed" signature covers the raw data and cannot be checked against a hash, so it is refused
  // with a message saying how to sign again.
  if (!sig.hashed) return fw::error(kLegacyRefused);
  if (crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data()) !=
      0)
    return fw::error("the signature does not match the file");
  return check_comment(key, sig);
}

namespace {

// BLAKE2b-512 of what is left of `in`, read in pieces so a large file never sits whole in memory.
fw::Result<Hash> hash_stream(std::ifstream& in, const std::filesystem::path& file) {
  Prehash h;
  std::vector<char> buf(kReadPiece);
  // The final short read sets eof and fail but still reports its bytes in gcount, and those are
  // hashed before the loop ends.
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0)
      h.update({reinterpret_cast<const std::uint8_t*>(buf.data()),
                static_cast<std::size_t>(in.gcount())});
  }
  // Only bad() counts as a read error, because eof and fail are how a normal end of file shows.
  if (in.bad()) return fw::error("cannot read " + file.string());
  return h.finish();
}

}  // namespace

fw::Result<void> verify_file(const PublicKey& key, const Signature& sig,
                             const std::filesystem::path& file) {
  if (auto r = check_key_id(key, sig); !r) return r;
  // The older form is refused before the file is opened, so it never leads to reading the file.
  if (!sig.hashed) return fw::error(kLegacyRefused);
  std::ifstream in(file, std::ios::binary);
  if (!in) return fw::error("cannot read " + file.string());
  auto hash = hash_stream(in, file);
  if (!hash) return std::move(hash).take_error();
  return verify_prehashed(key, sig, *hash);
}

SecretKey generate_key() {
  (void)sodium_ready();
  SecretKey sk;
  std::array<std::uint8_t, 32> pk{};
  // The public half is discarded here; public_key() recovers it from the second half of the secret
  // key.
  crypto_sign_keypair(pk.data(), sk.key.data());
  // The key id is random, not derived from the key.
  randombytes_buf(sk.key_id.data(), sk.key_id.size());
  return sk;
}

std::string public_key_file(const PublicKey& key) {
  std::vector<std::uint8_t> raw(kEd, kEd + 2);
  raw.insert(raw.end(), key.key_id.begin(), key.key_id.end());
  raw.insert(raw.end(), key.key.begin(), key.key.end());
  return std::string(kUntrusted) + "minisign public key " + key_id_text(key.key_id) + "\n" +
         base64_encode(raw) + "\n";
}

std::string secret_key_file(const SecretKey& key, const std::optional<std::string>& password,
                            KdfLimits limits) {
  (void)sodium_ready();
  // For a key without a password, the salt and both limits stay zero and the kdf tag is two zero
  // bytes, but the checksum is still written.
  std::vector<std::uint8_t> raw(kSecretSize, 0);
  std::uint8_t* p = raw.data();
  std::memcpy(p, kEd, 2);
  std::memcpy(p + 2, password ? kScrypt : kNoKdf, 2);
  std::memcpy(p + 4, kBlake2, 2);
  std::uint8_t* salt = p + 6;
  std::uint8_t* part = p + 22 + kSaltSize;
  std::memcpy(part, key.key_id.data(), 8);
  std::memcpy(part + 8, key.key.data(), 64);
  auto chk = secret_checksum(key);
  // The checksum is placed before encryption, so it is encrypted along with the key and only
  // matches after decryption with the right password.
  std::memcpy(part + 72, chk.data(), 32);
  if (password) {
    std::uint64_t ops = limits.ops, mem = limits.mem;
    randombytes_buf(salt, kSaltSize);
    store_le64(p + 6 + kSaltSize, ops);
    store_le64(p + 14 + kSaltSize, mem);
    (void)xor_with_password(part, *password, salt, ops, mem);
  }
  std::string text = std::string(kUntrusted) +
                     (password ? "minisign encrypted secret key" : "minisign secret key") + "\n" +
                     base64_encode(raw) + "\n";
  sodium_memzero(raw.data(), raw.size());
  return text;
}

fw::Result<std::string> sign_file(const SecretKey& key, const std::filesystem::path& file,
                                  const std::string& trusted_comment) {
  if (!sodium_ready()) return fw::error("libsodium could not be initialised");
  // A line break would add lines to the signature file and shift the four parts parse_signature
  // expects.
  if (trusted_comment.find_first_of("\r\n") != std::string::npos)
    return fw::error("a trusted comment is one line");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fw::error("cannot read " + file.string());
  auto hash = hash_stream(in, file);
  if (!hash) return std::move(hash).take_error();

  // The signature is always written in the ED form, made over the file's BLAKE2b-512 hash.
  std::vector<std::uint8_t> sig_line(kHashedEd, kHashedEd + 2);
  sig_line.insert(sig_line.end(), key.key_id.begin(), key.key_id.end());
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, hash->data(), hash->size(), key.key.data());
  sig_line.insert(sig_line.end(), sig.begin(), sig.end());
  // The second signature covers the main signature plus the comment, the same bytes that
  // check_comment verifies.
  std::vector<std::uint8_t> comment_part(sig.begin(), sig.end());
  comment_part.insert(comment_part.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, comment_part.data(), comment_part.size(),
                       key.key.data());
  return std::string(kUntrusted) + "signature from tessaloume-release secret key\n" +
         base64_encode(sig_line) + "\n" + std::string(kTrusted) + trusted_comment + "\n" +
         base64_encode(global) + "\n";
}

}  // namespace tl::minisign
