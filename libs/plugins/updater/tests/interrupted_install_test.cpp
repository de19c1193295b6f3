// An install or a start-up clean-up ended at each of its steps as a crash, a power cut or a kill
// would end it (a child process killed there), then the next start: the program folder always
// holds a program that starts, of the old version or the new one, nothing is left beside it, and
// the next update installs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "tl/plugins/updater/install.hpp"
#include "tl/plugins/updater/install_seams.hpp"
#include "update_fixture.hpp"

namespace tl::plugins::updater {
namespace {

namespace fs = std::filesystem;
using testing::program_version;
using testing::tree_of;

const std::string kOld = "version 1.5.0\n", kNew = "version 1.6.0\n";

int without_exchange(int, const char*, const char*) {
  errno = EINVAL;  // what a file system without the exchange answers
  return -1;
}

// Where the child process ends: the `nth` time it reaches `step`, or at its first write past
// `file_size_limit` (the system ends it with SIGXFSZ).
struct Stop {
  std::optional<InstallStep> step;
  int nth = 1;
  rlim_t file_size_limit = RLIM_INFINITY;
};

Stop stop_now;
int times_reached = 0;

void kill_at(InstallStep step) {
  if (stop_now.step == step && ++times_reached == stop_now.nth) ::raise(SIGKILL);
}

struct Ending {
  int signal = 0;  // what ended the child, or 0 when it returned
  int code = -1;   // then: 0 when `body` succeeded, 1 when it failed
  bool operator==(const Ending&) const = default;
};

Ending run_in_child(const Stop& stop, bool exchange, const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    stop_now = stop;
    install_seams.at = kill_at;
    if (!exchange) install_seams.exchange = without_exchange;
    rlimit no_core{0, 0}, size{stop.file_size_limit, stop.file_size_limit};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &size);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return {WTERMSIG(status), -1};
  return {0, WEXITSTATUS(status)};
}

fw::Result<void> install(const fs::path& archive, const InstallTarget& target) {
  return install_archive(*testing::download_of(archive), target);
}

std::string no_exchange_text(const fs::path& folder) {
  return "the program folder " + folder.string() +
         " is on a file system that cannot swap two folders in one step, so the updater cannot "
         "replace it without a moment in which there is no program: install the update by hand";
}

TEST(InterruptedInstall, TheNextStartFinishesOrUndoesEveryStep) {
  const Ending killed{SIGKILL}, finished{0, 0}, refused{0, 1};
  struct Case {
    std::string name;
    Stop install;  // where the install ends
    Ending install_ending;
    std::optional<Stop> start;   // then where a start ends, as it finishes what the install left
    const std::string& version;  // after the next start
  };
  // The update's padding is larger than the limit: its unpack is the first write past it.
  const std::size_t padding = 1 << 20;
  const rlim_t limit = 64 << 10;
  std::vector<Case> cases = {
      {"before the unpack", {InstallStep::unpacking}, killed, {}, kOld},
      {"during the unpack", {{}, 1, limit}, {SIGXFSZ}, {}, kOld},
      {"before the swap", {InstallStep::swapping}, killed, {}, kOld},
      {"between the swap and the naming of the old copy", {InstallStep::swapped}, killed, {}, kNew},
      {"nowhere", {}, finished, {}, kNew},
  };
  // Each copy has four files; the previous one's list is the third to go, the update's the last.
  for (int n = 1; n <= 4; ++n) {
    auto file = " (at file " + std::to_string(n) + ")";
    cases.push_back({"while the start removes the previous copy" + file,
                     {},
                     finished,
                     Stop{InstallStep::removing, n},
                     kNew});
    cases.push_back({"before the swap, then while the start removes the update" + file,
                     {InstallStep::swapping},
                     killed,
                     Stop{InstallStep::removing, n},
                     kOld});
  }

  for (bool exchange : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("killed " + c.name + (exchange ? "" : ", no folder exchange"));
      if (!exchange && c.start) continue;  // nothing installs, so nothing is left to remove
      testing::UpdateFolders f;
      // A listed file that comes after the list in the order of removal.
      testing::write_text(f.installed / "share" / "tessaloume" / "web" / "index.html", "old\n");
      testing::write_text(f.installed / "share" / "tessaloume" / "files.txt",
                          "bin/tessaloume\nshare/old-only.txt\nshare/tessaloume/files.txt\n"
                          "share/tessaloume/web/index.html\n");
      auto old_tree = tree_of(f.installed);
      auto update = testing::download_of(f.pack("update.tar.gz", "1.6.0", {.padding = padding}));

      Ending ended = run_in_child(c.install, exchange,
                                  [&] { return install_archive(*update, f.target()).ok(); });
      if (c.start) {
        EXPECT_EQ(ended, c.install_ending);
        f.restarted();
        ended = run_in_child(*c.start, exchange, [&] {
          finish_earlier_updates(f.target());
          return true;
        });
        EXPECT_EQ(ended, killed) << "the start was stopped";
      }
      // Without the exchange the update is refused before any step.
      if (!c.start) {
        EXPECT_EQ(ended, exchange ? c.install_ending : refused);
      }
      const std::string& version = exchange ? c.version : kOld;

      // The next start: the program at the program's path.
      f.restarted();
      finish_earlier_updates(f.target());
      EXPECT_EQ(program_version(f.executable), version);
      struct stat st {};
      EXPECT_TRUE(::stat(f.executable.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                  (st.st_mode & S_IXUSR))
          << "a program that starts is at " << f.executable;
      if (version == kOld) {
        EXPECT_EQ(tree_of(f.installed), old_tree);
      }
      EXPECT_EQ(f.beside(), std::set<std::string>{}) << "nothing is left beside the folder";

      // A further genuine update installs.
      f.restarted();
      auto again = install(f.pack("again.tar.gz", "1.7.0"), f.target());
      if (!again.ok()) {
        ADD_FAILURE() << "the next update: " << again.error();
        continue;
      }
      EXPECT_EQ(program_version(f.executable), "version 1.7.0\n");
      EXPECT_EQ(program_version(f.previous() / "bin" / "tessaloume"), version);
      EXPECT_EQ(f.beside(), std::set<std::string>{f.previous().filename().string()});
    }
  }
}

// As where the file system lost the exchange between the check and the swap.
int exchange_all_but_the_program(int dir_fd, const char* a, const char* b) {
  if (std::string(b) == "tessaloume") return without_exchange(dir_fd, a, b);
  return ::renameat2(dir_fd, a, dir_fd, b, RENAME_EXCHANGE);
}

// Two renames in its place would leave no program when stopped between them: the update is
// refused, known before the download, and the program stays.
TEST(InterruptedInstall, WithoutFolderExchangeTheUpdateIsRefusedAndTheProgramStays) {
  for (auto seam : {without_exchange, exchange_all_but_the_program}) {
    testing::UpdateFolders f;
    auto before = tree_of(f.installed);
    install_seams.exchange = seam;
    auto checked = check_installable(f.target());
    auto r = install(f.pack("update.tar.gz", "1.6.0"), f.target());
    install_seams.exchange = nullptr;
    EXPECT_EQ(checked.ok(), seam != without_exchange);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), no_exchange_text(f.installed));
    if (!checked.ok()) {
      EXPECT_EQ(checked.error(), r.error());
    }
    EXPECT_EQ(tree_of(f.installed), before);
    EXPECT_EQ(f.beside(), std::set<std::string>{});
  }
}

