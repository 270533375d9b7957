#pragma once
// What the window backend needs to know of X11 itself, apart from SDL.

union SDL_Event;
struct SDL_Window;
struct _XDisplay;  // Xlib's Display

namespace whorls {

// A function of Xlib, the copy SDL uses, which the program does not link (SDL links or loads it
// at run time, depending on how SDL was built): null while no copy is loaded, unless `load`,
// which loads it. The library stays loaded from then on.
void* xlibFunction(const char* name, bool load = false);
template <typename Function>
Function xlibFunction(const char* name, bool load = false) {
  return reinterpret_cast<Function>(xlibFunction(name, load));
}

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

// Whether the X server of `window` can give OpenGL a GPU (it offers direct rendering, DRI2 or
// DRI3). Without it (a virtual X server, a remote one) OpenGL is drawn by the CPU. Only a guess
// for a window that is not on X: true.
bool offersDirectRendering(SDL_Window* window);

// The descriptor of the X server connection of `window`, to wait on with poll() once SDL has
// taken every event in; -1 when the window is not on X.
int connectionFd(SDL_Window* window);

// The title of a window on X, written as UTF-8. SDL hands X the title in the locale's encoding,
// and a program that never sets its locale has ASCII only: the title's dashes and arrows would
// be dropped, or the whole title left as it was. Prepared once, so that a change of title does
// no more than send it.
class X11Title {
 public:
  explicit X11Title(SDL_Window* window);
  X11Title() = default;

  // Sets the title; false when the window is not on X, so that nothing was done.
  bool set(const char* title) const;

 private:
  static constexpr int kNames = 4;
  using ChangeProperty = int (*)(_XDisplay*, unsigned long, unsigned long, unsigned long, int, int,
                                 const unsigned char*, int);
  using Flush = int (*)(_XDisplay*);

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long utf8_ = 0;
  unsigned long names_[kNames] = {};
  ChangeProperty changeProperty_ = nullptr;
  Flush flush_ = nullptr;
};

// Whether `event` (a window system event, which SDL passes on when asked to) tells that
// `window` was destroyed: by another program, since ours only destroys it at the end.
bool destroysWindow(const SDL_Event& event, SDL_Window* window);

}  // namespace whorls
