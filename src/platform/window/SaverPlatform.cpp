// The window backend as a screensaver's graphics program: the same picture as the window's,
// drawn with SDL into the window the screensaver daemon gives it.
//
// Implemented features:
//  [x] Draws into another program's X window, the root window, or a window of its own, with
//      SDL's software renderer, which writes into a window of any visual.
//  [x] The picture follows the window's size changes and is drawn again when exposed.
//  [x] Takes no keys and no buttons: they are the daemon's.
//  [x] Ends within one wait at SIGTERM (how the daemon ends it), SIGINT or SIGHUP, or when the
//      window is destroyed; a drawing request on a window already gone is no error.
//  [x] Presents at most once per display refresh, only when the page changed, and never spins.

#define SDL_MAIN_HANDLED
#include "platform/window/SaverPlatform.h"

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/PagePresenter.h"
#include "platform/window/SaverX11.h"
#include "platform/window/WindowVideo.h"

namespace whorls {

namespace {

// How often a poll of the drawing looks at the window's events and the end descriptor.
constexpr auto kIntakePeriod = std::chrono::milliseconds(1);

bool readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return fd >= 0 && ::poll(&watched, 1, 0) > 0;
}

// The ending signals are written into a pipe that the waits watch, so that the run leaves by
// its ordinary path (the window let go, SDL shut down) within one wait. Never drained: once
// readable, every wait after it ends at once.
int endWriter = -1;

void onEndingSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(endWriter, &byte, 1);
  errno = saved;
}

// The pipe's end to watch, or -1.
int watchEndingSignals() {
  static int reader = -1;
  if (reader >= 0) return reader;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  reader = ends[0];
  endWriter = ends[1];
  struct sigaction action {};
  action.sa_handler = onEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    sigaction(signal, &action, nullptr);
  return reader;
}

class SaverPlatform final : public Platform {
 public:
  SaverPlatform(unsigned long foreignWindow, int endFd)
      : foreignWindow_(foreignWindow), endFd_(endFd) {}

  Status open() { return video_.open(foreignWindow_); }

  void enterPageMode(const PageMemory& pages) override {
    pages_ = &pages;
    presenter_.redraw();
    if (foreignWindow_ == 0 && !shown_) video_.show();
    shown_ = true;
    takeIn(Clock::now());
  }

  void leavePageMode() override {
    pages_ = nullptr;
    // Between two turns: a black page, and the window stays.
    static constexpr PageMemory::Page kBlack{};
    if (!ended_) video_.present(kBlack);
  }

  UserRequest poll() override {
    const auto now = Clock::now();
    presenter_.pageMayHaveChanged();
    if (now >= nextIntake_) takeIn(now);
    return ended_ ? UserRequest::End : UserRequest::None;
  }

  UserRequest hold(Clock::time_point deadline) override { return waitUntil(deadline, -1); }
  UserRequest awaitInput(sys::Stream input) override {
    return waitUntil(Clock::time_point::max(),
                     input.valid() ? static_cast<int>(input.native()) : -1);
  }

 private:
  UserRequest waitUntil(Clock::time_point deadline, int inputFd) {
    presenter_.pageMayHaveChanged();
    for (;;) {
      const auto now = Clock::now();
      takeIn(now);
      if (ended_) return UserRequest::End;
      if (now >= deadline || readable(inputFd)) return UserRequest::None;
      Clock::time_point until = deadline;
      if (presenter_.wanted(pages_)) until = std::min(until, presenter_.nextPresent());
      video_.waitForEvents(until, now, endFd_, inputFd);
    }
  }

  void handle(const SDL_Event& event) {
    if (video_.destroyedBy(event) || event.type == SDL_QUIT) ended_ = true;
    if (event.type == SDL_WINDOWEVENT) presenter_.redraw();
  }

  void takeIn(Clock::time_point now) {
    nextIntake_ = now + kIntakePeriod;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1)
      handle(event);
    if (readable(endFd_)) ended_ = true;
    if (!ended_) presenter_.presentIfDue(video_, pages_, now);
  }

  WindowVideo video_;
  unsigned long foreignWindow_;
  int endFd_;
  const PageMemory* pages_ = nullptr;
  bool shown_ = false;
  bool ended_ = false;
  PagePresenter presenter_;
  Clock::time_point nextIntake_{};
};

}  // namespace

Result<std::unique_ptr<Platform>> openSaverPlatform(unsigned long foreignWindow) {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return std::unique_ptr<Platform>();
  const int endFd = watchEndingSignals();
  if (endFd < 0) {
    return Result<std::unique_ptr<Platform>>::failure(std::string("no pipe for the signals: ") +
                                                      std::strerror(errno));
  }
  // A screensaver's window is an X window, whatever else the desktop runs.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The screensaver itself must not hold the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetMainReady();
  dropErrorsOnGoneDrawables();
  if (foreignWindow != 0 && !windowExists(foreignWindow)) {
    char text[64];
    std::snprintf(text, sizeof text, "no X window 0x%lx to draw into", foreignWindow);
    return Result<std::unique_ptr<Platform>>::failure(text);
  }

  auto platform = std::make_unique<SaverPlatform>(foreignWindow, endFd);
  if (Status opened = platform->open(); !opened) {
    return Result<std::unique_ptr<Platform>>::failure(opened.message());
  }
  return std::unique_ptr<Platform>(std::move(platform));
}

}  // namespace whorls
