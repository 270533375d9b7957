#pragma once
#include <cstddef>

#include "display/KeyQueue.h"
#include "display/Platform.h"

// The one entry of the window module (whorls-window.so), which the program loads at run time
// only when a display server is named, so that the terminal and off-screen paths never load SDL
// and what it brings (X11, Wayland, sound, D-Bus). Returns the platform; or null, with `message`
// empty when no display server is named and filled in when the window cannot be had.
extern "C" whorls::Platform* whorls_open_window(whorls::KeyQueue* keys,
                                                whorls::InputDevice* keyboard, char* message,
                                                std::size_t messageSize);

namespace whorls {

inline constexpr const char* kWindowModuleEntry = "whorls_open_window";
using OpenWindowFunction = decltype(&whorls_open_window);

}  // namespace whorls
