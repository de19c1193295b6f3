/*
 * Checks ByteSocket and ByteUploads. ByteSocket is a WebSocket server on the runtime's I/O context
 * that carries call argument bytes from admitted documents and sends answers back to them.
 * ByteUploads is the store that collects those bytes. admit registers a document and returns the
 * secret its page must put in the handshake path, which must also carry the expected Origin and
 * Host. A page sends each argument as pieces, each with a header of call id, position, flags and
 * announced total. The store keeps the bytes by document and call until take hands them out,
 * expiry drops them or the document goes.
 */
#include "tl/fw/byte_socket.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "socket_client.hpp"
#include "tl/fw/runtime.hpp"

namespace tl::fw {
namespace {

using testing::eventually;
using testing::SocketClient;

// The only Origin a page's handshake may carry; other origins, including ones that only begin with
// it, are refused.
constexpr std::string_view kOrigin = "tlapp://localhost";
constexpr std::size_t kCap = 3 << 20;    // small, so the limit is reached with little memory
constexpr std::size_t kAhead = 5 << 20;  // what a document may hold for calls not yet made

// Bytes that vary with position (seed + 7·i, wrapping at 256), so a piece lost or placed out of
// order shows up in a comparison.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 7);
  return v;
}

class ByteSocketTest : public ::testing::Test {
 protected:
  // Each test gets a fresh socket with the small limits above; TearDown stops the socket before
  // shutting the runtime down.
  void SetUp() override {
    ByteSocket::Options o;
    o.max_call_bytes = kCap;
    o.max_document_bytes = kAhead;
    auto s = ByteSocket::start(runtime.io(), o);
    ASSERT_TRUE(s.ok()) << s.error();
    socket = std::move(s).value();
  }
  void TearDown() override {
    socket->stop();
    runtime.shutdown();
  }
  // Admits the document under the name main with the test's Origin and returns its secret. Each
  // refusal the socket reports for that document is appended under the mutex, because the test
  // reads the list through refusals() while the socket may still be appending.
  std::string admit(std::uint64_t document) {
    return socket->admit(SocketIdentity{"main", "main", document, std::string(kOrigin)},
                         [this, document](double call, ByteUploads::Limit limit) {
                           std::lock_guard lock(mutex);
                           refused.push_back({document, call, limit});
                         });
  }
  struct Refusal {
    std::uint64_t document;
    double call;
    ByteUploads::Limit limit;
    bool operator==(const Refusal&) const = default;
  };
  std::vector<Refusal> refusals() {
    std::lock_guard lock(mutex);
    return refused;
  }

