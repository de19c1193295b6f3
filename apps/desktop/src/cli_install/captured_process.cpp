/*
 * Starts a program with standard input from the null device, collects what it writes to standard
 * output and standard error as two byte strings, waits for it to end and keeps its exit code. On
 * Windows each argument is quoted into one command line, a Unicode environment block is built, and
 * the two pipes are read on two threads. On POSIX, argv and envp are built and both pipes are read
 * through poll. On both, the parent closes its write ends before reading so that reading ends when
 * the child does.
 */
#include "cli_install/captured_process.hpp"

#ifdef _WIN32
#include <windows.h>

#include <thread>

#include "tl/fw/wide_text.hpp"
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;
#endif

namespace tl::desktop {

#ifdef _WIN32
namespace {

// Asks the system for the code's message, strips the line break and spaces it ends with, and
// appends the numeric code so the text still names the error when no message is found.
std::string system_error_text(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) text = fw::narrow_lossy(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

// One argument quoted so that the program's command-line parser reads it back unchanged.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  // A non-empty argument without blanks or quotes goes in as it is; an empty one must become "" or
  // it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (auto it = arg.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') ++it, ++backslashes;
    if (it == arg.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    // Backslashes before a quote are doubled, and one more escapes the quote itself: a\"b becomes
    // "a\\\"b".
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

std::wstring environment_block(const std::vector<std::pair<NativeText, NativeText>>& extra) {
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a run of NUL-terminated entries ending in an empty one; an entry is dropped when
  // it starts with an extra key and "=", compared ordinally ignoring case.
  for (const wchar_t* p = env; p && *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    bool replaced = false;
    for (const auto& [k, v] : extra) {
      std::wstring key = k + L"=";
      if (entry.size() >= key.size() &&
          CompareStringOrdinal(entry.c_str(), static_cast<int>(key.size()), key.c_str(),
                               static_cast<int>(key.size()), TRUE) == CSTR_EQUAL)
        replaced = true;
    }
    if (!replaced) block += entry + L'\0';
  }
  if (env) FreeEnvironmentStringsW(env);
  for (const auto& [k, v] : extra) block += k + L"=" + v + L'\0';
  block += L'\0';
  return block;
}

void drain(HANDLE h, std::string* into) {
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) into->append(buf, n);
}

}  // namespace

fw::Result<ProcessOutput> run_captured(
    const NativeText& program, const std::vector<NativeText>& args,
    const std::vector<std::pair<NativeText, NativeText>>& extra_env) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE out_r, out_w, err_r, err_w;
  if (!CreatePipe(&out_r, &out_w, &sa, 0)) return fw::error(system_error_text(GetLastError()));
  if (!CreatePipe(&err_r, &err_w, &sa, 0)) {
    DWORD code = GetLastError();
    CloseHandle(out_r), CloseHandle(out_w);
    return fw::error(system_error_text(code));
  }
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                          OPEN_EXISTING, 0, nullptr);

  std::wstring line;
  append_quoted(line, program);
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, a);
  }
  std::wstring env = environment_block(extra_env);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out_w;
  si.hStdError = err_w;
  PROCESS_INFORMATION pi{};
  BOOL started =
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                     CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi);
  DWORD start_error = started ? 0 : GetLastError();
  // The parent's copies of the write ends must close here; otherwise the pipes never report their
  // end and drain would block after the child exits.
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
  if (!started) {
    CloseHandle(out_r), CloseHandle(err_r);
    return fw::error(system_error_text(start_error));
  }
  ProcessOutput result;
  // Standard error is drained on its own thread while this one drains standard output, so a child
  // that fills one pipe while the other goes unread cannot stall both sides.
  std::thread err_reader(drain, err_r, &result.err);
  drain(out_r, &result.out);
  err_reader.join();
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  if (GetExitCodeProcess(pi.hProcess, &code)) result.exit_code = static_cast<int>(code);
  CloseHandle(pi.hProcess), CloseHandle(pi.hThread);
  CloseHandle(out_r), CloseHandle(err_r);
  return result;
}

#else

namespace {

struct Fds {
  int fd[2] = {-1, -1};
  ~Fds() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

}  // namespace

fw::Result<ProcessOutput> run_captured(
    const NativeText& program, const std::vector<NativeText>& args,
    const std::vector<std::pair<NativeText, NativeText>>& extra_env) {
  Fds out, err;
  // O_CLOEXEC keeps these ends out of the child; the dup2 actions give it fresh copies as
  // descriptors 1 and 2 without the flag.
  if (pipe2(out.fd, O_CLOEXEC) != 0 || pipe2(err.fd, O_CLOEXEC) != 0)
    return fw::error(std::strerror(errno));

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [k, v] : extra_env)
      if (entry.substr(0, k.size() + 1) == k + "=") replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [k, v] : extra_env) env.push_back(k + "=" + v);
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so program must name the file by its path; argv[0] is the
  // program text.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fw::error(std::strerror(rc));
  // Closing the parent's write ends lets each read return 0 once the child closes its copies.
  close(out.fd[1]), out.fd[1] = -1;
  close(err.fd[1]), err.fd[1] = -1;

  ProcessOutput result;
  pollfd fds[2] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  // Only interrupted waits are retried; a child killed by a signal leaves exit_code at -1.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

#endif

}  // namespace tl::desktop
