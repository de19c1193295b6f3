/*
 * Tests the minisign layer end to end: keys, signature files, verification of a file, of bytes in
 * memory and of a prehash, and the error text of each refusal. The fixture signs a fresh temporary
 * artefact for each test. The tests also hand-build the older unhashed signature form and check it
 * is accepted only in memory. Malformed key and signature files must give fixed messages, and
 * secret keys must round-trip with and without a password.
 */
#include "tl/minisign/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <fstream>

namespace tl::minisign {
namespace {

std::filesystem::path write_temp(const std::string& name, const std::string& content) {
  // The process id in the name keeps runs of the test binary in parallel from sharing a file.
  auto path = std::filesystem::temp_directory_path() /
              ("tl-minisign-" + std::to_string(getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Rewrites one Base64 line of a signature file after changing the decoded bytes.
std::string with_line(const std::string& file, int line_no, void (*change)(std::string&)) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < file.size()) {
    auto end = file.find('\n', pos);
    lines.push_back(file.substr(pos, end - pos));
    pos = end + 1;
  }
  auto raw = base64_decode(lines[line_no]).value();
  change(raw);
  lines[line_no] = base64_encode(bytes(raw));
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

// Each test gets a new key and an artefact signed with a three-field trusted comment; TearDown
// removes only that artefact.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key = generate_key();
    artefact = write_temp("artefact", "the update artefact\n");
    sig_text = sign_file(key, artefact, "timestamp:1\tfile:artefact\thashed").value();
  }
  void TearDown() override { std::filesystem::remove(artefact); }
  SecretKey key;
  std::filesystem::path artefact;
  std::string sig_text;
};

TEST_F(MinisignTest, ASignatureVerifiesAgainstItsKeyAfterAFileRoundTrip) {
  // The public key goes through its file text and back, so parsing and writing must agree before
  // any signature is checked.
  auto pk = parse_public_key(public_key_file(key.public_key()));
  ASSERT_TRUE(pk.ok()) << pk.error();
  auto sig = parse_signature(sig_text);
  ASSERT_TRUE(sig.ok()) << sig.error();
  EXPECT_TRUE(sig->hashed);
  EXPECT_EQ(sig->trusted_comment, "timestamp:1\tfile:artefact\thashed");
  auto r = verify_file(*pk, *sig, artefact);
  EXPECT_TRUE(r.ok()) << r.error();
  // The in-memory path must accept the same bytes that verify_file read from disk.
  EXPECT_TRUE(verify(*pk, *sig, bytes("the update artefact\n")).ok());
}

TEST_F(MinisignTest, AWholeKeyFileInBase64Is152Characters) {
  auto text = public_key_file(key.public_key());
  // The whole key file text is encoded, both lines, so a change in the length of either line
  // changes this count.
  EXPECT_EQ(base64_encode(bytes(text)).size(), 152u);
}

TEST_F(MinisignTest, RefusalsSayWhatFailed) {
  auto pk = key.public_key();
  auto sig = parse_signature(sig_text).value();
  EXPECT_EQ(verify(pk, sig, bytes("the update artefact!\n")).error(),
            "the signature does not match the file");

  auto other = generate_key();
  // The key id check comes first, and its message names both ids.
  auto by_other = parse_signature(sign_file(other, artefact, "c").value()).value();
  EXPECT_EQ(verify_file(pk, by_other, artefact).error(),
            "signed by another key (key id " + key_id_text(other.key_id) + ", expected " +
                key_id_text(key.key_id) + ")");

  // Another key that claims this key's id.
  auto impostor = other;
  // With the expected id copied in, the id check passes, so only the signature itself can reject
  // the forgery.
  impostor.key_id = key.key_id;
  auto forged = parse_signature(sign_file(impostor, artefact, "c").value()).value();
  EXPECT_EQ(verify_file(pk, forged, artefact).error(), "the signature does not match the file");

  auto comment = sig;
  // The file is unchanged, so this refusal can only come from the signature over the trusted
  // comment.
  comment.trusted_comment += "x";
  EXPECT_EQ(verify_file(pk, comment, artefact).error(),
            "the trusted comment's signature does not verify");
}

// The older form covers the file itself, so checking it means holding the whole file in memory: it
// verifies over bytes already in memory, never for a file or a hash.
TEST_F(MinisignTest, TheOlderUnhashedFormVerifiesInMemoryOnly) {
  // Builds an "Ed" signature over the file itself, as older minisign versions wrote.
  std::string data = "the update artefact\n";
  std::array<std::uint8_t, 64> sig{};
  crypto_sign_detached(sig.data(), nullptr, bytes(data).data(), data.size(), key.key.data());
  std::string comment = "legacy";
  // The signature line is the two algorithm bytes, then the key id, then the 64-byte signature
  // over the raw file bytes.
  std::vector<std::uint8_t> line = {'E', 'd'};
  line.insert(line.end(), key.key_id.begin(), key.key_id.end());
  line.insert(line.end(), sig.begin(), sig.end());
  // The global signature covers the file signature followed by the trusted comment text.
  std::vector<std::uint8_t> signed_comment(sig.begin(), sig.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, signed_comment.data(), signed_comment.size(),
                       key.key.data());
  std::string file = "untrusted comment: x\n" + base64_encode(line) +
                     "\ntrusted comment: " + comment + "\n" + base64_encode(global) + "\n";
  auto parsed = parse_signature(file);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_FALSE(parsed->hashed);
  EXPECT_TRUE(verify(key.public_key(), *parsed, bytes(data)).ok());
  EXPECT_TRUE(verify_comment(key.public_key(), *parsed).ok());
  // A file or a prehash cannot be checked against a signature over the raw bytes, so both paths
  // refuse with the same constant.
  EXPECT_EQ(verify_file(key.public_key(), *parsed, artefact).error(), kLegacyRefused);
  Prehash h;
  h.update(bytes(data));
  EXPECT_EQ(verify_prehashed(key.public_key(), *parsed, h.finish()).error(), kLegacyRefused);
  // The global signature does not cover the algorithm bytes, so relabelling Ed as ED still parses;
  // only the file check can catch it.
  auto tampered = with_line(file, 1, [](std::string& raw) { raw[0] = 'E', raw[1] = 'D'; });
  EXPECT_FALSE(verify_file(key.public_key(), parse_signature(tampered).value(), artefact).ok());
}

// Only the line end is taken off a line: a comment ending in blanks is signed with them.
TEST_F(MinisignTest, ATrustedCommentEndingInBlanksVerifies) {
  // Both line endings are tried, so that only \n or \r\n is stripped and the trailing space, tab,
  // space stay in the signed comment.
  for (std::string end : {"\n", "\r\n"}) {
    auto text = sign_file(key, artefact, "trailing blank \t ").value();
    std::string with_end;
    // Rebuilds the signed text with the chosen ending on every line, relying on each line ending
    // in \n.
    for (std::size_t pos = 0; pos < text.size();) {
      auto nl = text.find('\n', pos);
      with_end += text.substr(pos, nl - pos) + end;
      pos = nl + 1;
    }
    auto sig = parse_signature(with_end);
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->trusted_comment, "trailing blank \t ");
    auto r = verify_file(key.public_key(), *sig, artefact);
    EXPECT_TRUE(r.ok()) << r.error();
  }
}

TEST_F(MinisignTest, APrehashOfPiecesIsTheHashOfTheWhole) {
  auto sig = parse_signature(sig_text).value();
  Prehash h;
  // Feeding one byte at a time must give the same hash as the whole file signed in SetUp.
  for (char c : std::string("the update artefact\n")) h.update(bytes(std::string(1, c)));
  auto hash = h.finish();
  EXPECT_TRUE(verify_prehashed(key.public_key(), sig, hash).ok());
  // Flipping one bit of the hash must be reported as a file mismatch, not as a comment failure.
  hash[0] ^= 1;
  EXPECT_EQ(verify_prehashed(key.public_key(), sig, hash).error(),
            "the signature does not match the file");
  auto comment = sig;
  comment.trusted_comment += "x";
  EXPECT_EQ(verify_comment(key.public_key(), comment).error(),
            "the trusted comment's signature does not verify");
}

TEST(MinisignFiles, MalformedInputIsAClearError) {
  struct Case {
    std::string text, error;
  } signatures[] = {
      {"", "signature: not a minisign signature file"},
      {"untrusted comment: x\n!!!\ntrusted comment: y\nAAAA\n", "signature: not valid Base64"},
      {"untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n", "signature: unexpected length"},
  };
  for (const auto& c : signatures) EXPECT_EQ(parse_signature(c.text).error(), c.error) << c.text;
  EXPECT_EQ(parse_public_key("untrusted comment: x\n").error(),
            "public key: expected one key line");
  // A bare line is taken as the key line and then fails on size, while a comment line alone leaves
  // no key line at all.
  EXPECT_EQ(parse_public_key("AAAA").error(), "public key: unexpected length");
}

TEST(MinisignFiles, SecretKeysRoundTripEncryptedAndPlain) {
  auto key = generate_key();
  auto plain = parse_secret_key(secret_key_file(key, std::nullopt), std::nullopt);
  ASSERT_TRUE(plain.ok()) << plain.error();
  // The plain form needs no password and gives back the same secret bytes.
  EXPECT_EQ(plain->key, key.key);
  // Light limits keep the test quick; the file carries them like any others.
  KdfLimits light{crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE,
                  crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE};
  auto encrypted = secret_key_file(key, std::string("secret"), light);
  // A wrong password and a missing one must give different messages.
  EXPECT_EQ(parse_secret_key(encrypted, std::string("wrong")).error(),
            "secret key: wrong password or damaged key");
  EXPECT_EQ(parse_secret_key(encrypted, std::nullopt).error(),
            "secret key: the key is encrypted; a password is needed");
  auto opened = parse_secret_key(encrypted, std::string("secret"));
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->key_id, key.key_id);
}

}  // namespace
}  // namespace tl::minisign
