/*
 * Looks up Xlib functions at run time and uses them on the X11 display and window that SDL reports
 * for an SDL_Window: to guess at GPU drawing, find a descriptor to wait on, write titles and
 * recognise a destroyed window. Where SDL has no X11 window, or was built without X11, each of
 * these gives a neutral answer instead. The library handle and the error handler are kept for the
 * whole process.
 */
#include "platform/window/X11Support.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstring>

namespace whorls {

namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

ErrorHandler previousHandler = nullptr;
bool installed = false;

int dropBadWindow(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow) return 0;
  return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

// Without `load`, RTLD_NOLOAD finds only a copy already in the process. A miss leaves `library`
// null, so a later call tries again; after a hit the handle is reused and `load` no longer
// matters.
void* xlibFunction(const char* name, bool load) {
  static void* library = nullptr;
  if (!library) library = dlopen("libX11.so.6", RTLD_NOW | (load ? RTLD_LOCAL : RTLD_NOLOAD));
  return library ? dlsym(library, name) : nullptr;
}

bool dropErrorsOnDestroyedWindows() {
  // Installing twice could make this handler its own predecessor, and an error other than
  // BadWindow would then recurse without end.
  if (installed) return true;
  if (const auto setErrorHandler = xlibFunction<SetErrorHandler>("XSetErrorHandler")) {
    previousHandler = setErrorHandler(dropBadWindow);
    installed = true;
  }
  return installed;
}

bool offersDirectRendering(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return true;
  }
  using QueryExtension = Bool (*)(Display*, const char*, int*, int*, int*);
  const auto query = xlibFunction<QueryExtension>("XQueryExtension");
  int opcode = 0, event = 0, error = 0;
  // With no query function the guess stays true. DRI2 is asked for only when DRI3 is missing.
  return !query || query(info.info.x11.display, "DRI3", &opcode, &event, &error) ||
         query(info.info.x11.display, "DRI2", &opcode, &event, &error);
#else
  (void)window;
  return true;
#endif
}

int connectionFd(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
    return -1;
  }
  const auto number = xlibFunction<int (*)(Display*)>("XConnectionNumber");
  // The descriptor belongs to Xlib: it may be polled, but must not be closed.
  return number ? number(info.info.x11.display) : -1;
#else
  (void)window;
  return -1;
#endif
}

X11Title::X11Title(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  const auto internAtom = xlibFunction<Atom (*)(Display*, const char*, Bool)>("XInternAtom");
  changeProperty_ = xlibFunction<ChangeProperty>("XChangeProperty");
  flush_ = xlibFunction<Flush>("XFlush");
  if (!internAtom || !changeProperty_ || !flush_) return;
  auto* display = info.info.x11.display;
  utf8_ = internAtom(display, "UTF8_STRING", False);
  // WM_NAME too, for window managers that only read it: in UTF-8, as Xlib itself writes a name
  // that the locale's encoding cannot hold.
  const char* names[kNames] = {"_NET_WM_NAME", "WM_NAME", "_NET_WM_ICON_NAME", "WM_ICON_NAME"};
  for (int i = 0; i < kNames; ++i)
    names_[i] = internAtom(display, names[i], False);
  // Set only once the functions and atoms are there, since set() takes a non-null display_ as
  // proof of the rest.
  display_ = display;
  window_ = info.info.x11.window;
#else
  (void)window;
#endif
}

bool X11Title::set(const char* title) const {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!display_) return false;
  const auto* text = reinterpret_cast<const unsigned char*>(title);
  const int length = static_cast<int>(std::strlen(title));
  // Format 8 makes the length a count of bytes, without the final zero: "a", an en dash and "b"
  // give 1 + 3 + 1 = 5.
  for (const unsigned long name : names_)
    changeProperty_(display_, window_, name, utf8_, 8, PropModeReplace, text, length);
  // XChangeProperty only queues its request; the flush sends it without waiting for an answer.
  flush_(display_);
  return true;
#else
  (void)title;
  return false;
#endif
}

bool destroysWindow(const SDL_Event& event, SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg ||
      event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return false;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  if (x.type != DestroyNotify) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // A DestroyNotify can concern some other window, so the IDs have to match.
  return SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
         x.xdestroywindow.window == info.info.x11.window;
#else
  (void)event;
  (void)window;
  return false;
#endif
}

}  // namespace whorls
