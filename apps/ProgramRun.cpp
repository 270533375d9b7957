/*
 * Reads the console choice from the environment, then turns the result of a screen search into a
 * running animation and its exit status. A missing platform is replaced by an off-screen one, so
 * the rest of the run has a platform either way. Notices gathered on the way wait in a list until
 * the display exists, and are handed to it before the scene starts.
 */
#include "ProgramRun.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "display/PacedDrawing.h"
#include "platform/offscreen/OffscreenPlatform.h"

namespace whorls {

namespace {
const char* consoleSetting() {
  return std::getenv("WHORLS_CONSOLE");
}
}  // namespace

ConsoleChoice chosenConsole() {
  const char* console = consoleSetting();
  if (console == nullptr || *console == '\0') return ConsoleChoice::Automatic;
  const std::string_view value = console;
  if (value == "window") return ConsoleChoice::Window;
  if (value == "terminal") return ConsoleChoice::Terminal;
  return ConsoleChoice::Unknown;
}

std::string unknownConsoleNotice() {
  const char* console = consoleSetting();
  return std::string("whorls: WHORLS_CONSOLE is window or terminal, not '") +
         (console ? console : "") + "'; choosing the screen as without it";
}

int runOnScreen(ScreenFound found, InputDevice* keyboard, KeyQueue& queue,
                const ConsoleStreams& streams) {
  std::vector<std::string>& notices = found.notices;
  if (!found.platform) {
    found.platform =
        std::make_unique<OffscreenPlatform>(OffscreenPlatform::Pace::RealTime, keyboard);
    // Someone at the keyboard would otherwise wait for a picture that never comes.
    if (keyboard) {
      notices.push_back("whorls: running without a picture (" + found.noPicture +
                        "); press Enter, or Esc twice quickly, to end it");
    } else if (streams.outputIsConsole) {
      notices.push_back("whorls: " + found.noPicture);
    }
  }

  // WHORLS_DRAWING_SECONDS slows the drawing down so that the figure is seen growing.
  Platform* screen = found.platform.get();
  // Declared out here because screen may point into it: it must outlive the display and the
  // animation below.
  std::optional<PacedDrawing> paced;
  if (const char* seconds = std::getenv("WHORLS_DRAWING_SECONDS")) {
    if (auto length = PacedDrawing::parseLength(seconds)) {
      screen = &paced.emplace(*found.platform, *length, Animation::kDrawingBatches);
    } else {
      notices.push_back("whorls: WHORLS_DRAWING_SECONDS: " + length.message() +
                        "; drawing at full speed");
    }
  }

  QueuedKeys keyboardKeys(queue);
  RedirectedInput redirectedKeys(streams.input, *screen);
  // The cast gives both arms the common base type, so the reference binds to one of the two
  // objects without a copy.
  KeySource& keys = streams.inputIsConsole ? static_cast<KeySource&>(keyboardKeys) : redirectedKeys;
  DisplayServices display(*screen, keys, streams);
  for (std::string& notice : notices)
    display.addNotice(std::move(notice));
  Animation animation(display);
  try {
    // The scene's end arrives as a ProgramEnd exception, which unwinds from however deep it was
    // thrown and carries the exit status.
    animation.runScene();
  } catch (const ProgramEnd& end) {
    return end.exitStatus;
  }
}

}  // namespace whorls
