#include "mcp_pipe/peer_user.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on
#else
#include <unistd.h>

#include <fstream>
#include <iterator>
#endif

namespace tl::desktop {
namespace {

using tcp = boost::asio::ip::tcp;
using Bytes16 = std::array<std::uint8_t, 16>;

// The address as 16 bytes in network order; IPv4 in its IPv6-mapped form.
Bytes16 address_bytes(const boost::asio::ip::address& a) {
  if (a.is_v6()) return a.to_v6().to_bytes();
  return boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4()).to_bytes();
}

#ifndef _WIN32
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
  if (!port || *port > 0xFFFF || (hex.size() != 8 && hex.size() != 32)) return std::nullopt;
  std::vector<std::uint8_t> raw;
  for (std::size_t i = 0; i < hex.size(); i += 8) {
    auto word = hex_u32(hex.substr(i, 8));
    if (!word) return std::nullopt;
    std::uint8_t bytes[4];
    std::memcpy(bytes, &*word, 4);
    raw.insert(raw.end(), bytes, bytes + 4);
  }
  Bytes16 out{};
  if (raw.size() == 4) {
    out[10] = out[11] = 0xFF;
    std::copy(raw.begin(), raw.end(), out.begin() + 12);
  } else {
    std::copy(raw.begin(), raw.end(), out.begin());
  }
  return std::pair{out, static_cast<std::uint16_t>(*port)};
}

std::string read_proc_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
#endif

}  // namespace

#ifndef _WIN32

std::optional<std::uint32_t> socket_owner_in_table(std::string_view table,
                                                   const tcp::endpoint& local,
                                                   const tcp::endpoint& remote) {
  const auto want_local = std::pair{address_bytes(local.address()), local.port()};
  const auto want_remote = std::pair{address_bytes(remote.address()), remote.port()};
  std::size_t pos = table.find('\n');  // the first line names the columns
  while (pos != std::string_view::npos && pos < table.size()) {
    auto eol = table.find('\n', pos + 1);
    auto line = table.substr(pos + 1, eol == std::string_view::npos ? eol : eol - pos - 1);
    pos = eol;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::array<std::string_view, 8> fields;
    std::size_t n = 0, i = 0;
    while (n < fields.size()) {
      while (i < line.size() && line[i] == ' ') ++i;
      if (i >= line.size()) break;
      auto end = line.find(' ', i);
      if (end == std::string_view::npos) end = line.size();
      fields[n++] = line.substr(i, end - i);
      i = end;
    }
    if (n < fields.size()) continue;
    auto l = parse_table_address(fields[1]);
    auto r = parse_table_address(fields[2]);
    if (!l || !r || *l != want_local || *r != want_remote) continue;
    std::uint32_t uid = 0;
    auto [end, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (ec != std::errc{} || end != fields[7].data() + fields[7].size()) return std::nullopt;
    return uid;
  }
  return std::nullopt;
}

namespace {

bool runs_as_this_user(const tcp::endpoint& theirs, const tcp::endpoint& ours) {
  // The peer's socket is the one whose own address is our peer's and whose peer is us. A client
  // socket of either family may have made the connection.
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    if (auto owner = socket_owner_in_table(read_proc_file(table), theirs, ours))
      return *owner == static_cast<std::uint32_t>(::geteuid());
  }
  return false;
}

}  // namespace

#else

std::optional<std::uint32_t> socket_owner_in_table(std::string_view, const tcp::endpoint&,
                                                   const tcp::endpoint&) {
  return std::nullopt;  // Windows has no such table text; see peer_is_same_user
}

namespace {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) ::CloseHandle(h);
  }
};

// The user of a process's token, copied into `out`.
bool token_user(HANDLE process, std::vector<std::uint8_t>& out) {
  Handle token;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token.h)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token.h, TokenUser, nullptr, 0, &size);
  if (size == 0) return false;
  out.resize(size);
  return ::GetTokenInformation(token.h, TokenUser, out.data(), size, &size) != 0;
}

