#include "capture/OutputFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

#include "capture/EndingSignals.h"
#include "display/Console.h"

namespace whorls::capture {

namespace {

std::string quoted(const std::string& text) {
  return "'" + text + "'";
}

std::string reason(int error = errno) {
  return std::strerror(error);
}

Status failure(std::string message) {
  return Status::failure(std::move(message));
}

// renameat2 is Linux's own; where it is missing (the browser build's file system under Node) the
// call fails as a kernel without it would, and every swap takes the fallback below.
#ifdef RENAME_EXCHANGE
constexpr unsigned kExchange = RENAME_EXCHANGE;
constexpr unsigned kNoReplace = RENAME_NOREPLACE;
int renameFlagged(const std::string& from, const std::string& to, unsigned flags) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}
#else
constexpr unsigned kExchange = 2;
constexpr unsigned kNoReplace = 1;
int renameFlagged(const std::string&, const std::string&, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

struct Split {
  std::string folder;
  std::string name;
};

Split split(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool isDotName(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

// Temporary names carry the target's name, cut so that they stay within NAME_MAX.
std::string temporaryName(const std::string& name, const std::string& kind) {
  return "." + name.substr(0, 200) + kind;
}

// A new temporary's kind carries the process's id, so that a later run can tell one that a
// SIGKILL left behind: ".NAME.new-PID-" and six random letters.
std::string newKind() {
  return ".new-" + std::to_string(::getpid()) + "-";
}

const char* kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// The real path of `folder`, which must exist and be a folder, for writing `given` into it.
Result<std::string> realFolder(const std::string& folder, const std::string& given) {
  using R = Result<std::string>;
  char* real = ::realpath(folder.c_str(), nullptr);
  if (!real) return R::failure("cannot write " + quoted(given) + ": " + reason());
  std::string path = real;
  std::free(real);
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0)
    return R::failure("cannot write " + quoted(given) + ": " + reason());
  if (!S_ISDIR(status.st_mode)) {
    return R::failure("cannot write " + quoted(given) + ": " + quoted(folder) + " is not a folder");
  }
  return path;
}

Result<Place> folderPlace(const std::string& given) {
  std::string path = given;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const Split parts = split(path);
  if (path == "/" || isDotName(parts.name)) {
    return Result<Place>::failure("OUTDIR " + quoted(given) +
                                  " is replaced whole, so it must be given by its own name, not "
                                  "as '/', '.' or '..'");
  }
  auto folder = realFolder(parts.folder, given);
  if (!folder) return Result<Place>::failure(folder.message());
  return Place{*folder, parts.name};
}

struct Made {
  std::string path;
  int fd;
};

// A new file of a name no one can guess, never through a link planted at that name.
Result<Made> createUnique(const std::string& folder, const std::string& prefix) {
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getentropy(random, sizeof random) != 0) {
      const auto mixed = static_cast<unsigned long>(std::time(nullptr)) * 2654435761u ^
                         static_cast<unsigned long>(::getpid()) ^
                         static_cast<unsigned long>(attempt) * 40503u;
      for (std::size_t i = 0; i < sizeof random; ++i)
        random[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    std::string path = joinPath(folder, prefix);
    for (unsigned char byte : random)
      path += kLetters[byte % (sizeof kLetters - 1)];
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return Made{path, fd};
    if (errno != EEXIST) return Result<Made>::failure(reason());
  }
  return Result<Made>::failure("no free temporary name");
}

Status writeAndClose(int fd, const std::vector<std::uint8_t>& bytes, const std::string& shownAs) {
  bool ok =
      bytes.empty() ||
      writeAll(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // On the disk before the rename makes it the file, so that a crash cannot leave it empty.
  ok = ok && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 && ok) return failure("cannot write " + quoted(shownAs) + ": " + reason());
  if (!ok) return failure("cannot write " + quoted(shownAs) + ": " + reason(error));
  return {};
}

// The process whose id a temporary of `name` in a folder carries, if `entry` is such a name:
// ".NAME.new-PID-" and six letters or digits.
std::optional<pid_t> ownerOfTemporary(const std::string& entry, const std::string& name) {
  const std::string prefix = temporaryName(name, ".new-");
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0)
    return std::nullopt;
  const std::string_view rest = std::string_view(entry).substr(prefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 10 || rest.size() != dash + 7)
    return std::nullopt;
  long pid = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  for (char c : rest.substr(dash + 1)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

bool isGone(pid_t pid) {
#ifdef __EMSCRIPTEN__
  // Every process under Node has the same id: none can be told from another.
  (void)pid;
  return false;
#else
  return ::kill(pid, 0) != 0 && errno == ESRCH;
#endif
}

// Removes what a run killed by SIGKILL left of its temporaries for the target `name` in the
// folder `parent`: a folder (for OUTDIR, with the files the capture writes into it, and nothing
// else) or a regular file (for a GIF), of this program's naming, whose process is gone. Links are
// never followed, and anything else of that name is left alone.
void removeAbandoned(const std::string& parent, const std::string& name, bool folder,
                     const std::vector<std::string>& gifs) {
  DIR* dir = ::opendir(parent.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string temporary = entry->d_name;
    const std::optional<pid_t> owner = ownerOfTemporary(temporary, name);
    if (!owner || !isGone(*owner)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(dir), temporary.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!folder) {
      if (S_ISREG(status.st_mode)) ::unlinkat(::dirfd(dir), temporary.c_str(), 0);
      continue;
    }
    if (!S_ISDIR(status.st_mode)) continue;
    const int inner =
        ::openat(::dirfd(dir), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    if (DIR* files = ::fdopendir(inner)) {
      while (const dirent* file = ::readdir(files)) {
        const std::string fileName = file->d_name;
        const bool ours = isCaptureFileName(fileName) ||
                          std::find(gifs.begin(), gifs.end(), fileName) != gifs.end();
        struct stat fileStatus {};
        if (ours && ::fstatat(inner, fileName.c_str(), &fileStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(fileStatus.st_mode)) {
          ::unlinkat(inner, fileName.c_str(), 0);
        }
      }
      ::closedir(files);
    } else {
      ::close(inner);
    }
    ::unlinkat(::dirfd(dir), temporary.c_str(), AT_REMOVEDIR);  // fails if anything else is in it
  }
  ::closedir(dir);
}

Status checkFolder(const OutputPlan& plan) {
  const OutputPlan::Folder& folder = *plan.folder;
  const std::string path = folder.place.path();
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT) return {};
    return failure("cannot use OUTDIR " + quoted(folder.given) + ": " + reason());
  }
  if (S_ISLNK(status.st_mode)) {
    return failure("OUTDIR " + quoted(folder.given) +
                   " is a symbolic link; the capture replaces OUTDIR whole, so it must be a "
                   "folder of its own");
  }
  if (!S_ISDIR(status.st_mode)) return failure(quoted(folder.given) + " is not a folder");
  // A folder its owner made read-only is not replaced behind their back.
  if (::access(path.c_str(), W_OK | X_OK) != 0)
    return failure("cannot write into OUTDIR " + quoted(folder.given) + ": " + reason());
  std::vector<std::string> gifs;
  for (const OutputPlan::File& file : plan.files) {
    if (file.inFolder) gifs.push_back(file.place.name);
  }
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return failure("cannot read OUTDIR " + quoted(folder.given) + ": " + reason());
  Status result;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!isCaptureFileName(name) && std::find(gifs.begin(), gifs.end(), name) == gifs.end()) {
      result = failure(
          quoted(folder.given) + " holds " + quoted(name) +
          ", which is not one of the capture's files; the capture replaces OUTDIR whole, so it "
          "must be new or hold nothing but pageN.png, pageN-1600x1200.png, trace.txt, "
          "cells-COLUMNSxROWS.txt, braille-COLUMNSxROWS.txt and the GIFs asked for there");
      break;
    }
    struct stat file {};
    if (::fstatat(::dirfd(dir), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0) {
      result = failure("cannot use " + quoted(joinPath(folder.given, name)) + ": " + reason());
      break;
    }
    if (!S_ISREG(file.st_mode)) {
      result = failure("cannot replace " + quoted(joinPath(folder.given, name)) + ": it is " +
                       kindOf(file.st_mode) + ", not a regular file");
      break;
    }
  }
  ::closedir(dir);
  return result;
}

// Removes a replaced OUTDIR: only what the checks let into it.
Status removeOldFolder(const std::string& path, const std::vector<std::string>& gifs) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      const bool ours =
          isCaptureFileName(name) || std::find(gifs.begin(), gifs.end(), name) != gifs.end();
      struct stat status {};
      if (ours && ::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISDIR(status.st_mode)) {
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
      }
    }
    ::closedir(dir);
  }
  if (::rmdir(path.c_str()) != 0) {
    return failure("the new files are in place, but the old OUTDIR is left at " + quoted(path) +
                   ": " + reason());
  }
  return {};
}

}  // namespace

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<std::uint8_t> encodePagePgm(const PageMemory::Page& page) {
  const std::string header = "P5\n" + std::to_string(PageMemory::kWidth) + " " +
                             std::to_string(PageMemory::kHeight) + "\n15\n";
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.insert(out.end(), page.begin(), page.end());
  return out;
}

