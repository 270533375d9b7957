#pragma once
// What the screensaver needs of X11 itself, apart from SDL: it draws into windows that other
// programs own.

struct SDL_Window;

namespace whorls {

// The daemon destroys its window once the program has had its SIGTERM, and a present may be on
// its way then: a request on a window or drawable that is gone does nothing, so those errors
// must not end the program (Xlib's default), and every other error goes on to the handler
// that was there before. Loads Xlib (SDL's copy) to install it before SDL starts its video, so
// that SDL's own handler passes errors on to this one. False without Xlib.
bool dropErrorsOnGoneDrawables();

// The root window of the default screen of the display DISPLAY names, or 0 without one.
unsigned long defaultRootWindow();

// Whether `window` is a window on the display DISPLAY names (true where that cannot be told:
// drawing into it will say).
bool windowExists(unsigned long window);

// Asks for the size changes, exposures and destruction of `window`, another program's, which
// SDL only draws into: so that SDL hears of them and the picture follows. Only what any number
// of clients may select: the keys and buttons stay the window owner's.
void followForeignWindow(SDL_Window* window);

}  // namespace whorls
