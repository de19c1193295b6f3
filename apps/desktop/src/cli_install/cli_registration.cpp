#include "cli_install/cli_registration.hpp"

#include <iostream>
#include <mutex>

#include "cli_install/folder_text.hpp"
#include "tl/fw/paths.hpp"
#include "tl/fw/utf8.hpp"
#include "tl/fw/wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tl::desktop {
namespace {

// One registration at a time in this process: the launch-time thread and cli_install would
// otherwise both find the folder missing and both add it.
std::mutex registration_mutex;

#ifdef _WIN32
// powershell.exe from the system folder: the usual program search would try the application's
// and the current folder first, where a planted program of that name could run instead.
NativeText powershell_program() {
  wchar_t buf[MAX_PATH];
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"powershell.exe";
  return (std::filesystem::path(std::wstring(buf, n)) / L"WindowsPowerShell" / L"v1.0" /
          L"powershell.exe")
      .native();
}

// Passed to powershell.exe unchanged as one argument.
constexpr const wchar_t* kRegistrationScript =
    LR"ps($ErrorActionPreference='Stop'; $d=$env:TL_CLI_DIR; $k=[Microsoft.Win32.Registry]::CurrentUser.OpenSubKey('Environment',$true); $p=[string]$k.GetValue('Path','',[Microsoft.Win32.RegistryValueOptions]::DoNotExpandEnvironmentNames); $parts=@($p -split ';' | Where-Object { $_ -ne '' }); if (@($parts | Where-Object { $_.TrimEnd('\') -ieq $d.TrimEnd('\') }).Count -gt 0) { $k.Close(); 'present'; exit 0 }; $k.SetValue('Path', (($parts + $d) -join ';'), [Microsoft.Win32.RegistryValueKind]::ExpandString); $k.Close(); [Environment]::SetEnvironmentVariable('TESSALOUME_CLI', $d, 'User'); 'added')ps";
#else
// The user's stored PATH additions live in one environment.d file as
//   PATH=${PATH}:<piece>:<piece>…
//   TESSALOUME_CLI=<folder>
// Pieces are compared with trailing "/" removed, case-sensitively; empty pieces are dropped when
// the file is rewritten; other lines of the file are kept. The file is replaced by renaming.
constexpr const char* kRegistrationScript = R"sh(set -eu
set -f
d=$TL_CLI_DIR
f=$TL_ENV_FILE
strip() { s=$1; while [ "${s%/}" != "$s" ]; do s=${s%/}; done; printf '%s' "$s"; }
old=
if [ -f "$f" ]; then old=$(sed -n 's/^PATH=//p' "$f" | tail -n 1); fi
want=$(strip "$d")
kept=
IFS=:
for p in $old; do
  case $p in ''|'${PATH}'|'$PATH') continue ;; esac
  if [ "$(strip "$p")" = "$want" ]; then echo present; exit 0; fi
  kept="$kept:$p"
done
unset IFS
mkdir -p "$(dirname "$f")"
{
  if [ -f "$f" ]; then grep -v -e '^PATH=' -e '^TESSALOUME_CLI=' "$f" || true; fi
  printf 'PATH=${PATH}%s:%s\n' "$kept" "$d"
  printf 'TESSALOUME_CLI=%s\n' "$d"
} > "$f.tmp"
mv -f "$f.tmp" "$f"
echo added
)sh";

// environment.d expands "$" and "\" and splits PATH at ":"; a folder holding them (or a line
// break) cannot be stored faithfully, so it is refused rather than written half-right.
bool storable(const std::string& folder) {
  return folder.find_first_of(":$\\\n\r") == std::string::npos;
}
#endif

}  // namespace

std::optional<std::filesystem::path> cli_environment_file() {
  auto config = fw::Paths("", std::nullopt).config_dir();
  if (!config) return std::nullopt;
  return *config / "environment.d" / "60-tessaloume-cli.conf";
}

fw::Result<void> registration_outcome(const ProcessOutput& output) {
  auto out = fw::lossy_utf8(output.out);
  if (output.exit_code == 0 &&
      (out.find("added") != std::string::npos || out.find("present") != std::string::npos))
    return {};
  return fw::error(trimmed(fw::lossy_utf8(output.err)));
}

fw::Result<ProcessStart> registration_start(const std::filesystem::path& folder) {
#ifdef _WIN32
  // The folder goes to the script in its own UTF-16 form: no code page can lose a character.
  return ProcessStart{powershell_program(),
                      {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy", L"Bypass",
                       L"-Command", kRegistrationScript},
                      {{L"TL_CLI_DIR", folder.native()}}};
#else
  const std::string& dir = folder.native();
  if (!storable(dir)) {
    return fw::error("the folder cannot be stored in the environment: " +
                     fw::path_to_utf8_lossy(folder));
  }
  auto file = cli_environment_file();
  if (!file) return fw::error("no configuration folder to store the environment in");
  return ProcessStart{"/bin/sh",
                      {"-c", kRegistrationScript},
                      {{"TL_CLI_DIR", dir}, {"TL_ENV_FILE", file->native()}}};
#endif
}

fw::Result<std::string> run_registration_script(const std::filesystem::path& folder) {
  auto start = registration_start(folder);
  if (!start) return std::move(start).take_error();
  auto output = run_captured(start->program, start->args, start->env);
  if (!output) return std::move(output).take_error();
  if (auto r = registration_outcome(*output); !r) return std::move(r).take_error();
  return trimmed(fw::lossy_utf8(output->out));
}

fw::Result<void> register_cli_on_path(const std::filesystem::path& folder) {
  std::lock_guard lock(registration_mutex);
  if (cli_folder_on_path(folder)) return {};
  if (cli_installed_this_run()) return {};
  auto r = run_registration_script(folder);
  if (!r) return std::move(r).take_error();
  mark_cli_installed_this_run();
  return {};
}

void register_cli_at_launch(std::filesystem::path folder) {
  auto r = register_cli_on_path(folder);
  if (!r) std::cerr << "[cli] not installed at launch: " << r.error() << std::endl;
}

fw::Result<CliStatus> cli_install_blocking(const std::filesystem::path& folder) {
  if (auto r = register_cli_on_path(folder); !r) return std::move(r).take_error();
  return cli_status_of(folder);
}

}  // namespace tl::desktop