bool isCaptureFileName(std::string_view name) {
  const auto number = [](std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const auto between = [&](std::string_view prefix, std::string_view suffix) {
    return name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
  };
  if (name == "trace.txt") return true;
  if (between("page", "-1600x1200.png")) return number(name.substr(4, name.size() - 18));
  if (between("page", ".png") || between("page", ".pgm"))
    return number(name.substr(4, name.size() - 8));
  for (const std::string_view prefix : {"cells-", "braille-"}) {
    if (!between(prefix, ".txt")) continue;
    const std::string_view size = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    const std::size_t x = size.find('x');
    return x != std::string_view::npos && number(size.substr(0, x)) && number(size.substr(x + 1));
  }
  return false;
}

Result<OutputPlan> planOutputs(const OutputRequest& request) {
  using R = Result<OutputPlan>;
  OutputPlan plan;
  if (request.folder) {
    auto place = folderPlace(*request.folder);
    if (!place) return R::failure(place.message());
    plan.folder = OutputPlan::Folder{*request.folder, *place, request.folderFiles};
  }
  for (const OutputRequest::File& file : request.files) {
    // addFile() names an output by its option: one option, one output.
    if (std::any_of(plan.files.begin(), plan.files.end(),
                    [&](const OutputPlan::File& other) { return other.option == file.option; }))
      return R::failure(file.option + " is given twice");
    const Split parts = split(file.path);
    if (file.path.empty() || file.path.back() == '/' || isDotName(parts.name))
      return R::failure(quoted(file.path) + " is a folder, not a file name");
    OutputPlan::File planned{file.option, file.path, {}, false};
    auto folder = realFolder(parts.folder, file.path);
    if (folder) {
      planned.place = {*folder, parts.name};
    } else {
      // Into an OUTDIR that the run is to make.
      const auto asFolder = plan.folder ? folderPlace(parts.folder) : Result<Place>::failure("");
      if (!asFolder || !(*asFolder == plan.folder->place)) return R::failure(folder.message());
      planned.place = {plan.folder->place.path(), parts.name};
    }
    planned.inFolder = plan.folder && planned.place.folder == plan.folder->place.path();
    plan.files.push_back(std::move(planned));
  }
  return plan;
}

Status findClashes(const OutputPlan& plan) {
  struct Output {
    std::string label;
    std::string path;
  };
  std::vector<Output> outputs;
  if (plan.folder) {
    outputs.push_back({"OUTDIR", plan.folder->place.path()});
    for (const std::string& name : plan.folder->names)
      outputs.push_back({"OUTDIR's " + name, joinPath(plan.folder->place.path(), name)});
  }
  for (const OutputPlan::File& file : plan.files)
    outputs.push_back({file.option, file.place.path()});
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    for (std::size_t j = i + 1; j < outputs.size(); ++j) {
      if (outputs[i].path == outputs[j].path) {
        return failure(outputs[i].label + " and " + outputs[j].label + " name the same file " +
                       quoted(outputs[i].path));
      }
    }
  }
  for (const OutputPlan::File& file : plan.files) {
    if (file.inFolder && isCaptureFileName(file.place.name)) {
      return failure(file.option + " " + quoted(file.given) +
                     " takes a name of the capture's own files in OUTDIR (pageN.png, "
                     "pageN-1600x1200.png, trace.txt, cells-COLUMNSxROWS.txt, "
                     "braille-COLUMNSxROWS.txt)");
    }
  }
  return {};
}