// A file saved into the program folder after the last check, at the moment of the swap: the swap
// is undone, the file stays where it was saved, and the update is refused as it would have been
// had the file been there before.
fs::path saved_file;
void save_a_file(InstallStep step) {
  if (step == InstallStep::swapping) testing::write_text(saved_file, "mine\n");
}

TEST(InstallArchive, AFileSavedIntoTheFolderDuringTheSwapStaysThere) {
  testing::UpdateFolders f;
  saved_file = f.installed / "share" / "notes.txt";
  install_seams.at = save_a_file;
  auto r = install(f.pack("update.tar.gz", "1.6.0"), f.target());
  install_seams.at = nullptr;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the program folder " + f.installed.string() +
                           " holds files that are not Tessaloume's (share/notes.txt): install the "
                           "update by hand (the updater replaces only a folder that holds "
                           "Tessaloume's own files and nothing else)");
  EXPECT_EQ(testing::read_text(saved_file), "mine\n");
  EXPECT_EQ(program_version(f.executable), kOld);
  EXPECT_EQ(f.beside(), std::set<std::string>{});

  fs::remove(saved_file);
  ASSERT_TRUE(install(f.pack("update.tar.gz", "1.6.0"), f.target()).ok());
  EXPECT_EQ(program_version(f.executable), kNew);
}

