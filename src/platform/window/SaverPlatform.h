#pragma once
#include <memory>

#include "display/Platform.h"
#include "display/Result.h"

namespace whorls {

// The pages drawn as a screensaver's: into `foreignWindow` (an X window another program made,
// such as the screensaver daemon's or the root window), or into a window of its own when that
// is 0. The end is asked for from the moment SIGTERM, SIGINT or SIGHUP arrives (the handlers
// are installed here), when the window is destroyed, and at the close button of its own window.
// No keys are taken. Between a leavePageMode and the next enterPageMode the picture is black and
// the window stays. A null platform when no X display is named.
Result<std::unique_ptr<Platform>> openSaverPlatform(unsigned long foreignWindow);

}  // namespace whorls
