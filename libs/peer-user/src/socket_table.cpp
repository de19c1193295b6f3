/*
 * Finds which user owns a TCP connection by scanning a socket table in the kernel's text format
 * for the line whose local and remote address pair matches the given endpoints, and answers that
 * line's uid. address_bytes turns the endpoints into 16 bytes, and parse_table_address turns each
 * table field into the same form, so IPv4 and IPv6 tables are compared alike. The first matching
 * line decides the answer; no match gives no answer.
 */
#include "tl/peer_user/socket_table.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>
#include <vector>

namespace tl::peer_user {
namespace {

using tcp = boost::asio::ip::tcp;
using Bytes16 = std::array<std::uint8_t, 16>;

// The address as 16 bytes in network order; IPv4 in its IPv6-mapped form.
Bytes16 address_bytes(const boost::asio::ip::address& a) {
  if (a.is_v6()) return a.to_v6().to_bytes();
  // The mapped form (::ffff:a.b.c.d) lets an IPv4 endpoint match a line of the IPv6 table, where a
  // dual-stack socket lists it.
  return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4()).to_bytes();
}

// The whole text must be hex digits. Empty text and values above 32 bits fail.
std::optional<std::uint32_t> hex_u32(std::string_view text) {
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// "0100007F:1F90" (IPv4) or 32 hex digits and a port (IPv6). The kernel prints each 32-bit word
// of the address as the number that its bytes, in memory order, make on this machine.
std::optional<std::pair<Bytes16, std::uint16_t>> parse_table_address(std::string_view field) {
  auto colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto hex = field.substr(0, colon);
  auto port = hex_u32(field.substr(colon + 1));
  // The port must fit 16 bits, and the address must be exactly 8 (IPv4) or 32 (IPv6) hex digits.
  if (!port || *port > 0xFFFF || (hex.size() != 8 && hex.size() != 32)) return std::nullopt;
  std::vector<std::uint8_t> raw;
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    auto word = hex_u32(hex.substr(i, 8));
    if (!word) return std::nullopt;
    std::uint8_t bytes[4];
    // Copying the word's in-memory bytes undoes the kernel's printing in host order. On a
    // little-endian machine "0100007F" gives 7F 00 00 01, the bytes of 127.0.0.1.
    std::memcpy(bytes, &*word, 4);
    raw.insert(raw.end(), bytes, bytes + 4);
  }
  Bytes16 out{};
  // The four bytes go into the same ::ffff: mapped layout that address_bytes builds, so equal
  // addresses compare equal.
  if (raw.size() == 4) {
    out[10] = out[11] = 0xFF;
    std::copy(raw.begin(), raw.end(), out.begin() + 12);
  } else {
    std::copy(raw.begin(), raw.end(), out.begin());
  }
  return std::pair{out, static_cast<std::uint16_t>(*port)};
}

}  // namespace

std::optional<std::uint32_t> socket_owner_in_table(std::string_view table,
                                                   const tcp::endpoint& local,
                                                   const tcp::endpoint& remote) {
  const auto want_local = std::pair{address_bytes(local.address()), local.port()};
  const auto want_remote = std::pair{address_bytes(remote.address()), remote.port()};
  // pos always stands on the newline before the next line. With an empty table, or one with no
  // newline, the loop never runs.
  std::size_t pos = table.find('\n');  // the first line names the columns
  while (pos != std::string_view::npos && pos < table.size()) {
    auto eol = table.find('\n', pos + 1);
    // A last line without a newline runs to the end of the table. A trailing newline yields an
    // empty line, which is skipped below.
    auto line = table.substr(pos + 1, eol == std::string_view::npos ? eol : eol - pos - 1);
    pos = eol;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::array<std::string_view, 8> fields;
    std::size_t n = 0, i = 0;
    // Fields are split on runs of spaces. Only the first eight are kept, and the eighth is the
    // uid.
    while (n < fields.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size()) break;
      auto end = line.find(' ', i);
      if (end == std::string_view::npos) end = line.size();
      fields[n++] = line.substr(i, end - i);
      i = end;
    }
    // Lines with fewer than eight fields cannot hold a uid and are skipped.
    if (n < fields.size()) continue;
    auto l = parse_table_address(fields[1]);
    auto r = parse_table_address(fields[2]);
    if (!l || !r || *l != want_local || *r != want_remote) continue;
    std::uint32_t uid = 0;
    auto [end, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    // A matching line with a uid that is not entirely decimal ends the search with no answer;
    // later lines are not tried.
    if (ec != std::errc{} || end != fields[7].data() + fields[7].size()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

}  // namespace tl::peer_user
