// tessaloume-release: the release tool. Makes the signing key pair, signs update artefacts,
// verifies signatures and writes the update manifest. Its files are minisign's formats.
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "private_file.hpp"
#include "tl/minisign/minisign.hpp"
#include "tl/minisign/release_comment.hpp"

namespace {

namespace fs = std::filesystem;
namespace ms = tl::minisign;

// The usage text goes to standard error whenever the subcommand is not recognised, help included.
constexpr const char* kUsage = R"(usage:
  tessaloume-release keygen [--unencrypted] [--force] PUBLIC_KEY_FILE SECRET_KEY_FILE
  tessaloume-release sign --version V --platform OS-ARCH SECRET_KEY_FILE ARTEFACT
  tessaloume-release verify PUBLIC_KEY_FILE SIGNATURE_FILE ARTEFACT
  tessaloume-release manifest --version V --platform OS-ARCH --url URL [--notes TEXT]
                              [--pub-date DATE] [--output FILE] ARTEFACT

keygen asks for the secret key's password on standard input (twice) unless --unencrypted.
sign writes ARTEFACT.minisig; its trusted comment carries the artefact's file name, V, OS-ARCH and
size, which the updater checks before it downloads; an encrypted key's password is read from
standard input.
verify exits with 0 only for a good signature.
manifest reads ARTEFACT.minisig, checks that its signed comment names this artefact, V and
OS-ARCH, and writes (or adds this platform to) FILE, default latest.json.
)";

// Prints a prefixed message to standard error and returns exit status 1, so callers can simply
// return fail(...).
int fail(const std::string& text) {
  std::cerr << "tessaloume-release: " << text << "\n";
  return 1;
}

// Reads the whole file in binary; it gives nullopt only when the file cannot be opened, so an
// empty file gives an empty string.
std::optional<std::string> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Goes through replace_file, so every file the tool writes is put in place by a rename and already
// has its final mode. The underlying error is printed here, and the caller adds its own line
// naming the file.
bool write_file(const fs::path& p, const std::string& text, mode_t mode) {
  auto r = tl::release::replace_file(p, text, mode);
  if (!r) std::cerr << "tessaloume-release: " << r.error() << "\n";
  return r.ok();
}

// A link planted at the name counts as a file there, dangling or not.
bool taken(const fs::path& p) {
  // The error_code overload keeps a failure from throwing; symlink_status does not follow the
  // link, so a dangling link is not not_found, and any error other than "not found" also counts as
  // taken.
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// From a terminal the password is not shown as it is typed (nor left on the screen): the echo is
// off before the prompt asks for it.
std::string read_password(const char* prompt) {
  termios shown{};
  // Echo is switched off only when standard input is a terminal whose settings can be read and
  // then changed; piped input is read as it is.
  bool hidden = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &shown) == 0;
  if (hidden) {
    termios quiet = shown;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  // The prompt goes to standard error, leaving standard output for the tool's results.
  std::cerr << prompt << std::flush;
  std::string line;
  std::getline(std::cin, line);
  // The saved settings are restored after the line, and a newline is printed because the user's
  // Enter was not echoed.
  if (hidden) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &shown);
    std::cerr << "\n";
  }
  // A trailing carriage return from CRLF input is dropped, so "secret\r" and "secret" are the same
  // password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Arguments are split into positionals, --key value pairs and bare flags; repeated keys keep every
// pair, and value() returns the first.
struct Options {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> flags;
  bool flag(const std::string& f) const {
    return std::find(flags.begin(), flags.end(), f) != flags.end();
  }
  std::optional<std::string> value(const std::string& k) const {
    for (const auto& [key, v] : values)
      if (key == k) return v;
    return std::nullopt;
  }
};

