#pragma once
#include <memory>

#include "display/KeyQueue.h"
#include "display/Platform.h"
#include "display/Result.h"

namespace whorls {

// The window backend from the window module, loaded only when a display server is named: null,
// without a word, when none is; a failure with its message when one is named but the module or
// its SDL cannot be loaded, or the window cannot be had. The module is looked for beside the
// program (a build tree) and in the installed library folder.
Result<std::unique_ptr<Platform>> loadWindowPlatform(KeyQueue& keys, InputDevice* keyboard);

// Whether the environment names a display server (DISPLAY, WAYLAND_DISPLAY, or SDL's own
// SDL_VIDEODRIVER): without one there is no window to try.
bool displayServerNamed();

// The window module itself, never unloaded: looked for beside the program and at `fromProgram`,
// its installed place relative to the program's folder.
Result<void*> openWindowModule(const char* fromProgram);

}  // namespace whorls
