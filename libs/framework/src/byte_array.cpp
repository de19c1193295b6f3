// Byte arrays are the hot path of the bridge (multi-megabyte projects), so they are decoded and
// encoded here by hand rather than through a generic JSON tree.
#include <array>
#include <cstring>

#include "tl/fw/args.hpp"

namespace tl::fw {
namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

constexpr std::array<std::int8_t, 256> make_b64_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(a[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kB64 = make_b64_table();

Result<std::vector<std::uint8_t>> decode_base64(std::string_view s) {
  if (s.size() % 4 != 0) return error("invalid value: base64 text of bad length, expected bytes");
  std::vector<std::uint8_t> out;
  out.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if (c == '=' && i + 4 == s.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad == 0 && kB64[c] >= 0) {
        v[k] = kB64[c];
      } else {
        return error("invalid value: malformed base64 text, expected bytes");
      }
    }
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// {"$tlBytes": "<base64>"} with nothing else in the object.
std::optional<Result<std::vector<std::uint8_t>>> decode_compact(std::string_view s) {
  std::size_t i = 1;
  auto skip = [&] {
    while (i < s.size() && is_ws(s[i])) ++i;
  };
  skip();
  constexpr std::string_view kKey = "\"$tlBytes\"";
  if (s.substr(i, kKey.size()) != kKey) return std::nullopt;
  i += kKey.size();
  skip();
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  ++i;
  skip();
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::size_t start = ++i;
  std::size_t end = s.find('"', start);
  if (end == std::string_view::npos) return std::nullopt;
  i = end + 1;
  skip();
  if (i + 1 != s.size() || s[i] != '}') return std::nullopt;
  return decode_base64(s.substr(start, end - start));
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_byte_array(std::string_view s) {
  if (!s.empty() && s.front() == '{') {
    if (auto compact = decode_compact(s)) return std::move(*compact);
  }
  if (s.empty() || s.front() != '[') return error("invalid type: expected a sequence of bytes");
  std::vector<std::uint8_t> out;
  // Elements take at least two characters each ("1,"), so this bounds the size from above.
  out.reserve(s.size() / 2);
  const char* p = s.data() + 1;
  const char* end = s.data() + s.size();
  auto skip_ws = [&] {
    while (p < end && is_ws(*p)) ++p;
  };
  skip_ws();
  if (p < end && *p == ']') {
    ++p;
    skip_ws();
    if (p != end) return error("invalid type: trailing characters, expected bytes");
    return out;
  }
  while (true) {
    skip_ws();
    if (p >= end) return error("invalid length: unterminated sequence, expected bytes");
    if (*p < '0' || *p > '9') {
      return error("invalid type: non-integer element at index " + std::to_string(out.size()) +
                   ", expected u8");
    }
    unsigned v = 0;
    int digits = 0;
    bool leading_zero = *p == '0';
    while (p < end && *p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<unsigned>(*p - '0');
      if (++digits > 3) break;
      ++p;
    }
    if (digits > 3 || v > 255) {
      return error("invalid value: element at index " + std::to_string(out.size()) +
                   " out of range, expected u8");
    }
    if ((leading_zero && digits > 1) || (p < end && (*p == '.' || *p == 'e' || *p == 'E'))) {
      return error("invalid type: non-integer element at index " + std::to_string(out.size()) +
                   ", expected u8");
    }
    out.push_back(static_cast<std::uint8_t>(v));
    skip_ws();
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    if (p < end && *p == ']') {
      ++p;
      break;
    }
    return error("invalid type: malformed sequence, expected bytes");
  }
  skip_ws();
  if (p != end) return error("invalid type: trailing characters, expected bytes");
  return out;
}

std::string encode_byte_array(const std::uint8_t* data, std::size_t size) {
  // Precomputed "n," texts: one table lookup and copy per byte.
  struct Entry {
    char text[4];
    std::uint8_t len;
  };
  static const auto table = [] {
    std::array<Entry, 256> t{};
    for (int i = 0; i < 256; ++i) {
      auto s = std::to_string(i) + ",";
      std::memcpy(t[i].text, s.data(), s.size());
      t[i].len = static_cast<std::uint8_t>(s.size());
    }
    return t;
  }();
  std::string out;
  out.resize(2 + size * 4);
  char* w = out.data();
  *w++ = '[';
  for (std::size_t i = 0; i < size; ++i) {
    const Entry& e = table[data[i]];
    std::memcpy(w, e.text, 4);
    w += e.len;
  }
  if (size > 0) --w;  // drop the last comma
  *w++ = ']';
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

}  // namespace tl::fw
