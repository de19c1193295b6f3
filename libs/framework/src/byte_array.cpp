// Byte arrays are the hot path of the bridge (multi-megabyte projects), so they are decoded and
// encoded here by hand rather than through a generic JSON tree.
#include <array>
#include <cstring>

#include "tl/fw/args.hpp"
#include "tl/fw/protocol.hpp"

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
  std::size_t pad = 0;
  if (!s.empty() && s.back() == '=') pad = s[s.size() - 2] == '=' ? 2 : 1;
  std::vector<std::uint8_t> out(s.size() / 4 * 3 - pad);
  const auto* in = reinterpret_cast<const unsigned char*>(s.data());
  std::uint8_t* w = out.data();
  const std::size_t full = pad ? s.size() - 4 : s.size();  // groups without padding
  std::size_t i = 0;
  for (; i < full; i += 4) {
    // A character outside the alphabet is -1 in the table, which sets the sign bit of the sum.
    std::int32_t n = (std::int32_t{kB64[in[i]]} << 18) | (std::int32_t{kB64[in[i + 1]]} << 12) |
                     (std::int32_t{kB64[in[i + 2]]} << 6) | std::int32_t{kB64[in[i + 3]]};
    if (n < 0) return error("invalid value: malformed base64 text, expected bytes");
    w[0] = static_cast<std::uint8_t>(n >> 16);
    w[1] = static_cast<std::uint8_t>(n >> 8);
    w[2] = static_cast<std::uint8_t>(n);
    w += 3;
  }
  if (pad) {
    std::int32_t a = kB64[in[i]], b = kB64[in[i + 1]];
    std::int32_t c = pad == 2 ? 0 : kB64[in[i + 2]];
    if ((a | b | c) < 0) return error("invalid value: malformed base64 text, expected bytes");
    std::int32_t n = (a << 18) | (b << 12) | (c << 6);
    *w++ = static_cast<std::uint8_t>(n >> 16);
    if (pad == 1) *w++ = static_cast<std::uint8_t>(n >> 8);
  }
  return out;
}

// A marker object {"<key>": <value>} with nothing else in it; the marker's value, or null.
std::optional<std::string_view> marker_value(std::string_view s, std::string_view key) {
  std::size_t i = 1;
  auto skip = [&] {
    while (i < s.size() && is_ws(s[i])) ++i;
  };
  if (s.empty() || s.front() != '{') return std::nullopt;
  skip();
  if (i + key.size() + 2 > s.size() || s[i] != '"' || s.substr(i + 1, key.size()) != key ||
      s[i + 1 + key.size()] != '"')
    return std::nullopt;
  i += key.size() + 2;
  skip();
  if (i >= s.size() || s[i] != ':') return std::nullopt;
  ++i;
  skip();
  // The value ends where the object does, blanks aside; its own form is the caller's to check.
  std::size_t end = s.size() - 1;
  if (s[end] != '}') return std::nullopt;
  while (end > i && is_ws(s[end - 1])) --end;
  if (end <= i) return std::nullopt;
  return s.substr(i, end - i);
}

// A position among the bytes sent ahead of the call: at most nine digits.
std::optional<std::size_t> position_of(std::string_view v) {
  if (v.empty() || v.size() > 9) return std::nullopt;
  std::size_t at = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    at = at * 10 + static_cast<std::size_t>(c - '0');
  }
  return at;
}

Result<std::vector<std::uint8_t>> sent_at(std::size_t at, const ByteArgs& sent) {
  if (!sent || at >= sent->size()) {
    return error("invalid value: byte argument " + std::to_string(at) +
                 " was not sent with the call");
  }
  return (*sent)[at];
}

