// whorls-saver: the figure as a screensaver's graphics program. It draws into the window that
// the screensaver daemon names, grows the figure over a while, plays it back, and starts over
// on a black page every few minutes, until the daemon ends it with SIGTERM. It takes no keys.
//
//   whorls-saver [-window-id ID] [-root] [-drawing SECONDS] [-speed MS] [-cycle MINUTES]

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/SaverLoader.h"
#include "saver/SaverOptions.h"
#include "saver/SaverTurn.h"
#include "system/EndingSignals.h"
#include "system/Stream.h"

namespace {

using namespace whorls;
using namespace whorls::saver;

constexpr const char* kUsage =
    "usage: whorls-saver [-window-id ID] [-root] [-drawing SECONDS] [-speed MS] [-cycle MINUTES]\n"
    "  Shows the whorls figure as a screensaver: it grows, its six pages play back, and after\n"
    "  the cycle it starts again on a black page. Every option may have two dashes.\n"
    "  -window-id ID      draw into the X window ID (decimal, or hexadecimal after 0x); else\n"
    "                     into the one XSCREENSAVER_WINDOW names, else the root window with\n"
    "                     -root, else a window of its own\n"
    "  -drawing SECONDS   how long the figure takes to grow (1 to 600, default 20)\n"
    "  -speed MS          the playback's frame length in milliseconds (5 to 10000, default\n"
    "                     that of whorls, 115)\n"
    "  -cycle MINUTES     how long a turn lasts before it starts again (0.05 to 1440,\n"
    "                     default 5)\n"
    "  SIGTERM, SIGINT or SIGHUP ends it with status 0.\n";

void sayError(std::string_view line) {
  std::fprintf(stderr, "whorls-saver: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

int main(int argc, char** argv) {
  sys::provideMissingStandardStreams();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  const auto options = parseOptions(args, std::getenv("XSCREENSAVER_WINDOW"));
  if (!options) {
    sayError(options.message());
    std::fputs("Try 'whorls-saver --help'\n", stderr);
    return 2;
  }
  if (options->help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::unique_ptr<Platform> screen;
  {
    // A SIGTERM while the screen is made waits for the screen's own handler, which ends the
    // program as at any other time: with status 0.
    const sys::BlockedEndingSignals startingUp;
    auto opened = loadSaverPlatform(options->window, options->target == Target::RootWindow);
    if (!opened) {
      sayError(opened.message());
      return 1;
    }
    screen = std::move(*opened);
  }

  // Standard input is the daemon's, never read; the line "1" of the start goes nowhere.
  ConsoleStreams streams;
  streams.input = sys::Stream();
  streams.inputIsConsole = true;
  streams.output = sys::Stream::discard();
  if (!streams.output.valid()) {
    sayError(std::string("cannot open /dev/null (") + sys::errorText(errno) + ")");
    return 1;
  }
  KeyQueue noKeys;
  return runTurns(*screen, *options, streams, noKeys);
}
