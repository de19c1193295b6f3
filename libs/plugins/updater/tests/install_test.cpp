#include "tl/plugins/updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "update_fixture.hpp"

namespace tl::plugins::updater {
namespace {

namespace fs = std::filesystem;
using testing::program_version;
using testing::tree_of;

fw::Result<void> install(const fs::path& archive, const InstallTarget& target) {
  return install_archive(*testing::download_of(archive), target);
}

TEST(ProgramFolder, IsTheFolderAboveBin) {
  EXPECT_EQ(program_folder("/opt/t/bin/tessaloume"), "/opt/t");
  EXPECT_EQ(program_folder("/opt/t/tessaloume"), "/opt/t");
}

TEST(InstallArchive, SwapsTheWholeFolderAndKeepsThePreviousOneUntilTheNextStart) {
  testing::UpdateFolders f;
  auto old_tree = tree_of(f.installed);
  auto r = install(f.pack("update.tar.gz", "1.6.0"), f.target());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(program_version(f.executable), "version 1.6.0\n");
  EXPECT_TRUE(fs::exists(f.installed / "share" / "new.txt"));
  EXPECT_FALSE(fs::exists(f.installed / "share" / "old-only.txt"))
      << "the old folder is replaced, not overlaid";
  EXPECT_EQ(f.leftovers(), 0u);
  EXPECT_EQ(tree_of(f.previous()), old_tree) << "the old version waits whole beside the new one";

  finish_earlier_updates(f.target());
  EXPECT_FALSE(fs::exists(f.previous()));
  EXPECT_EQ(program_version(f.executable), "version 1.6.0\n");
}

// Something that came into the old copy after the swap is nobody's to delete: the copy loses the
// files of its list, and what remains is set aside under a name of its own, out of the way of the
// next update.
TEST(InstallArchive, ThePreviousCopyLosesOnlyTheFilesOfItsList) {
  testing::UpdateFolders f;
  ASSERT_TRUE(install(f.pack("update.tar.gz", "1.6.0"), f.target()).ok());
  testing::write_text(f.previous() / "share" / "notes.txt", "mine\n");
  f.restarted();
  finish_earlier_updates(f.target());
  auto beside = f.beside();
  ASSERT_EQ(beside.size(), 1u);
  auto kept = f.installed.parent_path() / *beside.begin();
  EXPECT_EQ(kept.filename().string().substr(0, 17), ".tessaloume.kept-");
  EXPECT_EQ(tree_of(kept), (std::map<std::string, std::string>{{"share", "folder"},
                                                               {"share/notes.txt", "mine\n"}}));

  // The same when the copy still waits as the next update comes: it is set aside, not in the way.
  f.restarted();
  ASSERT_TRUE(install(f.pack("again.tar.gz", "1.7.0"), f.target()).ok());
  testing::write_text(f.previous() / "share" / "notes.txt", "mine too\n");
  f.restarted();
  ASSERT_TRUE(install(f.pack("third.tar.gz", "1.8.0"), f.target()).ok());
  EXPECT_EQ(program_version(f.executable), "version 1.8.0\n");
  EXPECT_EQ(program_version(f.previous() / "bin" / "tessaloume"), "version 1.7.0\n");
  EXPECT_EQ(f.beside().size(), 3u) << "the new copy and the two set aside";
}

// The page may install again before the restart (the running version still finds the same update
// newer). The version that runs is the only one known to start: it stays the previous copy, and
// nothing more is installed until the restart.
TEST(InstallArchive, ASecondUpdateBeforeTheRestartKeepsTheRunningVersion) {
  testing::UpdateFolders f;
  ASSERT_TRUE(install(f.pack("update.tar.gz", "1.6.0"), f.target()).ok());
  auto r = install(f.pack("again.tar.gz", "1.7.0"), f.target());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "an update is installed already and starts when Tessaloume restarts: restart it before "
            "installing another");
  EXPECT_EQ(check_installable(f.target()).error(), r.error()) << "known before any download";
  EXPECT_EQ(program_version(f.executable), "version 1.6.0\n");
  EXPECT_EQ(program_version(f.previous() / "bin" / "tessaloume"), "version 1.5.0\n");
  EXPECT_EQ(f.leftovers(), 0u);

