#include "platform/TerminalRestore.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace whorls::terminal_restore {

namespace {

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV,
                                 SIGABRT, SIGBUS, SIGFPE,  SIGILL};

// Plain globals on purpose: a signal handler may read nothing else safely.
int savedFd = -1;
termios savedSettings{};
char restoreBytes[256] = {};
std::atomic<std::size_t> restoreLength{0};
std::atomic<int> restoreFd{STDOUT_FILENO};
std::atomic<bool> armed{false};
std::atomic<bool> handlersInstalled{false};

void onFatalSignal(int signal) {
  restoreNow();
  // Go on as the signal would have without us: the default action, raised again.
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

}  // namespace

void installSignalHandlers() {
  if (handlersInstalled.exchange(true)) return;
  // A library that gives up with exit() (Xlib on a fatal X error does) still leaves the
  // terminal as it was found.
  std::atexit(restoreNow);
  for (int signal : kFatalSignals) {
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}

void saveSettings(int fd, const termios& settings) {
  savedFd = fd;
  savedSettings = settings;
  installSignalHandlers();
  armed.store(true);
}

void setRestoreSequence(const char* bytes, int fd) {
  const std::size_t length = std::min(std::strlen(bytes), sizeof restoreBytes - 1);
  restoreLength.store(0);
  restoreFd.store(fd);
  std::memcpy(restoreBytes, bytes, length);
  restoreLength.store(length);
  if (length > 0) installSignalHandlers();
}

void restoreNow() {
  const std::size_t length = restoreLength.exchange(0);
  if (length > 0) {
    const char* p = restoreBytes;
    std::size_t left = length;
    while (left > 0) {
      const ssize_t n = ::write(restoreFd.load(), p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (armed.exchange(false)) {
    // From a background process group (under `timeout`, say) tcsetattr would stop us with
    // SIGTTOU instead of putting the terminal back; with the signal blocked it just does it.
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, &previous);
    tcsetattr(savedFd, TCSADRAIN, &savedSettings);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

}  // namespace whorls::terminal_restore
