// The window backend: page 0 in a desktop window, drawn with SDL on the animation's thread.
//
// Implemented features:
//  [x] The 320 x 200 page in the exact palette, filling a 4:3 picture centred in black.
//  [x] Presents at the polls and during the holds, at most once per display refresh and only
//      when the page changed; a present never waits for the display.
//  [x] Crisp pixels: nearest-neighbour to the picture, so every pixel is a palette colour.
//  [x] High-DPI screens: the picture is sized by the drawable, not by the window.
//  [x] Opens at the largest whole multiple of 320 x 240 that fits the usable display area with
//      the window manager's frame, the frame inside it; resizable; Alt+Enter and F11 toggle
//      desktop full screen.
//  [x] The title names the speed and the keys, and says when the figure is being drawn.
//  [x] The desktop's screensaver and lock start while the window is open.
//  [x] Its own icon, compiled in: shown where the installed icon theme is not.
//  [x] Nothing is drawn while the window is minimised; the holds sleep in SDL's event wait.
//  [x] Key presses go into the key queue (WindowKeys, in bursts); the close button ends the
//      program at once, during a hold and while redirected input is awaited too.
//  [x] Keys typed in the terminal the program was started from still come in.
//  [ ] No text input method: the shifted signs of non-letter keys follow the US layout.

#define SDL_MAIN_HANDLED
#include "platform/window/WindowPlatform.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/window/PagePresenter.h"
#include "platform/window/WindowInput.h"
#include "platform/window/WindowVideo.h"
#include "platform/window/X11Support.h"

namespace whorls {

namespace {

// How often a poll of the drawing looks at the window's events: often enough for any key,
// seldom enough that thousands of polls a second cost next to nothing.
constexpr auto kIntakePeriod = std::chrono::milliseconds(1);
// A window manager frames a new window within moments of its showing, a loaded machine's within
// seconds: a window still unframed after this has no frame to fit.
constexpr auto kFramingTime = std::chrono::seconds(5);

bool readable(int fd) {
  pollfd watched{fd, POLLIN, 0};
  return ::poll(&watched, 1, 0) > 0;
}

class WindowPlatform final : public Platform {
 public:
  WindowPlatform(KeyQueue& keys, InputDevice* keyboard) : input_(keys), keyboard_(keyboard) {}

  Status open() { return video_.open(); }

  void enterPageMode(const PageMemory& pages) override {
    pages_ = &pages;
    video_.show();
    fitUntil_ = Clock::now() + kFramingTime;
    takeIn(Clock::now());
  }

  void leavePageMode() override {
    pages_ = nullptr;
    video_.close();
  }

  void showStatus(const ScreenStatus& status) override {
    video_.setTitle(titleWords(status).view());
  }

  UserRequest poll() override {
    const auto now = Clock::now();
    presenter_.pageMayHaveChanged();
    if (now >= nextIntake_) takeIn(now);
    return input_.endRequested() ? UserRequest::End : UserRequest::None;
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
      if (input_.endRequested()) return UserRequest::End;
      if (now >= deadline || (inputFd >= 0 && readable(inputFd))) return UserRequest::None;
      Clock::time_point until = std::min(deadline, input_.deadline());
      if (presentWanted()) until = std::min(until, presenter_.nextPresent());
      const int keyboardFd = keyboard_ && keyboard_->stream().valid()
                                 ? static_cast<int>(keyboard_->stream().native())
                                 : -1;
      if (keyboardFd >= 0) until = std::min(until, keyboard_->deadline());
      video_.waitForEvents(until, now, keyboardFd, inputFd);
    }
  }

  void handle(const SDL_Event& event, Clock::time_point now) {
    if (video_.destroyedBy(event)) input_.windowLost();
    input_.handle(event, now);
  }

  // What the user did, and a frame if one is due.
  void takeIn(Clock::time_point now) {
    nextIntake_ = now + kIntakePeriod;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1)
      handle(event, now);
    if (now < fitUntil_ && video_.fitFrame()) fitUntil_ = {};
    input_.settle(now);
    if (keyboard_) keyboard_->takeInput(now);
    if (input_.takeFullScreenToggle()) {
      video_.toggleFullScreen();
      presenter_.redraw();
    }
    if (input_.takeRedraw()) presenter_.redraw();
    if (!input_.minimised()) presenter_.presentIfDue(video_, pages_, now);
  }

  bool presentWanted() { return !input_.minimised() && presenter_.wanted(pages_); }

  WindowVideo video_;
  WindowInput input_;
  InputDevice* keyboard_;
  Clock::time_point fitUntil_{};  // until when the window manager's frame is waited for
  const PageMemory* pages_ = nullptr;
  PagePresenter presenter_;
  Clock::time_point nextIntake_{};
};

bool named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Why the Wayland compositor that WAYLAND_DISPLAY names cannot be reached; empty when its socket
// is there. Sent to a missing one, libwayland would complain on standard error itself, in a line
// of its own before the program's one.
std::string waylandAbsence() {
  const std::string name = std::getenv("WAYLAND_DISPLAY");
  std::string socket = name;
  if (name.front() != '/') {
    if (!named("XDG_RUNTIME_DIR"))
      return "WAYLAND_DISPLAY is set, but XDG_RUNTIME_DIR, where its socket is, is not";
    socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + name;
  }
  struct stat status {};
  if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode))
    return "no Wayland compositor: no socket at " + socket;
  return {};
}

}  // namespace

Result<std::unique_ptr<Platform>> openWindowPlatform(KeyQueue& keys, InputDevice* keyboard) {
  // Only the desktop display servers the environment names: the console-grabbing drivers are
  // not a window, and probing a server that is not there makes its library complain on
  // standard error. The SDL_VIDEODRIVER environment variable still overrides this.
  std::string drivers;
  std::string noWayland;
  if (named("WAYLAND_DISPLAY")) {
    noWayland = waylandAbsence();
    if (noWayland.empty()) drivers = "wayland";
  }
  if (named("DISPLAY")) drivers = drivers.empty() ? "x11" : "x11," + drivers;
  if (drivers.empty() && !named("SDL_VIDEODRIVER")) {
    if (!noWayland.empty()) return Result<std::unique_ptr<Platform>>::failure(noWayland);
    return std::unique_ptr<Platform>();
  }
  // The keys are read as key symbols and no text is ever composed, yet Xlib's input method
  // would parse the locale's whole compose table (half of SDL's start-up time in a UTF-8
  // locale) and reach out to an input method server: neither for this process.
  setenv("XCOMPOSEFILE", "/dev/null", 1);
  setenv("XMODIFIERS", "@im=none", 1);
  // Ctrl-C is a key of the program, not a signal for SDL to turn into a quit event.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  // The software renderer writes straight into the window, not through yet another renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // An endless animation must not keep the screen awake: the desktop's screensaver and lock
  // start as they would without the window.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetMainReady();
  const bool errorsGuarded = named("DISPLAY") && dropErrorsOnDestroyedWindows();

  auto platform = std::make_unique<WindowPlatform>(keys, keyboard);
  if (Status opened = platform->open(); !opened) {
    return Result<std::unique_ptr<Platform>>::failure(opened.message());
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!errorsGuarded && driver && std::strcmp(driver, "x11") == 0) dropErrorsOnDestroyedWindows();
  // The keys are read as key symbols; composing text would only get in their way.
  SDL_StopTextInput();
  return std::unique_ptr<Platform>(std::move(platform));
}

}  // namespace whorls
