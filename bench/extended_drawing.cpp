// The whole drawing, as the extended-type benchmark runs it. This file and the animation core
// are compiled twice, once per extended type; see bench/CMakeLists.txt.

#include <chrono>
#include <cstdint>
#include <memory>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "platform/offscreen/OffscreenPlatform.h"

namespace whorls::bench {

struct Drawing {
  std::uint64_t checksum;
  double seconds;
};

namespace {

// The run ends with Esc at the playback's first poll.
const std::vector<ScriptedKey> kEscAtPlayback = {
    {ScriptedKey::From::Playback, 0, KeyPress::of(keys::kEsc)}};

}  // namespace

// Draws the whole figure once, off-screen: the time of the drawing alone, and a checksum of
// the pages.
Drawing drawWholeFigure() {
  static const sys::Stream nowhere = sys::Stream::discard();
  ConsoleStreams streams;
  streams.output = nowhere;
  streams.error = nowhere;
  ScriptedKeys keys(kEscAtPlayback);
  OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
  const auto display = std::make_unique<DisplayServices>(platform, keys, streams);
  display->addObserver(&keys);
  Animation animation(*display);
  const auto start = std::chrono::steady_clock::now();
  try {
    animation.runScene();
  } catch (const ProgramEnd&) {
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::uint64_t sum = 0;
  for (int page = 0; page < PageMemory::kPageCount; ++page) {
    for (const std::uint8_t pixel : display->pages().page(page))
      sum = sum * 31 + pixel;
  }
  return {sum, seconds.count()};
}

}  // namespace whorls::bench
