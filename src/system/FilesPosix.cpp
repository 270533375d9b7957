/*
 * Looks at entries, makes new files and folders under random names, writes files through to the
 * disk, and renames, exchanges or removes entries, all by POSIX calls. A failing call leaves its
 * reason in errno, which becomes the text of a failed Status or Result, so it must be read or
 * saved before another call can change it. Temporaries are made exclusively, and NewFile owns its
 * descriptor until it is closed or moved from.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "system/Files.h"

namespace whorls::sys {

namespace {

// The default argument is evaluated at each call, so failed() takes errno as it stands there; pass
// a saved value if another call came between.
Status failed(int error = errno) {
  return Status::failure(std::strerror(error));
}

// renameat2 is Linux's own; where it is missing (the browser build's file system under Node) the
// call fails as a kernel without it would, and the callers take their fallbacks.
#ifdef RENAME_EXCHANGE
constexpr unsigned kExchange = RENAME_EXCHANGE;
constexpr unsigned kNoReplace = RENAME_NOREPLACE;
int renameFlagged(const std::string& from, const std::string& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}
#else
// The values do not matter here, as this renameFlagged ignores its flags.
constexpr unsigned kExchange = 2;
constexpr unsigned kNoReplace = 1;
int renameFlagged(const std::string&, const std::string&, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

// Can report a link only because its callers' mode comes from lstat, which does not follow one.
EntryKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::Regular;
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return EntryKind::Device;
  if (S_ISFIFO(mode)) return EntryKind::Fifo;
  if (S_ISSOCK(mode)) return EntryKind::Socket;
  return EntryKind::Other;
}

// Avoids a doubled slash: "/" and "x" give "/x". An empty folder gives the bare name, relative to
// the current folder.
std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Letters no one can guess, for a temporary's name.
std::string randomLetters(int attempt) {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6];
  if (::getentropy(random, sizeof random) != 0) {
    // Without system randomness the name is mixed from time and process id; the attempt number
    // makes retries within one second differ.
    const auto mixed = static_cast<unsigned long>(std::time(nullptr)) * 2654435761u ^
                       static_cast<unsigned long>(::getpid()) ^
                       static_cast<unsigned long>(attempt) * 40503u;
    for (std::size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(mixed >> (8 * i));
  }
  std::string letters;
  // sizeof counts the closing NUL, hence the - 1, which leaves 62 characters: byte 200 gives 200 %
  // 62 = 14, the letter 'o'.
  for (unsigned char byte : random)
    letters += kLetters[byte % (sizeof kLetters - 1)];
  return letters;
}

// O_EXCL makes an existing entry fail with EEXIST, which createUniqueFile relies on to retry. The
// mode 0666 is still reduced by the umask.
int openNew(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

bool isSeparator(char c) {
  return c == '/';
}

// Compares bytes only, so "/a/./b" and "/a/b" differ unless realPath has resolved them first.
bool samePath(std::string_view a, std::string_view b) {
  return a == b;
}

Result<std::string> realPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return Result<std::string>::failure(std::strerror(errno));
  // Given no buffer, realpath allocates one, so it is copied and then freed.
  std::string result = real;
  std::free(real);
  return result;
}

Result<EntryKind> entryAt(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return kindOf(status.st_mode);
  // Only ENOENT counts as absent; a path that leads through a regular file (ENOTDIR) is a failure.
  if (errno == ENOENT) return EntryKind::Absent;
  return Result<EntryKind>::failure(std::strerror(errno));
}

Result<std::vector<std::string>> folderEntries(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return Result<std::vector<std::string>>::failure(std::strerror(errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

Status checkWritableFolder(const std::string& path) {
  // Making or removing an entry needs both write and search permission on the folder.
  if (::access(path.c_str(), W_OK | X_OK) != 0) return failed();
  return {};
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  // Moving onto itself must not close the file it is about to keep.
  if (this != &other) {
    close();
    native_ = other.native_;
    other.native_ = kNone;
  }
  return *this;
}

Result<NewFile> NewFile::create(const std::string& path) {
  const int fd = openNew(path);
  if (fd < 0) return Result<NewFile>::failure(std::strerror(errno));
  return NewFile(fd);
}

// A write may take only part: if 4 of 10 bytes are accepted, the loop goes on with the other 6.
// One interrupted by a signal before it wrote anything is repeated.
bool NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Status NewFile::syncAndClose() {
  const bool synced = ::fsync(static_cast<int>(native_)) == 0;
  // Saved because close may change errno; the sync's error is the one reported if both fail.
  const int error = errno;
  const bool closed = ::close(static_cast<int>(native_)) == 0;
  // Given up even when close failed, so that the destructor does not close the number again, which
  // might by then belong to another file.
  native_ = kNone;
  if (!synced) return failed(error);
  if (!closed) return failed();
  return {};
}

// Harmless to call twice. An error from closing is dropped here; syncAndClose reports it.
void NewFile::close() {
  if (native_ != kNone) ::close(static_cast<int>(native_));
  native_ = kNone;
}

Result<UniqueFile> createUniqueFile(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = joined(folder, prefix + randomLetters(attempt));
    auto made = NewFile::create(path);
    if (made) return UniqueFile{std::move(path), std::move(*made)};
    // Only a taken name is worth another try; any other error would come back each time.
    if (errno != EEXIST) return Result<UniqueFile>::failure(made.message());
  }
  return Result<UniqueFile>::failure("no free temporary name");
}

Result<std::string> createUniqueFolder(const std::string& folder, const std::string& prefix) {
  std::string pattern = joined(folder, prefix + "XXXXXX");
  // mkdtemp replaces the six X's in place, so pattern holds the final path afterwards. The folder
  // is accessible to its owner alone (0700).
  if (!::mkdtemp(pattern.data())) return Result<std::string>::failure(std::strerror(errno));
  return pattern;
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return failed();
  return {};
}

Status removeFolder(const std::string& path) {
  if (::rmdir(path.c_str()) != 0) return failed();
  return {};
}

Status removeFolderWith(const std::string& path,
                        const std::function<bool(const std::string&)>& removable) {
  // The folder is opened once, refusing a link, and the entries are checked and removed relative
  // to that descriptor, so that renaming the path meanwhile cannot redirect the removals.
  const int inner = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return failed();
  // From here closedir also closes inner; only when fdopendir fails must it be closed directly.
  if (DIR* files = ::fdopendir(inner)) {
    while (const dirent* file = ::readdir(files)) {
      const std::string name = file->d_name;
      struct stat status {};
      if (name != "." && name != ".." && removable(name) &&
          ::fstatat(inner, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(status.st_mode)) {
        ::unlinkat(inner, name.c_str(), 0);
      }
    }
    ::closedir(files);
  } else {
    ::close(inner);
  }
  // Removals that failed above need no report of their own: rmdir refuses a folder that still
  // holds something.
  return removeFolder(path);
}

long processId() {
  return static_cast<long>(::getpid());
}

bool processIsGone(long id) {
#ifdef __EMSCRIPTEN__
  // Every process under Node has the same id: none can be told from another.
  (void)id;
  return false;
#else
  // Signal 0 sends nothing and only checks. A process that exists but belongs to another user
  // gives EPERM, so it does not count as gone.
  return ::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH;
#endif
}

// An entry already at the new name gives EEXIST, which does not lead to the plain rename.
Status renameToNew(const std::string& from, const std::string& to) {
  if (renameFlagged(from, to, kNoReplace) == 0) return {};
  // Where that is refused, a plain rename, which at worst replaces an empty folder made
  // meanwhile.
  if ((errno == EINVAL || errno == ENOSYS) && ::rename(from.c_str(), to.c_str()) == 0) return {};
  return failed();
}

Status exchange(const std::string& a, const std::string& b, bool& unsupported) {
  unsupported = false;
  if (renameFlagged(a, b, kExchange) == 0) return {};
  // Other errors, such as a missing entry, leave unsupported false, so a caller can tell them from
  // a file system that cannot exchange.
  unsupported = errno == EINVAL || errno == ENOSYS;
  return failed();
}

Result<std::string> moveAside(const std::string& path, const std::string& prefix, bool folder) {
  using R = Result<std::string>;
  // Onto a placeholder of an unguessable name, which the rename replaces.
  const std::size_t slash = path.rfind('/');
  // "out/a" gives "out", "/a" gives "/" and "a" gives ".". Staying in the same folder keeps the
  // rename within one file system in the usual case.
  const std::string parent =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string aside;
  // The placeholder must be of the same kind, since rename puts a folder only onto an empty folder
  // and a file only onto a non-folder.
  if (folder) {
    auto made = createUniqueFolder(parent, prefix);
    if (!made) return R::failure(made.message());
    aside = *made;
  } else {
    auto made = createUniqueFile(parent, prefix);
    if (!made) return R::failure(made.message());
    made->file.close();
    aside = made->path;
  }
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    // Saved before the placeholder is removed, as that may change errno.
    const int error = errno;
    folder ? ::rmdir(aside.c_str()) : ::unlink(aside.c_str());
    return R::failure(std::strerror(error));
  }
  return aside;
}

FolderPermissions folderPermissions(const std::string& existing) {
  struct stat status {};
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 040755 becomes
  // 0755.
  if (::lstat(existing.c_str(), &status) == 0) return {status.st_mode & 07777u, true};
  // The umask can be read only by setting it, so it is put back at once. It belongs to the whole
  // process, so files made by another thread in between would miss it. With 022 the result is
  // 0755.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return {0777u & ~mask, true};
}

Status applyFolderPermissions(const std::string& path, FolderPermissions permissions) {
  // chmod is not subject to the umask, so the mode is set exactly as given.
  if (permissions.known && ::chmod(path.c_str(), permissions.mode) != 0) return failed();
  return {};
}

}  // namespace whorls::sys
