// whorls-capture writes all or nothing: every refused or failed run, and every interrupted one,
// leaves OUTDIR and the folders around it wholly as they were or wholly new, with no temporary
// left anywhere.

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/OutputFiles.h"
#include "support/ProgramStart.h"
#include "support/TestDisplay.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using whorls::testing::makeTempDir;
using whorls::testing::readFile;
using whorls::testing::writeFile;

const std::string kCapture = WHORLS_CAPTURE_BINARY;
// A short run, and one that stays in the playback for a long while.
const std::vector<std::string> kShortRun = {"--keys", "@playback:esc"};
// No key is pressed, so the run goes on until the poll limit unless a signal ends it first.
const std::vector<std::string> kLongRun = {"--keys", "", "--max-polls", "10000000"};

// A temporary folder, removed with whatever is mounted in it.
class ScratchFolder {
 public:
  ScratchFolder() : path_(makeTempDir()) {}
  ~ScratchFolder() {
    // Mounts go first, as a mount point can't be removed and a read-only one would refuse the
    // changes below. MNT_DETACH takes the mount out of the tree even while something still uses
    // it.
    for (const std::string& mount : mounts_)
      ::umount2(mount.c_str(), MNT_DETACH);
    // The overloads that take an error code are used, so a failed step doesn't keep the later ones
    // from being tried.
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // A folder gets its owner's rights back in the loop body, before the iterator steps into it.
    // Without them, the contents of a folder that a test made read-only could not be removed.
    for (const auto& entry : fs::recursive_directory_iterator(path_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  // A copy would have a second destructor remove the same folder and mounts.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& path() const { return path_; }
  // Joined as plain text and not normalised, so "./a.gif", "out/." and "x/" reach the capture with
  // their dots and slashes, which several cases depend on.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // A small tmpfs at `name`; false where this machine does not allow it.
  bool mountSmall(const std::string& name, const char* options = "size=64k") {
    const std::string at = *this / name;
    fs::create_directory(at);
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return false;
    // Recorded only after the mount succeeded, so the destructor unmounts just what was mounted.
    // After a failure the plain folder stays and is removed with the rest.
    mounts_.push_back(at);
    return true;
  }

 private:
  std::string path_;
  std::vector<std::string> mounts_;
};

// Everything under a folder, by path: the bytes of files, the targets of links, the modes of
// folders. Nothing is followed.
using Tree = std::map<std::string, std::string>;

// Holds what is under `root` but not the mode of `root` itself, which is why tests look at the
// folder that contains OUTDIR. Times and owners are left out: a file replaced by one with the same
// bytes compares equal.
Tree treeOf(const std::string& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // symlink_status describes a link itself, so a planted link is recorded by its target and a
    // dangling one raises no error.
    const fs::file_status status = entry.symlink_status();
    switch (status.type()) {
      case fs::file_type::regular:
        tree[name] = "file " + readFile(entry.path().string());
        break;
      case fs::file_type::symlink:
        tree[name] = "link " + fs::read_symlink(entry.path()).string();
        break;
      case fs::file_type::directory:
        // The mode is written in decimal: 0755 appears as "folder 493".
        tree[name] = "folder " + std::to_string(static_cast<int>(status.permissions()));
        break;
      // FIFOs and the like are noted without being opened, as reading a FIFO would block until a
      // writer came.
      default:
        tree[name] = "other";
    }
  }
  return tree;
}

// The first difference, for a failure's message.
std::string difference(const Tree& want, const Tree& got) {
  // Missing and changed names are reported before new ones, so a swapped file shows up under the
  // name that was expected.
  for (const auto& [name, what] : want) {
    const auto other = got.find(name);
    if (other == got.end()) return name + " is missing";
    if (other->second != what) return name + " differs";
  }
  for (const auto& [name, what] : got) {
    if (!want.count(name)) return name + " is new";
  }
  return "none";
}

// A capture's files as a user left them: not a capture's bytes, but its names.
void oldCapture(const std::string& folder) {
  // Makes the parents too, which the cases that put the old capture under "ro" rely on.
  fs::create_directories(folder);
  for (int page = 0; page < 8; ++page)
    writeFile(folder + "/page" + std::to_string(page) + ".png", "old page " + std::to_string(page));
  writeFile(folder + "/trace.txt", "old trace\n");
}

struct Started {
  // -1 stands for no process. It must not reach kill, which takes -1 as every process it may
  // signal.
  pid_t pid = -1;
  // Lies in the `logs` folder given to start, so that folder must live until wait has read the
  // file.
  std::string errorsPath;
};

// Filled in by wait. A process either exits or is ended by a signal, so one of `exitStatus` and
// `signal` keeps its default.
struct Ended {
  int exitStatus = -1;  // -1 if it did not exit
  int signal = 0;
  long maxResidentKb = 0;
  std::string errors;
};

// Installs a filter under which renameat2 refuses RENAME_EXCHANGE with EINVAL, as a file
// system without it does. Runs in the child between fork and exec.
bool refuseExchange() {
#if defined(__x86_64__) || defined(__aarch64__)
#if defined(__x86_64__)
  constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#else
  constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif
  // Jumps count from the instruction after them. Another architecture at index 1 goes to 2 + 5 =
  // 7, another call at 3 to 4 + 3 = 7, and flags without the exchange bit at 5 to 6 + 1 = 7, which
  // allows the call. Only renameat2 with that bit reaches the refusal at 6. A new instruction
  // means recounting. The architecture comes first because call numbers differ between machines.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
      // The flags' low word (both machines are little-endian).
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 4 * sizeof(__u64)),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  // The length is the number of instructions, 8 here, not of bytes.
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // The order matters: without no_new_privs the kernel refuses a filter from an unprivileged
  // process. The filter stays in force across exec, so it governs the capture itself.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
  return false;
#endif
}

// The child's exit status when the filter can't be installed. The tests look for it so that they
// don't take it for a result of the capture; a failed exec gives 127 instead.
constexpr int kCannotFilter = 77;

// Starts the capture with standard input from /dev/null and standard error into a file of
// `logs`, with the ending signals at their defaults. Only a run under the system call filter
// forks (posix_spawn cannot install one), and only natively: a forked child hangs under qemu.
Started start(const std::vector<std::string>& args, const ScratchFolder& logs,
              bool withoutExchange = false) {
  Started started;
  started.errorsPath = logs / "stderr";
  std::vector<std::string> command = whorls::testing::programCommand(kCapture);
  command.insert(command.end(), args.begin(), args.end());
  if (!withoutExchange) {
    whorls::testing::ProgramStart child;
    child.open(0, "/dev/null", O_RDONLY);
    child.duplicate(0, 1);
    child.open(2, started.errorsPath, O_WRONLY | O_CREAT | O_TRUNC);
    // A signal ignored by the test runner would stay ignored across exec, and the runs that are to
    // be interrupted would go on.
    child.defaultSignals({SIGHUP, SIGINT, SIGTERM, SIGPIPE});
    child.unblockAllSignals();
    const whorls::Result<pid_t> pid = child.start(command);
    // Thrown, so that no test signals process -1.
    if (!pid) throw std::runtime_error(pid.message());
    started.pid = *pid;
    return started;
  }
  // The pointers lead into the strings of `command`, which must not change or go away before exec.
  // The array is built before the fork, so the child has nothing to allocate, and it ends in the
  // null that execvp needs.
  std::vector<char*> argv;
  for (std::string& word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  started.pid = ::fork();
  if (started.pid == 0) {
    const int input = ::open("/dev/null", O_RDONLY);
    const int errors = ::open(started.errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(input, 0);
    ::dup2(input, 1);
    ::dup2(errors, 2);
    for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGPIPE})
      ::signal(signal, SIG_DFL);
    // The signal mask survives exec too: a blocked SIGTERM would stay pending and not end the run.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The filter goes in last, just before exec. The child leaves by _exit, so it neither runs the
    // test runner's exit handlers nor flushes its copy of the runner's buffers. execvp returns
    // only if it failed.
    if (!refuseExchange()) ::_exit(kCannotFilter);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return started;
}

// Waits for the process to end and reaps it, so call it once for each start. wait4 also gives the
// memory use of this one child, where getrusage would mix in earlier ones. The error file is read
// after the end, when it is complete.
Ended wait(const Started& started) {
  Ended ended;
  int status = 0;
  rusage usage{};
  ::wait4(started.pid, &status, 0, &usage);
  if (WIFEXITED(status)) ended.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
  ended.maxResidentKb = usage.ru_maxrss;
  ended.errors = readFile(started.errorsPath);
  return ended;
}

Ended run(const std::vector<std::string>& args, bool withoutExchange = false) {
  // The error output goes to a folder of its own, so it never shows up in the tree a test
  // compares. That folder is removed after wait has read it.
  ScratchFolder logs;
  return wait(start(args, logs, withoutExchange));
}

// What a complete capture of `args` writes into OUTDIR, as the tree of a folder holding it as
// `name`.
Tree completeCapture(std::vector<std::string> args, const std::string& name) {
  ScratchFolder scratch;
  // With the name "out", the keys are "out", "out/page0.png" and so on, the same as those treeOf
  // gives for a test folder holding its OUTDIR under that name.
  args.push_back(scratch / name);
  const Ended ended = run(args);
  // Not fatal, as a function that returns a value can't use ASSERT. After a failed run the tree is
  // still returned, and the caller's comparison shows what is absent.
  EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
  return treeOf(scratch.path());
}

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.rfind(prefix, 0) == 0;
}

// --- Refused and failed runs -----------------------------------------------------------------

struct RefusedCase {
  const char* name;
  // Makes what the case needs under the folder; false if this machine cannot (no tmpfs).
  std::function<bool(ScratchFolder&)> setup;
  std::vector<std::string> args;  // "B/..." is a path in the case's folder
  int exitStatus;
  // A part of the error text, not the whole of it.
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class CaptureRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(CaptureRefuses, SaysWhyAndLeavesEverythingAsItWas) {
  const RefusedCase& c = GetParam();
  ScratchFolder base;
  // The setup comes before the first tree is taken, so what it makes belongs to the state that
  // must be kept.
  if (!c.setup(base)) GTEST_SKIP() << "this machine cannot make what the case needs";
  // The short run, unless the case gives its own keys.
  std::vector<std::string> args;
  // The prefix also matches "--keys-file". Otherwise the short run's "--keys" would be added
  // beside it, and the case would be refused for giving both.
  if (std::none_of(c.args.begin(), c.args.end(),
                   [](const std::string& arg) { return startsWith(arg, "--keys"); }))
    args = kShortRun;
  // A leading "B/" becomes the case's folder; other words, such as "/dev/null", go through as they
  // are.
  for (std::string arg : c.args)
    args.push_back(startsWith(arg, "B/") ? base / arg.substr(2) : arg);
  const Tree before = treeOf(base.path());

  const Ended ended = run(args);
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exitStatus, c.exitStatus) << ended.errors;
  EXPECT_NE(ended.errors.find("whorls-capture: "), std::string::npos) << ended.errors;
  EXPECT_NE(ended.errors.find(c.message), std::string::npos) << ended.errors;
  // Even a refused run is compared over the whole folder, which catches a leftover temporary as
  // well as a changed file.
  const Tree after = treeOf(base.path());
  EXPECT_TRUE(after == before) << "first difference: " << difference(before, after);
}

bool nothing(ScratchFolder&) {
  return true;
}

bool withOldCapture(ScratchFolder& base) {
  oldCapture(base / "out");
  return true;
}

// An old capture, and besides it a file that a planted link points to.
std::function<bool(ScratchFolder&)> withLink(const std::string& link, const std::string& to) {
  // Captured by value: the function runs long after the strings it was made from are gone.
  return [=](ScratchFolder& base) {
    oldCapture(base / "out");
    writeFile(base / "victim", "the victim's bytes");
    // Clears the place for the link, as create_symlink fails on an existing name. Where there is
    // no such file, remove just returns false.
    fs::remove(base / link);
    // The target is a full path, so it means the same from inside "out". With "nothing" as the
    // target, no file is there and the link dangles.
    fs::create_symlink(base / to, base / link);
    return true;
  };
}

std::function<bool(ScratchFolder&)> withOldCaptureAnd(
    const std::function<void(ScratchFolder&)>& more) {
  // `more` is copied into the returned function, which outlives the lambda passed in.
  return [=](ScratchFolder& base) {
    oldCapture(base / "out");
    more(base);
    return true;
  };
}

// Each pair names one place in two ways, or a name of the capture's own, and is refused with
// status 2. A comparison of the texts would miss "B/./a.gif" against "B/a.gif", and
// "out/../out/page1.png" against OUTDIR's page.
INSTANTIATE_TEST_SUITE_P(
    Clashes, CaptureRefuses,
    ::testing::Values(RefusedCase{"GifsThroughADot",
                                  nothing,
                                  {"--gif", "B/a.gif", "--growth-gif", "B/./a.gif"},
                                  2,
                                  "--gif and --growth-gif name the same file"},
                      RefusedCase{"GifsThroughALinkedFolder",
                                  [](ScratchFolder& base) {
                                    // The link points back at the folder that holds it, so
                                    // "link/a.gif" and "a.gif" are one file. treeOf doesn't follow
                                    // links and so doesn't go round in circles.
                                    fs::create_directory_symlink(base.path(), base / "link");
                                    return true;
                                  },
                                  {"--gif", "B/link/a.gif", "--growth-gif", "B/a.gif"},
                                  2,
                                  "name the same file"},
                      RefusedCase{"GifOnAPageOfANewOutdir",
                                  nothing,
                                  {"--gif", "B/new/page1.png", "B/new"},
                                  2,
                                  "OUTDIR's page1.png and --gif name the same file"},
                      RefusedCase{"GifOnAPageOfAnOldOutdir",
                                  withOldCapture,
                                  {"--gif", "B/out/../out/page1.png", "B/out"},
                                  2,
                                  "OUTDIR's page1.png and --gif name the same file"},
                      RefusedCase{"GifOnTheTrace",
                                  withOldCapture,
                                  {"--growth-gif", "B/out/trace.txt", "B/out"},
                                  2,
                                  "OUTDIR's trace.txt and --growth-gif name the same file"},
                      RefusedCase{
                          "GifOnACellsFile",
                          withOldCapture,
                          {"--terminal-cells", "80x24", "--gif", "B/out/cells-80x24.txt", "B/out"},
                          2,
                          "OUTDIR's cells-80x24.txt and --gif name the same file"},
                      RefusedCase{"GifNamedLikeAPage",
                                  withOldCapture,
                                  {"--gif", "B/out/page9.png", "B/out"},
                                  2,
                                  "takes a name of the capture's own files"},
                      RefusedCase{"GifIsOutdir",
                                  nothing,
                                  {"--gif", "B/out", "B/out"},
                                  2,
                                  "OUTDIR and --gif name the same file"}),
    [](const auto& info) { return std::string(info.param.name); });

// These command lines are well formed, but what is on the disk stands in the way, so the status is
// 1 and not 2.
INSTANTIATE_TEST_SUITE_P(
    Targets, CaptureRefuses,
    ::testing::Values(
        RefusedCase{"GifEndsInASlash",
                    withOldCapture,
                    {"--gif", "B/x/", "B/out"},
                    1,
                    "is a folder, not a file name"},
        RefusedCase{
            "GifIsAFolder",
            withOldCaptureAnd([](ScratchFolder& base) { fs::create_directory(base / "x"); }),
            {"--gif", "B/x", "B/out"},
            1,
            "is a folder, not a file name"},
        RefusedCase{"GifInAMissingFolder",
                    withOldCapture,
                    {"--gif", "B/none/a.gif", "B/out"},
                    1,
                    "No such file or directory"},
        RefusedCase{"GifIsADevice",
                    withOldCapture,
                    {"--gif", "/dev/null", "B/out"},
                    1,
                    "it is a device, not a regular file"},
        RefusedCase{"GifIsAFifo",
                    withOldCaptureAnd([](ScratchFolder& base) {
                      // ASSERT can be used here because the lambda returns nothing; in a setup
                      // that returns bool it would not compile.
                      ASSERT_EQ(::mkfifo((base / "fifo").c_str(), 0644), 0);
                    }),
                    {"--gif", "B/fifo", "B/out"},
                    1,
                    "it is a FIFO, not a regular file"},
        RefusedCase{"OutdirIsAFile",
                    [](ScratchFolder& base) {
                      writeFile(base / "plain", "a file");
                      return true;
                    },
                    {"B/plain"},
                    1,
                    "is not a folder"},
        RefusedCase{
            "OutdirInAMissingFolder", nothing, {"B/none/out"}, 1, "No such file or directory"},
        RefusedCase{"OutdirIsDot", withOldCapture, {"B/out/."}, 1, "by its own name"},
        RefusedCase{"OutdirHoldsAForeignFile",
                    withOldCaptureAnd([](ScratchFolder& base) {
                      // A file the capture would never write: replacing OUTDIR as a whole would
                      // lose it, so the run must refuse.
                      writeFile(base / "out/notes.txt", "mine");
                    }),
                    {"B/out"},
                    1,
                    "holds 'notes.txt', which is not one of the capture's files"},
        RefusedCase{
            "OutdirHoldsAFolder",
            withOldCaptureAnd([](ScratchFolder& base) { fs::create_directory(base / "out/sub"); }),
            {"B/out"},
            1,
            "holds 'sub'"},
        RefusedCase{"OutdirHoldsAFolderNamedLikeAPage",
                    withOldCaptureAnd([](ScratchFolder& base) {
                      // The page file has to go first, as a folder can't be made over a file. The
                      // name alone is then right and the kind wrong.
                      fs::remove(base / "out/page3.png");
                      fs::create_directory(base / "out/page3.png");
                    }),
                    {"B/out"},
                    1,
                    "it is a folder, not a regular file"},
        RefusedCase{"OutdirHoldsAnOldGifNotAskedFor",
                    withOldCaptureAnd([](ScratchFolder& base) {
                      // A GIF in OUTDIR is accepted when an option names it, as with playback.gif
                      // in a later test. Here no option does, so it counts as a foreign file.
                      writeFile(base / "out/play.gif", "GIF89a");
                    }),
                    {"B/out"},
                    1,
                    "holds 'play.gif'"}),
    [](const auto& info) { return std::string(info.param.name); });

// A link planted where the capture writes is refused and never followed: its pointee keeps its
// bytes, and a dangling one gets no file made through it.
INSTANTIATE_TEST_SUITE_P(
    PlantedLinks, CaptureRefuses,
    ::testing::Values(
        RefusedCase{"OutdirIsALink", withLink("link", "out"), {"B/link"}, 1, "is a symbolic link"},
        RefusedCase{"OutdirIsALinkWithASlash",
                    withLink("link", "out"),
                    {"B/link/"},
                    1,
                    "is a symbolic link"},
        RefusedCase{"AtAPage",
                    withLink("out/page1.png", "victim"),
                    {"B/out"},
                    1,
                    "page1.png': it is a symbolic link, not a regular file"},
        RefusedCase{"AtTheTrace",
                    withLink("out/trace.txt", "victim"),
                    {"B/out"},
                    1,
                    "it is a symbolic link, not a regular file"},
        RefusedCase{"AtTheGif",
                    withLink("a.gif", "victim"),
                    {"--gif", "B/a.gif", "B/out"},
                    1,
                    "it is a symbolic link, not a regular file"},
        RefusedCase{"DanglingAtTheGif",
                    withLink("a.gif", "nothing"),
                    {"--growth-gif", "B/a.gif", "B/out"},
                    1,
                    "it is a symbolic link, not a regular file"},
        RefusedCase{"AtAGifInOutdir",
                    withLink("out/p.gif", "victim"),
                    {"--gif", "B/out/p.gif", "B/out"},
                    1,
                    "it is a symbolic link, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    FileSystems, CaptureRefuses,
    ::testing::Values(
        // The trace (766 kB) fills the file system while the run goes.
        RefusedCase{"FullDuringTheRun",
                    [](ScratchFolder& base) {
                      // Mounted before the old capture is written; a mount made afterwards would
                      // hide it.
                      if (!base.mountSmall("fs")) return false;
                      oldCapture(base / "fs/out");
                      return true;
                    },
                    {"B/fs/out"},
                    1,
                    "trace.txt': No space left on device"},
        // The playback GIF (95 kB at 4 times the size) does not fit when it is written, after
        // OUTDIR's files are.
        RefusedCase{"FullForAGif",
                    [](ScratchFolder& base) {
                      // This old capture lies outside the small file system, so only the GIF runs
                      // out of room. The files of OUTDIR, written by then, must still not replace
                      // the old ones.
                      oldCapture(base / "out");
                      if (!base.mountSmall("fs")) return false;
                      writeFile(base / "fs/g.gif", "old gif");
                      return true;
                    },
                    {"--gif-scale", "4", "--gif", "B/fs/g.gif", "B/out"},
                    1,
                    "g.gif': No space left on device"},
        RefusedCase{"ReadOnly",
                    [](ScratchFolder& base) {
                      if (!base.mountSmall("fs")) return false;
                      oldCapture(base / "fs/out");
                      const std::string at = base / "fs";
                      // The old capture has to be written while the mount is still writable. If
                      // the remount isn't allowed, the case is skipped.
                      return ::mount("tmpfs", at.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                     "size=64k") == 0;
                    },
                    {"B/fs/out"},
                    1,
                    "Read-only file system"},
        // Without a mount: a folder its owner may not write to (which root may).
        RefusedCase{"FolderNotWritable",
                    [](ScratchFolder& base) {
                      if (::geteuid() == 0) return false;
                      oldCapture(base / "ro/out");
                      // Read and search rights remain, so treeOf can still list the folder while
                      // nothing can be made in it. ScratchFolder gives the write right back before
                      // it removes the folder.
                      fs::permissions(base / "ro", fs::perms::owner_read | fs::perms::owner_exec);
                      return true;
                    },
                    {"--gif", "B/ro/a.gif", "B/ro/out"},
                    1,
                    "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

std::function<bool(ScratchFolder&)> withKeyFile(const std::string& text) {
  return [=](ScratchFolder& base) {
    writeFile(base / "keys", text);
    return true;
  };
}

// The limits are tried one step beyond: a key file of 2^20 + 1 = 1,048,577 bytes, and 10,000,001
// polls. Two options that exclude each other give status 2, while a file that can't be read or
// used gives 1.
INSTANTIATE_TEST_SUITE_P(
    Keys, CaptureRefuses,
    ::testing::Values(
        RefusedCase{"KeysAndKeysFile",
                    withKeyFile("esc"),
                    {"--keys", "esc", "--keys-file", "B/keys", "B/out"},
                    2,
                    "--keys and --keys-file cannot both be given"},
        RefusedCase{"KeysFileMissing",
                    nothing,
                    {"--keys-file", "B/none", "B/out"},
                    1,
                    "cannot read key script"},
        RefusedCase{
            "KeysFileIsAFolder", nothing, {"--keys-file", "B/.", "B/out"}, 1, "Is a directory"},
        RefusedCase{"KeysFileTooLarge",
                    withKeyFile(std::string((1 << 20) + 1, ' ')),
                    {"--keys-file", "B/keys", "B/out"},
                    1,
                    "is larger than 1048576 bytes"},
        RefusedCase{"KeysFileWithABadKey",
                    withKeyFile("x\nfoo\n"),
                    {"--keys-file", "B/keys", "B/out"},
                    1,
                    "unknown key 'foo'"},
        RefusedCase{"MaxPollsBeyondTheBound",
                    nothing,
                    {"--max-polls", "10000001", "B/out"},
                    2,
                    "--max-polls needs a whole number from 0 to 10000000"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each file outside OUTDIR is filled by the option that names it: two by one option would leave
// the second with the bytes the first took.
TEST(CapturePlan, RefusesTwoFilesOfOneOption) {
  ScratchFolder base;
  whorls::capture::OutputRequest request;
  // The two paths differ, so the refusal can't come from the check for the same file and must come
  // from the repeated option.
  request.files = {{"--gif", base / "a.gif"}, {"--gif", base / "b.gif"}};
  const auto plan = whorls::capture::planOutputs(request);
  // Fatal, because the message is meaningful only for a failed plan.
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.message(), "--gif is given twice");
}

// --- Runs that replace -----------------------------------------------------------------------

// Where the file system exchanges two names in one step, and where it refuses to.
class CaptureReplaces : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
#ifdef WHORLS_PROGRAM_PREFIX
    // A skip in SetUp keeps the test body from running. Only the parameter true, which needs the
    // filter, is skipped; the plain run still takes place under a prefix.
    if (GetParam()) GTEST_SKIP() << "the system call filter is for native runs";
#endif
  }
  Ended runHere(const std::vector<std::string>& args) {
    const Ended ended = run(args, GetParam());
    // Says plainly that the filter was the trouble. The status is returned all the same, and the
    // caller's assertion on 0 then ends the test.
    if (ended.exitStatus == kCannotFilter) {
      ADD_FAILURE() << "no system call filter here; the fallback is untested";
    }
    return ended;
  }
};

TEST_P(CaptureReplaces, AnOldCaptureWholeKeepingTheFolderMode) {
  ScratchFolder base;
  oldCapture(base / "out");
  // The new run asks for no cells file, so this old one must be accepted as the capture's own and
  // be gone afterwards.
  writeFile(base / "out/cells-80x24.txt", "old cells");
  // Mode 0750 differs from what a new folder commonly gets, so a swap that didn't carry the mode
  // over would show.
  fs::permissions(base / "out",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  std::vector<std::string> args = kShortRun;
  args.push_back(base / "out");
  const Ended ended = runHere(args);
  ASSERT_EQ(ended.exitStatus, 0) << ended.errors;

  Tree want = completeCapture(kShortRun, "out");
  // The reference run made its folder with a default mode, so the real one is put in and checked
  // on its own against 0750, 488 in decimal. The comparison of the trees is then about the files.
  want["out"] = treeOf(base.path())["out"];
  EXPECT_EQ(want["out"], "folder " + std::to_string(0750));
  const Tree got = treeOf(base.path());
  // The cells file of the old capture went with it.
  EXPECT_TRUE(got == want) << "first difference: " << difference(want, got);
}

TEST_P(CaptureReplaces, GifsInsideAndOutsideOutdir) {
  ScratchFolder base;
  oldCapture(base / "out");
  writeFile(base / "out/playback.gif", "old playback");
  writeFile(base / "growth.gif", "old growth");
  // Enter at poll 50 makes the growth short.
  std::vector<std::string> args = {"--keys", "@50:enter @playback:esc"};
  for (const std::string arg :
       {"--gif", "B/out/playback.gif", "--growth-gif", "B/growth.gif", "B/out"}) {
    args.push_back(startsWith(arg, "B/") ? base / arg.substr(2) : arg);
  }
  const Ended ended = runHere(args);
  ASSERT_EQ(ended.exitStatus, 0) << ended.errors;
  const Tree got = treeOf(base.path());
  std::vector<std::string> names;
  for (const auto& [name, what] : got)
    names.push_back(name);
  // The names come sorted from the map, and the whole list must match, so a temporary left beside
  // OUTDIR or within it fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"growth.gif", "out", "out/page0.png", "out/page1.png",
                                             "out/page2.png", "out/page3.png", "out/page4.png",
                                             "out/page5.png", "out/page6.png", "out/page7.png",
                                             "out/playback.gif", "out/trace.txt"}));
  // The old files held plain text, so the signatures show that new contents took their place.
  EXPECT_TRUE(startsWith(got.at("growth.gif"), "file GIF89a"));
  EXPECT_TRUE(startsWith(got.at("out/playback.gif"), "file GIF89a"));
  // The escape ends after 89 because P is not a hexadecimal digit.
  EXPECT_TRUE(startsWith(got.at("out/page0.png"), "file \x89PNG"));
}

INSTANTIATE_TEST_SUITE_P(Renames, CaptureReplaces, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "WithoutExchange" : "Exchanging");
                         });

// --- Interrupted runs ------------------------------------------------------------------------

// Whether a temporary of the capture is in `folder` (the new OUTDIR's, a GIF's).
bool holdsATemporary(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    // Goes by the leading dot alone, so the folder must hold no other hidden name.
    if (startsWith(entry.path().filename().string(), ".")) return true;
  }
  return false;
}

class CaptureInterrupted : public ::testing::TestWithParam<int> {};

TEST_P(CaptureInterrupted, DuringALongRunLeavesTheOldFilesAndNoTemporary) {
  const int signal = GetParam();
  ScratchFolder base, logs;
  {
    std::vector<std::string> args = kShortRun;
    args.push_back(base / "out");
    // The old files are a real finished capture, as a user would have before a second run into the
    // same OUTDIR.
    ASSERT_EQ(run(args).exitStatus, 0);
  }
  writeFile(base / "a.gif", "old gif");
  const Tree before = treeOf(base.path());

  std::vector<std::string> args = kLongRun;
  for (const std::string& arg : std::vector<std::string>{"--gif", base / "a.gif", base / "out"})
    args.push_back(arg);
  const Started started = start(args, logs);
  // Under way once its temporaries are there.
  for (int i = 0; i < 1000 && !holdsATemporary(base.path()); ++i)
    std::this_thread::sleep_for(5ms);
  // The loop above gives up after 1000 waits of 5 ms, about 5 seconds. This tells a run that never
  // got going from one that cleaned up badly.
  EXPECT_TRUE(holdsATemporary(base.path()));
  std::this_thread::sleep_for(100ms);
  ::kill(started.pid, signal);
  const Ended ended = wait(started);

  // The run must die of the signal itself and not exit with a status after cleaning up, so that
  // its parent can see it was interrupted.
  EXPECT_EQ(ended.signal, signal) << ended.errors;
  const Tree after = treeOf(base.path());
  EXPECT_TRUE(after == before) << "first difference: " << difference(before, after);
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureInterrupted, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// SIGKILL cannot be caught: the run's temporaries stay. The next run for the same outputs removes
// them, as its process is gone, and leaves every other name alone: those of a live process, a
// link, a folder holding a file that is not the capture's, another output's.
TEST(CaptureKilled, LeavesTemporariesThatTheNextRunRemoves) {
  ScratchFolder base, logs;
  writeFile(base / "victim", "the victim's bytes");
  std::vector<std::string> args = kLongRun;
  for (const std::string& arg : std::vector<std::string>{"--gif", base / "a.gif", base / "out"})
    args.push_back(arg);
  const Started started = start(args, logs);
  const auto temporaries = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base.path())) {
      const std::string name = entry.path().filename().string();
      if (startsWith(name, ".")) names.push_back(name);
    }
    // Folder iteration has no fixed order. Sorted, ".a.gif..." comes before ".out...", which the
    // checks by index rely on.
    std::sort(names.begin(), names.end());
    return names;
  };
  // Under way once both temporaries are there.
  for (int i = 0; i < 1000 && temporaries().size() < 2; ++i)
    std::this_thread::sleep_for(5ms);
  ::kill(started.pid, SIGKILL);
  // Waiting also reaps the process. Until then it would be a zombie that still holds its process
  // id, and the next run has to find that id gone.
  EXPECT_EQ(wait(started).signal, SIGKILL);
  const std::string dead = std::to_string(started.pid);
  const std::vector<std::string> left = temporaries();
  ASSERT_EQ(left.size(), 2u);
  // A temporary's name is a dot, the output's name, ".new-", the process id, a dash and a further
  // part. The names planted below copy this form and differ in one respect at a time.
  EXPECT_TRUE(startsWith(left[0], ".a.gif.new-" + dead + "-")) << left[0];
  EXPECT_TRUE(startsWith(left[1], ".out.new-" + dead + "-")) << left[1];

  // The test's own process is sure to be alive during the next run, so names with its id stand for
  // those of another run still at work.
  const std::string live = std::to_string(::getpid());
  fs::create_directory(base / (".out.new-" + live + "-abcdef"));
  writeFile(base / (".a.gif.new-" + live + "-abcdef"), "a live run's");
  fs::create_symlink(base / "victim", base / (".a.gif.new-" + dead + "-linked"));
  // The name and the dead id are right, so only the foreign file inside keeps this folder from
  // being removed.
  fs::create_directory(base / (".out.new-" + dead + "-foreig"));
  writeFile(base / (".out.new-" + dead + "-foreig/notes.txt"), "not the capture's");
  writeFile(base / (".b.gif.new-" + dead + "-abcdef"), "another output's");
  const std::vector<std::string> planted = {
      ".a.gif.new-" + dead + "-linked", ".a.gif.new-" + live + "-abcdef",
      ".b.gif.new-" + dead + "-abcdef", ".out.new-" + dead + "-foreig",
      ".out.new-" + live + "-abcdef"};

  std::vector<std::string> again = kShortRun;
  for (const std::string& arg : std::vector<std::string>{"--gif", base / "a.gif", base / "out"})
    again.push_back(arg);
  const Ended ended = run(again);
  ASSERT_EQ(ended.exitStatus, 0) << ended.errors;
  std::vector<std::string> want = planted;
  // Whether the dead or the live id sorts first varies from run to run, so the list is sorted as
  // temporaries() sorts its own.
  std::sort(want.begin(), want.end());
  // Equality checks three things: the killed run's two are gone, the five planted ones remain, and
  // the new run left none of its own.
  EXPECT_EQ(temporaries(), want);
  // The planted link must not have been written through or followed when the leftovers were
  // cleared.
  EXPECT_EQ(readFile(base / "victim"), "the victim's bytes");
  EXPECT_TRUE(fs::exists(base / (".out.new-" + dead + "-foreig/notes.txt")));
}

