#pragma once
#include <cstdint>

#include "display/KeyString.h"

// The extended key codes of the PC keyboard interface, the one table that every keyboard
// backend turns its own key events into. An empty key string means the PC has no key string
// for that combination: a poll takes such a key and reports nothing.
namespace whorls::pc_keys {

enum class Modifier : std::uint8_t { None, Shift, Ctrl, Alt };

// Only one modifier counts when several are held, as in the PC keyboard's own translation.
constexpr Modifier modifierOf(bool shift, bool ctrl, bool alt) {
  return alt ? Modifier::Alt : ctrl ? Modifier::Ctrl : shift ? Modifier::Shift : Modifier::None;
}

enum class CursorKey : std::uint8_t {
  Home,
  Up,
  PageUp,
  Left,
  Right,
  End,
  Down,
  PageDown,
  Insert,
  Delete
};

inline constexpr KeyString kShiftTab = KeyString::extended(15);
inline constexpr KeyString kCtrl2 = KeyString::extended(3);
inline constexpr KeyString kCtrlPrintScreen = KeyString::extended(114);

namespace detail {

// Indexed by Modifier. F1 to F10 have consecutive codes, F11 and F12 came later and have
// codes of their own.
inline constexpr std::uint8_t kF1[] = {59, 84, 94, 104};
inline constexpr std::uint8_t kF11[] = {133, 135, 137, 139};

struct CursorCodes {
  std::uint8_t plain, ctrl;  // ctrl 0: Ctrl with that key has no key string
};
inline constexpr CursorCodes kCursor[] = {{71, 119}, {72, 0}, {73, 132}, {75, 115}, {77, 116},
                                          {79, 117}, {80, 0}, {81, 118}, {82, 0},   {83, 0}};

// Alt with a letter reports the letter key's scan code, A to Z.
inline constexpr std::uint8_t kLetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                      36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                      31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace detail

// F1 to F12.
constexpr KeyString functionKey(int number, Modifier modifier) {
  if (number < 1 || number > 12) return {};
  const int index = static_cast<int>(modifier);
  const int code =
      number <= 10 ? detail::kF1[index] + (number - 1) : detail::kF11[index] + (number - 11);
  return KeyString::extended(static_cast<std::uint8_t>(code));
}

// Shift leaves the cursor and editing keys as they are; Alt with any of them, and Ctrl with
// the up and down arrows, Ins and Del, have no key string.
constexpr KeyString cursorKey(CursorKey key, Modifier modifier) {
  const detail::CursorCodes codes = detail::kCursor[static_cast<int>(key)];
  switch (modifier) {
    case Modifier::None:
    case Modifier::Shift:
      return KeyString::extended(codes.plain);
    case Modifier::Ctrl:
      return codes.ctrl ? KeyString::extended(codes.ctrl) : KeyString();
    case Modifier::Alt:
      break;
  }
  return {};
}

// Alt with a letter (either case), a digit, "-" or "=".
constexpr KeyString altKey(char key) {
  if (key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
  if (key >= 'A' && key <= 'Z') return KeyString::extended(detail::kLetterScanCodes[key - 'A']);
  if (key >= '1' && key <= '9')
    return KeyString::extended(static_cast<std::uint8_t>(key - '1' + 120));
  switch (key) {
    case '0':
      return KeyString::extended(129);
    case '-':
      return KeyString::extended(130);
    case '=':
      return KeyString::extended(131);
    default:
      return {};
  }
}

// Ctrl with a sign key: the control characters the PC gives for them (Ctrl+2 an extended code).
constexpr KeyString ctrlSignKey(char sign) {
  switch (sign) {
    case '2':
      return kCtrl2;
    case '6':
      return KeyString::character(30);
    case '-':
      return KeyString::character(31);
    case '[':
      return KeyString::character(27);
    case '\\':
      return KeyString::character(28);
    case ']':
      return KeyString::character(29);
    default:
      return {};
  }
}

static_assert(cursorKey(CursorKey::Left, Modifier::None) == keys::kLeft);
static_assert(cursorKey(CursorKey::Right, Modifier::None) == keys::kRight);
static_assert(cursorKey(CursorKey::Up, Modifier::None) == keys::kUp);
static_assert(cursorKey(CursorKey::Down, Modifier::None) == keys::kDown);

}  // namespace whorls::pc_keys
