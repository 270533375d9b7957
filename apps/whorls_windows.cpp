// whorls for Windows: draws the figure dot by dot over six hidden pages, then cycles them until
// Enter or Esc. Takes no arguments; any given are ignored. The drawing runs on the main thread:
// a thread that Windows makes itself starts at 53-bit x87 precision, which would move pixels.

#include <memory>
#include <string>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "platform/offscreen/OffscreenPlatform.h"

using namespace whorls;

int main() {
  const bool outputMissing = sys::provideMissingStandardStreams();
  ConsoleStreams streams = ConsoleStreams::detect();
  if (outputMissing) {
    Console(streams).writeError(
        "whorls: there is no standard output: the line \"1\" cannot be written");
    return 1;
  }
  KeyQueue queue;
  auto platform = std::make_unique<OffscreenPlatform>(OffscreenPlatform::Pace::RealTime);
  QueuedKeys keyboardKeys(queue);
  RedirectedInput redirectedKeys(streams.input, *platform);
  KeySource& keys = streams.inputIsConsole ? static_cast<KeySource&>(keyboardKeys) : redirectedKeys;
  DisplayServices display(*platform, keys, streams);
  Animation animation(display);
  try {
    animation.runScene();
  } catch (const ProgramEnd& end) {
    return end.exitStatus;
  }
}
