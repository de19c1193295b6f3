/*
 * Tests the Unix single-instance claim. A launch chooses the instance folder with claim_in as its
 * runtime folder, then calls InstanceGuard::claim. The first instance serves hand-offs on an
 * io_context run by two threads and records them through ReceivedHandoffs; a later one sends its
 * Handoff over instance.sock in that folder. Helpers fake what a running instance holds (the flock
 * on instance.lock and a bound socket) or write raw bytes to the socket. This lets tests cover
 * twenty racing launches, a stale socket, a path too long for a socket address, a server of
 * another user, a stalled listener and bad input.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include "received_handoffs.hpp"
#include "tl/plugins/deep_link/instance_folder.hpp"
#include "tl/plugins/deep_link/single_instance.hpp"

namespace tl::plugins::deep_link {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private instance folder and an io_context served by two threads.
class InstanceTest : public ::testing::Test, public testing::ReceivedHandoffs {
 protected:
  void SetUp() override {
    // The process id in the name keeps parallel test processes apart.
    root = fs::temp_directory_path() / ("tl-instance-" + std::to_string(::getpid()));
    // Claims land in root/com.example, which folder names. A test that moves claim_in must move
    // folder with it.
    claim_in = root;
    fs::remove_all(root);
    fs::create_directories(root);
    ::chmod(root.c_str(), 0700);
    folder = root / "com.example";
    // The work guard keeps both threads in io.run() until TearDown, so served connections are
    // handled while the test thread blocks in claims and waits.
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  void TearDown() override {
    // Dropping the guard and stopping io lets run() return in both threads; without this the joins
    // would wait forever.
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
    fs::remove_all(root);
  }
  // A launch: `claim_in` as the runtime folder (so the claim is in `folder`), then the claim.
  fw::Result<InstanceGuard> claim(std::chrono::milliseconds wait) {
    // Only a runtime folder is passed, so a refusal there is an error rather than a fallback to a
    // cache folder.
    auto chosen = choose_instance_folder(claim_in, std::nullopt, "com.example");
    if (!chosen) return std::move(chosen).take_error();
    return InstanceGuard::claim(chosen->folder, wait);
  }
  sockaddr_un socket_address() const {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = (folder / "instance.sock").string();
    // The terminating NUL is copied along with the path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
  }
  // What a running instance holds, as the test makes it: the claim's lock, taken, and the instance
  // socket, bound but not listening yet. Answers the two descriptors.
  std::pair<int, int> hold_claim() {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    int lock = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    // A non-blocking exclusive flock, as a running instance holds it, so a launch sees the claim
    // as taken.
    EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = socket_address();
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The socket is bound but not listening, so each test decides who listens and how.
    return {lock, listener};
  }
  // Connects to the instance socket and sends raw bytes; answers what came back.
  std::string raw_send(const std::string& bytes, bool close_write = true) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr = socket_address();
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return "no connection";
    }
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Ending the write side tells the server no more bytes come. The loop then reads until the
    // server closes, so an empty answer means it closed without replying.
    if (close_write) ::shutdown(fd, SHUT_WR);
    std::string got;
    char buf[64];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return got;
  }

  fs::path root, claim_in, folder;
  boost::asio::io_context io;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work{
      io.get_executor()};
  std::vector<std::thread> threads;
};

TEST_F(InstanceTest, ALaterLaunchHandsItsArgumentsToTheFirst) {
  auto first = claim(1s);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->is_first());
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The callback runs on the io threads, so the test waits for its count rather than reading at
  // once.
  first->serve(io, [this](Handoff h) { record(std::move(h)); });

  auto later = claim(1s);
  ASSERT_TRUE(later.ok()) << later.error();
  EXPECT_FALSE(later->is_first());
  // The later launch's arguments go to the first instance within a 2 s deadline.
  auto sent = later->hand_off({"/work", {"tessaloume://x", "/a.vemb"}}, 2s);
  ASSERT_TRUE(sent.ok()) << sent.error();
  ASSERT_TRUE(wait_for_count(1));
  EXPECT_EQ(received[0].working_dir, "/work");
  EXPECT_EQ(received[0].args, (std::vector<std::string>{"tessaloume://x", "/a.vemb"}));
}

TEST_F(InstanceTest, TwentyLaunchesAtOnceLeaveOneInstanceAndEveryHandOffArrivesOnce) {
  constexpr int kLaunches = 20;
  // Each guard is stored after its claim so that the first instance keeps its claim and keeps
  // serving until the test ends.
  std::vector<std::optional<InstanceGuard>> guards(kLaunches);
  std::atomic<int> firsts{0};
  std::atomic<int> handed{0};
  std::mutex serve_mutex;
  std::vector<std::thread> launches;
  for (int i = 0; i < kLaunches; ++i) {
    launches.emplace_back([&, i] {
      auto g = claim(5s);
      ASSERT_TRUE(g.ok()) << g.error();
      if (g->is_first()) {
        ++firsts;
        std::lock_guard lock(serve_mutex);
        g->serve(io, [this](Handoff h) { record(std::move(h)); });
      } else if (g->hand_off({"/", {"tessaloume://" + std::to_string(i)}}, 5s).ok()) {
        ++handed;
      }
      // An ASSERT failure above returns from this lambda before the guard is stored.
      guards[static_cast<std::size_t>(i)] = std::move(g).value();
    });
  }
  for (auto& t : launches) t.join();
  // Exactly one launch won the claim, and the other nineteen handed off successfully.
  EXPECT_EQ(firsts.load(), 1);
  EXPECT_EQ(handed.load(), kLaunches - 1);
  ASSERT_TRUE(wait_for_count(kLaunches - 1));
  std::set<std::string> seen;
  for (const auto& h : received) seen.insert(h.args.at(0));
  // Nineteen distinct first arguments means none of the hand-offs was lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kLaunches - 1));
}

TEST_F(InstanceTest, ASocketLeftByACrashedInstanceIsTakenOver) {
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  // A bound socket nobody listens on and no lock held: what a killed instance leaves.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = socket_address();
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  // The socket file remains but nothing listens and no lock is held, so the claim treats it as
  // stale and becomes first.
  auto g = claim(1s);
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_TRUE(g->is_first());
}

TEST_F(InstanceTest, AFolderPathTooLongForASocketAddressStillTakesHandOffs) {
  // Two 100-character parts push the socket path past sun_path, as the next assertion confirms.
  claim_in = root / std::string(100, 'a') / std::string(100, 'b');
  folder = claim_in / "com.example";
  fs::create_directories(claim_in);
  ::chmod(claim_in.c_str(), 0700);
  ASSERT_GT((folder / "instance.sock").string().size(), sizeof(sockaddr_un{}.sun_path));
  auto first = claim(1s);
  // The refusal names /proc as what would shorten the path, so the outcome depends on whether it
  // is present.
  if (!fs::exists("/proc/self/fd")) {
    // Nothing to reach the folder by but its path: a clear refusal, and the program runs alone.
    ASSERT_FALSE(first.ok());
    EXPECT_NE(first.error().find("socket path too long ("), std::string::npos);
    EXPECT_NE(first.error().find("/proc is not mounted to shorten it"), std::string::npos);
    return;
  }
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->is_first());
  // The socket still exists at its long real path.
  EXPECT_TRUE(fs::is_socket(folder / "instance.sock"));
  first->serve(io, [this](Handoff h) { record(std::move(h)); });
  auto later = claim(1s);
  ASSERT_TRUE(later.ok()) << later.error();
  ASSERT_FALSE(later->is_first());
  ASSERT_TRUE(later->hand_off({"/", {"tessaloume://long"}}, 2s).ok());
  ASSERT_TRUE(wait_for_count(1));
  EXPECT_EQ(received[0].args.at(0), "tessaloume://long");
}

TEST_F(InstanceTest, ALaterLaunchHandsNothingToASocketOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "listening as another user needs root";
  // The claim held, and the socket listened on by another user's process.
  auto [lock, listener] = hold_claim();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t other = ::fork();
  // The child drops to user 65534 and only then listens, so the listener belongs to another user.
  // It reports success through the pipe and waits to be killed.
  if (other == 0) {
    char ok = ::setuid(65534) == 0 && ::listen(listener, 4) == 0 ? 1 : 0;
    (void)::write(ready[1], &ok, 1);
    ::pause();
    ::_exit(0);
  }
  char ok = 0;
  // The parent claims only after the child reports, so the socket is already listening.
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  auto later = claim(1s);
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  for (int fd : {lock, listener, ready[0], ready[1]}) ::close(fd);
  ASSERT_EQ(ok, 1);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error(), "the instance socket is served by another user");
}

TEST_F(InstanceTest, AnInstanceThatStoppedAcceptingDoesNotHoldALaunchForever) {
  // The claim held by an instance that listens but no longer accepts (stopped, or hung), with as
  // many launches waiting on it as its queue takes.
  auto [lock, listener] = hold_claim();
  // A backlog of 0 and no accept() at all, as in an instance that has stopped.
  ASSERT_EQ(::listen(listener, 0), 0);
  sockaddr_un addr = socket_address();
  std::vector<int> queued;
  bool full = false;
  // Non-blocking connects are queued until one fails with EAGAIN, which shows the queue is full.
  // At most 16 attempts are made.
  while (!full && queued.size() < 16) {
    queued.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0));
    full = ::connect(queued.back(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 &&
           errno == EAGAIN;
  }
  ASSERT_TRUE(full) << "the queue never filled";

  std::promise<std::string> outcome;
  auto answered = outcome.get_future();
  std::thread launch([&] {
    // The claim allows 300 ms, while the test waits up to 5 s. An answer within that shows the
    // claim did not wait on the full queue past its deadline.
    auto later = claim(300ms);
    outcome.set_value(later.ok() ? "claimed" : later.error());
  });
  const bool in_time = answered.wait_for(5s) == std::future_status::ready;
  // Closing the listener releases a launch that still waits.
  ::close(listener);
  launch.join();
  for (int fd : queued) ::close(fd);
  ::close(lock);
  ASSERT_TRUE(in_time) << "the launch waited on the full queue past its deadline";
  // The launch gives up with this message rather than claiming or hanging.
  EXPECT_EQ(answered.get(), "another instance is running but does not take hand-offs");
}

TEST_F(InstanceTest, GarbageOversizeAndSilenceDoNotStopTheNextRealHandOff) {
  auto first = claim(1s);
  ASSERT_TRUE(first.ok());
  first->serve(io, [this](Handoff h) { record(std::move(h)); });
  // Each bad message gets no reply: the server drops the connection.
  EXPECT_EQ(raw_send("garbage\n"), "");
  // Oversized and with no newline, so only the size limit can end it.
  EXPECT_EQ(raw_send(std::string(kMaxHandoffBytes + 10, 'x')), "");
  EXPECT_EQ(raw_send(R"({"cwd":"/","args":[1]})"
                     "\n"),
            "");
  // A connection that sends nothing stays open while a real launch comes through.
  int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr = socket_address();
  ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  auto later = claim(1s);
  ASSERT_TRUE(later.ok());
  ASSERT_TRUE(later->hand_off({"/", {"tessaloume://real"}}, 2s).ok());
  ASSERT_TRUE(wait_for_count(1));
  // Only the real hand-off is recorded; none of the bad messages produced a record.
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args.at(0), "tessaloume://real");
  ::close(silent);
}

}  // namespace
}  // namespace tl::plugins::deep_link
