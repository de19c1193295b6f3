/*
 * Tests PageChannel, which joins a page's call pieces, checks them against size limits, runs the
 * call through an App's invoke handler, and returns answers, raw byte answers and events only to
 * the document that made the call. ChannelTest builds an App with a few test commands, attaches a
 * FakeHost and collects the channel's output in vectors. ChannelSocketTest adds a ByteSocket, over
 * which the page sends byte arguments ahead of its calls and gets byte answers. Replies sent from
 * other threads appear only after host.drain(). document_changed() starts a new document id,
 * reports the old one as gone, and drops its pending calls, pieces, listeners and stored bytes.
 */
#include "tl/fw/page_channel.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "socket_client.hpp"
#include "tl/fw/args.hpp"
#include "tl/fw/testing/fake_host.hpp"

namespace tl::fw {
namespace {

// 1 << 20 is 1048576 bytes.
constexpr std::size_t kMiB = 1 << 20;
// The tests below show that only a page flagged true, as kOwn is, has its pieces kept, gets events
// and is handed a socket ticket.
const PageChannel::Page kOwn{"tlapp://localhost/index.html", true};
const PageChannel::Page kRemote{"http://127.0.0.1:8000/", false};

// A channel over an application whose own commands are:
//   "size": answers the length of its argument text;
//   "bytes": answers three bytes;
//   "later": keeps its responder for the test to answer;
//   "length": answers the length of its byte argument "data";
//   "plain": answers three bytes that the page takes as a plain array;
//   "echo": answers its argument "data" as a JSON value.
class ChannelTest : public ::testing::Test {
 protected:
  // The handler counts and records every call before dispatching, so a test can show that a
  // refused call never reached it (handled stays 0).
  void SetUp() override {
    Builder b;
    b.invoke_handler([this](Invocation& inv) {
      ++handled;
      last_caller = inv.caller;
      if (inv.command == "size") {
        // The answer is the argument text's length as a JSON number, so "{}" answers "2" and ""
        // answers "0".
        inv.responder.send(Reply::value_json(std::to_string(inv.args.size())));
      } else if (inv.command == "bytes") {
        inv.responder.send(Reply::byte_array({7, 8, 9}));
      } else if (inv.command == "length") {
        // Args turns a placeholder such as {"$tlBytes":0} under "data" into the bytes sent for the
        // call; if they are missing, the error text becomes the failure.
        Args a(inv.command, inv.args, inv.byte_args);
        auto bytes = a.bytes("data");
        inv.responder.send(bytes ? Reply::value_json(std::to_string(bytes->size()))
                                 : Reply::failure(bytes.error()));
      } else if (inv.command == "plain") {
        inv.responder.send(Reply::plain_bytes({7, 8, 9}));
      } else if (inv.command == "echo") {
        Args a(inv.command, inv.args, inv.byte_args);
        auto v = a.json("data");
        inv.responder.send(v ? Reply::value_json(v->dump()) : Reply::failure(v.error()));
      } else if (inv.command == "later") {
        // The responder is kept so a test can answer later, from another thread or after the
        // document has changed.
        kept.push_back(std::move(inv.responder));
      } else {
        // Other commands, such as the plugin:event ones used below, are not handled here.
        return false;
      }
      return true;
    });
    auto built = b.build(Context{}, Paths("com.example", std::nullopt));
    ASSERT_TRUE(built.ok());
    app = built->app;
    app->attach_host(&host);
    // Collects every document id reported gone, in order.
    app->on_document_gone([this](std::uint64_t id) { gone.push_back(id); });
    channel = make(kMaxArgs);
  }
  void TearDown() override {
    channel.reset();
    app->runtime().shutdown();
  }

