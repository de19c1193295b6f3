/*
 * Tests the private-file helpers in a fresh folder under /tmp with the umask set to 0, so every
 * mode observed comes from the helpers themselves. The tests check that temporary files are 0600
 * from creation and uniquely named, and that replaced files end with the requested mode and leave
 * no temporary behind. They also check that planted symbolic links are replaced rather than
 * followed, and that a folder that cannot be written fails without leaving anything.
 */
#include "private_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tl::release {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// lstat rather than stat, so a link left at the name is reported as itself; 07777 keeps only the
// permission bits.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

class PrivateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tl-release-files-XXXXXX";
    // mkdtemp fills in the XXXXXX of the buffer in place and creates the folder, whose path is
    // kept in dir.
    dir = ::mkdtemp(tmpl);
    // The most open umask: whatever the files get, they get from the tool, not from it.
    old_umask = ::umask(0);
  }
  void TearDown() override {
    ::umask(old_umask);
    fs::remove_all(dir);
  }
  std::size_t entries() const {
    // Counts the folder's direct entries, so a leftover temporary file would raise the count.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
  }
  fs::path dir;
  mode_t old_umask = 0;
};

TEST_F(PrivateFileTest, ATemporaryFileIsPrivateFromItsCreationUnderANameNoOneCanGuess) {
  auto a = create_private_temp(dir / "key");
  auto b = create_private_temp(dir / "key");
  ASSERT_TRUE(a.ok()) << a.error();
  ASSERT_TRUE(b.ok()) << b.error();
  struct stat st {};
  ASSERT_EQ(::fstat(a->fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "before anything is written";
  EXPECT_NE(a->path, b->path);
  // The random name must not be a fixed one, like key.tmp, that another user could plant in
  // advance.
  EXPECT_NE(a->path, dir / "key.tmp");
  ::close(a->fd);
  ::close(b->fd);
}

TEST_F(PrivateFileTest, FilesGetTheirModeAndLeaveNothingBeside) {
  ASSERT_TRUE(replace_file(dir / "secret.key", "secret\n", 0600).ok());
  ASSERT_TRUE(replace_file(dir / "public.pub", "public\n", 0644).ok());
  EXPECT_EQ(mode_of(dir / "secret.key"), 0600u);
  EXPECT_EQ(mode_of(dir / "public.pub"), 0644u);
  EXPECT_EQ(read_text(dir / "secret.key"), "secret\n");
  ASSERT_TRUE(replace_file(dir / "secret.key", "replaced\n", 0600).ok());
  EXPECT_EQ(read_text(dir / "secret.key"), "replaced\n");
  // Only the two final files remain, so no temporary survives a success.
  EXPECT_EQ(entries(), 2u);
}

// Another user who may write the folder plants links at the names the tool used to write to; no
// write goes through any of them.
TEST_F(PrivateFileTest, PlantedLinksAreNeverFollowed) {
  auto victim = dir / "victim";
  { std::ofstream(victim) << "victim\n"; }
  // A link at a guessable temporary name points at a victim file, and a dangling link stands at
  // the final name.
  fs::create_symlink(victim, dir / "secret.key.tmp");
  fs::create_symlink(dir / "elsewhere", dir / "secret.key");  // dangling
  ASSERT_TRUE(replace_file(dir / "secret.key", "secret\n", 0600).ok());
  EXPECT_EQ(read_text(victim), "victim\n");
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_FALSE(fs::is_symlink(dir / "secret.key")) << "the link itself is replaced";
  EXPECT_EQ(mode_of(dir / "secret.key"), 0600u);
  EXPECT_EQ(read_text(dir / "secret.key"), "secret\n");
}

TEST_F(PrivateFileTest, AFolderThatCannotBeWrittenIsAnErrorAndChangesNothing) {
  auto r = replace_file(dir / "missing" / "secret.key", "secret\n", 0600);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind(
                "cannot create a file beside " + (dir / "missing" / "secret.key").string(), 0),
            0u)
      << r.error();
  // With the folder missing, not even the temporary file is created.
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace tl::release
