#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "display/PageMemory.h"
#include "display/Platform.h"
#include "display/Result.h"
#include "platform/window/PictureGeometry.h"
#include "platform/window/X11Support.h"

union SDL_Event;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;

namespace whorls {

// The window and what draws into it: the SDL handles, the page's texture, the full-screen
// toggle and the present. All of it on the animation's thread.
class WindowVideo {
 public:
  ~WindowVideo();
  WindowVideo() = default;
  WindowVideo(const WindowVideo&) = delete;
  WindowVideo& operator=(const WindowVideo&) = delete;

  // SDL's video, a hidden window and its renderer, or a message saying why not. Everything that
  // can fail fails here, before the window is shown. Given `foreignWindow`, an X window of
  // another program, the picture goes into that one instead, and no window is made.
  Status open(unsigned long foreignWindow = 0);
  // The window goes away and SDL's video with it.
  void close();
  void show();
  // Once the window manager has framed the window, the window with its frame is moved inside the
  // usable area at the largest multiple of 320 x 240 that fits. False while the frame is not
  // known yet.
  bool fitFrame();
  void setTitle(std::string_view title);
  void toggleFullScreen();
  // Draws `page` into the picture and shows it; never waits for the display's refresh.
  void present(const PageMemory::Page& page);
  // Whether `event` says that another program destroyed the window (the close button is
  // WindowInput's): the program must not go on without its picture.
  bool destroyedBy(const SDL_Event& event) const;
  // Sleeps until the window system has an event, `first` or `second` can be read (-1: none),
  // or `until`; at once where a present's XSync left events in Xlib's queue, where the
  // connection no longer shows them (a resize's, an exposure's, the close button's). The
  // events stay queued for SDL_PollEvent.
  void waitForEvents(Clock::time_point until, Clock::time_point now, int first, int second) const;
  // How often the display refreshes, and so the shortest time between two presents.
  std::uint32_t refreshPeriodMs() const { return refreshPeriodMs_; }

 private:
  Status createRenderer();
  bool createWindow();

  bool started_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* page_ = nullptr;
  std::uint32_t pixelFormat_ = 0;
  std::array<std::uint32_t, 16> palette_{};  // in pixelFormat_
  int openingScale_ = 1;
  std::uint32_t refreshPeriodMs_ = 16;
  int eventFd_ = -1;
  X11Title x11Title_;
};

}  // namespace whorls
