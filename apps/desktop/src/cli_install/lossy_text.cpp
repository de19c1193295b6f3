/*
 * Turns bytes and folders into valid UTF-8 for comparing and reporting, replacing what cannot be
 * decoded with U+FFFD, and trims white space from both ends.
 */
#include "cli_install/lossy_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::desktop {

std::string lossy_utf8(std::string_view s) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte fixes the sequence length; a continuation byte or an invalid lead byte gets 0
    // and is replaced.
    std::size_t len = c < 0x80           ? 1
                      : (c >> 5) == 0x6  ? 2
                      : (c >> 4) == 0xE  ? 3
                      : (c >> 3) == 0x1E ? 4
                                         : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms, surrogates and values past U+10FFFF are invalid too.
      auto b1 = static_cast<unsigned char>(s[i + 1]);
      if ((len == 2 && c < 0xC2) || (len == 3 && c == 0xE0 && b1 < 0xA0) ||
          (len == 3 && c == 0xED && b1 >= 0xA0) || (len == 4 && c == 0xF0 && b1 < 0x90) ||
          (len == 4 && (c > 0xF4 || (c == 0xF4 && b1 >= 0x90))))
        ok = false;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One U+FFFD goes in per rejected byte, then decoding resumes at the next byte: C3 28 gives
      // U+FFFD then "(".
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

std::string folder_text(const std::filesystem::path& folder) {
#ifdef _WIN32
  const std::wstring& w = folder.native();
  if (w.empty()) return {};
  // Without WC_ERR_INVALID_CHARS, unpaired surrogates become U+FFFD.
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
#else
  return lossy_utf8(folder.native());
#endif
}

std::string trimmed(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  auto b = text.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = text.find_last_not_of(ws);
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace tl::desktop