  // The third output is called when the host looks for a replaced document; setting on_look lets a
  // test make a commit appear at exactly that moment. Without a socket, the channel hands out no
  // socket ticket.
  std::shared_ptr<PageChannel> make(std::size_t max_args,
                                    std::shared_ptr<ByteSocket> socket = nullptr) {
    PageChannel::Output out{[this](PageChannel::Answer a) { answers.push_back(std::move(a)); },
                            [this](PageChannel::Event e) { events.push_back(std::move(e)); },
                            [this] {
                              if (on_look) on_look();
                            }};
    return PageChannel::create("main", "main", app, raw, std::move(out), max_args,
                               std::move(socket));
  }

  // Listens to `event` in the channel's current document; answers the listener id.
  std::uint64_t listen(const std::string& event) {
    // The listen answer's JSON is the new listener id.
    channel->invoke(99, "plugin:event|listen", R"({"event":")" + event + R"("})", false, kOwn);
    EXPECT_TRUE(answers.back().ok) << answers.back().json;
    return std::stoull(answers.back().json);
  }

  // This is the limit the tests give the channel, far below the real one checked further down.
  static constexpr std::size_t kMaxArgs = 4 * kMiB;
  testing::FakeHost host;
  std::shared_ptr<App> app;
  std::shared_ptr<RawAnswerStore> raw = std::make_shared<RawAnswerStore>();
  std::shared_ptr<PageChannel> channel;
  std::vector<PageChannel::Answer> answers;
  std::vector<PageChannel::Event> events;
  std::vector<Responder> kept;
  std::vector<std::uint64_t> gone;
  std::optional<Caller> last_caller;
  int handled = 0;
  std::function<void()> on_look;  // the host's look for a replaced document
};

// Pieces for call 1 are held until call 1 is invoked. Three 1 MiB pieces plus "tail" give 3 ×
// 1048576 + 4 = 3145732, and the held pieces are then released.
TEST_F(ChannelTest, PiecesAreJoinedInOrderBeforeTheCall) {
  const std::string piece(kMiB, 'x');
  for (int i = 0; i < 3; ++i) channel->part(1, piece, kOwn);
  EXPECT_EQ(channel->held_piece_bytes(), 3 * kMiB);
  channel->invoke(1, "size", "tail", false, kOwn);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].json, std::to_string(3 * kMiB + 4));
  EXPECT_EQ(channel->held_piece_bytes(), 0u);
  // The caller is known natively.
  ASSERT_TRUE(last_caller);
  EXPECT_EQ(last_caller->window_label, "main");
  EXPECT_EQ(last_caller->origin, Origin::Local);
  EXPECT_EQ(last_caller->document_id, channel->document_id());
}

// Four pieces reach exactly 4 MiB and are still accepted. One more byte is refused at once and the
// held pieces are dropped. The next invoke for that id is silently swallowed, and only after that
// can id 1 carry a call again.
TEST_F(ChannelTest, ACallPastTheLimitIsRefusedAtOnceAndNothingMoreIsKept) {
  const std::string piece(kMiB, 'x');
  for (int i = 0; i < 4; ++i) channel->part(1, piece, kOwn);  // exactly at the limit
  EXPECT_TRUE(answers.empty());
  channel->part(1, "y", kOwn);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json,
            "\"the call's arguments are larger than 4 MiB, the most a call may carry\"");
  EXPECT_EQ(channel->held_piece_bytes(), 0u);
  // The rest of the refused call is neither kept nor run.
  channel->part(1, piece, kOwn);
  EXPECT_EQ(channel->held_piece_bytes(), 0u);
  channel->invoke(1, "size", "", false, kOwn);
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(answers.size(), 1u);
  // The id is free again for a later call, and other calls were never affected.
  channel->invoke(1, "size", "{}", false, kOwn);
  EXPECT_EQ(answers.back().json, "2");
}

// A single 4 MiB piece plus the one-byte "z" tail is 4 MiB + 1, so the joined call is refused
// before the handler runs.
TEST_F(ChannelTest, AOneMessageCallPastTheLimitIsRefused) {
  channel->part(2, std::string(kMaxArgs, 'x'), kOwn);
  channel->invoke(2, "size", "z", false, kOwn);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(handled, 0);
}

