#pragma once

// What whorls does once it has looked for a screen, the same on every system: off-screen where
// none was found, the drawing paced where asked, and the animation run to its end.

#include <memory>
#include <string>
#include <vector>

#include "display/Console.h"
#include "display/KeyQueue.h"
#include "display/Platform.h"

namespace whorls {

// WHORLS_CONSOLE. With window the window is the console: its keys are the keyboard, and
// standard input and output (which lead nowhere when started from a desktop) are not used. With
// terminal the picture stays in the console whorls was started from even where a window could
// be had. Unset or empty: each system's own choice.
enum class ConsoleChoice { Automatic, Window, Terminal, Unknown };
ConsoleChoice chosenConsole();
// What is said of an Unknown choice, after which the screen is chosen as without it.
std::string unknownConsoleNotice();

struct ScreenFound {
  std::unique_ptr<Platform> platform;  // null where no screen could be had
  std::string noPicture;               // why, said when there is no picture
  std::vector<std::string> notices;    // said after the console's first clear
};

// The program's exit status.
int runOnScreen(ScreenFound found, InputDevice* keyboard, KeyQueue& queue,
                const ConsoleStreams& streams);

}  // namespace whorls
