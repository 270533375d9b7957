#include "platform/terminal/TerminalPlatform.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminal/TerminalRestore.h"
#include "platform/terminal/keys/ConsoleKeyboard.h"

namespace whorls {

namespace {

// Room for the largest frame the encoder can make (every cell with its own colours and a
// cursor move), so that no frame allocates.
constexpr std::size_t kPendingCapacity =
    std::size_t{CellGrid::kMaxColumns} * CellGrid::kMaxRows * 64;
// How long the end of the program waits for a terminal that has stopped reading.
constexpr int kLeaveTimeoutMs = 1000;

// What the signal handlers tell the platform, one byte each through the wake pipe.
constexpr char kResized = 'w';
constexpr char kContinued = 'c';
constexpr char kStopAsked = 't';

// The handlers' only link to the platform: a lock-free atomic is safe to read in a handler.
std::atomic<int> wakeFd{-1};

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

void handle(int signal, void (*handler)(int), struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, saved);
}

// Alternate screen, cursor hidden, no autowrap (so that the last cell of the screen never
// scrolls it). It starts with CAN: after a continue, the rest of a frame that was cut short is
// dropped, and a character it left half sent would swallow the first glyph of the next frame
// (tmux keeps a UTF-8 character open across escape sequences; a control character ends it).
constexpr std::string_view kEnterScreen = "\x18\x1b[?1049h\x1b[?25l\x1b[?7l";
// Undoes all of that. It starts with CAN, which cancels an escape sequence that a frame cut
// short (by a signal, or by the end while the terminal was slow to read) left half sent, and
// ends a synchronized frame left open.
constexpr std::string_view kLeaveScreen = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// Once images were sent: ST ends a sixel image cut short (for terminals that CAN does not
// reach inside one), and kitty's images go with the alternate screen's text.
constexpr std::string_view kLeaveScreenAfterImages =
    "\x18\x1b\\\x1b_Ga=d,d=A,q=2\x1b\\\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// Whether two descriptors are the same terminal: only then are the answers to what is written
// on one read on the other.
bool sameTerminal(int a, int b) {
  struct stat first {
  }, second{};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         S_ISCHR(second.st_mode) && first.st_rdev == second.st_rdev;
}

}  // namespace

