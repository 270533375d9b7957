#include "display/PacedDrawing.h"

#include <algorithm>
#include <string>

namespace whorls {

namespace {

// Whole milliseconds of "S", "S." or "S.FFF..." seconds (decimal digits only, rounded to the
// nearest millisecond), or -1. Read by hand: not every C++ library parses a double from chars.
long readMilliseconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || whole.size() > 6 || !digits(whole) || !digits(fraction)) return -1;
  long milliseconds = 0;
  for (char c : whole)
    milliseconds = milliseconds * 10 + (c - '0');
  milliseconds *= 1000;
  long scale = 100;
  for (std::size_t i = 0; i < fraction.size() && i < 4; ++i, scale /= 10) {
    if (scale > 0)
      milliseconds += scale * (fraction[i] - '0');
    else if (fraction[i] >= '5')
      ++milliseconds;
  }
  return milliseconds;
}

}  // namespace

Result<std::chrono::milliseconds> PacedDrawing::parseLength(std::string_view seconds) {
  const long milliseconds = readMilliseconds(seconds);
  const bool inRange = milliseconds >= std::chrono::milliseconds(kShortest).count() &&
                       milliseconds <= std::chrono::milliseconds(kLongest).count();
  if (milliseconds < 0 || !inRange) {
    return Result<std::chrono::milliseconds>::failure(
        "a drawing time is a number of seconds from " + std::to_string(kShortest.count()) + " to " +
        std::to_string(kLongest.count()) + ", not '" + std::string(seconds) + "'");
  }
  return std::chrono::milliseconds(milliseconds);
}

void PacedDrawing::enterPageMode(const PageMemory& pages) {
  screen_.enterPageMode(pages);
  drawing_ = true;
  start_ = Clock::now();
}

UserRequest PacedDrawing::poll() {
  if (drawing_ && batch_ < batches_) {
    // Each batch's poll is due at its share of the whole time, counted from the start, so that
    // a late batch does not delay the ones after it.
    ++batch_;
    const Clock::time_point due = start_ + length_ * batch_ / batches_;
    if (Clock::now() < due && screen_.pause(due) == UserRequest::End) return UserRequest::End;
  }
  return screen_.poll();
}

UserRequest PacedDrawing::hold(Clock::time_point deadline) {
  drawing_ = false;
  return screen_.hold(deadline);
}

}  // namespace whorls
