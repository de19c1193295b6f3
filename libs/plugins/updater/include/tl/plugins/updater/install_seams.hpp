#pragma once
// Where a test stops an install or the start-up's clean-up (as a crash or a kill would) and takes
// the folder exchange away (as a file system without it would), to see that the next start
// finishes or undoes what was left. The program sets neither.

namespace tl::plugins::updater {

enum class InstallStep {
  unpacking,  // the unpack folder is made and recorded, about to be filled
  swapping,   // the update is unpacked and checked, about to be swapped in
  swapped,    // the folders are exchanged; the old one still has the unpack folder's name
  removing,   // a clean-up is about to remove one file of a copy
};

struct InstallSeams {
  void (*at)(InstallStep) = nullptr;
  // In place of renameat2(dir, a, dir, b, RENAME_EXCHANGE): -1 with errno set on failure.
  int (*exchange)(int dir_fd, const char* a, const char* b) = nullptr;
};

inline InstallSeams install_seams;

inline void reached(InstallStep step) {
  if (install_seams.at) install_seams.at(step);
}

}  // namespace tl::plugins::updater
