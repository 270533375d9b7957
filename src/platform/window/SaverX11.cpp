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

int dropGone(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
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
