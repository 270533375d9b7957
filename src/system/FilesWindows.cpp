#define _CRT_RAND_S
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "system/EndingSignals.h"
#include "system/Files.h"
#include "system/WindowsError.h"

namespace whorls::sys {

namespace {

// Paths are kept as the C library gives them (the program's arguments, in the ANSI code page)
// and widened for the calls, which then take every name Windows has.
std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length);
  return result;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        length, nullptr, nullptr);
  return result;
}

Status failed() {
  return Status::failure(std::strerror(lastErrno()));
}

template <typename T>
Result<T> failedWith() {
  return Result<T>::failure(std::strerror(lastErrno()));
}

HANDLE handleOf(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() || isSeparator(folder.back()) ? folder + name : folder + "\\" + name;
}

// Letters no one can guess, for a temporary's name.
std::string randomLetters() {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string letters;
  for (int i = 0; i < 6; ++i) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) random = ::GetTickCount() * 2654435761u ^ ::GetCurrentProcessId();
    letters += kLetters[random % (sizeof kLetters - 1)];
  }
  return letters;
}

bool isReparsePoint(DWORD attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool samePath(std::string_view a, std::string_view b) {
  // As NTFS compares names: case-insensitively, by its own upper-case table, not the locale's.
  const std::wstring wa = wide(std::string(a));
  const std::wstring wb = wide(std::string(b));
  return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

Result<std::string> realPath(const std::string& path) {
  const HANDLE handle =
      ::CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failedWith<std::string>();
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length =
      ::GetFinalPathNameByHandleW(handle, buffer, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  ::CloseHandle(handle);
  if (length == 0 || length >= MAX_PATH * 4) return failedWith<std::string>();
  std::wstring real(buffer, length);
  // The final path comes as \\?\C:\... (or \\?\UNC\server\...); the plain form is what a user
  // typed and reads.
  if (real.rfind(L"\\\\?\\UNC\\", 0) == 0)
    real = L"\\\\" + real.substr(8);
  else if (real.rfind(L"\\\\?\\", 0) == 0)
    real = real.substr(4);
  return narrow(real);
}

Result<EntryKind> entryAt(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return EntryKind::Absent;
    // NUL, CON and the like have no attributes to give.
    if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION)
      return EntryKind::Device;
    return failedWith<EntryKind>();
  }
  const DWORD attributes = data.dwFileAttributes;
  if (isReparsePoint(attributes)) return EntryKind::Link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::Folder;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::Device;
  return EntryKind::Regular;
}

Result<std::vector<std::string>> folderEntries(const std::string& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(wide(joined(path, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return failedWith<std::vector<std::string>>();
  std::vector<std::string> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

Status checkWritableFolder(const std::string& path) {
  // The read-only attribute of a folder means nothing to Windows; what its access list allows
  // shows when the new folder is made beside it.
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed();
  return {};
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = kNone;
  }
  return *this;
}

Result<NewFile> NewFile::create(const std::string& path) {
  // CREATE_NEW refuses anything at the name, a link (a reparse point) included, so none is
  // followed. Shared for deletion, so that an ending by Ctrl-C can remove it while it is open.
  const HANDLE handle =
      ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failedWith<NewFile>();
  return NewFile(reinterpret_cast<std::intptr_t>(handle));
}

bool NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!::WriteFile(handleOf(native_), bytes.data(), chunk, &written, nullptr)) {
      lastErrno();
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

Status NewFile::syncAndClose() {
  const bool synced = ::FlushFileBuffers(handleOf(native_)) != 0;
  const DWORD error = ::GetLastError();
  ending_signals::forgetOpen(native_);
  const bool closed = ::CloseHandle(handleOf(native_)) != 0;
  native_ = kNone;
  if (!synced) {
    ::SetLastError(error);
    return failed();
  }
  if (!closed) return failed();
  return {};
}

void NewFile::close() {
  if (native_ != kNone) {
    ending_signals::forgetOpen(native_);
    ::CloseHandle(handleOf(native_));
  }
  native_ = kNone;
}

Result<UniqueFile> createUniqueFile(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = joined(folder, prefix + randomLetters());
    auto made = NewFile::create(path);
    if (made) return UniqueFile{std::move(path), std::move(*made)};
    if (errno != EEXIST) return Result<UniqueFile>::failure(made.message());
  }
  return Result<UniqueFile>::failure("no free temporary name");
}

Result<std::string> createUniqueFolder(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = joined(folder, prefix + randomLetters());
    if (::CreateDirectoryW(wide(path).c_str(), nullptr)) return path;
    if (lastErrno() != EEXIST) return Result<std::string>::failure(std::strerror(errno));
  }
  return Result<std::string>::failure("no free temporary name");
}

Status removeFile(const std::string& path) {
  if (!::DeleteFileW(wide(path).c_str())) return failed();
  return {};
}

Status removeFolder(const std::string& path) {
  if (!::RemoveDirectoryW(wide(path).c_str())) return failed();
  return {};
}

Status removeFolderWith(const std::string& path,
                        const std::function<bool(const std::string&)>& removable) {
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed();
  if (isReparsePoint(attributes) || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return Status::failure(std::strerror(ENOTDIR));
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(wide(joined(path, "*")).c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = narrow(found.cFileName);
      const bool regular =
          (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
      if (name != "." && name != ".." && regular && removable(name))
        ::DeleteFileW(wide(joined(path, name)).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  return removeFolder(path);
}

long processId() {
  return static_cast<long>(::GetCurrentProcessId());
}

bool processIsGone(long id) {
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return ended;
}

Status renameToNew(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING a move never replaces anything.
  if (!::MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return failed();
  return {};
}

Status exchange(const std::string& a, const std::string& b, bool& unsupported) {
  // Windows exchanges no two names. For two files the target can still be replaced in one step,
  // so that it is never missing: the old file gets a second name (a hard link), the new one is
  // moved onto the target, replacing it, and the old one takes the new one's former name.
  unsupported = false;
  const DWORD attributesA = ::GetFileAttributesW(wide(a).c_str());
  const DWORD attributesB = ::GetFileAttributesW(wide(b).c_str());
  const auto plainFile = [](DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  };
  if (!plainFile(attributesA) || !plainFile(attributesB)) {
    unsupported = true;
    errno = EINVAL;
    return Status::failure(std::strerror(EINVAL));
  }
  std::string second;
  for (int attempt = 0; attempt < 100 && second.empty(); ++attempt) {
    std::string name = b + ".old-" + randomLetters();
    if (::CreateHardLinkW(wide(name).c_str(), wide(b).c_str(), nullptr)) {
      second = std::move(name);
    } else if (lastErrno() != EEXIST) {
      unsupported = true;  // a file system without hard links
      return Status::failure(std::strerror(errno));
    }
  }
  if (second.empty()) return Status::failure("no free temporary name");
  if (!::MoveFileExW(wide(a).c_str(), wide(b).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Status status = failed();
    ::DeleteFileW(wide(second).c_str());
    return status;
  }
  if (!::MoveFileExW(wide(second).c_str(), wide(a).c_str(), MOVEFILE_WRITE_THROUGH)) {
    Status status = failed();
    // The target is new already; put the old one back, as the exchange never happened.
    ::MoveFileExW(wide(b).c_str(), wide(a).c_str(), MOVEFILE_WRITE_THROUGH);
    ::MoveFileExW(wide(second).c_str(), wide(b).c_str(), MOVEFILE_WRITE_THROUGH);
    return status;
  }
  return {};
}

Result<std::string> moveAside(const std::string& path, const std::string& prefix, bool) {
  // A move never replaces, so no placeholder is needed to hold the name: a taken one is retried.
  std::size_t separator = path.size();
  while (separator > 0 && !isSeparator(path[separator - 1]))
    --separator;
  const std::string parent = separator == 0 ? "." : path.substr(0, separator);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string aside = joined(parent, prefix + randomLetters());
    if (::MoveFileExW(wide(path).c_str(), wide(aside).c_str(), MOVEFILE_WRITE_THROUGH))
      return aside;
    if (lastErrno() != EEXIST) return Result<std::string>::failure(std::strerror(errno));
  }
  return Result<std::string>::failure("no free temporary name");
}

FolderPermissions folderPermissions(const std::string&) {
  return {};
}

Status applyFolderPermissions(const std::string&, FolderPermissions) {
  return {};
}

}  // namespace whorls::sys
