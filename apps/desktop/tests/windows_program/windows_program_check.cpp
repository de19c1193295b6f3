// Exits 0 when this program is one of the graphical subsystem (no console window) and carries the
// icon and the version information; else names what is missing on standard error and exits 1.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int main() {
  int faults = 0;
  auto fault = [&](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    ++faults;
  };

  auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->OptionalHeader.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI)
    fault("not a program of the graphical subsystem: it would open a console window");

  if (FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_GROUP_ICON) == nullptr) fault("no icon");

  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  std::vector<unsigned char> info(size);
  wchar_t* version = nullptr;
  UINT length = 0;
  if (size == 0 || !GetFileVersionInfoW(path, 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                      reinterpret_cast<void**>(&version), &length)) {
    fault("no version information");
  } else if (std::wcscmp(version, TL_VERSION_TEXT) != 0) {
    std::fprintf(stderr, "version %ls, not %ls\n", version, TL_VERSION_TEXT);
    ++faults;
  }
  return faults == 0 ? 0 : 1;
}