Result<std::unique_ptr<TerminalPlatform>> TerminalPlatform::open(int outputFd,
                                                                 ConsoleKeyboard* keyboard) {
  using R = Result<std::unique_ptr<TerminalPlatform>>;
  if (isatty(outputFd) != 1) return R::failure("standard output is not a terminal");
  const char* type = std::getenv("TERM");
  if (type != nullptr && std::strcmp(type, "dumb") == 0) {
    return R::failure("the terminal is of type \"dumb\"");
  }
  winsize size{};
  if (::ioctl(outputFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return R::failure("the terminal does not tell its size");
  }
  const auto text =
      textPicturesFor(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"), type);
  if (!text) return R::failure(text.message());
  std::vector<std::string> notices;
  if (!text->braille) notices.push_back("whorls: the locale is not UTF-8: no braille dots");
  auto request = pictureRequestNamed(std::getenv(kPictureVariable));
  if (!request) notices.push_back("whorls: " + request.message());
  const PictureRequest wanted = request ? *request : PictureRequest::Automatic;
  const bool linuxConsole = type != nullptr && std::strcmp(type, "linux") == 0;
  // The terminal is asked only where its answers come back as input in raw mode, and where
  // the question can be of use; the Linux console would print part of it.
  const bool ask = keyboard != nullptr && sameTerminal(keyboard->fd(), outputFd) && !linuxConsole &&
                   wanted != PictureRequest::Braille && wanted != PictureRequest::HalfBlocks;
  const TerminalTitleUse titleUse = terminalTitleUse(type, std::getenv("TMUX"), std::getenv("STY"));
  int wakePipe[2];
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return R::failure(std::string("no pipe for the terminal's signals (") + std::strerror(errno) +
                      ")");
  }
  std::unique_ptr<TerminalPlatform> platform(
      new TerminalPlatform(outputFd, colourModeFor(std::getenv("COLORTERM")), keyboard, wakePipe,
                           {wanted, *text, !linuxConsole}, ask, titleUse));
  platform->notices_ = std::move(notices);
  return platform;
}

TerminalPlatform::TerminalPlatform(int outputFd, ColourMode mode, ConsoleKeyboard* keyboard,
                                   const int wakePipe[2],
                                   const TerminalPictures::Settings& pictures, bool askTerminal,
                                   TerminalTitleUse titleUse)
    : fd_(outputFd),
      keyboard_(keyboard),
      wakePipe_{wakePipe[0], wakePipe[1]},
      askTerminal_(askTerminal),
      titleUse_(titleUse),
      leaveScreen_(kLeaveScreen),
      leaveScreenAfterImages_(kLeaveScreenAfterImages),
      sink_([this](std::string_view bytes) { append(bytes); }),
      pictures_(pictures, mode, sink_) {
  pending_.reserve(kPendingCapacity);
  if (titleUse_.title) {
    leaveScreen_ += kPopTitle;
    leaveScreenAfterImages_ += kPopTitle;
  }
  if (askTerminal_)
    keyboard_->setReplySink([this](const TerminalReply& reply) { takeReply(reply); });
}

TerminalPlatform::~TerminalPlatform() {
  leavePageMode();
  if (askTerminal_) keyboard_->setReplySink({});
  for (int end : wakePipe_)
    ::close(end);
}

void TerminalPlatform::querySize() {
  winsize size{};
  // A terminal that no longer tells its size keeps the last one.
  if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return;
  ioctlCell_ = {size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row};
  if (ioctlCell_.width == 0 || ioctlCell_.height == 0) ioctlCell_ = {};
  terminal_ = TerminalSize{size.ws_col, size.ws_row};
}

void TerminalPlatform::choosePicture() {
  const CellPixels cell = ioctlCell_.width > 0 ? ioctlCell_ : query_.abilities().cell;
  const auto chosen = pictures_.choose(query_.abilities(), terminal_, cell);
  picture_ = &chosen.picture;
  if (chosen.changed) wholeFrameDue_ = true;
  if (picture_->sendsImages() && !imagesSent_) {
    imagesSent_ = true;
    terminal_restore::setRestoreSequence(leaveScreenAfterImages_.c_str(), fd_);
  }
}

void TerminalPlatform::takeReply(const TerminalReply& reply) {
  if (!query_.take(reply)) return;
  keyboard_->expectReplies(false);
  if (active_) choosePicture();
}

void TerminalPlatform::waitForLastAnswer() {
  if (!askTerminal_ || !query_.due(Clock::now())) return;
  // Whatever the terminal still had to say would land at the shell's prompt.
  keyboard_->expectReplies(true);
  const auto until = Clock::now() + TerminalQuery::kLastAnswerWait;
  for (auto now = Clock::now(); query_.outstanding() && keyboard_->fd() >= 0 && now < until;
       now = Clock::now()) {
    pollfd readable{keyboard_->fd(), POLLIN, 0};
    ::poll(&readable, 1, millisecondsUntil(std::min(until, keyboard_->deadline()), now));
    keyboard_->takeInput(Clock::now());
  }
  keyboard_->expectReplies(false);
}

void TerminalPlatform::setUpScreen() {
  // The open file is shared with the shell: its flags go back on every way out.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags >= 0) {
    terminal_restore::saveFileFlags(fd_, flags);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  }
  // Once images were sent, any way out must still close one cut short and delete those shown.
  terminal_restore::setRestoreSequence(
      (imagesSent_ ? leaveScreenAfterImages_ : leaveScreen_).c_str(), fd_);
  pending_.clear();
  sent_ = 0;
  append(kEnterScreen);
  // Before any question, which tmux may take as the title. A continue without a stop before it
  // (a stop the program did not see) put nothing back, so nothing is pushed again.
  if (titleUse_.title && !titlePushed_) {
    append(kPushTitle);
    titlePushed_ = true;
  }
  querySize();
  if (askTerminal_ && !asked_) {
    asked_ = true;
    if (titleUse_.kittyQuestion) append(TerminalQuery::kKittyQuestion);
    append(TerminalQuery::kQuestions);
    query_.asked(Clock::now());
    keyboard_->expectReplies(true);
  }
  putTitle();
  choosePicture();
  wholeFrameDue_ = true;
}

