#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "system/EndingSignals.h"

namespace whorls::sys {

namespace {

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,
                                  SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2};

// Plain arrays on purpose: the handler may touch nothing that allocates or locks. An entry is
// complete before the count that makes it visible is raised.
char files[ending_signals::kMaxFiles][PATH_MAX];
std::atomic<int> fileCount{0};
char folder[PATH_MAX];
std::atomic<bool> haveFolder{false};

sigset_t endingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals)
    sigaddset(&set, signal);
  return set;
}

void onEndingSignal(int signal) {
  const int count = fileCount.load();
  for (int i = 0; i < count; ++i)
    ::unlink(files[i]);
  if (haveFolder.load()) ::rmdir(folder);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
}

bool copyPath(char (&to)[PATH_MAX], const std::string& path) {
  if (path.size() >= PATH_MAX) return false;
  std::memcpy(to, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

namespace ending_signals {

void install() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  for (int signal : kEndingSignals) {
    struct sigaction current {};
    // One that the program was started with ignored (nohup, a shell's trap) stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    action.sa_mask = endingSet();  // a second signal waits until the first has cleaned up
    sigaction(signal, &action, nullptr);
  }
}

bool registerFile(const std::string& path, std::intptr_t) {
  const int count = fileCount.load();
  if (count == kMaxFiles || !copyPath(files[count], path)) return false;
  fileCount.store(count + 1);
  return true;
}

bool registerFolder(const std::string& path) {
  if (haveFolder.load() || !copyPath(folder, path)) return false;
  haveFolder.store(true);
  return true;
}

void forgetOpen(std::intptr_t) {}

void clear() {
  fileCount.store(0);
  haveFolder.store(false);
}

}  // namespace ending_signals

static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= 8);

BlockedEndingSignals::BlockedEndingSignals() {
  const sigset_t set = endingSet();
  sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(previous_));
}

BlockedEndingSignals::~BlockedEndingSignals() {
  sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(previous_), nullptr);
}

}  // namespace whorls::sys