// The owning process of the row of `family`'s table (MIB_TCPTABLE_OWNER_PID for IPv4,
// MIB_TCP6TABLE_OWNER_PID for IPv6) whose addresses, as `address_of` gives them, are `peer`'s
// and `ours`; 0 when none is.
template <class Table, class AddressOf>
DWORD owner_in_table(ULONG family, const std::vector<std::uint8_t>& peer_addr,
                     std::uint16_t peer_port, const std::vector<std::uint8_t>& our_addr,
                     std::uint16_t our_port, AddressOf address_of) {
  ULONG size = 0;
  ::GetExtendedTcpTable(nullptr, &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  std::vector<std::uint8_t> buffer(size);
  auto* table = reinterpret_cast<Table*>(buffer.data());
  if (::GetExtendedTcpTable(table, &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0) !=
      NO_ERROR)
    return 0;
  // Ports in the table are in network order in the low 16 bits.
  auto net_port = [](std::uint16_t p) { return static_cast<DWORD>(htons(p)); };
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const auto& row = table->table[i];
    auto [local, remote] = address_of(row);
    if (std::memcmp(local, peer_addr.data(), peer_addr.size()) == 0 &&
        (row.dwLocalPort & 0xFFFF) == net_port(peer_port) &&
        std::memcmp(remote, our_addr.data(), our_addr.size()) == 0 &&
        (row.dwRemotePort & 0xFFFF) == net_port(our_port))
      return row.dwOwningPid;
  }
  return 0;
}

// The process that owns the TCP connection from `peer` to `ours`, or 0.
DWORD owning_process(const tcp::endpoint& peer, const tcp::endpoint& ours) {
  if (peer.address().is_v4()) {
    const auto p = peer.address().to_v4().to_bytes(), o = ours.address().to_v4().to_bytes();
    DWORD pid = owner_in_table<MIB_TCPTABLE_OWNER_PID>(
        AF_INET, {p.begin(), p.end()}, peer.port(), {o.begin(), o.end()}, ours.port(),
        [](const MIB_TCPROW_OWNER_PID& row) {
          return std::pair{static_cast<const void*>(&row.dwLocalAddr),
                           static_cast<const void*>(&row.dwRemoteAddr)};
        });
    if (pid != 0) return pid;
  }
  // A dual-stack client socket shows the connection in the IPv6 table, in mapped form.
  const auto p = address_bytes(peer.address()), o = address_bytes(ours.address());
  return owner_in_table<MIB_TCP6TABLE_OWNER_PID>(
      AF_INET6, {p.begin(), p.end()}, peer.port(), {o.begin(), o.end()}, ours.port(),
      [](const MIB_TCP6ROW_OWNER_PID& row) {
        return std::pair{static_cast<const void*>(row.ucLocalAddr),
                         static_cast<const void*>(row.ucRemoteAddr)};
      });
}

bool runs_as_this_user(const tcp::endpoint& theirs, const tcp::endpoint& ours) {
  const DWORD pid = owning_process(theirs, ours);
  if (pid == 0) return false;
  Handle process{::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (!process.h) return false;  // another user's process is not ours to open
  std::vector<std::uint8_t> theirs_user, our_user;
  if (!token_user(process.h, theirs_user) || !token_user(::GetCurrentProcess(), our_user))
    return false;
  return ::EqualSid(reinterpret_cast<TOKEN_USER*>(theirs_user.data())->User.Sid,
                    reinterpret_cast<TOKEN_USER*>(our_user.data())->User.Sid) != 0;
}

}  // namespace

#endif

bool peer_is_same_user(const tcp::socket& socket) {
  boost::system::error_code ec;
  const auto ours = socket.local_endpoint(ec);
  if (ec) return false;
  const auto theirs = socket.remote_endpoint(ec);
  if (ec) return false;
  return runs_as_this_user(theirs, ours);
}

}  // namespace tl::desktop
