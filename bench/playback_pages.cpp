/*
 * Runs the animation once on an off-screen display, ends it with a scripted Esc at the playback's
 * first poll, and copies the finished pages out before the display is destroyed. The static keeps
 * them, so later calls draw nothing.
 */
#include "playback_pages.h"

#include <fcntl.h>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "platform/offscreen/OffscreenPlatform.h"

namespace whorls::bench {

const std::array<PageMemory::Page, kCyclePages>& playbackPages() {
  static const auto pages = [] {
    ScriptedKeys keys({{ScriptedKey::From::Playback, 0, KeyPress::of(keys::kEsc)}});
    OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
    ConsoleStreams streams;
    streams.output = sys::Stream::discard();
    DisplayServices display(platform, keys, streams);
    display.addObserver(&keys);
    Animation animation(display);
    try {
      animation.runScene();
    } catch (const ProgramEnd&) {
    }
    std::array<PageMemory::Page, kCyclePages> result;
    // Slot 0 takes page 1 and slot 5 page 6; page 0 is not copied.
    for (int i = 0; i < kCyclePages; ++i)
      result[i] = display.pages().page(i + 1);
    return result;
  }();
  return pages;
}

}  // namespace whorls::bench
