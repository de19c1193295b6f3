#include "tl/plugins/updater/install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "update_fixture.hpp"

namespace tl::plugins::updater {
namespace {

using testing::read_text;

TEST(ProgramFolder, IsTheFolderAboveBin) {
  EXPECT_EQ(program_folder("/opt/t/bin/tessaloume"), "/opt/t");
  EXPECT_EQ(program_folder("/opt/t/tessaloume"), "/opt/t");
}

TEST(InstallArchive, SwapsTheWholeFolderAndLeavesNothingBeside) {
  testing::UpdateFolders f;
  auto archive = f.pack("update.tar.gz", "1.6.0");
  auto r = install_archive(archive, f.installed, f.executable);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_text(f.executable), "version 1.6.0\n");
  EXPECT_TRUE(std::filesystem::exists(f.installed / "share" / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(f.installed / "share" / "old-only.txt"))
      << "the old folder is replaced, not overlaid";
  EXPECT_EQ(f.leftovers(), 0u);
}

TEST(InstallArchive, RefusalsLeaveTheInstalledFolderUntouched) {
  testing::UpdateFolders f;
  auto without_program = f.pack("empty.tar.gz", "1.6.0", false);
  auto damaged = f.served / "damaged.tar.gz";
  testing::write_text(damaged, "not an archive");
  struct Case {
    std::filesystem::path archive;
    std::string error;
  } cases[] = {
      {without_program, "the update does not contain the program bin/tessaloume"},
      {damaged, "the update could not be unpacked: the archive is damaged"},
  };
  for (const auto& c : cases) {
    auto r = install_archive(c.archive, f.installed, f.executable);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(read_text(f.executable), "version 1.5.0\n");
    EXPECT_EQ(f.leftovers(), 0u);
  }
}

TEST(InstallArchive, ASharedSystemFolderIsNeverReplaced) {
  for (const char* folder : {"/usr", "/usr/local", "/"}) {
    auto r =
        install_archive("/nonexistent.tar.gz", folder, std::string(folder) + "/bin/tessaloume");
    ASSERT_FALSE(r.ok()) << folder;
    EXPECT_NE(r.error().find("update Tessaloume through the package manager"), std::string::npos);
  }
}

TEST(InstallArchive, AFolderTheUserCannotWriteSendsToThePackageManager) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any folder";
  testing::UpdateFolders f;
  auto archive = f.pack("update.tar.gz", "1.6.0");
  chmod(f.installed.parent_path().c_str(), 0555);
  auto r = install_archive(archive, f.installed, f.executable);
  chmod(f.installed.parent_path().c_str(), 0755);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("update Tessaloume through the package manager"), std::string::npos);
  EXPECT_EQ(read_text(f.executable), "version 1.5.0\n");
}

}  // namespace
}  // namespace tl::plugins::updater