TEST_F(ChannelTest, TheRealLimitIs256MiB) { EXPECT_EQ(protocol::kMaxArgsBytes, 256 * kMiB); }

// Had the remote piece been kept, call 1 would join it and answer more than "2".
TEST_F(ChannelTest, PiecesFromAnotherPageAreIgnored) {
  channel->part(1, "{\"bad\":1}", kRemote);
  EXPECT_EQ(channel->held_piece_bytes(), 0u);
  channel->invoke(1, "size", "{}", false, kOwn);
  EXPECT_EQ(answers.at(0).json, "2");
}

// After the change, the old responder, the host's delivery and the channel's delivery for the old
// document all produce nothing. Call id 2 in the new document sees only its own "{}", not the 1
// MiB piece the old document sent under that id.
TEST_F(ChannelTest, ADocumentGoingAwayMidCallTakesItsCallsAndPiecesAlong) {
  const auto first = channel->document_id();
  channel->invoke(1, "later", "{}", false, kOwn);
  channel->part(2, std::string(kMiB, 'x'), kOwn);
  auto listener = listen("e");
  answers.clear();

  channel->document_changed();
  EXPECT_NE(channel->document_id(), first);
  EXPECT_EQ(gone, std::vector<std::uint64_t>{first});
  EXPECT_EQ(channel->held_piece_bytes(), 0u);
  EXPECT_TRUE(app->listeners().matching("e", std::nullopt).empty());

  // The old document's answer and events reach nobody; the new document's call 2 is its own.
  kept.at(0).send(Reply::value_json("\"secret\""));
  host.deliver_event("main", EventDelivery{first, listener, "e", "{}", nullptr});
  channel->deliver_event(EventDelivery{first, listener, "e", "{}", nullptr}, kOwn);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(events.empty());
  channel->invoke(2, "size", "{}", false, kOwn);
  EXPECT_EQ(answers.at(0).json, "2");
}

TEST_F(ChannelTest, ADocumentReplacedBeforeTheHostHeardOfItGetsNothingOfTheOld) {
  const auto first = channel->document_id();
  channel->invoke(1, "later", "{}", false, kOwn);
  const auto listener = listen("e");
  answers.clear();
  // The new document committed; the host notices when it next looks.
  bool committed = true;
  // std::exchange fires document_changed once per simulated commit; the next look then finds
  // nothing new.
  on_look = [&] {
    if (std::exchange(committed, false)) channel->document_changed();
  };
  // Both the reply and the event make the host look first, find the commit and then drop what
  // belonged to the old document.
  kept.at(0).send(Reply::value_json("\"secret\""));
  channel->deliver_event(EventDelivery{first, listener, "e", "{}", nullptr}, kOwn);
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(events.empty());
  EXPECT_NE(channel->document_id(), first);
  EXPECT_EQ(gone, std::vector<std::uint64_t>{first});
  // A call that arrives first after such a commit is the new document's.
  committed = true;
  const auto second = channel->document_id();
  // The look before the call finds the second commit, so the caller's document is a third id,
  // newer than second.
  channel->invoke(2, "size", "{}", false, kOwn);
  ASSERT_TRUE(last_caller);
  EXPECT_NE(last_caller->document_id, second);
  EXPECT_EQ(last_caller->document_id, channel->document_id());
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(ChannelTest, AnswersFromWorkersReachTheCallingDocumentOnly) {
  channel->invoke(1, "later", "{}", false, kOwn);
  channel->invoke(2, "later", "{}", false, kOwn);
  // The reply from another thread is posted, so nothing arrives until drain runs it on the main
  // thread.
  std::thread([&] { kept.at(0).send(Reply::value_json("1")); }).join();
  EXPECT_TRUE(answers.empty());  // posted to the main thread
  host.drain();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 1);
  std::thread([&] { kept.at(1).send(Reply::value_json("2")); }).join();
  // The second reply is posted while the old document is current but drained after it changed, so
  // it is dropped.
  channel->document_changed();
  host.drain();
  EXPECT_EQ(answers.size(), 1u);
}

