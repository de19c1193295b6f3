// A folder below the trusted one swapped, over and over, with a link to a folder outside, while
// files are read and written through it: nothing may ever be read from or land outside.
#include <gtest/gtest.h>

#ifdef __linux__
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>

#include "disk_fixture.hpp"

namespace tl::disk {
namespace {

namespace fs = std::filesystem;
using Create = OpenMode::Create;

class SwapRace : public testing::DiskFixture, public ::testing::WithParamInterface<Walk> {};

INSTANTIATE_TEST_SUITE_P(BothWalks, SwapRace, ::testing::Values(Walk::Auto, Walk::Components),
                         [](const auto& info) {
                           return info.param == Walk::Auto ? "SystemLookup" : "ByNames";
                         });

TEST_P(SwapRace, NoReadOrWriteEverReachesTheFolderOutside) {
  fs::create_directory(inside / "d");
  put(inside / "d" / "x", "inside");
  put(outside / "x", "outside");
  fs::create_directory_symlink(outside, inside / "swap");

  // Swaps "d" and "swap" in one step, so "d" is always either the folder or the link.
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const auto a = (inside / "d").string(), b = (inside / "swap").string();
    while (!stop) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    }
  });

  // Until both outcomes were seen often enough to show the race is live, bounded in time.
  long ok = 0, refused = 0, outside_reads = 0, other_failures = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int i = 0; (ok < 1000 || refused < 1000) && std::chrono::steady_clock::now() < deadline;
       ++i) {
    const bool reading = i % 2 == 0;
    std::error_code ec;
    const std::string name = reading ? "x" : "w-" + std::to_string(i);
    auto p = open_parent(at({"d", name}), ec, GetParam());
    File f;
    if (!ec) {
      f = reading ? open_in(p.folder, p.name, {.read = true}, ec)
                  : open_in(p.folder, p.name, {.write = true, .create = Create::New}, ec);
    }
    if (ec == Refusal::symbolic_link) {
      ++refused;
      continue;
    }
    if (ec) {
      ++other_failures;
      ADD_FAILURE() << ec.message();
      break;
    }
    ++ok;
    if (reading) {
      auto bytes = read_to_end(f, ec);
      if (std::string(bytes.begin(), bytes.end()) != "inside") ++outside_reads;
    } else {
      const std::uint8_t byte = 1;
      write_all(f, std::span(&byte, 1), ec);
    }
  }
  stop = true;
  swapper.join();

  long outside_writes = 0;
  for (const auto& e : fs::directory_iterator(outside))
    if (e.path().filename() != "x") ++outside_writes;
  EXPECT_EQ(outside_reads, 0);
  EXPECT_EQ(outside_writes, 0);
  EXPECT_EQ(text_of(outside / "x"), "outside");
  EXPECT_EQ(other_failures, 0);
  // Both outcomes happened: the swaps really raced the accesses.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_GT(ok, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tl::disk
#endif
