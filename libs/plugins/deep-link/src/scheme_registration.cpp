/*
 * Registers the program as the handler of a link scheme for the current user. On Linux it writes a
 * desktop entry, with the executable quoted for its Exec line, into the user's data folder and
 * makes it the default through xdg-mime. On Windows it writes the scheme's keys under the current
 * user's registry classes.
 */
#include "tl/plugins/deep_link/scheme_registration.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace tl::plugins::deep_link {

namespace fs = std::filesystem;

namespace {

// Exec= quoting of the desktop entry format: inside double quotes `"`, `` ` ``, `$` and `\` take
// a backslash; then the whole value escapes `\` once more as a string of the file, and `%` as "%%".
std::string exec_quoted(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    // The first pass quotes for the command line: for example, /a b/x$y becomes "/a b/x\$y".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  // The second pass escapes for the file's string format: the backslash added above doubles,
  // giving "/a b/x\\$y", and each % becomes %%.
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string desktop_entry_text(const fs::path& executable, const std::string& scheme) {
  // The " %u" after the program stands for the single link being opened, and NoDisplay keeps the
  // entry out of application menus.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tessaloume\n"
         "Exec=" +
         exec_quoted(executable.string()) +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/" +
         scheme + ";\n";
}

#ifndef _WIN32

namespace {

fw::Result<void> run_program(std::vector<std::string> argv) {
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks the program up on PATH, passes this process's environment on, and returns
  // an error number rather than setting errno.
  int rc = posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ);
  if (rc != 0) return fw::error("register: cannot start " + argv[0] + ": " + std::strerror(rc));
  int status = 0;
  // A wait cut short by a signal is retried; a non-zero exit, or an end by a signal, counts as a
  // failure.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return fw::error("register: " + argv[0] + " did not finish");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fw::error("register: " + argv[0] + " failed");
  return {};
}

}  // namespace

fw::Result<void> register_scheme(const fw::Paths& paths, const std::string& scheme) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fw::error("register: cannot find the program: " + ec.message());
  // A line break in the path would end the Exec line early, so such a path is refused.
  if (exe.string().find_first_of("\n\r") != std::string::npos)
    return fw::error("register: the program's path holds a line break");
  auto data = paths.data_dir();
  if (!data) return fw::error("register: no data folder for this user");
  fs::path apps = *data / "applications";
  fs::create_directories(apps, ec);
  if (ec) return fw::error("register: create " + apps.string() + ": " + ec.message());
  std::string id = paths.identifier() + ".desktop";
  fs::path target = apps / id;
  // The entry is written to a hidden file beside the target and renamed over it, so the target is
  // replaced whole and a failed write leaves the old entry in place.
  fs::path tmp = apps / ("." + id + ".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << desktop_entry_text(exe, scheme);
    if (!out.flush()) return fw::error("register: write " + tmp.string());
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return fw::error("register: write " + target.string() + ": " + ec.message());
  }
  return run_program({"xdg-mime", "default", id, "x-scheme-handler/" + scheme});
}

#else

namespace {

fw::Result<void> set_value(HKEY root, const std::wstring& key, const wchar_t* name,
                           const std::wstring& value) {
  HKEY h = nullptr;
  if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr) !=
      ERROR_SUCCESS)
    return fw::error("register: cannot create the registry key");
  LONG rc = RegSetValueExW(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return fw::error("register: cannot write the registry value");
  return {};
}

}  // namespace

fw::Result<void> register_scheme(const fw::Paths&, const std::string& scheme) {
  std::wstring exe(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  // A result equal to the buffer size means the path was cut off, so it is refused like a failure.
  if (n == 0 || n >= exe.size()) return fw::error("register: cannot find the program");
  exe.resize(n);
  std::wstring wscheme(scheme.begin(), scheme.end());  // the scheme is ASCII
  std::wstring base = L"Software\\Classes\\" + wscheme;
  if (auto r = set_value(HKEY_CURRENT_USER, base, nullptr, L"URL:Tessaloume"); !r) return r;
  // The empty "URL Protocol" value marks the key as a link scheme; the command passes the link,
  // quoted, as the program's only argument.
  if (auto r = set_value(HKEY_CURRENT_USER, base, L"URL Protocol", L""); !r) return r;
  return set_value(HKEY_CURRENT_USER, base + L"\\shell\\open\\command", nullptr,
                   L"\"" + exe + L"\" \"%1\"");
}

#endif

}  // namespace tl::plugins::deep_link
