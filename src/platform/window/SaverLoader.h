#pragma once
#include <memory>

#include "display/Platform.h"
#include "display/Result.h"

namespace whorls {

// The screensaver's screen from the window module: into X window `window`, into the root window
// if `root`, or else into a window of its own; SIGTERM, SIGINT and SIGHUP ask for its end from
// then on. A failure with its message when the module, its SDL, the X display or the window
// cannot be had.
Result<std::unique_ptr<Platform>> loadSaverPlatform(unsigned long window, bool root);

}  // namespace whorls
