/*
 * Reads a screensaver's arguments into SaverOptions in one pass from left to right, stopping with
 * a message at the first one it cannot accept. When an option is repeated, the later value
 * replaces the earlier. The window to draw on is settled only after the loop, because it depends
 * on the options and on windowVariable together, whatever order the options came in.
 */
#include "saver/SaverOptions.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "display/PacedDrawing.h"

namespace whorls::saver {

namespace {

using R = Result<SaverOptions>;

// A plain decimal number ("5", "0.5") from `low` to `high`, the whole text of it: no sign, no
// exponent, no blanks, as a drawing time is read.
bool parseNumber(std::string_view text, double low, double high, double& value) {
  // from_chars alone would also take a minus sign, an exponent, "inf" or "nan". This check turns
  // those away, along with "", ".5" and "1.2.3".
  const bool plain = !text.empty() && text.front() != '.' &&
                     text.find_first_not_of("0123456789.") == std::string_view::npos &&
                     text.find('.') == text.rfind('.');
  if (!plain) return false;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, value);
  // The value may have been stored even when the range check fails, so callers use it only after
  // true.
  return parsed.ec == std::errc() && parsed.ptr == end && value >= low && value <= high;
}

}  // namespace

// from_chars does not accept a 0x prefix, so it is cut off here and selects base 16: "0x1A" gives
// 26, while "1A" stops at the A and fails. A bare "0x", a zero and a number too large for the type
// are refused too.
Result<unsigned long> parseWindowId(std::string_view text) {
  int base = 10;
  std::string_view digits = text;
  if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16;
    digits.remove_prefix(2);
  }
  unsigned long id = 0;
  const char* end = digits.data() + digits.size();
  const auto parsed = std::from_chars(digits.data(), end, id, base);
  // X ids are 29 bits: anything wider is no window.
  if (digits.empty() || parsed.ec != std::errc() || parsed.ptr != end || id == 0 ||
      id > 0x1FFFFFFFUL) {
    return Result<unsigned long>::failure("'" + std::string(text) +
                                          "' is no window id (decimal, or hexadecimal after 0x)");
  }
  return id;
}

R parseOptions(std::span<const std::string_view> args, const char* windowVariable) {
  SaverOptions options;
  bool root = false;
  bool windowGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    // The daemon's own lists write the options with two dashes, its older ones with one.
    if (name.starts_with("--")) name.remove_prefix(1);
    if (name == "-root") {
      root = true;
      continue;
    }
    // Parsing goes on after a request for help, so a bad argument later in the list still fails.
    if (name == "-help" || name == "-h") {
      options.help = true;
      continue;
    }
    // Checked before the value is fetched, so an unknown option in last place is reported as
    // unknown, not as lacking a value. It also means the final else below can only be -cycle.
    if (name != "-window-id" && name != "-drawing" && name != "-speed" && name != "-cycle") {
      return R::failure("unknown option '" + std::string(args[i]) + "'");
    }
    if (i + 1 == args.size()) return R::failure(std::string(args[i]) + " needs a value");
    // Stepping i here keeps the value from being read as an option on the next turn. From now on
    // args[i - 1] is the option as it was typed, dashes included, which is what the messages
    // quote.
    const std::string_view value = args[++i];
    double number = 0;
    if (name == "-window-id") {
      auto id = parseWindowId(value);
      if (!id) return R::failure(std::string(args[i - 1]) + ": " + id.message());
      options.window = *id;
      windowGiven = true;
    } else if (name == "-drawing") {
      auto length = PacedDrawing::parseLength(value);
      if (!length) return R::failure(std::string(args[i - 1]) + ": " + length.message());
      options.drawing = *length;
    } else if (name == "-speed") {
      if (!parseNumber(value, static_cast<double>(kShortestFrame.count()),
                       static_cast<double>(kLongestFrame.count()), number)) {
        return R::failure(std::string(args[i - 1]) + ": a frame is " +
                          std::to_string(kShortestFrame.count()) + " to " +
                          std::to_string(kLongestFrame.count()) + " milliseconds long, not '" +
                          std::string(value) + "'");
      }
      options.frame = std::chrono::milliseconds(std::lround(number));
    } else {
      if (!parseNumber(value, kShortestCycleMinutes, kLongestCycleMinutes, number)) {
        return R::failure(std::string(args[i - 1]) +
                          ": a cycle is a number of minutes from 0.05 to 1440, not '" +
                          std::string(value) + "'");
      }
      // Minutes to whole milliseconds: 0.05 gives 3000 and 1440 gives 86,400,000, which fits even
      // a 32-bit long.
      options.cycle = std::chrono::milliseconds(std::lround(number * 60'000.0));
    }
  }
  // An explicit window id wins, and windowVariable is then not even parsed, so a malformed one
  // does no harm. An empty variable counts as unset. With no window and no -root, the target keeps
  // its default from SaverOptions.
  if (windowGiven) {
    options.target = Target::GivenWindow;
  } else if (windowVariable != nullptr && *windowVariable != '\0') {
    // The daemon's window, also when it says -root: to a screensaver that is the root.
    auto id = parseWindowId(windowVariable);
    if (!id) return R::failure("XSCREENSAVER_WINDOW: " + id.message());
    options.window = *id;
    options.target = Target::GivenWindow;
  } else if (root) {
    options.target = Target::RootWindow;
  }
  return options;
}

}  // namespace whorls::saver
