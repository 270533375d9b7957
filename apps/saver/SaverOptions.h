#pragma once
#include <chrono>
#include <span>
#include <string_view>

#include "display/Result.h"

namespace whorls::saver {

// Where the screensaver draws: a window another program made (the screensaver daemon's, or one
// named by its id), the root window, or a window of its own.
enum class Target { OwnWindow, GivenWindow, RootWindow };

struct SaverOptions {
  Target target = Target::OwnWindow;
  unsigned long window = 0;  // the X window id, for GivenWindow
  std::chrono::milliseconds drawing{20'000};
  // The playback's frame length; 0: the program's own, which the arrow keys would change.
  std::chrono::milliseconds frame{0};
  std::chrono::milliseconds cycle{5 * 60'000};
  bool help = false;
};

inline constexpr std::chrono::milliseconds kShortestFrame{5};
inline constexpr std::chrono::milliseconds kLongestFrame{10'000};
inline constexpr double kShortestCycleMinutes = 0.05;
inline constexpr double kLongestCycleMinutes = 1440;

// The command line as a screensaver daemon writes it (every option with one dash or two) and
// the window the daemon names in the environment (`windowVariable`, XSCREENSAVER_WINDOW; null
// when unset). A window named on the command line comes first, then the daemon's, then -root.
Result<SaverOptions> parseOptions(std::span<const std::string_view> args,
                                  const char* windowVariable);

// An X window id as a daemon writes it: decimal, or hexadecimal after 0x.
Result<unsigned long> parseWindowId(std::string_view text);

}  // namespace whorls::saver
