#pragma once
// Putting a verified update in place.
//
// Linux: the artefact is the program folder packed as .tar.gz. It is unpacked beside the installed
// folder, checked to hold the program, and swapped in with one atomic rename; the old copy is
// removed only after the swap succeeded. A folder the user cannot write (a system package) is left
// alone with a text that says to update through the package manager.
//
// Windows: the artefact is an installer, started in the configured mode; the program then ends so
// that the installer can replace it.
#include <filesystem>
#include <string>

#include "tl/fw/result.hpp"

namespace tl::plugins::updater {

// The folder an update replaces: the executable's folder, or its parent when that is "bin".
std::filesystem::path program_folder(const std::filesystem::path& executable);

// `executable` must lie inside `folder`; the unpacked update must hold it at the same place.
fw::Result<void> install_archive(const std::filesystem::path& archive,
                                 const std::filesystem::path& folder,
                                 const std::filesystem::path& executable);

// "passive", "basicUi" or "quiet". Windows only; elsewhere an error.
fw::Result<void> run_installer(const std::filesystem::path& installer, const std::string& mode);

#ifdef _WIN32
// Ends the program at once, so that the installer started by run_installer can replace it.
[[noreturn]] void end_for_installer();
#endif

}  // namespace tl::plugins::updater