void TerminalPlatform::append(std::string_view bytes) {
  // Not insert(): GCC 12 takes the insert of a constant after clear() for an overflow.
  const std::size_t start = pending_.size();
  pending_.resize(start + bytes.size());
  std::copy(bytes.begin(), bytes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
}

void TerminalPlatform::showStatus(const ScreenStatus& status) {
  status_ = status;
  if (!active_ || outputBroken_) return;
  putTitle();
  sendPending();
}

void TerminalPlatform::putTitle() {
  if (titleUse_.title && status_) append(titleSequence(*status_).view());
}

void TerminalPlatform::enterPageMode(const PageMemory& pages) {
  if (active_) return;
  pages_ = &pages;
  active_ = true;
  wakeFd.store(wakePipe_[1]);
  handle(SIGWINCH, onResize, &savedResize_);
  handle(SIGCONT, onContinue, &savedContinue_);
  handle(SIGTSTP, onStop, &savedStop_);
  setUpScreen();
  drawFrame(Clock::now());
}

void TerminalPlatform::leavePageMode() {
  if (!active_) return;
  waitForLastAnswer();
  active_ = false;
  sigaction(SIGWINCH, &savedResize_, nullptr);
  sigaction(SIGCONT, &savedContinue_, nullptr);
  sigaction(SIGTSTP, &savedStop_, nullptr);
  wakeFd.store(-1);
  // What the terminal has not taken of the last frames is of no use any more, here or in the
  // terminal's queue; the way back is given a moment to get through to a terminal that has
  // stopped reading.
  pending_.clear();
  sent_ = 0;
  tcflush(fd_, TCOFLUSH);
  pollfd writable{fd_, POLLOUT, 0};
  ::poll(&writable, 1, kLeaveTimeoutMs);
  terminal_restore::restoreOutput();
  titlePushed_ = false;
  terminal_restore::setRestoreSequence("", fd_);
  failure_.say();
}

bool TerminalPlatform::terminalGone() const {
  // A terminal that went away without a SIGHUP reaching the program (it was no job of the
  // terminal's session) leaves no one to see the picture or press a key: the program ends,
  // rather than play on for ever.
  return outputBroken_ || (keyboard_ != nullptr && keyboard_->fd() < 0);
}

UserRequest TerminalPlatform::poll() {
  takeIn(Clock::now());
  return terminalGone() ? UserRequest::End : UserRequest::None;
}

UserRequest TerminalPlatform::hold(Clock::time_point deadline) {
  waitUntil(deadline, -1);
  return terminalGone() ? UserRequest::End : UserRequest::None;
}

UserRequest TerminalPlatform::awaitInput(sys::Stream input) {
  waitUntil(Clock::time_point::max(), input.valid() ? static_cast<int>(input.native()) : -1);
  return terminalGone() ? UserRequest::End : UserRequest::None;
}

void TerminalPlatform::waitUntil(Clock::time_point deadline, int inputFd) {
  for (;;) {
    const auto now = Clock::now();
    takeIn(now);
    if (now >= deadline || terminalGone()) return;
    Clock::time_point until = deadline;
    pollfd watched[4];
    nfds_t count = 0;
    watched[count++] = {wakePipe_[0], POLLIN, 0};
    if (keyboard_ && keyboard_->fd() >= 0) {
      watched[count++] = {keyboard_->fd(), POLLIN, 0};
      until = std::min(until, keyboard_->deadline());
      if (query_.listening(now)) until = std::min(until, query_.windowEnd());
    }
    if (sent_ < pending_.size()) {
      watched[count++] = {fd_, POLLOUT, 0};
    } else if (frameWanted()) {
      until = std::min(until, nextFrame_);
    }
    const nfds_t input = count;
    if (inputFd >= 0) watched[count++] = {inputFd, POLLIN, 0};
    if (::poll(watched, count, millisecondsUntil(until, now)) > 0 && inputFd >= 0 &&
        watched[input].revents != 0) {
      takeIn(Clock::now());
      return;
    }
  }
}

void TerminalPlatform::takeIn(Clock::time_point now) {
  takeSignals();
  if (keyboard_) keyboard_->takeInput(now);
  // A terminal that has not answered by now never will: its keys are keys again.
  if (query_.outstanding() && !query_.listening(now) && keyboard_) keyboard_->expectReplies(false);
  if (!active_ || outputBroken_) return;
  sendPending();
  if (sent_ == pending_.size() && now >= nextFrame_ && frameWanted()) drawFrame(now);
}

void TerminalPlatform::takeSignals() {
  char events[64];
  const ssize_t got = ::read(wakePipe_[0], events, sizeof events);
  bool resized = false, continued = false;
  for (ssize_t i = 0; i < got; ++i) {
    switch (events[i]) {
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
  if (!active_) return;
  if (continued) {
    // Whoever had the terminal meanwhile may have changed anything on it.
    if (keyboard_) failure_.remember(keyboard_->reapplyRawMode());
    setUpScreen();
  } else if (resized) {
    querySize();
    choosePicture();
    wholeFrameDue_ = true;
  }
}

bool TerminalPlatform::frameWanted() const {
  return active_ && !outputBroken_ &&
         (wholeFrameDue_ ||
          std::memcmp(pages_->shown().data(), drawnPage_.data(), drawnPage_.size()) != 0);
}

void TerminalPlatform::drawFrame(Clock::time_point now) {
  drawnPage_ = pages_->shown();
  nextFrame_ = now + picture_->framePeriod();
  picture_->render(drawnPage_);
  failure_.remember(picture_->encode(wholeFrameDue_));
  wholeFrameDue_ = false;
  sendPending();
}

void TerminalPlatform::sendPending() {
  while (sent_ < pending_.size()) {
    const ssize_t written = ::write(fd_, pending_.data() + sent_, pending_.size() - sent_);
    if (written > 0) {
      sent_ += static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EAGAIN) return;  // the rest goes when the terminal takes it
    // The terminal is gone: no more frames.
    outputBroken_ = true;
    failure_.remember(Status::failure(std::string("the terminal stopped taking the picture (") +
                                      (written < 0 ? std::strerror(errno) : "it took nothing") +
                                      ")"));
    break;
  }
  pending_.clear();
  sent_ = 0;
}

void TerminalPlatform::stopForJobControl() {
  // The terminal goes back to the shell as it was found, and the stop happens for real; once
  // continued, it is as after any SIGCONT.
  pending_.clear();
  sent_ = 0;
  terminal_restore::stopUntilContinued();
  titlePushed_ = false;
}

}  // namespace whorls