// Where a child process waits: the first time it reaches `step` it says so on `said`, then waits
// until `go` is written to.
struct Pause {
  InstallStep step;
  int said = -1, go = -1;
};
Pause pause_now;
bool paused = false;
void pause_at(InstallStep step) {
  if (step != pause_now.step || paused) return;
  paused = true;
  char c = 1;
  (void)!::write(pause_now.said, &c, 1);
  (void)!::read(pause_now.go, &c, 1);
}

struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() { (void)!::pipe(fd); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  void say() {
    char c = 1;
    (void)!::write(fd[1], &c, 1);
  }
};

// `body` in a child process that pauses at `step`; answers its id once it paused or ended.
pid_t start_paused(InstallStep step, Pipe& said, Pipe& go, const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    pause_now = {step, said.fd[1], go.fd[0]};
    install_seams.at = pause_at;
    ::_exit(body() ? 0 : 1);
  }
  ::close(std::exchange(said.fd[1], -1));
  char c = 0;
  (void)!::read(said.fd[0], &c, 1);  // a byte once paused, nothing once ended
  return pid;
}

int ended(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A second instance of the program that starts while the first installs (one the single-instance
// guard did not stop: another session of the same user) leaves the install alone: its clean-up
// would otherwise remove the update as it is swapped in.
TEST(InterruptedInstall, AStartInAnotherProcessLeavesAnInstallInProgressAlone) {
  testing::UpdateFolders f;
  auto update = testing::download_of(f.pack("update.tar.gz", "1.6.0"));
  Pipe install_said, install_go;
  pid_t installing = start_paused(InstallStep::swapping, install_said, install_go,
                                  [&] { return install_archive(*update, f.target()).ok(); });
  Pipe start_said, start_go;
  pid_t starting = start_paused(InstallStep::removing, start_said, start_go, [&] {
    finish_earlier_updates(f.target());
    return true;
  });
  install_go.say();
  EXPECT_EQ(ended(installing), 0) << "the install finishes";
  start_go.say();
  EXPECT_EQ(ended(starting), 0);
  EXPECT_EQ(program_version(f.executable), kNew);
  EXPECT_EQ(tree_of(f.installed).count("share/new.txt"), 1u);
}

// What an updater that kept no record left after a kill: the old program under an unpack folder's
// name. Its listed files go at the next start; a file of the user's in it stays.
TEST(InterruptedInstall, AnUnpackFolderLeftWithoutARecordGoesByItsList) {
  testing::UpdateFolders f;
  auto left = f.installed.parent_path() / ".tessaloume.update-Ab12Cd";
  fs::copy(f.installed, left, fs::copy_options::recursive);
  auto mine = f.installed.parent_path() / ".tessaloume.update-Mine00";
  fs::copy(f.installed, mine, fs::copy_options::recursive);
  testing::write_text(mine / "share" / "notes.txt", "mine\n");
  finish_earlier_updates(f.target());
  EXPECT_EQ(f.beside(), std::set<std::string>{mine.filename().string()});
  EXPECT_EQ(tree_of(mine), (std::map<std::string, std::string>{{"share", "folder"},
                                                               {"share/notes.txt", "mine\n"}}));
}

// Where others may write beside the program folder (a shared folder with the sticky bit), a record
// another user put there names no folder to remove: such a one would remove a folder of the
// user's whole, their own files in it too.
TEST(InterruptedInstall, ARecordOfAnotherUserIsNotFollowed) {
  testing::UpdateFolders f;
  auto mine = f.installed.parent_path() / ".tessaloume.update-Mine00";
  fs::copy(f.installed, mine, fs::copy_options::recursive);
  testing::write_text(mine / "share" / "notes.txt", "mine\n");
  struct stat st {};
  ASSERT_EQ(::stat(mine.c_str(), &st), 0);
  auto record = f.installed.parent_path() / ".tessaloume.install";
  testing::write_text(record, "tessaloume install record\nstep unpack\nstaging " +
                                  mine.filename().string() + "\nunpacked " +
                                  std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) +
                                  "\n");
  ASSERT_EQ(::chown(record.c_str(), ::geteuid() + 1, ::getegid()), 0);
  finish_earlier_updates(f.target());
  EXPECT_EQ(testing::read_text(mine / "share" / "notes.txt"), "mine\n");
}

}  // namespace
}  // namespace tl::plugins::updater
