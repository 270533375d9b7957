#include "platform/X11Errors.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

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

bool dropErrorsOnDestroyedWindows() {
  if (installed) return true;
  // Xlib comes with SDL, linked or loaded at run time depending on how SDL was built, so the
  // program does not link it: it takes the copy that is there.
  void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (!xlib) return false;
  if (const auto setErrorHandler =
          reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"))) {
    previousHandler = setErrorHandler(dropBadWindow);
    installed = true;
  }
  dlclose(xlib);
  return installed;
}

}  // namespace whorls
