/*
 * Turns UTF-8 text into filesystem paths and back. On Windows the native UTF-16 form is encoded to
 * UTF-8 here, with an unpaired surrogate refused or replaced by U+FFFD. Elsewhere the native bytes
 * pass through, checked or repaired by the fw UTF-8 helpers.
 */
#include "store/path_text.hpp"

#include <cstdint>

namespace tl::desktop {
namespace {

#ifdef _WIN32
// UTF-16 to UTF-8; an unpaired surrogate is a failure, or U+FFFD when `lossy`.
std::optional<std::string> utf16_to_utf8(std::wstring_view w, bool lossy) {
  std::string out;
  out.reserve(w.size());
  // Encodes one scalar in one to four bytes chosen by its range, the lead byte's high bits giving
  // the length; for example U+00E9 becomes C3 A9.
  auto put = [&](std::uint32_t cp) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  };
  for (std::size_t i = 0; i < w.size(); ++i) {
    std::uint32_t u = static_cast<std::uint16_t>(w[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
        w[i + 1] <= 0xDFFF) {
      // A high surrogate followed by a low one joins into one scalar: D801 DC37 gives 0x10000 + (1
      // << 10) + 0x37 = 0x10437, and the low unit is skipped.
      put(0x10000 + ((u - 0xD800) << 10) + (static_cast<std::uint16_t>(w[i + 1]) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (!lossy) return std::nullopt;
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  return out;
}
#endif

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
#ifdef _WIN32
  // char8_t text is read as UTF-8, whatever the process's code page.
  std::u8string u8(reinterpret_cast<const char8_t*>(text.data()), text.size());
  return std::filesystem::path(u8);
#else
  return std::filesystem::path(std::string(text));
#endif
}

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  return utf16_to_utf8(path.native(), false);
#else
  if (!fw::is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
#endif
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
#ifdef _WIN32
  // With `lossy` set the conversion never returns none, so the dereference always has a string.
  return *utf16_to_utf8(path.native(), true);
#else
  return fw::lossy_utf8(path.native());
#endif
}

}  // namespace tl::desktop
