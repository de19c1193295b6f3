#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "store_fixture.hpp"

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

}  // namespace
}  // namespace tl::desktop::testing
