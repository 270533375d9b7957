// whorls for Windows: draws the figure dot by dot over six hidden pages, then cycles them until
// Enter or Esc. Takes no arguments; any given are ignored. The drawing runs on the main thread:
// a thread that Windows makes itself starts at 53-bit x87 precision, which would move pixels.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRun.h"

#include "platform/windows-console/ConsoleKeys.h"
#include "platform/windows-console/ConsolePlatform.h"
#include "platform/windows-window/GdiWindowPlatform.h"

using namespace whorls;

int main() {
  const bool outputMissing = sys::provideMissingStandardStreams();
  ConsoleStreams streams = ConsoleStreams::detect();
  if (outputMissing) {
    Console(streams).writeError(
        "whorls: there is no standard output: the line \"1\" cannot be written");
    return 1;
  }
  // Without a choice the window is the console where the program was started with a console
  // window of its own, as from Explorer: that console would show nothing but the line "1", and
  // is let go.
  const ConsoleChoice choice = chosenConsole();
  const bool windowConsole = choice == ConsoleChoice::Window ||
                             (choice != ConsoleChoice::Terminal && console_restore::consoleIsOwn());
  if (windowConsole) {
    console_restore::letConsoleGo();
    streams.inputIsConsole = true;
    streams.outputIsConsole = false;
    streams.output = sys::Stream::discard();
    if (!streams.output.valid()) {
      Console(streams).writeError(std::string("whorls: cannot open NUL (") + sys::errorText(errno) +
                                  ")");
      return 1;
    }
  }
  Console console(streams);
  KeyQueue queue;

  // The console's keys from the very start, so that Ctrl-C is a key and typed-ahead keys are
  // kept.
  std::unique_ptr<ConsoleKeys> keyboard;
  if (streams.inputIsConsole && !windowConsole) {
    auto opened = ConsoleKeys::open(streams.input, queue);
    if (!opened) {
      console.writeError("whorls: no keyboard: " + opened.message());
      return 1;
    }
    keyboard = std::move(*opened);
  }

  std::vector<std::string> notices;
  if (choice == ConsoleChoice::Unknown) notices.push_back(unknownConsoleNotice());
  std::unique_ptr<Platform> platform;
  if (windowConsole) {
    auto window = GdiWindowPlatform::open(queue, nullptr);
    if (!window) {
      console.writeError("whorls: no window: " + window.message());
      return 1;
    }
    platform = std::move(*window);
  }
  std::string noPicture = "standard output is not a console";
  if (!platform && streams.outputIsConsole) {
    if (auto opened = ConsolePlatform::open(streams.output, keyboard.get())) {
      for (std::string& notice : (*opened)->takeNotices())
        notices.push_back(std::move(notice));
      platform = std::move(*opened);
    } else {
      noPicture = "no picture in this console: " + opened.message();
    }
  }
  return runOnScreen({std::move(platform), std::move(noPicture), std::move(notices)},
                     keyboard.get(), queue, streams);
}
