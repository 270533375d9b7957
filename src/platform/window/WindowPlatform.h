#pragma once
#include <memory>

#include "display/KeyQueue.h"
#include "display/Platform.h"
#include "display/Result.h"

namespace whorls {

// The pages in a window on the desktop, with the window's keys going into `keys` and the keys
// typed in the starting terminal read from `keyboard` (when there is one). A null platform, and
// no message, when no display server is named: the caller then falls back to another backend
// without a word. A failure with its message when a display is named but no window can be had.
// The window is made here, hidden, so that everything that can fail fails now; it appears at
// enterPageMode.
Result<std::unique_ptr<Platform>> openWindowPlatform(KeyQueue& keys, InputDevice* keyboard);

}  // namespace whorls
