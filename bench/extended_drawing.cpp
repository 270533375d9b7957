// The whole drawing, as the extended-type benchmark runs it. This file and the animation core
// are compiled twice, once per extended type; see bench/CMakeLists.txt.

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "platform/OffscreenPlatform.h"

namespace whorls::bench {

namespace {

// The drawing makes 2472 + 589 frame advances, each with one poll; the next poll is the
// playback's first, where the run stops.
constexpr long kDrawingPolls = 3061;

struct DrawingDone {};

class StopAtPlayback final : public DisplayObserver {
 public:
  void beforePoll(long pollNumber) override {
    if (pollNumber > kDrawingPolls) throw DrawingDone{};
  }
};

}  // namespace

// Draws the whole figure once, off-screen, and returns a checksum of the pages.
unsigned long drawWholeFigure() {
  static const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ConsoleStreams streams;
  streams.output = nowhere;
  streams.error = nowhere;
  streams.inputIsConsole = true;  // keys from the (empty) queue: every poll finds none
  KeyQueue keys;
  OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
  const auto display = std::make_unique<DisplayServices>(platform, keys, streams);
  StopAtPlayback stop;
  display->setObserver(&stop);
  Animation animation(*display);
  try {
    animation.runScene();
  } catch (const DrawingDone&) {
  }
  unsigned long sum = 0;
  for (int page = 0; page < PageMemory::kPageCount; ++page) {
    for (const std::uint8_t pixel : display->pages().page(page))
      sum = sum * 31 + pixel;
  }
  return sum;
}

}  // namespace whorls::bench