// {"$tlBytes": "<base64>"}, {"$tlBytes": <position>} or {"$tlPlain": <position>}.
std::optional<Result<std::vector<std::uint8_t>>> decode_compact(std::string_view s,
                                                                const ByteArgs& sent) {
  if (auto v = marker_value(s, protocol::kPlainMarker)) {
    if (auto at = position_of(*v)) return sent_at(*at, sent);
    return std::nullopt;
  }
  auto v = marker_value(s, protocol::kBytesMarker);
  if (!v) return std::nullopt;
  if (auto at = position_of(*v)) return sent_at(*at, sent);
  if (v->size() < 2 || v->front() != '"' || v->back() != '"') return std::nullopt;
  const auto text = v->substr(1, v->size() - 2);
  if (text.find('"') != std::string_view::npos) return std::nullopt;
  return decode_base64(text);
}

}  // namespace

std::optional<std::size_t> plain_array_position(std::string_view json_value) {
  auto v = marker_value(json_value, protocol::kPlainMarker);
  return v ? position_of(*v) : std::nullopt;
}

Result<std::vector<std::uint8_t>> decode_byte_array(std::string_view s, const ByteArgs& sent) {
  if (!s.empty() && s.front() == '{') {
    if (auto compact = decode_compact(s, sent)) return std::move(*compact);
  }
  if (s.empty() || s.front() != '[') return error("invalid type: expected a sequence of bytes");
  // Elements take at least two characters each ("1,"), so this bounds the size from above. The
  // buffer is written through a pointer and cut to size at the end.
  std::vector<std::uint8_t> out(s.size() / 2);
  std::uint8_t* const first = out.data();
  std::uint8_t* w = first;
  const char* p = s.data() + 1;
  const char* const end = s.data() + s.size();
  auto index = [&] { return std::to_string(w - first); };
  auto non_integer = [&] {
    return error("invalid type: non-integer element at index " + index() + ", expected u8");
  };
  auto out_of_range = [&] {
    return error("invalid value: element at index " + index() + " out of range, expected u8");
  };
  auto skip_ws = [&] {
    while (p < end && is_ws(*p)) ++p;
  };
  auto digit = [](char c) { return static_cast<unsigned>(c - '0'); };  // > 9 for a non-digit
  skip_ws();
  if (p < end && *p == ']') {
    ++p;
    skip_ws();
    if (p != end) return error("invalid type: trailing characters, expected bytes");
    out.clear();
    return out;
  }
  while (true) {
    // The common form, "[12,0,255]" without white space, takes a few compares per element while
    // four characters of look-ahead are in bounds; anything else (white space, the last element,
    // every error) goes the careful way below.
    while (end - p >= 5) {
      const unsigned d0 = digit(p[0]), d1 = digit(p[1]);
      if (d0 > 9) break;
      unsigned v;
      unsigned len;
      if (d1 > 9) {
        v = d0;
        len = 1;
      } else {
        const unsigned d2 = digit(p[2]);
        if (d0 == 0) break;
        if (d2 > 9) {
          v = d0 * 10 + d1;
          len = 2;
        } else {
          v = d0 * 100 + d1 * 10 + d2;
          if (v > 255 || digit(p[3]) <= 9) break;
          len = 3;
        }
      }
      if (p[len] != ',') break;
      *w++ = static_cast<std::uint8_t>(v);
      p += len + 1;
    }
    skip_ws();
    if (p >= end) return error("invalid length: unterminated sequence, expected bytes");
    if (digit(*p) > 9) return non_integer();
    unsigned v = 0;
    int digits = 0;
    const bool leading_zero = *p == '0';
    while (p < end && digit(*p) <= 9) {
      v = v * 10 + digit(*p);
      if (++digits > 3) break;
      ++p;
    }
    if (digits > 3 || v > 255) return out_of_range();
    if ((leading_zero && digits > 1) || (p < end && (*p == '.' || *p == 'e' || *p == 'E'))) {
      return non_integer();
    }
    *w++ = static_cast<std::uint8_t>(v);
    skip_ws();
    if (p < end && *p == ',') {
      ++p;
      skip_ws();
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
  out.resize(static_cast<std::size_t>(w - first));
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
