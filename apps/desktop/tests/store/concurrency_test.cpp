#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <future>
#include <thread>

#include "support/store_fixture.hpp"

namespace tl::desktop::testing {
namespace {

using Concurrency = StoreTest;

std::string bytes_of(int i) {
  std::string s(static_cast<std::size_t>(1 + (i * 7919) % 5000), '\0');
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<char>((i * 31 + k) & 0xFF);
  return s;
}

TEST_F(Concurrency, ManyReadsAtOnceEachGetTheirOwnAnswer) {
  constexpr int kEntries = 64;
  for (int i = 0; i < kEntries; ++i)
    write_text(autosave_dir() / ("k" + std::to_string(i) + ".vemb"), bytes_of(i));
  std::vector<std::shared_ptr<PendingAnswer>> pending;
  for (int round = 0; round < 4; ++round)
    for (int i = 0; i < kEntries; ++i)
      pending.push_back(
          invoke(app, "autosave_get_bytes", R"({"key":"k)" + std::to_string(i) + "\"}"));
  for (std::size_t n = 0; n < pending.size(); ++n) {
    auto a = pending[n]->wait();
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(a->ok);
    EXPECT_EQ(a->json, json_bytes(bytes_of(static_cast<int>(n % kEntries)))) << n;
  }
}

#ifndef _WIN32  // named pipes in the file system are a POSIX thing
TEST_F(Concurrency, ASlowReadDoesNotHoldUpTheOthers) {
  // A named pipe in the data file's place: its reader waits until a writer comes.
  fs::create_directories(autosave_dir());
  const auto fifo = autosave_dir() / "slow.vemb";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (int i = 0; i < 16; ++i)
    write_text(autosave_dir() / ("k" + std::to_string(i) + ".vemb"), bytes_of(i));

  auto slow = invoke(app, "autosave_get_bytes", R"({"key":"slow"})");
  // Wait until the slow read has really started: a writer can open only once a reader is there.
  int fd = -1;
  for (int tries = 0; tries < 500 && fd < 0; ++tries) {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(fd, 0) << "the slow read never opened its file";

  for (int i = 0; i < 16; ++i) {
    auto a = invoke(app, "autosave_get_bytes", R"({"key":"k)" + std::to_string(i) + "\"}")->wait();
    ASSERT_TRUE(a.has_value()) << "held up by the slow read";
    EXPECT_EQ(a->json, json_bytes(bytes_of(i)));
  }
  EXPECT_EQ(call("autosave_list").json, "[]");
  EXPECT_FALSE(slow->ready());

  ASSERT_EQ(::write(fd, "\x05\x06", 2), 2);
  ::close(fd);
  auto a = slow->wait();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->json, "[5,6]");
}
#endif

#ifndef _WIN32  // named pipes in the file system are a POSIX thing
TEST_F(Concurrency, FilesThatNeverAnswerDoNotHoldUpTheRuntimesTasks) {
  // More reads of silent pipes than the runtime has workers: the agent endpoint's connections
  // run as runtime tasks and must go on being served.
  fs::create_directories(autosave_dir());
  const unsigned pipes = app->runtime().worker_count() + 1;
  std::vector<fs::path> fifos;
  std::vector<std::shared_ptr<PendingAnswer>> reads;
  for (unsigned i = 0; i < pipes; ++i) {
    fifos.push_back(autosave_dir() / ("silent" + std::to_string(i) + ".vemb"));
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0600), 0);
    reads.push_back(
        invoke(app, "autosave_get_bytes", R"({"key":"silent)" + std::to_string(i) + "\"}"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the reads reach their pipes
  auto ran = std::make_shared<std::promise<void>>();
  auto done = ran->get_future();
  app->runtime().spawn([ran] { ran->set_value(); });
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);

  // Release the readers: a writer that opens and closes gives each an empty read.
  for (const auto& f : fifos) {
    int fd = ::open(f.c_str(), O_RDWR | O_NONBLOCK);
    fs::remove(f);
    if (fd >= 0) ::close(fd);
  }
  for (auto& r : reads) EXPECT_TRUE(r->wait().has_value());
}
#endif

// A page cannot promise one write per key at a time (two windows, a retry after a slow save):
// writes of one key that overlap must each succeed and leave a data file that its side file
// describes.
TEST_F(Concurrency, OverlappingWritesOfOneKeyEachSucceedAndLeaveAMatchingPair) {
  constexpr int kRounds = 200;
  constexpr int kWriters = 8;
  for (const auto& s : kStores) {
    SCOPED_TRACE(s.folder);
    const fs::path dir = app_data() / s.folder;
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::shared_ptr<PendingAnswer>> puts;
      for (int w = 0; w < kWriters; ++w) {
        const std::string bytes = bytes_of(round * kWriters + w);
        puts.push_back(invoke(app, s.put, s.put_args("\"k\"", json_bytes(bytes), "w")));
      }
      for (auto& p : puts) {
        auto a = p->wait();
        ASSERT_TRUE(a.has_value());
        ASSERT_TRUE(a->ok) << "round " << round << ": " << a->json;
      }
      const std::string data = read_text(dir / (std::string("k.") + s.ext));
      auto side = nlohmann::json::parse(read_text(dir / "k.json"));
      ASSERT_EQ(side["byte_length"].get<std::size_t>(), data.size()) << "round " << round;
    }
    std::vector<std::string> pair{std::string("k.") + s.ext, "k.json"};
    std::sort(pair.begin(), pair.end());
    EXPECT_EQ(names_in(dir), pair) << "no temporary file is left";
  }
}

}  // namespace
}  // namespace tl::desktop::testing
