// What changes a folder's entries or a file's bytes through what is open: a walk below an open
// folder, renames that never replace, swaps, removals of folders, writes at an offset, sizes, and
// writing them out to the disk.
#include <gtest/gtest.h>

#include "disk_fixture.hpp"

namespace tl::disk {
namespace {

namespace fs = std::filesystem;
using testing::DiskFixture;
using Create = OpenMode::Create;

using Changes = DiskFixture;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST_F(Changes, AWalkBelowAnOpenFolderReachesOnlyPlainFolders) {
  fs::create_directories(inside / "a" / "b");
  put(inside / "a" / "b" / "f", "deep");
  put(inside / "file", "");
  const Folder folder = top();
  std::error_code ec;
  auto b = open_folder_below(folder, std::vector<std::string>{"a", "b"}, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(kind_in(b, "f", ec), EntryKind::File);
  auto self = open_folder_below(folder, {}, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(kind_in(self, "file", ec), EntryKind::File);

  open_folder_below(folder, std::vector<std::string>{"a", "..", "a"}, ec);
  EXPECT_EQ(ec, Refusal::outside);
  open_folder_below(folder, std::vector<std::string>{"file"}, ec);
  EXPECT_EQ(ec, std::errc::not_a_directory);
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_directory_symlink(outside, inside / "a" / "out");
  open_folder_below(folder, std::vector<std::string>{"a", "out"}, ec);
  EXPECT_EQ(ec, Refusal::symbolic_link);
}

TEST_F(Changes, AMoveNeverReplacesAndAFolderRemovalNeverReachesThroughALink) {
  put(inside / "from", "new");
  put(inside / "to", "old");
  fs::create_directories(inside / "empty");
  fs::create_directories(inside / "full");
  put(inside / "full" / "f", "");
  const Folder folder = top();
  std::error_code ec;
  move_in(folder, "from", "to", ec);
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(text_of(inside / "to"), "old");
  move_in(folder, "from", "moved", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(text_of(inside / "moved"), "new");

  remove_folder_in(folder, "full", ec);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(fs::exists(inside / "full" / "f"));
  remove_folder_in(folder, "empty", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(fs::exists(inside / "empty"));
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_directories(outside / "kept");
  fs::create_directory_symlink(outside / "kept", inside / "link");
  remove_folder_in(folder, "link", ec);
  EXPECT_TRUE(fs::is_directory(outside / "kept"));
}

TEST_F(Changes, AnExchangeSwapsTwoEntriesInOneStep) {
  fs::create_directories(inside / "a");
  fs::create_directories(inside / "b");
  put(inside / "a" / "in-a", "");
  const Folder folder = top();
  std::error_code ec;
  exchange_in(folder, "a", "b", ec);
#ifdef _WIN32
  EXPECT_EQ(ec, std::errc::operation_not_supported);
#else
  if (ec == std::errc::invalid_argument || ec == std::errc::operation_not_supported)
    GTEST_SKIP() << "this file system swaps nothing: " << ec.message();
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_TRUE(fs::exists(inside / "b" / "in-a"));
  EXPECT_FALSE(fs::exists(inside / "a" / "in-a"));
  exchange_in(folder, "a", "missing", ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  exchange_in(folder, "a", "../outside", ec);
  EXPECT_EQ(ec, Refusal::outside);
#endif
}

TEST_F(Changes, WritesAtAnOffsetAndSizesLeaveTheRestAsItWas) {
  const Folder folder = top();
  std::error_code ec;
  File f = open_in(folder, "f", {.read = true, .write = true, .create = Create::New}, ec);
  ASSERT_FALSE(ec) << ec.message();
  write_all_at(f, 4, bytes_of("tail"), ec);
  ASSERT_FALSE(ec) << ec.message();
  write_all_at(f, 0, bytes_of("head"), ec);
  ASSERT_FALSE(ec) << ec.message();
  resize(f, 10, ec);
  ASSERT_FALSE(ec) << ec.message();
  // A second descriptor outlives the first and reads what it wrote.
  File copy = duplicate(f, ec);
  ASSERT_FALSE(ec) << ec.message();
  f.close();
  EXPECT_TRUE(copy.valid());
  EXPECT_EQ(text_of(inside / "f"), std::string("headtail\0\0", 10));
  resize(copy, 2, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(text_of(inside / "f"), "he");
}

// A folder open for lookups only still writes out; the check is that it answers, as a power cut
// cannot be had here.
TEST_F(Changes, FilesAndFoldersOpenForLookupsOnlyAreWrittenOut) {
  fs::create_directories(inside / "d");
  const Folder folder = top();
  std::error_code ec;
  File f = open_in(folder, "f", OpenMode{.write = true, .create = Create::New}, ec);
  ASSERT_FALSE(ec) << ec.message();
  write_all(f, bytes_of("kept"), ec);
  sync(f, ec);
  EXPECT_FALSE(ec) << ec.message();
  const Folder d = open_folder_in(folder, "d", ec);
  ASSERT_FALSE(ec) << ec.message();
  sync(d, ec);
#ifdef _WIN32
  EXPECT_EQ(ec, std::errc::operation_not_supported);
#else
  EXPECT_FALSE(ec) << ec.message();
#endif
}

}  // namespace
}  // namespace tl::disk
