#pragma once
// What an install is about to do to the folders beside the program, written before each such step
// so that the next start can finish or undo a step a crash or a kill interrupted. A small text file
// beside the program folder, replaced atomically (written, flushed, renamed, the folder flushed).
// Linux only.
#ifndef _WIN32
#include <optional>
#include <string>
#include <string_view>

#include "tl/disk/folder.hpp"
#include "tl/fw/result.hpp"
#include "tl/plugins/updater/install.hpp"

namespace tl::plugins::updater {

struct InstallRecord {
  enum class Step {
    unpack,  // the unpack folder is being filled: it never was the program folder
    swap,    // the update is checked and about to take the program folder's place
  };
  Step step = Step::unpack;
  std::string staging;  // the unpack folder's name beside the program folder
  FileId unpacked;      // the unpack folder, whatever its name now
  FileId installed;     // the program folder before the swap (Step::swap)
  bool operator==(const InstallRecord&) const = default;
};

std::string record_text(const InstallRecord& record);
// Nothing for a text this program did not write.
std::optional<InstallRecord> parse_record(std::string_view text);

fw::Result<void> write_record(const disk::Folder& parent, const std::string& name,
                              const InstallRecord& record);
// Nothing when there is none, it is damaged or another user's.
std::optional<InstallRecord> read_record(const disk::Folder& parent, const std::string& name);
// The record and a temporary file of an interrupted write of it.
void remove_record(const disk::Folder& parent, const std::string& name);

}  // namespace tl::plugins::updater
#endif