TEST_F(ChannelTest, RawAnswersAreBoundToTheirDocument) {
  // The fourth argument asks for a raw answer: the bytes go into the RawAnswerStore and the answer
  // carries the token to take them by.
  channel->invoke(1, "bytes", "{}", true, kOwn);
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_FALSE(answers[0].token.empty());
  auto fetched = raw->take(answers[0].token);
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(*fetched, (std::vector<std::uint8_t>{7, 8, 9}));

  channel->invoke(2, "bytes", "{}", true, kOwn);
  const auto unfetched = answers.back().token;
  // A token that was never taken goes with its document, leaving the store empty.
  channel->document_changed();
  EXPECT_EQ(raw->take(unfetched), nullptr);
  EXPECT_EQ(raw->size(), 0u);
}

TEST_F(ChannelTest, EventsReachTheOwnCurrentDocumentOnly) {
  auto listener = listen("e");
  const EventDelivery d{channel->document_id(), listener, "e", "{\"a\":1}", nullptr};
  channel->deliver_event(d, kOwn);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "{\"a\":1}");
  EXPECT_TRUE(events[0].token.empty());
  // While another page is shown, nothing is delivered.
  channel->deliver_event(d, kRemote);
  EXPECT_EQ(events.size(), 1u);
  // A large text travels raw, fetched once per listener.
  auto text = std::make_shared<const std::vector<std::uint8_t>>(3, 'a');
  channel->deliver_event(EventDelivery{channel->document_id(), listener, "e", "{}", text}, kOwn);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(raw->take(events[1].token), text);
}

TEST_F(ChannelTest, ADocumentHoldsAtMost10000Listeners) {
  // Fills the document to protocol::kMaxListeners; the next listen is refused with a message
  // naming the limit.
  for (std::size_t i = 0; i < protocol::kMaxListeners; ++i) {
    channel->invoke(1, "plugin:event|listen", R"({"event":"e"})", false, kOwn);
    ASSERT_TRUE(answers.back().ok) << i;
  }
  channel->invoke(1, "plugin:event|listen", R"({"event":"e"})", false, kOwn);
  EXPECT_FALSE(answers.back().ok);
  EXPECT_EQ(answers.back().json,
            "\"listen e: this page already holds 10000 listeners, the most it may hold\"");
  // Unlistening makes room; a new document starts with none.
  auto id = std::stoull(answers.at(0).json);
  channel->invoke(1, "plugin:event|unlisten",
                  R"({"event":"e","eventId":)" + std::to_string(id) + "}", false, kOwn);
  channel->invoke(1, "plugin:event|listen", R"({"event":"e"})", false, kOwn);
  EXPECT_TRUE(answers.back().ok);
  channel->document_changed();
  listen("e");
}

TEST_F(ChannelTest, AClosedViewReleasesItsDocument) {
  const auto id = channel->document_id();
  channel->invoke(1, "bytes", "{}", true, kOwn);
  // Destroying the channel reports its document gone and removes its stored raw answers.
  channel.reset();
  EXPECT_EQ(gone, std::vector<std::uint64_t>{id});
  EXPECT_EQ(raw->size(), 0u);
}

}  // namespace
}  // namespace tl::fw