Status checkTargets(const OutputPlan& plan) {
  if (plan.folder) {
    if (Status status = checkFolder(plan); !status) return status;
  }
  for (const OutputPlan::File& file : plan.files) {
    if (file.inFolder) continue;  // checked with the folder
    struct stat status {};
    if (::lstat(file.place.path().c_str(), &status) != 0) {
      if (errno == ENOENT) continue;
      return failure("cannot write " + quoted(file.given) + ": " + reason());
    }
    if (S_ISDIR(status.st_mode))
      return failure(quoted(file.given) + " is a folder, not a file name");
    if (!S_ISREG(status.st_mode)) {
      return failure("cannot replace " + quoted(file.given) + ": it is " + kindOf(status.st_mode) +
                     ", not a regular file");
    }
  }
  return {};
}

OutputFiles::OutputFiles(OutputPlan plan) : plan_(std::move(plan)) {}

OutputFiles::~OutputFiles() {
  BlockedEndingSignals blocked;
  removeTemporaries();
  ending_signals::clear();
}

Status OutputFiles::begin() {
  BlockedEndingSignals blocked;
  std::vector<std::string> gifsInFolder;
  for (const OutputPlan::File& file : plan_.files) {
    if (file.inFolder) gifsInFolder.push_back(file.place.name);
  }
  if (plan_.folder)
    removeAbandoned(plan_.folder->place.folder, plan_.folder->place.name, true, gifsInFolder);
  for (const OutputPlan::File& file : plan_.files) {
    if (!file.inFolder) removeAbandoned(file.place.folder, file.place.name, false, {});
  }
  if (plan_.folder) {
    const Place& place = plan_.folder->place;
    struct stat status {};
    if (::lstat(place.path().c_str(), &status) == 0) {
      folderMode_ = status.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      folderMode_ = 0777 & ~mask;
    }
    std::string pattern = joinPath(place.folder, temporaryName(place.name, newKind() + "XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
      return failure("cannot make the new OUTDIR beside " + quoted(plan_.folder->given) + ": " +
                     reason());
    }
    newFolder_ = pattern;
    if (!ending_signals::registerFolder(newFolder_))
      return failure("the path of OUTDIR " + quoted(plan_.folder->given) + " is too long");
  }
  for (std::size_t i = 0; i < plan_.files.size(); ++i) {
    const OutputPlan::File& file = plan_.files[i];
    if (file.inFolder) continue;
    auto made = createUnique(file.place.folder, temporaryName(file.place.name, newKind()));
    if (!made) return failure("cannot write " + quoted(file.given) + ": " + made.message());
    outside_.push_back({i, made->path, made->fd, {}});
    if (!ending_signals::registerFile(made->path))
      return failure("the path of " + quoted(file.given) + " is too long");
  }
  return {};
}

Result<int> OutputFiles::openInFolder(const std::string& name) {
  BlockedEndingSignals blocked;
  const std::string path = joinPath(newFolder_, name);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    return Result<int>::failure("cannot write " + quoted(joinPath(plan_.folder->given, name)) +
                                ": " + reason());
  }
  streamed_.push_back({name, fd});
  if (!ending_signals::registerFile(path))
    return Result<int>::failure("the path of " + quoted(path) + " is too long");
  return fd;
}

