#pragma once
#include <cstdint>
#include <string>

namespace whorls {

// What one key poll reports: nothing, one character code, or 0 followed by an extended key code.
class KeyString {
 public:
  constexpr KeyString() = default;
  static constexpr KeyString character(std::uint8_t code) { return KeyString(1, code, 0); }
  static constexpr KeyString extended(std::uint8_t code) { return KeyString(2, 0, code); }

  constexpr bool empty() const { return length_ == 0; }
  constexpr int size() const { return length_; }
  constexpr std::uint8_t operator[](int index) const { return codes_[index]; }

  // The one-character string at position 2, or the empty string when there is none; this is
  // what tells an arrow key (0, "K") from the letter K typed on its own.
  constexpr KeyString secondCharacter() const {
    return length_ >= 2 ? character(codes_[1]) : KeyString();
  }

  friend constexpr bool operator==(const KeyString& a, const KeyString& b) {
    if (a.length_ != b.length_) return false;
    for (int i = 0; i < a.length_; ++i) {
      if (a.codes_[i] != b.codes_[i]) return false;
    }
    return true;
  }

 private:
  constexpr KeyString(std::uint8_t length, std::uint8_t first, std::uint8_t second)
      : length_(length), codes_{first, second} {}

  std::uint8_t length_ = 0;
  std::uint8_t codes_[2] = {0, 0};
};

namespace keys {
inline constexpr KeyString kEnter = KeyString::character(13);
inline constexpr KeyString kEsc = KeyString::character(27);
inline constexpr KeyString kCtrlC = KeyString::character(3);
inline constexpr KeyString kLeft = KeyString::extended(75);
inline constexpr KeyString kRight = KeyString::extended(77);
inline constexpr KeyString kUp = KeyString::extended(72);
inline constexpr KeyString kDown = KeyString::extended(80);
}  // namespace keys

}  // namespace whorls
