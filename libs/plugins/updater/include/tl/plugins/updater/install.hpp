#pragma once
// Putting a verified update in place.
//
// Linux: the artefact is the program folder packed as .tar.gz. The installed folder is replaced
// only when it holds exactly the files of its list (share/tessaloume/files.txt), never when the
// program runs as root, and never in a folder of the system's or one the user cannot write (those
// are the package manager's). The update is unpacked beside it from the verified descriptor,
// checked to hold its own list and a program this machine can run, written to the disk, and
// swapped in with one atomic exchange (a file system without it refuses the update: two renames
// would leave a moment with no program). A file that came into the old folder meanwhile undoes the
// swap. The old folder stays beside it, as ".NAME.previous", until the new program has started
// once: its start-up removes the listed files of that copy, and nothing else. Should the new
// version not start, the previous copy is still there to be moved back. Each step that changes the
// folders beside the program is recorded first, so that the next start finishes or undoes it.
//
// Windows: the artefact is an installer, started in the configured mode; the program then ends so
// that the installer can replace it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "tl/fw/result.hpp"
#include "tl/plugins/updater/download_file.hpp"

namespace tl::plugins::updater {

// The folder an update replaces: the executable's folder, or its parent when that is "bin".
std::filesystem::path program_folder(const std::filesystem::path& executable);

// A file as the file system knows it, whatever its name now; 0, 0 when unknown.
struct FileId {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileId&) const = default;
};

struct InstallTarget {
  std::filesystem::path folder;      // the program folder
  std::filesystem::path executable;  // inside it; the update must hold it at the same place
  bool as_root = false;              // the program runs as root: it never updates itself
  // The running program's file, read at start. While the previous copy holds it, the installed
  // update has not started yet and no other is installed: the copy is the version known to start.
  FileId running;
  // The running program's target.
  static InstallTarget of(const std::filesystem::path& executable);
};

// Where the previous copy waits after an update: ".NAME.previous" beside the folder NAME.
std::filesystem::path previous_copy(const std::filesystem::path& folder);

// Whether an update could replace the folder now; checked before the download and again before
// the swap. The error says why not and what to do instead (an update installed by this run waits
// for the restart first; a file system that cannot exchange two folders takes an install by hand).
// Windows: always (the installer decides).
fw::Result<void> check_installable(const InstallTarget& target);

// Puts the sealed, verified download in place. Linux: install_archive. Windows: starts the
// installer in `mode` (run_installer); once it has started, `started` runs and the program ends.
fw::Result<void> install_update(const DownloadFile& download, const InstallTarget& target,
                                const std::string& mode, const std::function<void()>& started);

// At start-up: finishes or undoes an install that a crash or a kill interrupted (by the record it
// keeps beside the folder), then removes the previous copy an update left, its listed files only;
// a copy that holds more is set aside under a name of its own. Not as root. Windows: nothing (the
// installer removes what it replaced).
void finish_earlier_updates(const InstallTarget& target);

#ifndef _WIN32
// Installs the sealed, verified download.
fw::Result<void> install_archive(const DownloadFile& archive, const InstallTarget& target);
#endif

// "passive", "basicUi" or "quiet". Windows only; elsewhere an error.
fw::Result<void> run_installer(const DownloadFile& installer, const std::string& mode);

#ifdef _WIN32
// Ends the program at once, so that the installer started by run_installer can replace it.
[[noreturn]] void end_for_installer();
#endif

}  // namespace tl::plugins::updater