namespace tl::fw {
namespace {

// The page channel with a byte socket: the bytes go on the socket, the call and every check on
// the channel.
class ChannelSocketTest : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    // The socket runs on the runtime's I/O, and the channel is remade with it, replacing the
    // socket-less one from the base SetUp.
    auto s = ByteSocket::start(app->runtime().io());
    ASSERT_TRUE(s.ok()) << s.error();
    socket = std::move(s).value();
    channel = make(kMaxArgs, socket);
  }
  void TearDown() override {
    // The socket is stopped before the base TearDown drops the channel and shuts the runtime down.
    socket->stop();
    ChannelTest::TearDown();
  }
  // Connects as the current document with the secret the channel handed out.
  void connect(testing::SocketClient& c) {
    // The ticket is JSON with the port and the secret. The client connects to "/" plus the secret
    // with the app's origin, and a false result from connect means it succeeded.
    auto ticket = channel->socket_ticket(kOwn);
    ASSERT_TRUE(ticket);
    auto j = nlohmann::json::parse(*ticket);
    ASSERT_FALSE(c.connect(j["port"].get<std::uint16_t>(), "/" + j["secret"].get<std::string>(),
                           "tlapp://localhost"));
  }
  // A socket whose documents may hold `bytes` ahead of their calls.
  void bound_documents(std::size_t bytes) {
    // The socket is restarted with a per-document bound on bytes held ahead of calls, and a new
    // channel uses it.
    socket->stop();
    ByteSocket::Options o;
    o.max_document_bytes = bytes;
    auto s = ByteSocket::start(app->runtime().io(), o);
    ASSERT_TRUE(s.ok()) << s.error();
    socket = std::move(s).value();
    channel = make(kMaxArgs, socket);
  }
  std::shared_ptr<ByteSocket> socket;
};

TEST_F(ChannelSocketTest, OnlyTheOwnContentGetsASecret) {
  // No ticket is given to a remote page, or to a channel without a socket.
  EXPECT_FALSE(channel->socket_ticket(kRemote));
  EXPECT_FALSE(make(kMaxArgs)->socket_ticket(kOwn)) << "no socket";
  EXPECT_TRUE(channel->socket_ticket(kOwn));
}

TEST_F(ChannelSocketTest, ACallReadsTheBytesItSentAhead) {
  testing::SocketClient c;
  connect(c);
  // Sends 3 MiB + 1 bytes as byte argument 0 of call 5. kSocketReceived confirms they are held for
  // that call.
  c.argument(5, 0, std::vector<std::uint8_t>(3 * kMiB + 1, 7), true);
  ASSERT_EQ(c.reply().second, protocol::kSocketReceived);
  channel->invoke(5, "length", R"({"data":{"$tlBytes":0}})", false, kOwn);
  // The call's answer arrives through the host, so the test drains repeatedly until it shows up.
  ASSERT_TRUE(testing::eventually([&] {
    host.drain();
    return !answers.empty();
  }));
  EXPECT_TRUE(answers[0].ok) << answers[0].json;
  EXPECT_EQ(answers[0].json, std::to_string(3 * kMiB + 1));
  // A call naming bytes it did not send reads none.
  channel->invoke(6, "length", R"({"data":{"$tlBytes":0}})", false, kOwn);
  ASSERT_TRUE(testing::eventually([&] {
    host.drain();
    return answers.size() == 2;
  }));
  EXPECT_FALSE(answers[1].ok);
  EXPECT_NE(answers[1].json.find("byte argument 0 was not sent with the call"), std::string::npos);
}

TEST_F(ChannelSocketTest, BytesSentByADocumentAreNotTheNextDocumentsToUse) {
  testing::SocketClient c;
  connect(c);
  c.argument(5, 0, std::vector<std::uint8_t>(100, 1), true);
  ASSERT_EQ(c.reply().second, protocol::kSocketReceived);
  // Bytes sent ahead by the old document are dropped, so the same call id in the new one finds
  // nothing.
  channel->document_changed();
  EXPECT_EQ(socket->held_bytes(), 0u);
  channel->invoke(5, "length", R"({"data":{"$tlBytes":0}})", false, kOwn);
  ASSERT_TRUE(testing::eventually([&] {
    host.drain();
    return !answers.empty();
  }));
  EXPECT_FALSE(answers[0].ok);
}

