// Owners and permission bits, read from and set on what is open, never through a link; links made
// on purpose; folders made with the bits asked for.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "disk_fixture.hpp"
#include "tl/disk/posix.hpp"

namespace tl::disk {
namespace {

namespace fs = std::filesystem;
using testing::DiskFixture;

// Uses lstat, so a link answers with its own bits, never its target's. The 07777 mask keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits. EXPECT is used, not
// ASSERT, because ASSERT can only be used in a function returning void.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

using Posix = DiskFixture;

TEST_F(Posix, StatusIsReadFromWhatIsOpen) {
  fs::create_directories(inside / "d");
  ::chmod((inside / "d").c_str(), 01750);
  const Folder folder = top();
  std::error_code ec;
  const Folder d = open_folder_in(folder, "d", ec);
  ASSERT_FALSE(ec) << ec.message();
  // Renamed away after it was opened: what is open still answers.
  fs::rename(inside / "d", inside / "moved");
  // Asked of the handle, not the name, so the answer is the folder opened before the rename.
  const Status st = status_of(d.file(), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(st.kind, EntryKind::Folder);
  EXPECT_EQ(st.owner, ::geteuid());
  // 01750 includes the sticky bit, which the 07777 range keeps.
  EXPECT_EQ(st.permissions, 01750u);
  // Looked up by its new name: the same inode and device prove it is the same folder.
  struct stat named {};
  ASSERT_EQ(::stat((inside / "moved").c_str(), &named), 0);
  EXPECT_EQ(st.inode, static_cast<std::uint64_t>(named.st_ino));
  EXPECT_EQ(st.device, static_cast<std::uint64_t>(named.st_dev));
}

TEST_F(Posix, PermissionsAreSetExactlyOnFilesFoldersAndEntriesButNeverThroughALink) {
  fs::create_directories(inside / "d");
  put(inside / "f", "");
  put(outside / "secret", "");
  ::chmod((outside / "secret").c_str(), 0600);
  fs::create_symlink(outside / "secret", inside / "link");
  const Folder folder = top();
  std::error_code ec;
  // The folder is open for lookups only: its bits are still set.
  const Folder d = open_folder_in(folder, "d", ec);
  // The bits come out exactly as asked, with no umask applied.
  set_permissions(d, 0750, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(mode_of(inside / "d"), 0750u);
  File f = open_in(folder, "f", {.write = true}, ec);
  set_permissions(f, 0640, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(mode_of(inside / "f"), 0640u);

  // By name, the entry's bits change without the entry being opened.
  set_permissions_in(folder, "f", 0604, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(mode_of(inside / "f"), 0604u);
  // Either refusal is accepted, the library's own or the system's. What counts is that the target
  // keeps 0600, which the next check confirms.
  set_permissions_in(folder, "link", 0666, ec);
  EXPECT_TRUE(ec == Refusal::symbolic_link || ec == std::errc::operation_not_supported)
      << ec.message();
  EXPECT_EQ(mode_of(outside / "secret"), 0600u);
  // A name that leaves the folder is refused before anything is changed.
  set_permissions_in(folder, "../outside/secret", 0666, ec);
  EXPECT_EQ(ec, Refusal::outside);
}

TEST_F(Posix, ASocketsBitsAreSetByItsName) {
  const Folder folder = top();
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = (inside / "s").string();
  // Strictly less leaves room for the terminating NUL, which the memcpy copies as the extra byte.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::error_code ec;
  // The socket is still bound here. Its descriptor is closed before the ASSERT, so a failure does
  // not leak it.
  set_permissions_in(folder, "s", 0600, ec);
  ::close(fd);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(mode_of(inside / "s"), 0600u);
}

TEST_F(Posix, ALinkIsMadeAsWrittenAndNeverOverAnEntry) {
  put(inside / "taken", "kept");
  const Folder folder = top();
  std::error_code ec;
  // The link text is stored as written, even though it climbs out and names nothing.
  make_link_in(folder, "l", "../outside/nothing-there", ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(fs::read_symlink(inside / "l"), "../outside/nothing-there");
  make_link_in(folder, "taken", "elsewhere", ec);
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(text_of(inside / "taken"), "kept");
  // A link name with a separator is refused, not made in a subfolder.
  make_link_in(folder, "a/b", "x", ec);
  EXPECT_EQ(ec, Refusal::outside);
}

TEST_F(Posix, FoldersAreMadeWithTheBitsAskedForAndNeverOverALink) {
  // With umask 022 the bits 0700 asked for would pass unchanged anyway. The umask is put back
  // before any ASSERT can end the test.
  const mode_t old = ::umask(022);
  std::error_code ec;
  // The place's base "new/trusted" does not exist yet: its parents are made too, and each gets
  // 0700.
  make_folders({root / "new" / "trusted", {"a"}}, ec, 0700);
  ::umask(old);
  ASSERT_FALSE(ec) << ec.message();
  for (const auto& p : {root / "new", root / "new" / "trusted", root / "new" / "trusted" / "a"})
    EXPECT_EQ(mode_of(p), 0700u) << p;

  fs::create_directory_symlink(outside, inside / "link");
  const Folder folder = top();
  // An existing link counts as an existing entry: nothing is created in the folder it points to.
  make_folder_in(folder, "link", ec, 0700);
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(Posix, AnEntrysStatusIsItsOwnNeverWhatALinkNames) {
  fs::create_directories(inside / "d");
  put(outside / "target", "twelve bytes");
  fs::create_symlink(outside / "target", inside / "link");
  ASSERT_EQ(::mkfifo((inside / "fifo").c_str(), 0600), 0);
  ::chmod((inside / "d").c_str(), 0710);
  const Folder folder = top();
  std::error_code ec;
  struct Case {
    std::string name;
    EntryKind kind;
  };
  // "." gives the status of the open folder itself.
  for (const Case& c : {Case{"d", EntryKind::Folder}, Case{"link", EntryKind::Link},
                        Case{"fifo", EntryKind::Other}, Case{".", EntryKind::Folder}}) {
    SCOPED_TRACE(c.name);
    auto st = status_in(folder, c.name, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, c.kind);
    struct stat named {};
    // lstat by path is the reference: a link's inode must be the link's, not its target's.
    ASSERT_EQ(::lstat((inside / c.name).c_str(), &named), 0);
    EXPECT_EQ(st->inode, static_cast<std::uint64_t>(named.st_ino));
    EXPECT_EQ(st->owner, ::geteuid());
  }
  EXPECT_EQ(status_in(folder, "d", ec)->permissions, 0710u);
  EXPECT_NE(status_in(folder, "link", ec)->size, 12u);  // the link's own size, not the target's

  // A missing entry gives an empty answer and no error.
  EXPECT_FALSE(status_in(folder, "missing", ec));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(status_in(folder, "..", ec));
  EXPECT_EQ(ec, Refusal::outside);
  // A name with a separator is refused even though "file" does not exist; that gives a refusal,
  // not an empty answer.
  EXPECT_FALSE(status_in(folder, "file/x", ec));
  EXPECT_EQ(ec, Refusal::outside);
}

TEST_F(Posix, TheFileSystemIsWrittenOutThroughAFolderOpenForLookupsOnly) {
  fs::create_directories(inside / "d");
  const Folder folder = top();
  std::error_code ec;
  const Folder d = open_folder_in(folder, "d", ec);
  ASSERT_FALSE(ec) << ec.message();
  // Syncing needs only this lookup-only handle, and is expected to succeed.
  sync_file_system(d, ec);
  EXPECT_FALSE(ec) << ec.message();
}

}  // namespace
}  // namespace tl::disk
#endif
