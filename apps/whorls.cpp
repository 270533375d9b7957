// whorls: draws the figure dot by dot over six hidden pages, then cycles them until Enter or
// Esc. Takes no arguments; any given are ignored.

#include <memory>
#include <optional>
#include <string>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "platform/ConsoleKeyboard.h"
#include "platform/OffscreenPlatform.h"
#include "platform/TerminalPlatform.h"
#ifdef WHORLS_HAVE_WINDOW
#include "platform/WindowPlatform.h"
#endif

int main() {
  using namespace whorls;
  const ConsoleStreams streams = ConsoleStreams::detect();
  Console console(streams);
  KeyQueue keys;

  // Raw mode from the very start, so that Ctrl-C is a key and typed-ahead keys are kept.
  std::optional<ConsoleKeyboard> keyboard;
  if (streams.inputIsConsole) {
    keyboard.emplace(streams.input, keys);
    if (!keyboard->rawMode()) {
      console.writeError("whorls: the terminal cannot be put in raw mode (" + keyboard->problem() +
                         "); keys arrive only after Enter");
    }
  }

  // The screens in the order a user expects them: a window where a graphical display can be
  // opened, else the picture in the terminal we were started from, else none at all.
  std::unique_ptr<Platform> platform;
#ifdef WHORLS_HAVE_WINDOW
  platform = openWindowPlatform(keys);
#endif
  if (!platform && streams.outputIsConsole) {
    std::string problem;
    platform = openTerminalPlatform(streams.output, keyboard ? &*keyboard : nullptr, problem);
    if (!platform) console.writeError("whorls: no picture in this terminal (" + problem + ")");
  }
  if (!platform) platform = std::make_unique<OffscreenPlatform>(OffscreenPlatform::Pace::RealTime);
  DisplayServices display(*platform, keys, streams);
  Animation animation(display);
  try {
    animation.runScene();
  } catch (const ProgramEnd& end) {
    return end.exitStatus;
  }
}
