#pragma once
#include "display/PageMemory.h"

namespace whorls {

// What a backend provides: the picture of the shown page while the page mode is on, and the
// wait of a playback hold. Key presses reach the KeyQueue on their own; the core owns the pages
// and a backend only reads them.
class Platform {
 public:
  virtual ~Platform() = default;

  // From now on the screen shows pages.shownPage() and follows its changes by itself.
  virtual void enterPageMode(const PageMemory& pages) = 0;
  // The picture goes away; the console text screen is in view again. Called at most once.
  virtual void leavePageMode() = 0;
  // Blocks for `steps` count-down steps (may return early once the program is asked to end).
  virtual void waitSteps(long steps) = 0;
};

}  // namespace whorls
