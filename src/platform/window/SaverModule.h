#pragma once
#include <cstddef>

#include "display/Platform.h"

// The screensaver's entry of the window module (whorls-window.so): the pages drawn into X window
// `window`, into the root window of the display if `root` is non-zero, or else into a window of
// its own; SIGTERM, SIGINT and SIGHUP ask for the end from then on. Returns the platform; or
// null, with `message` filled in, when it cannot be had (also when no X display is named).
extern "C" whorls::Platform* whorls_open_saver(unsigned long window, int root, char* message,
                                               std::size_t messageSize);

namespace whorls {

inline constexpr const char* kSaverModuleEntry = "whorls_open_saver";
using OpenSaverFunction = decltype(&whorls_open_saver);

}  // namespace whorls
