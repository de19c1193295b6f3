// What is done by name inside an open folder: listing without opening, kinds, renames over links,
// and the open modes.
#include <gtest/gtest.h>

#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "disk_fixture.hpp"

namespace tl::disk {
namespace {

namespace fs = std::filesystem;
using testing::DiskFixture;
using Create = OpenMode::Create;

// Adds one helper on top of the shared fixture: writing text into a named entry through an open
// folder with a chosen open mode.
class FolderOps : public DiskFixture {
 protected:
  // Opens `name` in `folder` with `mode`, then writes all of `text`. An ASSERT in a void helper
  // ends only the helper, not the test, so a failed open never reaches the write.
  void write(const Folder& folder, const std::string& name, const OpenMode& mode,
             std::string_view text) {
    std::error_code ec;
    auto f = open_in(folder, name, mode, ec);
    ASSERT_FALSE(ec) << name << ": " << ec.message();
    // The text's chars are viewed as bytes, because write_all takes a span of std::uint8_t.
    write_all(f, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
};

TEST_F(FolderOps, ListTellsEachEntryAsWhatItIsWithoutOpeningIt) {
  put(inside / "f", "x");
  fs::create_directory(inside / "d");
#ifndef _WIN32
  // Listing must report this pipe as EntryKind::Other.
  ASSERT_EQ(::mkfifo((inside / "pipe").c_str(), 0600), 0);  // opening it would wait
#endif
  // Without links the test still checks every other kind: "l" is neither made nor expected.
  const bool links = links_unavailable().empty();
  if (links) fs::create_directory_symlink(outside, inside / "l");
  std::error_code ec;
  auto entries = list(top(), ec);
  ASSERT_FALSE(ec) << ec.message();
  // Results are gathered by name, so their order does not matter, while an extra or wrongly kinded
  // entry makes the two maps differ.
  std::map<std::string, EntryKind> got;
  for (const auto& e : entries) got[e.name] = e.kind;
  std::map<std::string, EntryKind> want{{"f", EntryKind::File}, {"d", EntryKind::Folder}};
#ifndef _WIN32
  want["pipe"] = EntryKind::Other;
#endif
  if (links) want["l"] = EntryKind::Link;
  EXPECT_EQ(got, want);
}

TEST_F(FolderOps, KindOfAnEntryIsItsOwnAndAMissingOneIsNoError) {
  put(inside / "f", "x");
  auto folder = top();
  std::error_code ec;
  EXPECT_EQ(kind_in(folder, "f", ec), EntryKind::File);
  // "." names the open folder itself.
  EXPECT_EQ(kind_in(folder, ".", ec), EntryKind::Folder);
  EXPECT_EQ(kind_in(folder, "missing", ec), std::nullopt);
  EXPECT_FALSE(ec);
  // ".." is refused as leaving the folder; it is never looked up.
  kind_in(folder, "..", ec);
  EXPECT_EQ(ec, Refusal::outside);
  // The checks that need no links have already run before this skip.
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_symlink(outside / "nothing", inside / "dangling");
  // A link whose target does not exist still has a kind: the link's own.
  EXPECT_EQ(kind_in(folder, "dangling", ec), EntryKind::Link);
}

TEST_F(FolderOps, OpenModesCreateReplaceAppendAndTruncateOnlyWhatTheySay) {
  auto folder = top();
  std::error_code ec;
  // Fields left out of the designated initializer keep their defaults, so this mode writes but
  // never creates.
  open_in(folder, "f", {.write = true}, ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);  // no create: nothing made
  write(folder, "f", {.write = true, .create = Create::New}, "abc");
  open_in(folder, "f", {.write = true, .create = Create::New}, ec);
  EXPECT_EQ(ec, std::errc::file_exists);
  // Without truncate the write starts at offset 0 over the old bytes: "abc" becomes "Xbc".
  write(folder, "f", {.write = true}, "X");  // in place, no truncation
  EXPECT_EQ(text_of(inside / "f"), "Xbc");
  // Append alone, without write, adds at the end: "Xbc" becomes "Xbcd".
  write(folder, "f", {.append = true}, "d");
  EXPECT_EQ(text_of(inside / "f"), "Xbcd");
  // Truncate empties the file before writing, so only "e" is left.
  write(folder, "f", {.write = true, .truncate = true}, "e");
  EXPECT_EQ(text_of(inside / "f"), "e");
  fs::create_directory(inside / "d");
  // A folder is refused as a file for reading and for writing alike.
  open_in(folder, "d", {.read = true}, ec);
  EXPECT_EQ(ec, std::errc::is_a_directory);
  open_in(folder, "d", {.write = true}, ec);
  EXPECT_EQ(ec, std::errc::is_a_directory);
}

TEST_F(FolderOps, RenameReplacesALinkItselfNotWhatItNames) {
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  put(outside / "secret", "keep");
  fs::create_symlink(outside / "secret", inside / "target");
  put(inside / "new", "fresh");
  auto folder = top();
  std::error_code ec;
  // "target" is a link to a file outside, and the rename swaps the entry itself.
  rename_in(folder, "new", "target", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(text_of(outside / "secret"), "keep");
  EXPECT_FALSE(fs::is_symlink(inside / "target"));
  EXPECT_EQ(text_of(inside / "target"), "fresh");
  // A destination that climbs out with ".." is refused.
  rename_in(folder, "target", "../outside/x", ec);
  EXPECT_EQ(ec, Refusal::outside);
  remove_in(folder, "target", ec);
  EXPECT_FALSE(ec);
  EXPECT_FALSE(fs::exists(inside / "target"));
}

// Unlike the by-name calls, open_regular takes a whole path and follows links on it.
TEST_F(DiskFixture, OpenRegularFollowsLinksButOpensOnlyFiles) {
  put(inside / "f", "data");
  std::error_code ec;
  auto f = open_regular(inside / "f", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(read_to_end(f, ec), (std::vector<std::uint8_t>{'d', 'a', 't', 'a'}));
  // The error for a folder differs by platform: permission_denied on Windows, is_a_directory
  // elsewhere.
  open_regular(inside, ec);
#ifdef _WIN32
  EXPECT_EQ(ec, std::errc::permission_denied);
#else
  EXPECT_EQ(ec, std::errc::is_a_directory);
#endif
  open_regular(inside / "missing", ec);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  if (auto why = links_unavailable(); !why.empty()) GTEST_SKIP() << "no symbolic links: " << why;
  fs::create_symlink(inside / "f", inside / "l");
  open_regular(inside / "l", ec);
  EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
}  // namespace tl::disk
