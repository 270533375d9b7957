/*
 * Shows the current page on a text terminal from a render thread, which sleeps in poll() until the
 * next frame is due or a byte arrives on the wake pipe. The signal handlers and leavePageMode()
 * only write single bytes into that pipe; renderLoop() reads them and does the resizing, the
 * job-control stop or the exit outside signal context. Frames go from page snapshot to cell grid
 * to encoder, and from there through sink_ to the descriptor. A failed write sets outputLost_,
 * which makes the next due frame a whole one.
 */
#include "platform/TerminalPlatform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "display/Console.h"
#include "display/Display.h"
#include "platform/ConsoleKeyboard.h"
#include "platform/TerminalRestore.h"

namespace whorls {

namespace {

using Clock = std::chrono::steady_clock;
// Integer division gives 16666 microseconds.
constexpr auto kFramePeriod = std::chrono::microseconds(1'000'000 / 60);

// What the signal handlers tell the render thread, one byte each through the wake pipe.
constexpr char kResized = 'w';
constexpr char kContinued = 'c';
constexpr char kStopAsked = 't';
constexpr char kQuit = 'q';

// The handlers' only link to the platform: a lock-free atomic is safe to read in a handler.
std::atomic<int> wakeFd{-1};

// Runs inside signal handlers, so errno is put back: the interrupted code may be about to read it.
// The pipe is non-blocking, so when it is full the byte is dropped and the handler does not hang.
void notify(char what) {
  const int fd = wakeFd.load();
  if (fd < 0) return;
  const int savedErrno = errno;
  (void)!::write(fd, &what, 1);
  errno = savedErrno;
}

void onResize(int) {
  notify(kResized);
}
void onContinue(int) {
  notify(kContinued);
}
void onStop(int) {
  notify(kStopAsked);
}

// SA_RESTART lets restartable system calls in other code carry on after the signal. poll() is not
// restarted, which is why renderLoop() accepts EINTR. The previous action goes to `saved` for
// leavePageMode() to reinstate.
void handle(int signal, void (*handler)(int), struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, saved);
}

// Alternate screen, cursor hidden, no autowrap (so that the last cell of the screen never
// scrolls it).
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l\x1b[?7l";
// Undoes all of that, and ends a synchronized frame that a signal may have cut short.
constexpr const char* kLeaveScreen = "\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

}  // namespace

// Takes over both pipe ends, which the destructor closes; outputFd stays the caller's. sink_ is
// declared before encoder_, so it exists by the time the encoder is built from it.
TerminalPlatform::TerminalPlatform(int outputFd, ColourMode mode, ConsoleKeyboard* keyboard,
                                   const int wakePipe[2])
    : fd_(outputFd),
      keyboard_(keyboard),
      wakePipe_{wakePipe[0], wakePipe[1]},
      sink_([this](std::string_view bytes) {
        if (!writeAll(fd_, bytes)) outputLost_ = true;
      }),
      encoder_(mode, sink_) {}

TerminalPlatform::~TerminalPlatform() {
  // Joins the render thread first, since it polls the pipe that is closed next.
  leavePageMode();
  for (int end : wakePipe_)
    ::close(end);
}

TerminalSize TerminalPlatform::querySize(TerminalSize otherwise) const {
  winsize size{};
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return otherwise;
  }
  return TerminalSize{size.ws_col, size.ws_row};
}

void TerminalPlatform::setUpScreen() {
  // Registered before the screen is switched, so a fatal signal between the two lines still undoes
  // it. After a stop this is needed again, because restoreNow() uses the sequence up.
  terminal_restore::setRestoreSequence(kLeaveScreen, fd_);
  writeAll(fd_, kEnterScreen);
  picture_.resize(querySize(picture_.layout().terminal));
}

void TerminalPlatform::enterPageMode(const PageMemory& pages) {
  if (active_) return;
  pages_ = &pages;
  active_ = true;
  // The pipe is published before the handlers go in, so their first signal already has somewhere
  // to go. Bytes written before the thread starts wait in the pipe.
  wakeFd.store(wakePipe_[1]);
  handle(SIGWINCH, onResize, &savedResize_);
  handle(SIGCONT, onContinue, &savedContinue_);
  handle(SIGTSTP, onStop, &savedStop_);
  setUpScreen();
  renderer_ = std::thread([this] { renderLoop(); });
}