// Parsing starts at argv[2] because argv[1] is the subcommand. An option listed in with_value
// takes the next argument as its value, unless it is the last argument, in which case it becomes a
// flag; any other word starting with -- is a flag. For example, "sign --version 1.2 key f" gives
// the value pair (--version, 1.2) and the positionals key and f.
Options parse(int argc, char** argv, const std::vector<std::string>& with_value) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0 &&
        std::find(with_value.begin(), with_value.end(), a) != with_value.end() && i + 1 < argc) {
      o.values.emplace_back(a, argv[++i]);
    } else if (a.rfind("--", 0) == 0) {
      o.flags.push_back(a);
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

int keygen(const Options& o) {
  if (o.positional.size() != 2) return fail("keygen needs PUBLIC_KEY_FILE SECRET_KEY_FILE");
  fs::path pub = o.positional[0], sec = o.positional[1];
  // Both names are checked before any password is asked for, so an existing key, or a link at
  // either name, stops keygen unless --force is given.
  if (!o.flag("--force") && (taken(pub) || taken(sec)))
    return fail("a key file exists already (use --force to replace it)");
  std::optional<std::string> password;
  if (!o.flag("--unencrypted")) {
    // The password is asked for twice and must not be empty; a key without a password needs
    // --unencrypted.
    password = read_password("Password for the secret key: ");
    if (password->empty())
      return fail("an empty password (use --unencrypted for a key without one)");
    if (read_password("Password again: ") != *password) return fail("the passwords differ");
  }
  // The secret key is written first, with mode 0600 from its first byte, and then the public key
  // with 0644.
  auto key = ms::generate_key();
  if (!write_file(sec, ms::secret_key_file(key, password), 0600))
    return fail("cannot write " + sec.string());
  if (!write_file(pub, ms::public_key_file(key.public_key()), 0644))
    return fail("cannot write " + pub.string());
  // The public key file is read back so that the printed Base64 is exactly the bytes on disk.
  auto pub_text = *read_file(pub);
  std::cout << "key id " << ms::key_id_text(key.key_id) << "\n"
            << "public key file as Base64 (the build setting TL_UPDATER_PUBKEY):\n"
            << ms::base64_encode(
                   {reinterpret_cast<const std::uint8_t*>(pub_text.data()), pub_text.size()})
            << "\n";
  return 0;
}

int sign(const Options& o) {
  if (o.positional.size() != 2) return fail("sign needs SECRET_KEY_FILE ARTEFACT");
  auto text = read_file(o.positional[0]);
  if (!text) return fail("cannot read " + o.positional[0]);
  // The first attempt uses no password. Only an error saying a password is needed leads to a
  // prompt, so an unencrypted key never prompts and other parse errors are reported directly.
  auto key = ms::parse_secret_key(*text, std::nullopt);
  if (!key && key.error().find("password is needed") != std::string::npos)
    key = ms::parse_secret_key(*text, read_password("Password: "));
  if (!key) return fail(key.error());
  fs::path artefact = o.positional[1];
  std::error_code ec;
  // The size is taken before signing and again afterwards; if it changed, nothing is written.
  auto size = fs::file_size(artefact, ec);
  if (ec) return fail("cannot read " + artefact.string() + ": " + ec.message());
  ms::ReleaseComment what;
  // Seconds since the Unix epoch, recorded in the trusted comment.
  what.timestamp =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  what.file = artefact.filename().string();
  // Missing options become empty strings and are left to release_comment_text to judge; its error
  // is reported with a reminder that both options are needed.
  what.version = o.value("--version").value_or("");
  what.platform = o.value("--platform").value_or("");
  what.size = size;
  auto comment = ms::release_comment_text(what);
  if (!comment) return fail("sign needs --version and --platform: " + comment.error());
  auto sig = ms::sign_file(*key, artefact, *comment);
  if (!sig) return fail(sig.error());
  if (fs::file_size(artefact, ec) != size || ec)
    return fail(artefact.string() + " changed while it was signed");
  // The signature lands beside the artefact with .minisig appended, so app.tar.gz gives
  // app.tar.gz.minisig, the name that manifest later reads.
  fs::path out = artefact.string() + ".minisig";
  if (!write_file(out, *sig, 0644)) return fail("cannot write " + out.string());
  std::cout << "wrote " << out.string() << "\n";
  return 0;
}

int verify(const Options& o) {
  if (o.positional.size() != 3) return fail("verify needs PUBLIC_KEY_FILE SIGNATURE_FILE ARTEFACT");
  // Both files are read before either failure is reported, and the public key's failure is
  // reported first.
  auto pub_text = read_file(o.positional[0]);
  auto sig_text = read_file(o.positional[1]);
  if (!pub_text) return fail("cannot read " + o.positional[0]);
  if (!sig_text) return fail("cannot read " + o.positional[1]);
  auto key = ms::parse_public_key(*pub_text);
  if (!key) return fail(key.error());
  auto sig = ms::parse_signature(*sig_text);
  if (!sig) return fail(sig.error());
  // The error text from verify_file is passed through, and any failure gives exit status 1.
  if (auto r = ms::verify_file(*key, *sig, o.positional[2]); !r)
    return fail("signature verification failed: " + r.error());
  std::cout << "signature and comment signature verified\ntrusted comment: " << sig->trusted_comment
            << "\n";
  return 0;
}

int manifest(const Options& o) {
  auto version = o.value("--version"), platform = o.value("--platform"), url = o.value("--url");
  if (!version || !platform || !url || o.positional.size() != 1)
    return fail("manifest needs --version, --platform, --url and ARTEFACT");
  if (url->rfind("https://", 0) != 0) return fail("the download address must be HTTPS");
  fs::path artefact = o.positional[0];
  fs::path sig_path = artefact.string() + ".minisig";
  auto sig_text = read_file(sig_path);
  if (!sig_text) return fail("cannot read " + sig_path.string() + " (sign the artefact first)");
  auto sig = ms::parse_signature(*sig_text);
  if (!sig) return fail(sig.error());
  // The updater refuses a manifest that does not match what the signature vouches for.
  auto signed_for = ms::parse_release_comment(sig->trusted_comment);
  if (!signed_for) return fail(sig_path.string() + ": " + signed_for.error());
  // The URL's file name is everything after its last slash, so ".../v1/app.tar.gz" gives
  // app.tar.gz. With no slash, find_last_of gives npos, npos + 1 wraps to 0, and the whole URL is
  // taken as the name.
  std::string url_file = url->substr(url->find_last_of('/') + 1);
  std::error_code ec;
  // A size error is held in ec and reported only at the size check, after version, platform and
  // file name have been compared.
  auto size = fs::file_size(artefact, ec);
  if (signed_for->version != *version)
    return fail("the signature is for version " + signed_for->version + ", not " + *version);
  if (signed_for->platform != *platform)
    return fail("the signature is for " + signed_for->platform + ", not " + *platform);
  // The artefact's own name and the URL's last segment must both equal the signed file name.
  if (signed_for->file != artefact.filename().string() || url_file != signed_for->file)
    return fail("the signature is for the file " + signed_for->file + ", the artefact is " +
                artefact.filename().string() + " and the url names " + url_file);
  if (ec || size != signed_for->size)
    return fail("the signature is for " + std::to_string(signed_for->size) + " bytes, " +
                artefact.string() + " has " + (ec ? ec.message() : std::to_string(size)));
  fs::path out = o.value("--output").value_or("latest.json");

  nlohmann::ordered_json m;
  // An output file that cannot be opened means a new manifest; one that exists but is not JSON
  // stops the tool instead of being overwritten.
  if (auto existing = read_file(out)) {
    try {
      m = nlohmann::ordered_json::parse(*existing);
    } catch (const std::exception& e) {
      return fail(out.string() + " is not JSON: " + e.what());
    }
    // Another platform of the same release joins it; another version starts afresh.
    if (!m.is_object() || m.value("version", "") != *version) m = nlohmann::ordered_json::object();
  }
  m["version"] = *version;
  // A given --notes wins; otherwise the notes kept from the same version's manifest stay, or the
  // notes are empty.
  m["notes"] = o.value("--notes").value_or(m.value("notes", ""));
  if (auto date = o.value("--pub-date")) {
    m["pub_date"] = *date;
  } else if (!m.contains("pub_date")) {
    auto t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    m["pub_date"] = buf;
  }
  // Each platform entry holds the whole .minisig file as Base64 together with the URL; writing the
  // same platform again replaces only that entry, and ordered_json keeps the keys in insertion
  // order.
  m["platforms"][*platform] = {
      {"signature", ms::base64_encode({reinterpret_cast<const std::uint8_t*>(sig_text->data()),
                                       sig_text->size()})},
      {"url", *url}};
  // dump(2) indents by two spaces, and the file ends with a newline.
  if (!write_file(out, m.dump(2) + "\n", 0644)) return fail("cannot write " + out.string());
  std::cout << "wrote " << out.string() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a subcommand, cmd is empty and falls through to the usage text.
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "keygen") return keygen(parse(argc, argv, {}));
  if (cmd == "sign") return sign(parse(argc, argv, {"--version", "--platform"}));
  if (cmd == "verify") return verify(parse(argc, argv, {}));
  if (cmd == "manifest")
    return manifest(parse(
        argc, argv, {"--version", "--platform", "--url", "--notes", "--pub-date", "--output"}));
  std::cerr << kUsage;
  // A help request exits with 0 after the usage text; anything unrecognised exits with 2, unlike
  // the 1 that subcommands return on failure.
  return cmd == "--help" || cmd == "help" ? 0 : 2;
}
