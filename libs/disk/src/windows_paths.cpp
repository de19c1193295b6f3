#include "windows_paths.hpp"

namespace tl::disk::detail {

std::optional<std::wstring> final_path(HANDLE h) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::nullopt;
    // Too small a buffer answers the size needed, its terminating NUL included.
    if (n < out.size()) {
      out.resize(n);
      return out;
    }
    out.resize(n);
  }
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool is_name_surrogate(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  // Unknown is taken for a link: refusing a cloud file is better than following a junction.
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
  return IsReparseTagNameSurrogate(tag.ReparseTag);
}

Folder pin_folder(File file, std::shared_ptr<const Folder::Pin> above,
                  const std::optional<std::wstring>& expected, std::error_code& ec) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(file), &info)) {
    ec = last_error();
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      is_name_surrogate(handle_of(file))) {
    ec = Refusal::symbolic_link;
    return {};
  }
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ec = std::make_error_code(std::errc::not_a_directory);
    return {};
  }
  auto path = final_path(handle_of(file));
  if (!path) {
    ec = last_error();
    return {};
  }
  if (expected && !same_path(*path, *expected)) {
    ec = Refusal::outside;
    return {};
  }
  auto pin = std::make_shared<const Folder::Pin>(Folder::Pin{std::move(file), std::move(above)});
  return Folder(std::move(pin), std::move(*path));
}

}  // namespace tl::disk::detail