  // Once the new version has started, the next update replaces it as usual.
  f.restarted();
  finish_earlier_updates(f.target());
  ASSERT_TRUE(install(f.pack("again.tar.gz", "1.7.0"), f.target()).ok());
  EXPECT_EQ(program_version(f.previous() / "bin" / "tessaloume"), "version 1.6.0\n");
}

// The program unpacked into ~/.local (its bin/ and share/ beside everyone else's): the folder holds
// other programs' files and the user's data, so it is never swapped, and nothing in it changes.
TEST(InstallArchive, AFolderThatHoldsOtherFilesIsNeverReplaced) {
  testing::UpdateFolders f;
  auto local = f.root / "home" / ".local";
  fs::create_directories(local);
  fs::rename(f.installed / "bin", local / "bin");
  fs::rename(f.installed / "share", local / "share");
  testing::write_text(local / "bin" / "other-tool", "#!/bin/sh\n");
  testing::write_text(local / "lib" / "python3.11" / "site-packages" / "x.py", "x = 1\n");
  testing::write_text(local / "share" / "com.tessaloume.app" / "autosave" / "a.vemb", "draft\n");
  fs::create_directories(local / "state");
  InstallTarget target{local, local / "bin" / "tessaloume", false, {}};
  auto before = tree_of(f.root / "home");

  auto r = install(f.pack("update.tar.gz", "1.6.0"), target);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the program folder " + local.string() +
                           " holds files that are not Tessaloume's (bin/other-tool): install the "
                           "update by hand (the updater replaces only a folder that holds "
                           "Tessaloume's own files and nothing else)");
  EXPECT_EQ(check_installable(target).error(), r.error()) << "known before any download";
  EXPECT_EQ(tree_of(f.root / "home"), before) << "every file survives";

  // Only the folders the list leads through may be there: an empty one of another program is not.
  fs::remove_all(local / "lib");
  fs::remove(local / "bin" / "other-tool");
  fs::remove_all(local / "share" / "com.tessaloume.app");
  EXPECT_NE(check_installable(target).error().find("(state/)"), std::string::npos);
  fs::remove(local / "state");
  EXPECT_TRUE(check_installable(target).ok()) << check_installable(target).error();

  fs::remove(local / "share" / "tessaloume" / "files.txt");
  EXPECT_EQ(check_installable(target).error(),
            "the program folder " + local.string() +
                " cannot be checked: it has no list of its files (share/tessaloume/files.txt): "
                "install the update by hand (the updater replaces only a folder that holds "
                "Tessaloume's own files and nothing else)");
}

TEST(InstallArchive, RefusalsLeaveTheInstalledFolderUntouched) {
  testing::UpdateFolders f;
  auto damaged = f.served / "damaged.tar.gz";
  testing::write_text(damaged, "not an archive");
  struct Case {
    fs::path archive;
    std::string error;
  } cases[] = {
      {f.pack("empty.tar.gz", "1.6.0", {.with_program = false}),
       "the update does not contain the program bin/tessaloume"},
      {damaged, "the update could not be unpacked: the archive is damaged"},
      // The restart would find no program it could start.
      {f.pack("noexec.tar.gz", "1.6.0", {.program_mode = 0644}),
       "the update's program bin/tessaloume is not executable"},
      {f.pack("other-machine.tar.gz", "1.6.0", {.machine = testing::kOtherMachine}),
       "the update's program bin/tessaloume is not a program for this machine"},
      {f.pack("script.tar.gz", "1.6.0", {.script = true}),
       "the update's program bin/tessaloume is not a program for this machine"},
      {f.pack("unlisted.tar.gz", "1.6.0", {.with_list = false}),
       "the update is not a program folder: it has no list of its files"},
      {f.pack("stray.tar.gz", "1.6.0", {.unlisted_file = true}),
       "the update holds files that its list does not name (share/stray.txt)"},
  };
  auto before = tree_of(f.installed);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.filename().string());
    auto r = install(c.archive, f.target());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error) << r.error();
    EXPECT_EQ(tree_of(f.installed), before);
    EXPECT_EQ(f.leftovers(), 0u);
    EXPECT_FALSE(fs::exists(f.previous()));
  }
}

