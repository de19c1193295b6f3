#pragma once
// What the Windows side of the walk shares: handles as File, the final path of an open handle,
// and the checks of what a handle opened.
#include <windows.h>

#include <optional>
#include <string>

#include "tl/disk/folder.hpp"

namespace tl::disk::detail {

inline HANDLE handle_of(const File& f) { return reinterpret_cast<HANDLE>(f.native()); }
inline File own(HANDLE h) {
  return File(h == INVALID_HANDLE_VALUE ? File::kNone : reinterpret_cast<File::Native>(h));
}

// "\\?\C:\…": the path the system gives an open handle, links resolved.
std::optional<std::wstring> final_path(HANDLE h);
// Windows compares names without regard to case.
bool same_path(const std::wstring& a, const std::wstring& b);
// True when the reparse point that `h` opened stands for another name (a symbolic link, a
// junction); other reparse points (cloud placeholders) are the file itself.
bool is_name_surrogate(HANDLE h);

// A folder handle held without delete sharing (see Folder), checked to be a folder, not a link,
// and to be where `expected` says when given.
Folder pin_folder(File file, std::shared_ptr<const Folder::Pin> above,
                  const std::optional<std::wstring>& expected, std::error_code& ec);

inline constexpr DWORD kFolderAccess = FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE;
inline constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace tl::disk::detail