void OutputFiles::addToFolder(const std::string& name, std::vector<std::uint8_t> bytes) {
  folderFiles_.push_back({name, std::move(bytes)});
}

void OutputFiles::addFile(const std::string& option, std::vector<std::uint8_t> bytes) {
  for (std::size_t i = 0; i < plan_.files.size(); ++i) {
    if (plan_.files[i].option != option) continue;
    if (plan_.files[i].inFolder) {
      addToFolder(plan_.files[i].place.name, std::move(bytes));
      return;
    }
    for (Outside& file : outside_) {
      if (file.file == i) {
        file.bytes = std::move(bytes);
        return;
      }
    }
  }
}

Status OutputFiles::commit() {
  BlockedEndingSignals blocked;
  Status status = writeFiles();
  // The run may have been long: what was checked before it is checked again.
  if (status) status = checkTargets(plan_);
  if (status) status = install();
  removeTemporaries();
  ending_signals::clear();
  return status;
}

Status OutputFiles::writeFiles() {
  const std::string shownFolder = plan_.folder ? plan_.folder->given : "";
  for (const FolderFile& file : folderFiles_) {
    const std::string path = joinPath(newFolder_, file.name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
      return failure("cannot write " + quoted(joinPath(shownFolder, file.name)) + ": " + reason());
    madeInFolder_.push_back(file.name);
    if (Status status = writeAndClose(fd, file.bytes, joinPath(shownFolder, file.name)); !status)
      return status;
  }
  for (Streamed& file : streamed_) {
    const int fd = file.fd;
    file.fd = -1;
    if (Status status = writeAndClose(fd, {}, joinPath(shownFolder, file.name)); !status)
      return status;
  }
  for (Outside& file : outside_) {
    const int fd = file.fd;
    file.fd = -1;
    if (Status status = writeAndClose(fd, file.bytes, plan_.files[file.file].given); !status)
      return status;
  }
  if (!newFolder_.empty() && ::chmod(newFolder_.c_str(), folderMode_) != 0)
    return failure("cannot set the mode of the new OUTDIR: " + reason());
  return {};
}

Status OutputFiles::install() {
  std::vector<Swap> done;
  auto undoAll = [&](Status status) {
    for (auto swap = done.rbegin(); swap != done.rend(); ++swap)
      undo(*swap);
    return status;
  };
  if (plan_.folder) {
    auto swap = swapIn(newFolder_, plan_.folder->place.path(), true);
    if (!swap) return failure(swap.message());
    done.push_back(*swap);
  }
  for (const Outside& file : outside_) {
    auto swap = swapIn(file.temporary, plan_.files[file.file].place.path(), false);
    if (!swap) return undoAll(failure(swap.message()));
    done.push_back(*swap);
  }
  // All in place: what is at the temporary names now is the old, removed below.
  newFolder_.clear();
  madeInFolder_.clear();
  streamed_.clear();
  outside_.clear();
  Status result;
  for (const Swap& swap : done) {
    if (Status status = removeOld(swap); !status && result) result = status;
  }
  return result;
}

// Where the file system exchanges two names in one step (RENAME_EXCHANGE), the target is always
// wholly old or wholly new, and an exchange is undone by another. Where it refuses to (EINVAL),
// the old one is renamed aside onto a placeholder of an unguessable name and the new one renamed
// in: the target is still never a mix of old and new, but it is missing between the two renames,
// and a process killed just then (SIGKILL, a power cut; the ending signals are blocked) leaves
// the old one at the aside name. A target that does not exist is renamed onto without replacing
// (RENAME_NOREPLACE), or where that is refused too by a plain rename, which at worst replaces an
// empty folder made meanwhile.
Result<OutputFiles::Swap> OutputFiles::swapIn(const std::string& temporary,
                                              const std::string& target, bool folder) {
  using R = Result<Swap>;
  struct stat status {};
  if (::lstat(target.c_str(), &status) != 0) {
    if (renameFlagged(temporary, target, kNoReplace) == 0 ||
        ((errno == EINVAL || errno == ENOSYS) && ::rename(temporary.c_str(), target.c_str()) == 0))
      return Swap{Swap::How::Renamed, folder, temporary, target, {}};
    return R::failure("cannot put " + quoted(target) + " in place: " + reason());
  }
  if (renameFlagged(temporary, target, kExchange) == 0)
    return Swap{Swap::How::Exchanged, folder, temporary, target, {}};
  if (errno != EINVAL && errno != ENOSYS)
    return R::failure("cannot replace " + quoted(target) + ": " + reason());

  const Split parts = split(target);
  std::string aside;
  if (folder) {
    aside = joinPath(parts.folder, temporaryName(parts.name, ".old-XXXXXX"));
    if (!::mkdtemp(aside.data()))
      return R::failure("cannot replace " + quoted(target) + ": " + reason());
  } else {
    auto made = createUnique(parts.folder, temporaryName(parts.name, ".old-"));
    if (!made) return R::failure("cannot replace " + quoted(target) + ": " + made.message());
    ::close(made->fd);
    aside = made->path;
  }
  if (::rename(target.c_str(), aside.c_str()) != 0) {
    const int error = errno;
    folder ? ::rmdir(aside.c_str()) : ::unlink(aside.c_str());
    return R::failure("cannot replace " + quoted(target) + ": " + reason(error));
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), target.c_str());
    return R::failure("cannot replace " + quoted(target) + ": " + reason(error));
  }
  return Swap{Swap::How::MovedAside, folder, temporary, target, aside};
}

