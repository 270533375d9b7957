#pragma once
#include <SDL2/SDL_keyboard.h>

#include "display/PcKeys.h"

namespace whorls {

// What one key press in the window does: nothing (a modifier on its own, a key repeat of the
// full-screen toggle), a key press for the queue, or the full-screen toggle, which is the
// window's own business and never reaches the program.
using WindowKeyAction = pc_keys::ScreenKeyAction;

// The key string of a key-down event, as a PC keyboard would deliver it (display/PcKeys.h).
// Letters follow the user's layout; the shifted signs of the other keys follow the US layout,
// because a key event carries only the unshifted symbol of a key. Pure: it reads nothing but its
// arguments.
WindowKeyAction windowKeyAction(const SDL_Keysym& key, bool repeat);

}  // namespace whorls
