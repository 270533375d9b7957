/*
 * Builds each status text by appending pieces to a fixed buffer, with the phase choosing the words
 * and the title reusing the shorter texts.
 */
#include "display/ScreenStatus.h"

#include <algorithm>
#include <charconv>

namespace whorls {

// Copies only the bytes that still fit, so length_ never passes kCapacity and the subtraction
// cannot wrap.
StatusText& StatusText::operator<<(std::string_view text) {
  const std::size_t taken = std::min(text.size(), kCapacity - length_);
  std::copy_n(text.data(), taken, chars_.data() + length_);
  length_ += taken;
  return *this;
}

// A number goes in whole or not at all: if its digits don't fit, length_ stays put.
StatusText& StatusText::operator<<(long number) {
  const auto written = std::to_chars(chars_.data() + length_, chars_.data() + kCapacity, number);
  if (written.ec == std::errc()) length_ = static_cast<std::size_t>(written.ptr - chars_.data());
  return *this;
}

StatusText speedWords(const ScreenStatus& status) {
  StatusText text;
  if (status.phase == ScreenStatus::Phase::Drawing) return text << "drawing";
  return text << "frame " << static_cast<long>(status.frame.count()) << " ms";
}

StatusText keyWords(const ScreenStatus& status) {
  StatusText text;
  if (status.phase == ScreenStatus::Phase::Drawing) return text << "Enter starts the playback";
  return text << "hold ← or → (or press twice) for the speed; Enter, or Esc twice quickly, ends";
}

// The temporaries behind view() live until the full expression ends, after their bytes are copied.
StatusText titleWords(const ScreenStatus& status) {
  StatusText text;
  text << "whorls — " << speedWords(status).view() << " — ";
  if (status.phase == ScreenStatus::Phase::Drawing) return text << keyWords(status).view();
  // A title is short: the full sentence is for the page and the manual.
  return text << "← → speed, Enter ends";
}

}  // namespace whorls
