#pragma once
#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace whorls {

// What a screen tells the user beside the picture: whether the figure is still being drawn, and
// once it plays back, how long a frame lasts. Screens word it with the functions below, so that
// the page, the window's title and the terminal's title all say the same.
struct ScreenStatus {
  enum class Phase { Drawing, Playback };
  Phase phase = Phase::Drawing;
  std::chrono::milliseconds frame{0};  // the playback's frame length; 0 while drawing

  static constexpr ScreenStatus drawing() { return {Phase::Drawing, std::chrono::milliseconds{0}}; }
  static constexpr ScreenStatus playback(std::chrono::milliseconds frame) {
    return {Phase::Playback, frame};
  }
  friend constexpr bool operator==(const ScreenStatus&, const ScreenStatus&) = default;
};

// A short text in a fixed buffer: the status is worded during the playback, where nothing is
// allocated.
class StatusText {
 public:
  static constexpr std::size_t kCapacity = 160;

  std::string_view view() const { return {chars_.data(), length_}; }
  StatusText& operator<<(std::string_view text);
  StatusText& operator<<(long number);

 private:
  std::array<char, kCapacity> chars_{};
  std::size_t length_ = 0;
};

// "drawing", or "frame 115 ms".
StatusText speedWords(const ScreenStatus& status);
// What the keys do now. A lone arrow or Esc pressed during a hold is taken by the poll after it
// and dropped, so the words say how to make them count: hold the key, or press it twice.
StatusText keyWords(const ScreenStatus& status);
// A title for a window or a terminal: the program, the speed and the keys.
StatusText titleWords(const ScreenStatus& status);

}  // namespace whorls
