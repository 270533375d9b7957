// whorls in a browser: the figure on the page's canvas, the keys from the page. Built with
// Emscripten into whorls.js and whorls.wasm, which the page (web/index.html) loads.
//
// The page passes its ?drawing=SECONDS as the one argument: the drawing paced to last that long.

#include <memory>
#include <optional>
#include <string>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "display/PacedDrawing.h"
#include "platform/web/WebPlatform.h"

int main(int argc, char** argv) {
  using namespace whorls;
  // The line "1" goes to the browser's console; the keys are the page's.
  ConsoleStreams streams;
  streams.inputIsConsole = true;
  streams.outputIsConsole = false;

  // On the heap: the eight pages and the picture are too big for a WebAssembly stack.
  KeyQueue queue;
  auto platform = std::make_unique<WebPlatform>(queue);
  Platform* screen = platform.get();
  std::optional<PacedDrawing> paced;
  if (argc > 1) {
    if (auto length = PacedDrawing::parseLength(argv[1])) {
      screen = &paced.emplace(*platform, *length, Animation::kDrawingBatches);
    } else {
      showNotice(("drawing: " + length.message() + "; drawing at full speed").c_str());
    }
  }
  QueuedKeys keys(queue);
  auto display = std::make_unique<DisplayServices>(*screen, keys, streams);
  auto animation = std::make_unique<Animation>(*display);
  int status = 0;
  try {
    animation->runScene();
  } catch (const ProgramEnd& end) {
    status = end.exitStatus;
  }
  notifyProgramEnd(status);
  return status;
}
