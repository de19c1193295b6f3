// Windows: the update is an installer (.msi or .exe), run in the configured mode.
#ifdef _WIN32
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include "tl/plugins/updater/install.hpp"

namespace tl::plugins::updater {

std::filesystem::path program_folder(const std::filesystem::path& executable) {
  return executable.parent_path();
}

// The installer replaces the program folder itself and removes what it installed; the updater
// deletes nothing but its own download.
InstallTarget InstallTarget::of(const std::filesystem::path& executable) {
  return {program_folder(executable), executable, false, {}};
}

std::filesystem::path previous_copy(const std::filesystem::path& folder) {
  return folder.parent_path() / ("." + folder.filename().string() + ".previous");
}

// `download` is sealed: open read-only and shared for reading only, so the file the installer
// opens by name is the one that was verified.
fw::Result<void> run_installer(const DownloadFile& download, const std::string& mode) {
  const std::filesystem::path& installer = download.path();
  std::wstring file, params;
  std::wstring quoted = L"\"" + installer.wstring() + L"\"";
  bool msi = installer.extension() == ".msi";
  if (msi) {
    // msiexec: /passive shows progress and asks nothing, /qb a basic interface, /quiet nothing.
    file = L"msiexec.exe";
    params = L"/i " + quoted +
             (mode == "quiet"     ? L" /quiet"
              : mode == "basicUi" ? L" /qb"
                                  : L" /passive");
  } else {
    // The installer's own switches: /P passive, /S silent, none for its basic interface.
    file = installer.wstring();
    params = mode == "quiet" ? L"/S" : mode == "basicUi" ? L"" : L"/P";
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = params.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    return fw::error("the installer could not be started (error " + std::to_string(GetLastError()) +
                     ")");
  return {};
}

void end_for_installer() { ExitProcess(0); }

fw::Result<void> check_installable(const InstallTarget&) { return {}; }

fw::Result<void> install_update(const DownloadFile& download, const InstallTarget&,
                                const std::string& mode, const std::function<void()>& started) {
  if (auto r = run_installer(download, mode); !r) return r;
  started();
  end_for_installer();
}

void finish_earlier_updates(const InstallTarget&) {}

}  // namespace tl::plugins::updater
#endif
