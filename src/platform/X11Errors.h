#pragma once

namespace whorls {

// Xlib ends the whole program on any protocol error nobody asked to hear about. SDL wakes its
// event wait with messages to the window sent over a second connection, and the server can
// take one of them after the window's destruction from the first: a request on a window that
// is gone does nothing, so that error must not end the program. Only BadWindow is dropped;
// every other error goes on to the handler that was there before.
//
// Best called before SDL starts its video, so that SDL's own handler passes errors on to this
// one and puts it back when it shuts down (the late ones arrive as its connections close).
// Returns false if Xlib is not loaded yet (an SDL that loads it at run time): call it again
// once SDL is up.
bool dropErrorsOnDestroyedWindows();

}  // namespace whorls