void OutputFiles::undo(const Swap& swap) {
  switch (swap.how) {
    case Swap::How::Exchanged:
      renameFlagged(swap.temporary, swap.target, kExchange);
      break;
    case Swap::How::Renamed:
      ::rename(swap.target.c_str(), swap.temporary.c_str());
      break;
    case Swap::How::MovedAside:
      ::rename(swap.target.c_str(), swap.temporary.c_str());
      ::rename(swap.aside.c_str(), swap.target.c_str());
      break;
  }
}

Status OutputFiles::removeOld(const Swap& swap) {
  if (swap.how == Swap::How::Renamed) return {};
  const std::string& old = swap.how == Swap::How::Exchanged ? swap.temporary : swap.aside;
  if (!swap.folder) {
    if (::unlink(old.c_str()) != 0)
      return failure("the new files are in place, but the old one is left at " + quoted(old));
    return {};
  }
  std::vector<std::string> gifs;
  for (const OutputPlan::File& file : plan_.files) {
    if (file.inFolder) gifs.push_back(file.place.name);
  }
  return removeOldFolder(old, gifs);
}

void OutputFiles::removeTemporaries() {
  for (Streamed& file : streamed_) {
    if (file.fd >= 0) ::close(file.fd);
    madeInFolder_.push_back(file.name);
  }
  streamed_.clear();
  if (!newFolder_.empty()) {
    for (const std::string& name : madeInFolder_)
      ::unlink(joinPath(newFolder_, name).c_str());
    ::rmdir(newFolder_.c_str());
  }
  newFolder_.clear();
  madeInFolder_.clear();
  for (Outside& file : outside_) {
    if (file.fd >= 0) ::close(file.fd);
    ::unlink(file.temporary.c_str());
  }
  outside_.clear();
}

}  // namespace whorls::capture