// Does nothing unless page mode is active, so the destructor may call it again. The thread is
// joined before the screen is left; otherwise a late frame could land on the normal screen.
void TerminalPlatform::leavePageMode() {
  if (!active_) return;
  active_ = false;
  const char quit = kQuit;
  (void)!::write(wakePipe_[1], &quit, 1);
  renderer_.join();
  sigaction(SIGWINCH, &savedResize_, nullptr);
  sigaction(SIGCONT, &savedContinue_, nullptr);
  sigaction(SIGTSTP, &savedStop_, nullptr);
  wakeFd.store(-1);
  // Written before the sequence is cleared, so a fatal signal in between still finds it
  // registered.
  writeAll(fd_, kLeaveScreen);
  terminal_restore::setRestoreSequence("", fd_);
}

// Only the calling thread sleeps; the render thread goes on drawing.
void TerminalPlatform::waitSteps(long steps) {
  std::this_thread::sleep_for(steps * kHoldStep);
}

void TerminalPlatform::stopForJobControl() {
  // The terminal goes back to the shell as it was found, and the stop happens for real.
  terminal_restore::restoreNow();
  struct sigaction ours {};
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  // raise() on a blocked signal would only leave it pending, and the process would run on instead
  // of stopping here.
  pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  // Continued: from here on it is as after any SIGCONT.
  sigaction(SIGTSTP, &ours, nullptr);
}

void TerminalPlatform::renderLoop() {
  bool whole = true;
  auto nextFrame = Clock::now();
  for (;;) {
    // Rounded up to whole milliseconds: with 0.4 ms left it waits 1 ms, where rounding down would
    // spin on zero timeouts until the frame is due.
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(nextFrame - Clock::now()).count();
    pollfd wake{wakePipe_[0], POLLIN, 0};
    if (::poll(&wake, 1, static_cast<int>(std::max<decltype(wait)>(wait, 0))) < 0 &&
        errno != EINTR) {
      return;
    }
    if (wake.revents & POLLIN) {
      char events[64];
      // Takes up to 64 events at once, so a burst of resizes leads to one size query. If the read
      // fails, got is -1 and the loop is skipped.
      const ssize_t got = ::read(wakePipe_[0], events, sizeof events);
      bool resized = false, continued = false;
      for (ssize_t i = 0; i < got; ++i) {
        switch (events[i]) {
          case kQuit:
            return;
          case kStopAsked:
            stopForJobControl();
            continued = true;
            break;
          case kContinued:
            continued = true;
            break;
          case kResized:
            resized = true;
            break;
        }
      }
      // Covers a resize in the same batch too, as setUpScreen() asks for the size again.
      if (continued) {
        // Whoever had the terminal meanwhile may have changed anything on it.
        if (keyboard_) keyboard_->reapplyRawMode();
        setUpScreen();
        whole = true;
      } else if (resized) {
        picture_.resize(querySize(picture_.layout().terminal));
        whole = true;
      }
    }
    const auto now = Clock::now();
    // Woken early by an event: `whole` keeps its value, so the redraw happens when the frame is
    // due.
    if (now < nextFrame) continue;
    // Counted from now, not from the missed deadline, so a slow terminal is not followed by a rush
    // of catch-up frames.
    nextFrame = now + kFramePeriod;
    if (!whole && !outputLost_ && pages_->shownVersion() == drawnVersion_) continue;
    drawnVersion_ = pages_->snapshotShownPage(snapshot_);
    picture_.render(snapshot_, grid_);
    if (whole || outputLost_) {
      // Cleared before drawing, so that a write failing within this very frame sets it again.
      outputLost_ = false;
      encoder_.drawWhole(grid_);
    } else {
      encoder_.drawChanges(grid_);
    }
    whole = false;
  }
}

std::unique_ptr<Platform> openTerminalPlatform(int outputFd, ConsoleKeyboard* keyboard,
                                               std::string& problem) {
  if (isatty(outputFd) != 1) {
    problem = "standard output is not a terminal";
    return nullptr;
  }
  // An unset TERM passes; only the exact value "dumb" is turned down.
  const char* type = std::getenv("TERM");
  if (type != nullptr && std::strcmp(type, "dumb") == 0) {
    problem = "the terminal is of type \"dumb\"";
    return nullptr;
  }
  winsize size{};
  if (::ioctl(outputFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    problem = "the terminal does not tell its size";
    return nullptr;
  }
  int wakePipe[2];
  // Made last, so the refusals above have no descriptors to close. O_NONBLOCK keeps a signal
  // handler from blocking on a full pipe, and O_CLOEXEC keeps both ends out of programs started by
  // exec.
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    problem = std::strerror(errno);
    return nullptr;
  }
  // The constructor is private and open to this friend only, so std::make_unique could not call
  // it.
  return std::unique_ptr<Platform>(
      new TerminalPlatform(outputFd, colourModeFor(std::getenv("COLORTERM")), keyboard, wakePipe));
}

}  // namespace whorls