TEST_F(ChannelSocketTest, ArgumentsAndBytesTogetherKeepTheCallsLimit) {
  testing::SocketClient c;
  connect(c);
  const std::string text = R"({"data":{"$tlBytes":0},"pad":")" + std::string(kMiB, 'x') + "\"}";
  // Together, the 3 MiB of bytes and just over 1 MiB of text pass 4 MiB, so the call is refused
  // before the handler runs.
  c.argument(5, 0, std::vector<std::uint8_t>(kMaxArgs - kMiB, 1), true);
  ASSERT_EQ(c.reply().second, protocol::kSocketReceived);
  channel->invoke(5, "length", text, false, kOwn);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_NE(answers[0].json.find("larger than 4 MiB"), std::string::npos) << answers[0].json;
  EXPECT_EQ(handled, 0);
}

TEST_F(ChannelSocketTest, BytesAheadPastTheDocumentsBoundRefuseTheirCallWithASayingText) {
  bound_documents(2 * kMiB);
  testing::SocketClient c;
  connect(c);
  // 2 MiB held exactly fills the bound. Call 2's one extra byte passes it, and call 2 is refused
  // with an answer even though it was never invoked.
  c.argument(1, 0, std::vector<std::uint8_t>(2 * kMiB, 1), true);
  ASSERT_EQ(c.reply().second, protocol::kSocketReceived);
  c.argument(2, 0, std::vector<std::uint8_t>(1, 2), true);
  ASSERT_TRUE(testing::eventually([&] {
    host.drain();
    return !answers.empty();
  }));
  const std::string text =
      "\"the bytes sent ahead of calls not yet made would pass 2 MiB, the most a page may hold\"";
  EXPECT_EQ(answers[0].id, 2);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, text);
  // Made all the same, the call is refused again and never runs.
  channel->invoke(2, "length", R"({"data":{"$tlBytes":0}})", false, kOwn);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].json, text);
  EXPECT_EQ(handled, 0);
}

TEST_F(ChannelSocketTest, PiecesOfCallsNotYetMadeShareTheDocumentsBoundWithItsBytes) {
  bound_documents(3 * kMiB);
  const std::string piece(kMiB, 'x');
  const std::string text =
      "\"the bytes sent ahead of calls not yet made would pass 3 MiB, the most a page may hold\"";
  // Each call well within its own bound; together at the document's.
  channel->part(1, piece, kOwn);
  channel->part(2, piece, kOwn);
  testing::SocketClient c;
  connect(c);
  c.argument(3, 0, std::vector<std::uint8_t>(kMiB - 1, 1), true);
  ASSERT_EQ(c.reply().second, protocol::kSocketReceived);
  channel->part(4, "x", kOwn);
  EXPECT_TRUE(answers.empty());
  // Refused at the first piece past it, whichever way it comes.
  channel->part(5, "y", kOwn);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].id, 5);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].json, text);
  // The same bound refuses bytes arriving on the socket for call 6.
  c.argument(6, 0, std::vector<std::uint8_t>(1, 1), true);
  ASSERT_TRUE(testing::eventually([&] {
    host.drain();
    return answers.size() == 2;
  }));
  EXPECT_EQ(answers[1].id, 6);
  EXPECT_EQ(answers[1].json, text);
  // What remains held is the pieces of calls 1, 2 and 4, which is 2 MiB + 1.
  EXPECT_EQ(channel->held_piece_bytes(), 2 * kMiB + 1);
  // A call made gives its share back.
  channel->invoke(1, "size", "", false, kOwn);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2].json, std::to_string(kMiB));
  channel->part(7, piece, kOwn);
  EXPECT_EQ(answers.size(), 3u);
  // So does the document going: the next one may hold as much again.
  const auto first = channel->document_id();
  channel->document_changed();
  EXPECT_EQ(socket->ahead_budget()->held(first), 0u);
  // The new document can hold the full 3 MiB again, and its budget is back to 0 once call 8 is
  // made.
  for (int i = 0; i < 3; ++i) channel->part(8, piece, kOwn);
  channel->invoke(8, "size", "", false, kOwn);
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[3].json, std::to_string(3 * kMiB));
  EXPECT_EQ(socket->ahead_budget()->held(channel->document_id()), 0u);
}

