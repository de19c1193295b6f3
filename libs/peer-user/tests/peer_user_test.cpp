// The system's own answers for connections made in this process, and what cannot be told.
#include "tl/peer_user/peer_user.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tl::peer_user {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

TEST(PeerUser, ALoopbackConnectionOfThisProcessIsThisUsers) {
  net::io_context io;
  tcp::acceptor acceptor(io, {net::ip::address_v4::loopback(), 0});
  tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  tcp::socket server = acceptor.accept();
  // Wine names a socket's owning process only once that process has used the socket itself.
  char byte = 'x';
  net::write(client, net::buffer(&byte, 1));
  net::read(server, net::buffer(&byte, 1));
  auto v = of_loopback_peer(server.local_endpoint(), server.remote_endpoint());
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v.value(), Whose::ThisUser);
  EXPECT_TRUE(is_this_user(v));

  // A peer that is in no table cannot be told: an error, not another user.
  client.close();
  server.close();
  acceptor.close();
  auto gone =
      of_loopback_peer({net::ip::address_v4::loopback(), 1}, {net::ip::address_v4::loopback(), 2});
  ASSERT_FALSE(gone.ok());
  EXPECT_FALSE(gone.error().empty());
  EXPECT_FALSE(is_this_user(gone));
  EXPECT_FALSE(is_this_user(Whose::AnotherUser));
}

#ifndef _WIN32
TEST(PeerUser, UnixSocketsOfThisProcessAreThisUsersAndABadDescriptorCannotBeTold) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto v = of_unix_socket(fds[0]);
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(v.value(), Whose::ThisUser);
  ::close(fds[0]);
  ::close(fds[1]);
#if defined(__linux__)
  auto bad = of_unix_socket(fds[0]);
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("Bad file descriptor"), std::string::npos) << bad.error();
#endif
}
#endif

}  // namespace
}  // namespace tl::peer_user
