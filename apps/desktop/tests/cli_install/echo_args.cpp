// A stand-in for the registration's shell in tests: writes, as UTF-8 lines on standard output, the
// variable TL_CLI_DIR and then each argument as this program received it, writes "err" on
// standard error, and exits with 7.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <shellapi.h>

#include "tl/fw/wide_text.hpp"
#endif

int main(int argc, char** argv) {
  std::string out;
#ifdef _WIN32
  (void)argc, (void)argv;
  _setmode(_fileno(stdout), _O_BINARY);  // the lines exactly, without CR added
  // The wide forms: what a Unicode program sees, past any code page.
  wchar_t dir[32768];
  DWORD n = GetEnvironmentVariableW(L"TL_CLI_DIR", dir, 32768);
  out += "TL_CLI_DIR=" + tl::fw::narrow_lossy(std::wstring_view(dir, n)) + "\n";
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) out += tl::fw::narrow_lossy(args[i]) + "\n";
  LocalFree(args);
#else
  const char* dir = std::getenv("TL_CLI_DIR");
  out += std::string("TL_CLI_DIR=") + (dir ? dir : "") + "\n";
  for (int i = 1; i < argc; ++i) out += std::string(argv[i]) + "\n";
#endif
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputs("err", stderr);
  return 7;
}
