// whorls: draws the figure dot by dot over six hidden pages, then cycles them until Enter or
// Esc. Takes no arguments; any given are ignored.

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "ProgramRun.h"

#include "platform/terminal/TerminalPlatform.h"
#include "platform/terminal/keys/ConsoleKeyboard.h"
#ifdef WHORLS_HAVE_WINDOW
#include "platform/window/WindowLoader.h"
#endif

using namespace whorls;

int main() {
  const bool outputClosed = sys::provideMissingStandardStreams();
  ConsoleStreams streams = ConsoleStreams::detect();
  const ConsoleChoice choice = chosenConsole();
  const bool windowConsole = choice == ConsoleChoice::Window;
  if (outputClosed && !windowConsole) {
    // The program's one line would be lost, and that must not pass for success.
    Console(streams).writeError(
        "whorls: standard output is closed: the line \"1\" cannot be written");
    return 1;
  }
  if (windowConsole) {
    streams.inputIsConsole = true;
    streams.outputIsConsole = false;
    streams.output = sys::Stream::discard();
    if (!streams.output.valid()) {
      Console(streams).writeError(std::string("whorls: cannot open /dev/null (") +
                                  sys::errorText(errno) + ")");
      return 1;
    }
  }
  Console console(streams);
  KeyQueue queue;

  // Raw mode from the very start, so that Ctrl-C is a key and typed-ahead keys are kept.
  std::unique_ptr<ConsoleKeyboard> keyboard;
  if (streams.inputIsConsole && !windowConsole) {
    auto opened = ConsoleKeyboard::open(streams.input, queue);
    if (!opened) {
      console.writeError("whorls: no keyboard: " + opened.message());
      return 1;
    }
    keyboard = std::move(*opened);
  }

  // The screens in the order a user expects them: a window where a graphical display can be
  // opened, else the picture in the terminal we were started from, else none at all. What went
  // wrong on the way is said after the console's first clear, which would wipe it out.
  std::vector<std::string> notices;
  if (choice == ConsoleChoice::Unknown) notices.push_back(unknownConsoleNotice());
  std::unique_ptr<Platform> platform;
#ifdef WHORLS_HAVE_WINDOW
  if (choice != ConsoleChoice::Terminal) {
    if (auto window = loadWindowPlatform(queue, keyboard.get())) {
      platform = std::move(*window);
    } else {
      notices.push_back("whorls: no window (" + window.message() + ")");
    }
  }
#endif
  if (!platform && windowConsole) {
    for (const std::string& notice : notices)
      console.writeError(notice);
    console.writeError("whorls: WHORLS_CONSOLE=window, but no window can be opened");
    return 1;
  }
  std::string noPicture = "standard output is not a terminal";
  if (!platform && streams.outputIsConsole) {
    if (auto terminal = TerminalPlatform::open(streams.output, keyboard.get())) {
      for (std::string& notice : (*terminal)->takeNotices())
        notices.push_back(std::move(notice));
      platform = std::move(*terminal);
    } else {
      noPicture = "no picture in this terminal: " + terminal.message();
    }
  }
  return runOnScreen({std::move(platform), std::move(noPicture), std::move(notices)},
                     keyboard.get(), queue, streams);
}
