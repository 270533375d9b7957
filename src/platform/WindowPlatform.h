#pragma once
#include <memory>

#include "display/KeyQueue.h"
#include "display/Platform.h"

namespace whorls {

// The pages in a window on the desktop, with the window's keys going into `keys`. Returns
// nullptr, without a word, when no graphical display can be opened (no display server, or
// video that cannot start); the caller then falls back to another backend. The window is made
// here, hidden, so that everything that can fail fails now; it appears at enterPageMode.
std::unique_ptr<Platform> openWindowPlatform(KeyQueue& keys);

}  // namespace whorls
