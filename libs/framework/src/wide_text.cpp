/*
 * Converts between UTF-8 and UTF-16, and on Windows between them and wstring, each in a strict and
 * a lossy form. The strict form fails at the first ill-formed piece; the lossy form puts U+FFFD
 * there and goes on, so its optional is always filled and is dereferenced directly. UTF-8 is read
 * with the shared sequence reader, so decoded code points are in range and never surrogates. Paths
 * are built from and read back as wide text on Windows and raw bytes elsewhere.
 */
#include "tl/fw/wide_text.hpp"

#include <cstdint>

#include "tl/fw/utf8.hpp"
#include "utf8_sequence.hpp"

namespace tl::fw {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void put_utf16(std::u16string& out, char32_t cp) {
  // Code points from 0x10000 up become a surrogate pair of the 20 bits left after subtracting
  // 0x10000. For example, U+1F600 leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200
  // = 0xDE00.
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Picks 1 to 4 bytes by range. For example, U+00E9 is below 0x800, giving 0xC0 | 3 = 0xC3 and 0x80
// | 0x29 = 0xA9.
void put_utf8(std::string& out, char32_t cp) {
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
}

// These two fail (none) at the first ill-formed piece unless `lossy`.
std::optional<std::u16string> to_utf16(std::string_view utf8, bool lossy) {
  std::u16string out;
  // One unit per input byte is enough, because an n-byte sequence yields at most two units.
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    const std::size_t n = detail::sequence_length(p, end);
    if (n == 0) {
      if (!lossy) return std::nullopt;
      out += static_cast<char16_t>(kReplacement);
      ++p;
      continue;
    }
    // The lead byte keeps its low bits under 0x7F >> n (0x1F for n = 2), and each continuation
    // byte adds six bits. For example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
    char32_t cp = n == 1 ? p[0] : p[0] & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (p[i] & 0x3F);
    put_utf16(out, cp);
    p += n;
  }
  return out;
}

std::optional<std::string> to_utf8(std::u16string_view utf16, bool lossy) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t u = utf16[i];
    // A high surrogate followed by a low one joins into one code point. For example, 0xD83D 0xDE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      put_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (!lossy) return std::nullopt;
      put_utf8(out, kReplacement);
    } else {
      put_utf8(out, u);
    }
  }
  return out;
}

#ifdef _WIN32
// wchar_t is 16 bits on Windows, so the units copy across unchanged and as_utf16 can view the same
// storage as char16_t.
std::wstring as_wide(std::u16string s) { return std::wstring(s.begin(), s.end()); }
std::u16string_view as_utf16(std::wstring_view w) {
  return {reinterpret_cast<const char16_t*>(w.data()), w.size()};
}
#endif

}  // namespace

Result<std::u16string> utf8_to_utf16(std::string_view utf8) {
  auto out = to_utf16(utf8, false);
  if (!out) return error("the text is not valid UTF-8");
  return std::move(*out);
}

std::u16string utf8_to_utf16_lossy(std::string_view utf8) { return *to_utf16(utf8, true); }

Result<std::string> utf16_to_utf8(std::u16string_view utf16) {
  auto out = to_utf8(utf16, false);
  if (!out) return error("the text holds an unpaired UTF-16 surrogate");
  return std::move(*out);
}

std::string utf16_to_utf8_lossy(std::u16string_view utf16) { return *to_utf8(utf16, true); }

#ifdef _WIN32
Result<std::wstring> widen(std::string_view utf8) {
  auto r = utf8_to_utf16(utf8);
  if (!r) return std::move(r).take_error();
  return as_wide(std::move(r).value());
}

std::wstring widen_lossy(std::string_view utf8) { return as_wide(utf8_to_utf16_lossy(utf8)); }

Result<std::string> narrow(std::wstring_view utf16) { return utf16_to_utf8(as_utf16(utf16)); }

std::string narrow_lossy(std::wstring_view utf16) { return utf16_to_utf8_lossy(as_utf16(utf16)); }
#endif

std::filesystem::path path_from_utf8(std::string_view utf8) {
#ifdef _WIN32
  // Never the narrow constructor: it reads the text in the process's code page.
  return std::filesystem::path(widen_lossy(utf8));
#else
  return std::filesystem::path(std::string(utf8));
#endif
}

std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
  auto r = narrow(path.native());
  if (!r) return std::nullopt;
  return std::move(r).value();
#else
  // Here a path is raw bytes, returned unchanged only when they already form valid UTF-8.
  if (!is_valid_utf8(path.native())) return std::nullopt;
  return path.native();
#endif
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
#ifdef _WIN32
  return narrow_lossy(path.native());
#else
  return lossy_utf8(path.native());
#endif
}

}  // namespace tl::fw
