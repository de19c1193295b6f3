// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <string>
#include <vector>

#include "tl/peer_user/peer_user.hpp"
#include "tl/peer_user/user_sid.hpp"
#include "windows_handle.hpp"

namespace tl::peer_user {
namespace {

using tcp = boost::asio::ip::tcp;

std::string system_text(const char* step, unsigned long code) {
  return std::string(step) + ": system error " + std::to_string(code);
}

// The owning process of the row of `family`'s table (MIB_TCPTABLE_OWNER_PID for IPv4,
// MIB_TCP6TABLE_OWNER_PID for IPv6) whose addresses, as `address_of` gives them, are `peer`'s
// and `ours`; 0 when none is.
template <class Table, class AddressOf>
fw::Result<DWORD> owner_in_table(ULONG family, const std::vector<std::uint8_t>& peer_addr,
                                 std::uint16_t peer_port, const std::vector<std::uint8_t>& our_addr,
                                 std::uint16_t our_port, AddressOf address_of) {
  ULONG size = 0;
  std::vector<std::uint8_t> buffer;
  DWORD status = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the call that sizes it and the one that fills it.
  for (int attempt = 0; attempt < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    status = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                   TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
  }
  if (status != NO_ERROR) return fw::error(system_text("read the TCP table", status));
  if (buffer.size() < sizeof(Table)) return DWORD{0};
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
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
  return DWORD{0};
}

std::vector<std::uint8_t> mapped_bytes(const boost::asio::ip::address& a) {
  const auto v6 = a.is_v6()
                      ? a.to_v6()
                      : boost::asio::ip::make_address_v6(boost::asio::ip::v4_mapped, a.to_v4());
  const auto b = v6.to_bytes();
  return {b.begin(), b.end()};
}

// The process that owns the TCP connection from `peer` to `ours`, or 0.
fw::Result<DWORD> owning_process(const tcp::endpoint& peer, const tcp::endpoint& ours) {
  if (peer.address().is_v4()) {
    const auto p = peer.address().to_v4().to_bytes(), o = ours.address().to_v4().to_bytes();
    auto pid = owner_in_table<MIB_TCPTABLE_OWNER_PID>(
        AF_INET, {p.begin(), p.end()}, peer.port(), {o.begin(), o.end()}, ours.port(),
        [](const MIB_TCPROW_OWNER_PID& row) {
          return std::pair{static_cast<const void*>(&row.dwLocalAddr),
                           static_cast<const void*>(&row.dwRemoteAddr)};
        });
    if (!pid || *pid != 0) return pid;
  }
  // A dual-stack client socket shows the connection in the IPv6 table, in mapped form.
  return owner_in_table<MIB_TCP6TABLE_OWNER_PID>(
      AF_INET6, mapped_bytes(peer.address()), peer.port(), mapped_bytes(ours.address()),
      ours.port(), [](const MIB_TCP6ROW_OWNER_PID& row) {
        return std::pair{static_cast<const void*>(row.ucLocalAddr),
                         static_cast<const void*>(row.ucRemoteAddr)};
      });
}

}  // namespace

Verdict of_loopback_peer(const tcp::endpoint& ours, const tcp::endpoint& theirs) {
  auto pid = owning_process(theirs, ours);
  if (!pid) return std::move(pid).take_error();
  if (*pid == 0) return fw::error("the connection is not in the system's TCP table");
  Handle process;
  process.h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid);
  if (!process.h) {
    const DWORD code = ::GetLastError();
    // Another user's process is not ours to open; any other failure leaves the question open.
    if (code == ERROR_ACCESS_DENIED) return Whose::AnotherUser;
    return fw::error(system_text("open the peer's process", code));
  }
  auto theirs_user = UserSid::of_process(process.h);
  if (!theirs_user) return std::move(theirs_user).take_error();
  auto our_user = UserSid::of_this_process();
  if (!our_user) return std::move(our_user).take_error();
  return *theirs_user == *our_user ? Whose::ThisUser : Whose::AnotherUser;
}

}  // namespace tl::peer_user
