#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/Result.h"

namespace whorls::sys {

// What is at a path, its last component not followed: a link is a link, not what it leads to.
// On Windows every reparse point (a symbolic link, a junction) counts as a link.
enum class EntryKind : std::uint8_t { Absent, Regular, Folder, Link, Device, Fifo, Socket, Other };

// "a symbolic link", "a folder", ...: for messages.
const char* describe(EntryKind kind);

// A path separator of this system: '/', and on Windows '\' too.
bool isSeparator(char c);
// Whether two real paths (from realPath) name one place: compared as the file system compares
// names, which on Windows ignores case.
bool samePath(std::string_view a, std::string_view b);

// The real path of an existing entry: absolute, with links and dot components resolved.
// Failures carry the system's reason only.
Result<std::string> realPath(const std::string& path);
Result<EntryKind> entryAt(const std::string& path);
// The names in a folder, without "." and "..".
Result<std::vector<std::string>> folderEntries(const std::string& path);
// Fails, with the reason, unless files can be made in and removed from the folder.
Status checkWritableFolder(const std::string& path);

// A file made new for writing. Closed when destroyed, unless closed before.
class NewFile {
 public:
  NewFile() = default;
  ~NewFile() { close(); }
  NewFile(NewFile&& other) noexcept : native_(other.native_) { other.native_ = kNone; }
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Made exclusively: fails if anything, a link included, is at the path already.
  static Result<NewFile> create(const std::string& path);

  // What the system knows the open file by (a descriptor or a handle), for ending_signals.
  std::intptr_t native() const { return native_; }
  // Writes all of `bytes`; false, with errno set, if the file refuses them.
  bool write(std::string_view bytes);
  // Puts what was written on the disk, then closes; fails with the reason.
  Status syncAndClose();
  void close();

 private:
  static constexpr std::intptr_t kNone = -1;
  explicit NewFile(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = kNone;
};

struct UniqueFile {
  std::string path;
  NewFile file;
};
// A new file, or folder, in `folder` whose name is `prefix` and letters no one can guess.
Result<UniqueFile> createUniqueFile(const std::string& folder, const std::string& prefix);
Result<std::string> createUniqueFolder(const std::string& folder, const std::string& prefix);

Status removeFile(const std::string& path);
// The folder must be empty.
Status removeFolder(const std::string& path);
// Removes the folder at `path`, never through a link, after the regular files in it whose names
// `removable` accepts; fails, leaving the folder, if anything else is in it.
Status removeFolderWith(const std::string& path,
                        const std::function<bool(const std::string&)>& removable);

// This process's id, and whether the process of an id is gone (false where that cannot be told).
long processId();
bool processIsGone(long id);

// Renames onto a name where nothing is, never replacing what is there where the system can
// promise that (on Linux with renameat2's RENAME_NOREPLACE; Windows never replaces without
// being asked).
Status renameToNew(const std::string& from, const std::string& to);
// Exchanges the two in one step. Fails with `unsupported` set where the file system cannot.
Status exchange(const std::string& a, const std::string& b, bool& unsupported);
// Renames the file or folder at `path` to a fresh name beside it ("PREFIX" and letters no one
// can guess), and gives that name.
Result<std::string> moveAside(const std::string& path, const std::string& prefix, bool folder);

// The permissions a new folder gets to take over those of the one it replaces (on POSIX its
// mode, or the mode a new folder gets; nothing on Windows, where folders inherit theirs).
struct FolderPermissions {
  std::uint32_t mode = 0;
  bool known = false;
};
FolderPermissions folderPermissions(const std::string& existing);
Status applyFolderPermissions(const std::string& path, FolderPermissions permissions);

}  // namespace whorls::sys
