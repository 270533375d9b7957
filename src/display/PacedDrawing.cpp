#include "display/PacedDrawing.h"

#include <cstdlib>
#include <string>

namespace whorls {

Result<std::chrono::milliseconds> PacedDrawing::parseLength(std::string_view seconds) {
  // Not std::from_chars: the WebAssembly build's library has it for integers only. strtod
  // would also take blanks, a sign, hexadecimal and "inf", which a plain number excludes.
  const std::string text(seconds);
  const bool plain = !text.empty() && text.find_first_not_of("0123456789.eE-") == std::string::npos;
  char* stop = nullptr;
  const double value = plain ? std::strtod(text.c_str(), &stop) : 0.0;
  const bool inRange = value >= static_cast<double>(kShortest.count()) &&
                       value <= static_cast<double>(kLongest.count());
  if (!plain || stop != text.c_str() + text.size() || !inRange) {
    return Result<std::chrono::milliseconds>::failure(
        "a drawing time is a number of seconds from " + std::to_string(kShortest.count()) + " to " +
        std::to_string(kLongest.count()) + ", not '" + std::string(seconds) + "'");
  }
  return std::chrono::milliseconds(static_cast<long>(value * 1000.0 + 0.5));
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
