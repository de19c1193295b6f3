#include "system.hpp"
#include "tl/disk/folder.hpp"
#include "tl/fw/wide_text.hpp"
#include "windows_paths.hpp"

namespace tl::disk {
namespace {

using detail::handle_of;
using detail::own;

// The entry's full name below the folder's final path: no lookup of its own is ever relative to
// a handle, so every handle it gives is checked against this name.
std::wstring join(const Folder& folder, const std::string& name) {
  if (name == ".") return folder.path();
  return folder.path() + L"\\" + fw::widen_lossy(name);
}

EntryKind kind_of(const WIN32_FIND_DATAW& data) {
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      IsReparseTagNameSurrogate(data.dwReserved0))
    return EntryKind::Link;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  return EntryKind::File;
}

// Checks what was opened: a regular file at the expected place, with this one name when it is
// opened for writing.
std::error_code check_opened(const File& f, const std::wstring& expected, bool writes) {
  if (::GetFileType(handle_of(f)) != FILE_TYPE_DISK) return Refusal::not_regular;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(f), &info)) return last_error();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::make_error_code(std::errc::is_a_directory);
  if (writes && info.nNumberOfLinks > 1) return Refusal::several_links;
  auto path = detail::final_path(handle_of(f));
  if (!path) return last_error();
  if (!detail::same_path(*path, expected)) return Refusal::outside;
  return {};
}

}  // namespace

File detail::open_in_impl(const Folder& folder, const std::string& name, const OpenMode& mode,
                          std::error_code& ec) {
  if (name == ".") {
    ec = std::make_error_code(std::errc::is_a_directory);
    return {};
  }
  const bool writes = mode.writes();
  // Without FILE_WRITE_DATA every write goes to the end.
  DWORD access = FILE_READ_ATTRIBUTES;
  if (mode.read || !writes) access |= GENERIC_READ;
  if (mode.append) {
    access |= FILE_APPEND_DATA | SYNCHRONIZE;
  } else if (writes) {
    access |= GENERIC_WRITE;
  }
  DWORD disposition = OPEN_EXISTING;
  if (mode.create == OpenMode::Create::IfMissing) disposition = OPEN_ALWAYS;
  if (mode.create == OpenMode::Create::New) disposition = CREATE_NEW;
  const std::wstring path = join(folder, name);
  auto open = [&](DWORD flags) {
    return own(::CreateFileW(path.c_str(), access,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  };
  // The reparse point itself first: a link is refused, not followed.
  File f = open(FILE_FLAG_OPEN_REPARSE_POINT);
  if (!f.valid()) {
    ec = last_error();
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (ec == std::errc::permission_denied && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      ec = std::make_error_code(std::errc::is_a_directory);
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(f), &info)) {
    ec = last_error();
    return {};
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (detail::is_name_surrogate(handle_of(f))) {
      ec = Refusal::symbolic_link;
      return {};
    }
    // Another kind of reparse point (a cloud placeholder) is opened as the file it is; the check
    // of its final path below still refuses anything that leads elsewhere.
    f = open(0);
    if (!f.valid()) {
      ec = last_error();
      return {};
    }
  }
  if ((ec = check_opened(f, path, writes))) return {};
  if (mode.truncate && writes) {
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(handle_of(f), FileEndOfFileInfo, &end, sizeof end)) {
      ec = last_error();
      return {};
    }
  }
  return f;
}

File open_regular(const std::filesystem::path& path, std::error_code& ec) {
  ec.clear();
  File f = own(::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!f.valid()) {
    ec = last_error();
    return {};
  }
  if (::GetFileType(handle_of(f)) != FILE_TYPE_DISK) {
    ec = Refusal::not_regular;
    return {};
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle_of(f), &info)) {
    ec = last_error();
    return {};
  }
  // What Windows itself answers for reading a folder as a file, as the stores have always said.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ec = {ERROR_ACCESS_DENIED, std::system_category()};
    return {};
  }
  return f;
}

Folder detail::open_folder_in_impl(const Folder& folder, const std::string& name,
                                   std::error_code& ec) {
  if (name == ".") return folder;
  const std::wstring path = join(folder, name);
  File f = own(::CreateFileW(path.c_str(), detail::kFolderAccess, detail::kFolderShare, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.valid()) {
    ec = last_error();
    return {};
  }
  return detail::pin_folder(std::move(f), folder.pin(), path, ec);
}

void sync(const Folder&, std::error_code& ec) {
  // A folder's handle would need write access to be flushed, which would keep others from it.
  ec = std::make_error_code(std::errc::operation_not_supported);
}

std::vector<Entry> list(const Folder& folder, std::error_code& ec) {
  ec.clear();
  // By name below the pinned folder: it cannot be swapped while it is held.
  WIN32_FIND_DATAW data{};
  const std::wstring pattern = folder.path() + L"\\*";
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  std::vector<Entry> out;
  if (find == INVALID_HANDLE_VALUE) {
    if (::GetLastError() != ERROR_FILE_NOT_FOUND) ec = last_error();
    return out;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back({fw::narrow_lossy(name), kind_of(data)});
  } while (::FindNextFileW(find, &data));
  if (::GetLastError() != ERROR_NO_MORE_FILES) ec = last_error();
  ::FindClose(find);
  if (ec) return {};
  return out;
}

std::optional<EntryKind> detail::kind_in_impl(const Folder& folder, const std::string& name,
                                              std::error_code& ec) {
  if (name == ".") return EntryKind::Folder;
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(join(folder, name).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD e = ::GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) ec = last_error();
    return std::nullopt;
  }
  ::FindClose(find);
  return kind_of(data);
}

std::optional<unsigned> detail::permissions_in_impl(const Folder&, const std::string&,
                                                    std::error_code&) {
  return std::nullopt;
}

void detail::make_folder_in_impl(const Folder& folder, const std::string& name, unsigned,
                                 std::error_code& ec) {
  if (!::CreateDirectoryW(join(folder, name).c_str(), nullptr)) ec = last_error();
}

void detail::rename_in_impl(const Folder& folder, const std::string& from, const std::string& to,
                            Rename how, std::error_code& ec) {
  if (how == Rename::Exchange) {
    ec = std::make_error_code(std::errc::operation_not_supported);
    return;
  }
  const DWORD flags = how == Rename::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
  if (!::MoveFileExW(join(folder, from).c_str(), join(folder, to).c_str(), flags))
    ec = last_error();
}

void detail::remove_in_impl(const Folder& folder, const std::string& name, bool folder_itself,
                            std::error_code& ec) {
  const std::wstring path = join(folder, name);
  if (!(folder_itself ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str())))
    ec = last_error();
}

}  // namespace tl::disk
