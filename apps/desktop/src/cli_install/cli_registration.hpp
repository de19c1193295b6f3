#pragma once
// Registering the command-line tool's folder on the user's stored PATH.
//
// Windows: a PowerShell script extends the user's "Path" registry value and sets TESSALOUME_CLI.
// Linux: a shell script keeps PATH and TESSALOUME_CLI in an environment.d file of the user's
// configuration folder. Both print "present" or "added" and exit 0.
#include <filesystem>
#include <string>

#include "cli_install/captured_process.hpp"
#include "cli_install/cli_status.hpp"
#include "tl/fw/result.hpp"

namespace tl::desktop {

// The stored-environment file the Linux registration edits, from the user's configuration
// folder ($XDG_CONFIG_HOME or ~/.config); none without one.
std::optional<std::filesystem::path> cli_environment_file();

// Success when the script exited 0 and printed "added" or "present"; else its standard error,
// trimmed (possibly empty).
fw::Result<void> registration_outcome(const ProcessOutput& output);

// What the registration starts: the program, its arguments in order, and the variables added to
// this process's environment for it. Fails where the folder cannot be stored.
struct ProcessStart {
  NativeText program;
  std::vector<NativeText> args;
  std::vector<std::pair<NativeText, NativeText>> env;
};
fw::Result<ProcessStart> registration_start(const std::filesystem::path& folder);

// Runs the platform's registration script once for `folder`, whatever the PATH or the flag say.
// Answers the script's trimmed output ("added" or "present"). Blocks.
fw::Result<std::string> run_registration_script(const std::filesystem::path& folder);

// Registers `folder` unless the PATH already reaches it or it was registered this run; sets the
// flag on success. Calls are serialised, so overlapping registrations never add it twice. Blocks.
fw::Result<void> register_cli_on_path(const std::filesystem::path& folder);

// Body of the launch-time registration thread: on failure one line on standard error.
void register_cli_at_launch(std::filesystem::path folder);

// cli_install's slow part, on the blocking pool: registration, then the status.
fw::Result<CliStatus> cli_install_blocking(const std::filesystem::path& folder);

}  // namespace tl::desktop
