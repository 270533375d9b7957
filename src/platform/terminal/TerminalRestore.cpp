#include "platform/terminal/TerminalRestore.h"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace whorls::terminal_restore {

namespace {

// Every signal whose default action ends the program; the real-time ones are added in turn.
constexpr int kFatalSignals[] = {SIGTERM,   SIGHUP,  SIGQUIT, SIGINT,   SIGSEGV, SIGABRT,
                                 SIGBUS,    SIGFPE,  SIGILL,  SIGUSR1,  SIGUSR2, SIGALRM,
                                 SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,  SIGTRAP, SIGSYS,
                                 SIGPIPE,   SIGPOLL, SIGPWR,  SIGSTKFLT};

void handleIfDefault(int signal, void (*handler)(int)) {
  struct sigaction current {};
  // One that the program was started with ignored (nohup, a shell's trap) stays ignored.
  if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  sigaction(signal, &action, nullptr);
}

// Plain globals on purpose: a signal handler may read nothing else safely.
int savedFd = -1;
termios savedSettings{};
char restoreBytes[256] = {};
std::atomic<std::size_t> restoreLength{0};
std::atomic<int> restoreFd{STDOUT_FILENO};
std::atomic<bool> armed{false};
std::atomic<int> flagsFd{-1};
int savedFlags = 0;
std::atomic<bool> handlersInstalled{false};

// tcsetattr from a background process group (under `timeout`, say) would stop the program with
// SIGTTOU instead of setting the terminal; with the signal blocked it just does it. TCSANOW:
// waiting for the output to drain would wait for ever on a terminal that stopped reading.
void setFromAnyProcessGroup(int fd, const termios& settings) {
  sigset_t ttou, previous;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &previous);
  tcsetattr(fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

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

// The settings the program works in, put back after a job-control stop.
termios runningSettings{};
std::atomic<bool> jobControl{false};

// With ISIG off, a stop comes only as a signal sent to the program (kill -TSTP, or the shell's
// job control from elsewhere): the terminal goes back to the shell for as long as the program
// is stopped, and the program's settings come back when it is continued.
void onStopSignal(int) {
  const int savedErrno = errno;
  stopUntilContinued();
  setFromAnyProcessGroup(savedFd, runningSettings);
  armed.store(true);
  errno = savedErrno;
}

}  // namespace

void stopUntilContinued() {
  restoreNow();
  struct sigaction ours {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &ours);
  sigset_t stop, previous;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &stop, &previous);
  raise(SIGTSTP);
  // Continued.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
}

void handleJobControl(const termios& running) {
  runningSettings = running;
  if (jobControl.exchange(true)) return;
  handleIfDefault(SIGTSTP, onStopSignal);
}

void installSignalHandlers() {
  if (handlersInstalled.exchange(true)) return;
  // A library that gives up with exit() (Xlib on a fatal X error does) still leaves the
  // terminal as it was found.
  std::atexit(restoreNow);
  for (int signal : kFatalSignals)
    handleIfDefault(signal, onFatalSignal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    handleIfDefault(signal, onFatalSignal);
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

void saveFileFlags(int fd, int flags) {
  savedFlags = flags;
  flagsFd.store(fd);
  installSignalHandlers();
}

void restoreOutput() {
  const std::size_t length = restoreLength.exchange(0);
  if (length > 0) {
    // What the terminal has not read yet is frames no one needs any more; behind them the way
    // back would wait for a terminal that reads slowly, or be refused by the full queue.
    tcflush(restoreFd.load(), TCOFLUSH);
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
  if (const int fd = flagsFd.exchange(-1); fd >= 0) fcntl(fd, F_SETFL, savedFlags);
}

void restoreNow() {
  restoreOutput();
  if (armed.exchange(false)) setFromAnyProcessGroup(savedFd, savedSettings);
}

}  // namespace whorls::terminal_restore