TEST_F(ChannelSocketTest, ByteAnswersComeOnTheSocketWhenItIsOpen) {
  channel->invoke(1, "bytes", "{}", true, kOwn);
  ASSERT_EQ(answers.size(), 1u);
  // Before the socket connects, a byte answer uses a 32-character raw-store token.
  EXPECT_EQ(answers[0].token.size(), 32u) << "no socket yet: fetched raw";
  testing::SocketClient c;
  connect(c);
  // Once connected, the answer's token is kSocketToken, and the bytes come on the socket tagged
  // with the call id as a number.
  ASSERT_TRUE(testing::eventually([&] { return socket->connected(channel->document_id()); }));
  channel->invoke(2, "bytes", "{}", true, kOwn);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].token, protocol::kSocketToken);
  EXPECT_EQ(c.reply(), std::make_pair(2.0, protocol::kSocketAnswer));
  EXPECT_EQ(c.body(), (std::vector<std::uint8_t>{7, 8, 9}));
}

TEST_F(ChannelSocketTest, PlainByteAnswersTravelRawAndThePageIsToldToMakeTheArray) {
  channel->invoke(1, "plain", "{}", false, kOwn);
  channel->invoke(2, "bytes", "{}", false, kOwn);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].token.size(), 32u) << "no socket yet: fetched raw";
  // A plain answer is marked plain so the page builds an array; a raw byte answer is not marked,
  // even when the call did not ask for raw.
  EXPECT_TRUE(answers[0].plain);
  EXPECT_EQ(*raw->take(answers[0].token), (std::vector<std::uint8_t>{7, 8, 9}));
  EXPECT_FALSE(answers[1].plain) << "raw bytes stay raw";
  testing::SocketClient c;
  connect(c);
  ASSERT_TRUE(testing::eventually([&] { return socket->connected(channel->document_id()); }));
  channel->invoke(3, "plain", "{}", false, kOwn);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[2].token, protocol::kSocketToken);
  EXPECT_TRUE(answers[2].plain);
  EXPECT_EQ(c.reply(), std::make_pair(3.0, protocol::kSocketAnswer));
  EXPECT_EQ(c.body(), (std::vector<std::uint8_t>{7, 8, 9}));
}

TEST_F(ChannelSocketTest, APlainArraySentAheadIsReadAsBytesAndAsItsArray) {
  testing::SocketClient c;
  connect(c);
  c.argument(5, 0, std::vector<std::uint8_t>{4, 0, 200}, true);
  ASSERT_EQ(c.reply().second, protocol::kSocketReceived);
  // A $tlPlain placeholder reads as a JSON array for echo, giving [4,0,200], and as bytes for
  // length, giving 1048576.
  channel->invoke(5, "echo", R"({"data":{"$tlPlain":0}})", false, kOwn);
  c.argument(6, 0, std::vector<std::uint8_t>(kMiB, 1), true);
  ASSERT_EQ(c.reply().second, protocol::kSocketReceived);
  channel->invoke(6, "length", R"({"data":{"$tlPlain":0}})", false, kOwn);
  ASSERT_TRUE(testing::eventually([&] {
    host.drain();
    return answers.size() == 2;
  }));
  EXPECT_EQ(answers[0].json, "[4,0,200]");
  EXPECT_EQ(answers[1].json, std::to_string(kMiB));
}

}  // namespace
}  // namespace tl::fw
