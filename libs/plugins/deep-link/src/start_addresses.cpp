/*
 * Picks the arguments that name something the program can open and turns each into an address. An
 * argument whose scheme is the program's own or "file" is kept as given. An absolute path becomes
 * a percent-encoded file URL, and a relative one does too, but only if it names an existing
 * regular file under an absolute working folder. Options, control characters, invalid UTF-8 and
 * oversized text are skipped.
 */
#include "tl/plugins/deep_link/start_addresses.hpp"

#include <system_error>

#include "tl/fw/utf8.hpp"

namespace tl::plugins::deep_link {
namespace {

// Longer than any path or sign-in return the program makes; a longer argument is not an address.
constexpr std::size_t kMaxAddressBytes = 32 * 1024;

// Only ASCII letters change; other bytes, including UTF-8 ones, pass through.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The scheme of `text` in lower case, or empty when it does not start with one. A single letter
// is a Windows drive ("C:\…"), not a scheme.
std::string scheme_of(std::string_view text) {
  if (text.empty() || !alpha(text[0])) return {};
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') {
      // "C:\x" stops here at i == 1 and has no scheme; "ab:x" gives "ab".
      if (i == 1) return {};
      std::string s(text.substr(0, i));
      for (char& ch : s) ch = lower(ch);
      return s;
    }
    // A space or slash before any colon means there is no scheme, as in "my app:x".
    if (!(alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return {};
  }
  return {};
}

bool acceptable_text(std::string_view text) {
  if (text.empty() || text.size() > kMaxAddressBytes || !fw::is_valid_utf8(text)) return false;
  // Also refuses tab, newline and DEL, so no address carries a line break.
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

std::filesystem::path path_of(std::string_view utf8) {
  // Built from a UTF-8 string, so the bytes are not read in the native narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string file_url_from_path(const std::filesystem::path& absolute) {
  std::u8string generic = absolute.lexically_normal().generic_u8string();
  std::string out = "file://";
  if (generic.empty() || generic[0] != u8'/') out += '/';  // "C:/…" becomes "file:///C:/…"
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char8_t ch : generic) {
    auto c = static_cast<unsigned char>(ch);
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Byte 0xC3 gives "%C3": the high nibble first, then the low one.
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::vector<std::string> addresses_from_args(const std::vector<std::string>& args,
                                             const std::filesystem::path& working_dir,
                                             std::string_view scheme) {
  std::string own_scheme(scheme);
  for (char& c : own_scheme) c = lower(c);
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    // Arguments starting with '-' are taken for options and dropped.
    if (!acceptable_text(arg) || arg[0] == '-') continue;
    std::string s = scheme_of(arg);
    if (!s.empty()) {
      // Other schemes are dropped, and an empty own scheme accepts only "file".
      if ((s == own_scheme && !own_scheme.empty()) || s == "file") out.push_back(arg);
      continue;
    }
    std::filesystem::path p = path_of(arg);
    // Absolute paths are converted without checking that the file exists.
    if (p.is_absolute()) {
      out.push_back(file_url_from_path(p));
      continue;
    }
    if (working_dir.empty() || !working_dir.is_absolute()) continue;
    std::filesystem::path full = working_dir / p;
    std::error_code ec;
    if (std::filesystem::is_regular_file(full, ec)) out.push_back(file_url_from_path(full));
  }
  return out;
}

}  // namespace tl::plugins::deep_link
