#include "platform/window/SaverX11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace whorls {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

ErrorHandler previousHandler = nullptr;

int dropGone(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) return 0;
  return previousHandler ? previousHandler(display, error) : 0;
}

// Xlib as SDL uses it: the same library, loaded here if SDL has not yet, and kept.
void* xlib() {
  static void* const library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  return library;
}

template <typename Function>
Function xlibFunction(const char* name) {
  return xlib() ? reinterpret_cast<Function>(dlsym(xlib(), name)) : nullptr;
}

}  // namespace

bool dropErrorsOnGoneDrawables() {
  static bool installed = false;
  if (installed) return true;
  if (const auto setErrorHandler = xlibFunction<SetErrorHandler>("XSetErrorHandler")) {
    previousHandler = setErrorHandler(dropGone);
    installed = true;
  }
  return installed;
}

unsigned long defaultRootWindow() {
  const auto open = xlibFunction<Display* (*)(const char*)>("XOpenDisplay");
  const auto root = xlibFunction<Window (*)(Display*)>("XDefaultRootWindow");
  const auto close = xlibFunction<int (*)(Display*)>("XCloseDisplay");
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
