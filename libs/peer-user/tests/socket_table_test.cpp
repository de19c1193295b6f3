// The owner of a socket, read from Linux's text tables as the kernel writes them.
#include "tl/peer_user/socket_table.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tl::peer_user {
namespace {

// An address field as the kernel writes it: each 32-bit word of the address, in memory order,
// printed as this machine reads it, then the port.
std::string table_address(const std::vector<std::uint8_t>& bytes, std::uint16_t port) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + i, 4);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", word);
    out += hex;
  }
  char p[6];
  std::snprintf(p, sizeof p, ":%04X", port);
  return out + p;
}

std::string table_line(int n, const std::string& local, const std::string& remote, int uid) {
  return "  " + std::to_string(n) + ": " + local + " " + remote +
         " 01 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
         "        0 4242 1 0000000000000000 20 4 30 10 -1\n";
}

TEST(SocketOwnerInTable, FindsTheLineOfTheAddressPairInEitherTable) {
  using boost::asio::ip::make_address;
  using tcp = boost::asio::ip::tcp;
  const std::vector<std::uint8_t> loop4{127, 0, 0, 1};
  std::vector<std::uint8_t> mapped(16, 0);
  mapped[10] = mapped[11] = 0xFF;
  std::copy(loop4.begin(), loop4.end(), mapped.begin() + 12);
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n";
  // The listener, the server's side of the connection, and the client's side.
  const std::string tcp4 =
      header + table_line(0, table_address(loop4, 47831), table_address({0, 0, 0, 0}, 0), 0) +
      table_line(1, table_address(loop4, 47831), table_address(loop4, 40000), 0) +
      table_line(2, table_address(loop4, 40000), table_address(loop4, 47831), 65534);
  const tcp::endpoint server{make_address("127.0.0.1"), 47831};
  const tcp::endpoint client{make_address("127.0.0.1"), 40000};
  EXPECT_EQ(socket_owner_in_table(tcp4, client, server), 65534u);
  EXPECT_EQ(socket_owner_in_table(tcp4, server, client), 0u);
  EXPECT_FALSE(
      socket_owner_in_table(tcp4, tcp::endpoint{make_address("127.0.0.1"), 40001}, server));
  EXPECT_FALSE(socket_owner_in_table(header, client, server));
  EXPECT_FALSE(socket_owner_in_table("", client, server));

  const std::string tcp6 =
      header + table_line(0, table_address(mapped, 40000), table_address(mapped, 47831), 1000);
  EXPECT_EQ(socket_owner_in_table(tcp6, client, server), 1000u);
  EXPECT_FALSE(socket_owner_in_table(
      header + table_line(0, "0100007F", table_address(loop4, 47831), 7), client, server));
}

}  // namespace
}  // namespace tl::peer_user