  Runtime runtime{2, 1};
  std::shared_ptr<ByteSocket> socket;
  std::mutex mutex;
  std::vector<Refusal> refused;
};

TEST_F(ByteSocketTest, HandshakesWithoutTheDocumentsSecretAndOriginAreRefused) {
  const std::string secret = admit(1);
  const std::string port = std::to_string(socket->port());
  struct Row {
    const char* what;
    std::string target, origin, host;
  };
  // Each row breaks one part of the handshake: a missing, wrong or shortened secret, a missing or
  // foreign Origin, or another Host name. connect returns true when the handshake fails, as the
  // successful page connection below shows.
  const Row rows[] = {
      {"no secret", "/", std::string(kOrigin), ""},
      {"a wrong secret", "/" + std::string(secret.size(), '0'), std::string(kOrigin), ""},
      {"the secret cut short", "/" + secret.substr(1), std::string(kOrigin), ""},
      {"no Origin", "/" + secret, "", ""},
      {"a remote page's Origin", "/" + secret, "http://127.0.0.1:8000", ""},
      {"a look-alike Origin", "/" + secret, "tlapp://localhost.evil", ""},
      {"another name for the host", "/" + secret, std::string(kOrigin), "localhost:" + port},
  };
  for (const auto& row : rows) {
    SocketClient c;
    EXPECT_TRUE(c.connect(socket->port(), row.target, row.origin, row.host)) << row.what;
  }
  EXPECT_FALSE(socket->connected(1));
  // None of these used the secret up: the page still connects with it, once.
  SocketClient page;
  EXPECT_FALSE(page.connect(socket->port(), "/" + secret, std::string(kOrigin)));
  EXPECT_TRUE(socket->connected(1));
  // A secret admits one connection; a second attempt with the same secret is refused.
  SocketClient again;
  EXPECT_TRUE(again.connect(socket->port(), "/" + secret, std::string(kOrigin)));
}

TEST_F(ByteSocketTest, ConnectionsSpeakOnlyForTheDocumentWhoseSecretTheyShowed) {
  const std::string a = admit(1);
  const std::string b = admit(2);
  SocketClient ca, cb;
  ASSERT_FALSE(ca.connect(socket->port(), "/" + a, std::string(kOrigin)));
  ASSERT_FALSE(cb.connect(socket->port(), "/" + b, std::string(kOrigin)));
  // Two full pieces plus 5 bytes, so the first argument spans three pieces; the empty second
  // argument carries the flag that ends the call.
  const auto first = pattern(2 * protocol::kSocketPieceBytes + 5, 1);
  const auto second = pattern(0, 0);
  ca.argument(7, 0, first, false);
  ca.argument(7, 1, second, true);
  // Once the call's last argument arrives, the socket replies with the call id and
  // kSocketReceived.
  EXPECT_EQ(ca.reply(), std::make_pair(7.0, protocol::kSocketReceived));
  cb.argument(7, 0, pattern(10, 9), true);
  EXPECT_EQ(cb.reply(), std::make_pair(7.0, protocol::kSocketReceived));

  // take returns both arguments in position order, and bytes counts 2·kSocketPieceBytes + 5, since
  // the empty second argument adds nothing.
  auto taken = socket->take(1, 7);
  ASSERT_TRUE(taken.args);
  ASSERT_EQ(taken.args->size(), 2u);
  EXPECT_EQ((*taken.args)[0], first);
  EXPECT_TRUE((*taken.args)[1].empty());
  EXPECT_EQ(taken.bytes, first.size());
  // Taken once; document 2's call 7 holds its own bytes.
  EXPECT_FALSE(socket->take(1, 7).args);
  auto other = socket->take(2, 7);
  ASSERT_TRUE(other.args);
  EXPECT_EQ((*other.args)[0], pattern(10, 9));
  // After both calls are taken, nothing is held.
  EXPECT_EQ(socket->held_bytes(), 0u);
}

TEST_F(ByteSocketTest, AnswersArriveAsAHeaderAndThenTheirBytesInPieces) {
  const std::string s = admit(3);
  SocketClient c;
  ASSERT_FALSE(c.connect(socket->port(), "/" + s, std::string(kOrigin)));
  ASSERT_TRUE(eventually([&] { return socket->connected(3); }));
  // A 5 MiB answer, more than one piece, so after its header the body arrives in several messages
  // that body() collects.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(pattern(5 << 20, 3));
  EXPECT_TRUE(socket->send_answer(3, 41, bytes));
  EXPECT_TRUE(socket->send_answer(3, 42, std::make_shared<const std::vector<std::uint8_t>>()));
  // A document with no connection cannot be sent an answer, so send_answer returns false.
  EXPECT_FALSE(socket->send_answer(4, 43, bytes)) << "a document without a connection";
  EXPECT_EQ(c.reply(), std::make_pair(41.0, protocol::kSocketAnswer));
  EXPECT_EQ(c.body(), *bytes);
  // An empty answer is its first message alone: the next message is the following reply.
  EXPECT_EQ(c.reply(), std::make_pair(42.0, protocol::kSocketAnswer));
  EXPECT_TRUE(c.body().empty());
  ASSERT_TRUE(socket->send_answer(3, 44, bytes));
  EXPECT_EQ(c.reply(), std::make_pair(44.0, protocol::kSocketAnswer));
}

TEST_F(ByteSocketTest, ACallOverTheLimitIsRefusedBeforeItsBytesAreHeld) {
  const std::string s = admit(5);
  SocketClient c;
  ASSERT_FALSE(c.connect(socket->port(), "/" + s, std::string(kOrigin)));
  // One argument fits; the second would pass the limit and is refused on its announced length.
  c.argument(1, 0, pattern(kCap - 10, 1), false);
  const auto big = pattern(100, 2);
  // With kCap − 10 bytes already held, a header announcing 20 more would pass kCap, so the call is
  // refused on this first piece before its 10 bytes are stored.
  c.piece(1, 1, 0, 20, big.data(), 10);
  ASSERT_TRUE(eventually([&] { return !refusals().empty(); }));
  EXPECT_EQ(refusals(), (std::vector<Refusal>{{5, 1.0, ByteUploads::Limit::Call}}));
  // Refusing the call also releases the kCap − 10 bytes of its first argument.
  EXPECT_EQ(socket->held_bytes(), 0u);
  // Its later pieces are dropped unheld, and the connection serves the next call.
  c.piece(1, 1, protocol::kSocketLastPiece | protocol::kSocketLastArg, 20, big.data(), 10);
  c.argument(2, 0, pattern(4, 4), true);
  EXPECT_EQ(c.reply(), std::make_pair(2.0, protocol::kSocketReceived));
  // The next call's 4 bytes are held as usual, and take on the refused call reports Limit::Call
  // instead of arguments.
  EXPECT_EQ(socket->held_bytes(), 4u);
  EXPECT_EQ(socket->take(5, 1).refused, ByteUploads::Limit::Call);
}

TEST_F(ByteSocketTest, BytesAheadOfCallsNotMadePastTheDocumentsBoundAreRefusedAtTheirHeader) {
  const std::string s = admit(7);
  SocketClient c;
  ASSERT_FALSE(c.connect(socket->port(), "/" + s, std::string(kOrigin)));
  // Two calls the page never makes: one held whole, one announced and only begun.
  c.argument(1, 0, pattern(kCap, 1), true);
  EXPECT_EQ(c.reply(), std::make_pair(1.0, protocol::kSocketReceived));
  const auto piece = pattern(10, 2);
  c.piece(2, 0, 0, kAhead - kCap, piece.data(), piece.size());
  // The next one would pass the bound with the length it announces.
  c.piece(3, 0, 0, 2, piece.data(), 1);
  ASSERT_TRUE(eventually([&] { return !refusals().empty(); }));
  EXPECT_EQ(refusals(), (std::vector<Refusal>{{7, 3.0, ByteUploads::Limit::Document}}));
  EXPECT_EQ(socket->held_bytes(), kCap + piece.size());
  // Another document has a bound of its own.
  const std::string other = admit(8);
  SocketClient d;
  ASSERT_FALSE(d.connect(socket->port(), "/" + other, std::string(kOrigin)));
  // Document 8 stores a whole kCap while document 7 is at its bound.
  d.argument(1, 0, pattern(kCap, 3), true);
  EXPECT_EQ(d.reply(), std::make_pair(1.0, protocol::kSocketReceived));
  // A call made frees its bytes, and the next upload fits again.
  EXPECT_EQ(socket->take(7, 1).bytes, kCap);
  c.argument(4, 0, pattern(kCap, 4), true);
  EXPECT_EQ(c.reply(), std::make_pair(4.0, protocol::kSocketReceived));
  EXPECT_EQ(socket->take(7, 3).refused, ByteUploads::Limit::Document);
}

TEST_F(ByteSocketTest, ADocumentThatGoesAwayMidUploadTakesItsConnectionAndBytes) {
  const std::string s = admit(6);
  SocketClient c;
  ASSERT_FALSE(c.connect(socket->port(), "/" + s, std::string(kOrigin)));
  const auto bytes = pattern(protocol::kSocketPieceBytes, 6);
  // Announces three pieces' worth but sends one, leaving the upload unfinished.
  c.piece(9, 0, 0, 3.0 * bytes.size(), bytes.data(), bytes.size());
  ASSERT_TRUE(eventually([&] { return socket->held_bytes() == bytes.size(); }));
  // document_gone drops the document's held bytes and its connection, and the secret stops
  // admitting connections.
  socket->document_gone(6);
  EXPECT_EQ(socket->held_bytes(), 0u);
  EXPECT_FALSE(socket->connected(6));
  std::vector<std::uint8_t> m;
  // read returns true here because the connection has closed.
  EXPECT_TRUE(c.read(m)) << "the connection is closed";
  EXPECT_FALSE(socket->take(6, 9).args);
  // Its secret went with it.
  SocketClient late;
  EXPECT_TRUE(late.connect(socket->port(), "/" + s, std::string(kOrigin)));
}

TEST_F(ByteSocketTest, MessagesNoPageSendsEndTheConnection) {
  const std::string s = admit(8);
  SocketClient c;
  ASSERT_FALSE(c.connect(socket->port(), "/" + s, std::string(kOrigin)));
  // A text message is not a piece the socket accepts, so the socket closes the connection.
  c.send_text("{\"not\":\"bytes\"}");
  std::vector<std::uint8_t> m;
  EXPECT_TRUE(c.read(m));
}

// The store's own rules, without sockets.
TEST(ByteUploads, PiecesOutOfTheirOrderDropTheCall) {
  using O = ByteUploads::Outcome;
  // A piece that ends an argument carries kLast; the final piece of the call's last argument
  // carries both flags.
  constexpr auto kLast = protocol::kSocketLastPiece;
  constexpr auto kEnd = protocol::kSocketLastPiece | protocol::kSocketLastArg;
  const std::uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Step {
    std::uint32_t position, flags;
    double total;
    std::size_t n;
    O outcome;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
  };
  // Each row sends pieces of call 3 from document 1 into a store with a 16-byte call bound.
  // Positions must start at 0 and rise by one, and bytes must match the announced total exactly.
  // The total may not change within an argument, pieces after completion are ignored, and a total
  // of 17 is refused.
  const Row rows[] = {
      {"two arguments in order", {{0, kLast, 4, 4, O::Held}, {1, kEnd, 8, 8, O::Complete}}},
      {"an empty argument", {{0, kEnd, 0, 0, O::Complete}}},
      {"a position skipped", {{1, kEnd, 4, 4, O::Malformed}}},
      {"more than announced", {{0, 0, 4, 8, O::Malformed}}},
      {"ended short of its length", {{0, kEnd, 8, 4, O::Malformed}}},
      {"its length changed midway", {{0, 0, 8, 4, O::Held}, {0, kEnd, 6, 2, O::Malformed}}},
      {"a piece after the end", {{0, kEnd, 4, 4, O::Complete}, {1, kEnd, 4, 4, O::Ignored}}},
      {"over the limit", {{0, kEnd, 17, 8, O::Refused}}},
  };
  for (const auto& row : rows) {
    ByteUploads uploads(16);
    for (const auto& st : row.steps) {
      EXPECT_EQ(uploads.add(1, PieceHeader{3, st.position, st.flags, st.total}, {data, st.n}),
                st.outcome)
          << row.what;
    }
    // A malformed upload leaves nothing behind: no bytes held and nothing to take.
    if (row.steps.back().outcome == O::Malformed) {
      EXPECT_EQ(uploads.held_bytes(), 0u) << row.what;
      EXPECT_FALSE(uploads.take(1, 3).args) << row.what;
    }
  }
}

TEST(ByteUploads, BytesNobodyTakesExpire) {
  auto now = std::chrono::steady_clock::time_point{};
  // Call and document bounds of 1 MiB each, with 30-second expiry on a clock moved by hand.
  ByteUploads uploads(1 << 20, 1 << 20, std::chrono::seconds(30), [&] { return now; });
  const std::uint8_t data[4] = {};
  ASSERT_EQ(uploads.add(1, PieceHeader{1, 0, 3, 4}, {data, 4}), ByteUploads::Outcome::Complete);
  // A complete upload nobody takes is still held 29 s after its piece arrived and is gone at 31 s.
  now += std::chrono::seconds(29);
  uploads.drop_expired();
  EXPECT_EQ(uploads.held_bytes(), 4u);
  now += std::chrono::seconds(2);
  uploads.drop_expired();
  EXPECT_EQ(uploads.held_bytes(), 0u);
  EXPECT_FALSE(uploads.take(1, 1).args);
}

TEST(ByteUploads, ADocumentsBoundCountsWhatItsUploadsAnnounceUntilTheyAreTakenOrGone) {
  using O = ByteUploads::Outcome;
  auto now = std::chrono::steady_clock::time_point{};
  // Call bound 8, document bound 10.
  ByteUploads uploads(8, 10, std::chrono::seconds(30), [&] { return now; });
  constexpr auto kEnd = protocol::kSocketLastPiece | protocol::kSocketLastArg;
  const std::uint8_t data[8] = {};
  // Counted at its announced length from its first piece.
  EXPECT_EQ(uploads.add(1, PieceHeader{1, 0, 0, 6}, {data, 1}), O::Held);
  EXPECT_EQ(uploads.document_bytes(1), 6u);
  EXPECT_EQ(uploads.add(1, PieceHeader{2, 0, kEnd, 5}, {data, 5}), O::Refused);
  EXPECT_EQ(uploads.refusal(1, 2), ByteUploads::Limit::Document);
  EXPECT_EQ(uploads.add(1, PieceHeader{2, 0, kEnd, 5}, {data, 5}), O::Ignored);
  // Call 3 brings document 1 to exactly 10, which is allowed; held bytes are 1 + 4 for document 1
  // plus 8 for document 2.
  EXPECT_EQ(uploads.add(1, PieceHeader{3, 0, kEnd, 4}, {data, 4}), O::Complete);
  EXPECT_EQ(uploads.add(2, PieceHeader{1, 0, kEnd, 8}, {data, 8}), O::Complete) << "its own bound";
  EXPECT_EQ(uploads.document_bytes(1), 10u);
  EXPECT_EQ(uploads.held_bytes(), 1u + 4u + 8u);
  // Each way an upload ends gives its share back.
  EXPECT_EQ(uploads.take(1, 3).bytes, 4u);
  EXPECT_EQ(uploads.document_bytes(1), 6u);
  // Another position-0 piece for call 1, announcing 7, is malformed; dropping call 1 returns its
  // 6, leaving document 1 at 0.
  EXPECT_EQ(uploads.add(1, PieceHeader{1, 0, 0, 7}, {data, 1}), O::Malformed);
  EXPECT_EQ(uploads.document_bytes(1), 0u);
  EXPECT_EQ(uploads.add(1, PieceHeader{4, 0, kEnd, 8}, {data, 8}), O::Complete);
  // After 31 s, document 1's call 4 and document 2's call 1 have both expired, so nothing is held.
  now += std::chrono::seconds(31);
  uploads.drop_expired();
  EXPECT_EQ(uploads.document_bytes(1), 0u);
  EXPECT_EQ(uploads.held_bytes(), 0u);
  EXPECT_EQ(uploads.add(1, PieceHeader{5, 0, kEnd, 8}, {data, 8}), O::Complete);
  EXPECT_EQ(uploads.add(2, PieceHeader{2, 0, kEnd, 8}, {data, 8}), O::Complete);
  // drop_document frees only its own document's bytes; document 2 keeps its 8.
  uploads.drop_document(1);
  EXPECT_EQ(uploads.document_bytes(1), 0u);
  EXPECT_EQ(uploads.document_bytes(2), 8u);
  uploads.drop_document(2);
  EXPECT_EQ(uploads.held_bytes(), 0u);
  // A call larger than a call may carry is refused by the call's own bound.
  EXPECT_EQ(uploads.add(1, PieceHeader{6, 0, kEnd, 9}, {data, 8}), O::Refused);
  EXPECT_EQ(uploads.take(1, 6).refused, ByteUploads::Limit::Call);
}

TEST(ByteUploads, HeadersAreReadAsAPageWritesThem) {
  std::vector<std::uint8_t> m(protocol::kSocketPieceHeader);
  // A header is the call id as an 8-byte double at offset 0, position and flags as 4-byte integers
  // at 8 and 12, and the total as an 8-byte double at 16. Each is in the machine's byte order, as
  // memcpy writes it.
  auto put = [&](double call, std::uint32_t pos, std::uint32_t flags, double total) {
    std::memcpy(m.data(), &call, 8);
    std::memcpy(m.data() + 8, &pos, 4);
    std::memcpy(m.data() + 12, &flags, 4);
    std::memcpy(m.data() + 16, &total, 8);
    return read_piece_header(m);
  };
  auto h = put(12, 3, protocol::kSocketLastPiece, 1e6);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->call_id, 12);
  EXPECT_EQ(h->position, 3u);
  EXPECT_EQ(h->total, 1e6);
  // A call id must be a whole non-negative number and a total must be non-negative. Unknown flag
  // bits are refused, as is the call's end flag without the last-piece flag. A message shorter
  // than the header yields nothing.
  EXPECT_FALSE(put(1.5, 0, 0, 1)) << "a fractional call id";
  EXPECT_FALSE(put(-1, 0, 0, 1)) << "a negative call id";
  EXPECT_FALSE(put(1, 0, 0, -4)) << "a negative length";
  EXPECT_FALSE(put(1, 0, 8, 1)) << "an unknown flag";
  EXPECT_FALSE(put(1, 0, protocol::kSocketLastArg, 1)) << "the call's end inside an argument";
  EXPECT_FALSE(read_piece_header(std::span(m).first(10))) << "too short";
}

}  // namespace
}  // namespace tl::fw