// A signal at any moment of a short run, the writes and the swap included: each time OUTDIR and
// the GIF beside it are wholly old or wholly new.
class CaptureInterruptedAnyTime : public CaptureReplaces {};

TEST_P(CaptureInterruptedAnyTime, LeavesEverythingWhollyOldOrWhollyNew) {
  // A later Esc and a cells file make the new capture differ from the old one. Were the trees
  // equal, old and new could not be told apart, so that is asserted below.
  const std::vector<std::string> newRun = {"--keys", "@playback+2:esc", "--terminal-cells",
                                           "80x24"};
  const Tree oldTree = completeCapture(kShortRun, "out");
  const auto started = std::chrono::steady_clock::now();
  Tree newTree = completeCapture(newRun, "out");
  // The signals are spread over twice as long as a whole run takes here.
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  ASSERT_FALSE(oldTree == newTree);

  ScratchFolder base, logs;
  std::vector<std::string> args = newRun;
  args.push_back(base / "out");
  // Rebuilds OUTDIR from the tree in memory before each signal, as the round before may have
  // replaced it. The 5 strips "file ", leaving the bytes.
  const auto restoreOld = [&] {
    fs::remove_all(base / "out");
    fs::create_directory(base / "out");
    for (const auto& [name, what] : oldTree) {
      if (startsWith(what, "file ")) writeFile(base / name, what.substr(5));
    }
    // Set outright, so the mode doesn't depend on the umask and `before` holds for all rounds.
    fs::permissions(base / "out", fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  };
  restoreOld();
  const Tree before = treeOf(base.path());
  // A replaced OUTDIR keeps the mode of the old folder, so the expected new tree takes it from
  // there.
  newTree["out"] = before.at("out");

  int old = 0, whollyNew = 0, whollyNewThoughSignalled = 0;
  constexpr int kSteps = 25;
  for (int step = 0; step <= kSteps; ++step) {
    // Multiplied before the division to keep the microseconds. If a run takes 500,000 us, step 1
    // waits 40,000 us and step 25 waits 1,000,000 us; step 0 signals at once.
    const auto delay = whole * 2 * step / kSteps;
    SCOPED_TRACE("signal after " + std::to_string(delay.count()) + " us");
    restoreOld();
    const Started child = start(args, logs, GetParam());
    // A run that ends during this sleep stays a zombie until wait, so its process id can't have
    // passed to another process and the late signal has no effect.
    std::this_thread::sleep_for(delay);
    ::kill(child.pid, SIGTERM);
    const Ended ended = wait(child);
    ASSERT_NE(ended.exitStatus, kCannotFilter) << "no system call filter here";
    const Tree after = treeOf(base.path());
    // No signal ended this run, so it finished before the signal came, and only the complete new
    // state will do.
    if (ended.signal == 0) {
      EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
      EXPECT_TRUE(after == newTree) << "first difference: " << difference(newTree, after);
    } else {
      // A run ended by the signal may have left either state, but nothing in between and no
      // temporary: both trees cover the whole folder.
      EXPECT_EQ(ended.signal, SIGTERM);
      EXPECT_TRUE(after == before || after == newTree)
          << "against the old: " << difference(before, after)
          << "; against the new: " << difference(newTree, after);
    }
    old += after == before;
    whollyNew += after == newTree;
    // Signalled in the writes or the swap, which were finished first.
    whollyNewThoughSignalled += ended.signal != 0 && after == newTree;
  }
  // Recorded in the test report and not asserted, since where the signals land depends on the
  // machine's speed.
  RecordProperty("whollyOld", old);
  RecordProperty("whollyNew", whollyNew);
  RecordProperty("whollyNewThoughSignalled", whollyNewThoughSignalled);
}

INSTANTIATE_TEST_SUITE_P(Renames, CaptureInterruptedAnyTime, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "WithoutExchange" : "Exchanging");
                         });

// --- The trace of a long run -----------------------------------------------------------------

TEST(CaptureTrace, IsWrittenAsTheRunGoesSoALongRunTakesNoMoreMemory) {
  ScratchFolder base;
  // The poll limit ends these runs, as no key is pressed. The value is the peak resident memory of
  // that one process, in kB.
  const auto peakKb = [&](const std::string& polls, const std::string& name) {
    const Ended ended = run({"--keys", "", "--max-polls", polls, base / name});
    EXPECT_EQ(ended.exitStatus, 0) << ended.errors;
    return ended.maxResidentKb;
  };
  // A base line for what the program and its pages need anyway, so that only the growth with the
  // number of polls is judged.
  const long shortRun = peakKb("4000", "short");
  const long longRun = peakKb("1000000", "long");
  // A trace kept in memory would be its size, 15 MB, more.
  EXPECT_GT(fs::file_size(base / "long/trace.txt"), 14'000'000u);
  // The limit of 4 MB leaves room for ordinary variation, yet lies far below the 14 MB that the
  // trace file is checked to exceed.
  EXPECT_LT(longRun - shortRun, 4 * 1024) << shortRun << " kB against " << longRun << " kB";
}

}  // namespace