TEST(InstallArchive, ASoundArchiveKeepsItsLinksAndModesWhateverTheUmask) {
  testing::UpdateFolders f;
  auto hostile = f.hostile_archives();
  ASSERT_FALSE(hostile.empty());
  auto old_umask = ::umask(077);
  auto r = install(hostile / "good.tar.gz", f.target());
  ::umask(old_umask);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(fs::read_symlink(f.installed / "share" / "icon"), "tessaloume/files.txt");
  struct stat st {};
  ASSERT_EQ(::stat(f.executable.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((f.installed / "share" / "private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, ::geteuid()) << "owned by the user, not by whom the archive names";
}

// A folder no one may write, as an archive may bring it: the updater still removes what it
// unpacked, whether the update is refused or its copy waits as the previous one.
TEST(InstallArchive, AReadOnlyFolderOfTheUpdateLeavesNothingBehind) {
  testing::UpdateFolders f;
  auto archives = f.hostile_archives();
  ASSERT_FALSE(archives.empty());
  auto again = f.pack("again.tar.gz", "9.1.0");
  testing::as_a_user([&] {
    auto refused = install(archives / "read-only-stray.tar.gz", f.target());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(f.leftovers(), 0u) << "the refused update is removed";

    ASSERT_TRUE(install(archives / "read-only.tar.gz", f.target()).ok());
    f.restarted();
    finish_earlier_updates(f.target());
    ASSERT_TRUE(install(again, f.target()).ok());
    f.restarted();
    finish_earlier_updates(f.target());
    EXPECT_FALSE(fs::exists(f.previous())) << "the copy of the read-only version is removed";
    EXPECT_EQ(f.leftovers(), 0u);
  });
}

TEST(InstallArchive, ASharedSystemFolderIsNeverReplaced) {
  testing::UpdateFolders f;
  auto archive = f.pack("update.tar.gz", "1.6.0");
  for (const char* folder : {"/usr", "/usr/local", "/"}) {
    auto r = install(archive, {folder, std::string(folder) + "/bin/tessaloume", false, {}});
    ASSERT_FALSE(r.ok()) << folder;
    EXPECT_NE(r.error().find("update Tessaloume through the package manager"), std::string::npos);
  }
}

// A program folder that is a file system of its own cannot be renamed: known before the download,
// with what to do instead, not as a failed rename after it.
TEST(InstallArchive, AProgramFolderThatIsAMountPointIsRefusedBeforeTheDownload) {
  testing::UpdateFolders f;
  auto archive = f.pack("update.tar.gz", "1.6.0");
  auto files = f.root / "files";
  fs::rename(f.installed, files);
  fs::create_directories(f.installed);
  if (::mount("tl-update-test", f.installed.c_str(), "tmpfs", 0, nullptr) != 0)
    GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
  fs::copy(files, f.installed, fs::copy_options::recursive);
  f.restarted();
  auto checked = check_installable(f.target());
  auto r = install(archive, f.target());
  auto version = program_version(f.executable);
  auto left = f.leftovers();
  ::umount2(f.installed.c_str(), MNT_DETACH);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(), "the program folder " + f.installed.string() +
                                 " is a mount point, which the updater cannot replace: install the "
                                 "update by hand");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), checked.error());
  EXPECT_EQ(version, "version 1.5.0\n");
  EXPECT_EQ(left, 0u);
}

TEST(InstallArchive, AProgramRunningAsRootNeverUpdatesItself) {
  testing::UpdateFolders f;
  auto before = tree_of(f.installed);
  auto target = f.target();
  target.as_root = true;
  auto r = install(f.pack("update.tar.gz", "1.6.0"), target);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Tessaloume does not update itself while it runs as root: install the update by hand "
            "or through the package manager");
  EXPECT_EQ(tree_of(f.installed), before);
  EXPECT_EQ(f.leftovers(), 0u);
  EXPECT_EQ(InstallTarget::of(f.executable).as_root, ::geteuid() == 0);
}

TEST(InstallArchive, AFolderTheUserCannotWriteSendsToThePackageManager) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  testing::UpdateFolders f;
  auto archive = f.pack("update.tar.gz", "1.6.0");
  chmod(f.installed.parent_path().c_str(), 0555);
  auto r = install(archive, f.target());
  chmod(f.installed.parent_path().c_str(), 0755);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("update Tessaloume through the package manager"), std::string::npos);
  EXPECT_EQ(program_version(f.executable), "version 1.5.0\n");
}

}  // namespace
}  // namespace tl::plugins::updater
