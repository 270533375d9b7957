#include "platform/window/SaverX11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include "platform/window/X11Support.h"

namespace whorls {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

ErrorHandler previousHandler = nullptr;

// The window a saver is given may be destroyed at any time, even before the saver has opened
// it; a graphics context SDL made for it then never was one, and SDL frees it as it closes.
int dropGone(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable ||
      error->error_code == BadGC) {
    return 0;
  }
  return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

bool dropErrorsOnGoneDrawables() {
  static bool installed = false;
  if (installed) return true;
  // Loaded here if SDL has not yet: the handler must be there before SDL starts its video.
  if (const auto setErrorHandler = xlibFunction<SetErrorHandler>("XSetErrorHandler", true)) {
    previousHandler = setErrorHandler(dropGone);
    installed = true;
  }
  return installed;
}

unsigned long defaultRootWindow() {
  // Before SDL is up: Xlib is loaded here if need be.
  const auto open = xlibFunction<Display* (*)(const char*)>("XOpenDisplay", true);
  const auto root = xlibFunction<Window (*)(Display*)>("XDefaultRootWindow", true);
  const auto close = xlibFunction<int (*)(Display*)>("XCloseDisplay", true);
  if (!open || !root || !close) return 0;
  Display* display = open(nullptr);
  if (!display) return 0;
  const unsigned long window = root(display);
  close(display);
  return window;
}

bool windowExists(unsigned long window) {
  const auto open = xlibFunction<Display* (*)(const char*)>("XOpenDisplay", true);
  const auto getAttributes =
      xlibFunction<Status (*)(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes", true);
  const auto close = xlibFunction<int (*)(Display*)>("XCloseDisplay", true);
  if (!open || !getAttributes || !close || !dropErrorsOnGoneDrawables()) return true;
  Display* display = open(nullptr);
  if (!display) return true;
  XWindowAttributes attributes{};
  const bool exists = getAttributes(display, window, &attributes) != 0;
  close(display);
  return exists;
}

void followForeignWindow(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  const auto getAttributes =
      xlibFunction<Status (*)(Display*, Window, XWindowAttributes*)>("XGetWindowAttributes");
  const auto selectInput = xlibFunction<int (*)(Display*, Window, long)>("XSelectInput");
  XWindowAttributes attributes{};
  if (getAttributes && selectInput &&
      getAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0) {
    selectInput(info.info.x11.display, info.info.x11.window,
                attributes.your_event_mask | StructureNotifyMask | ExposureMask);
  }
#else
  (void)window;
#endif
}

}  // namespace whorls
