#pragma once
#include <cstdint>
#include <optional>

#include "display/KeyQueue.h"
#include "display/KeyString.h"

// The PC keyboard: its keys by their place on a US keyboard, and the one table of what each
// gives alone and with Shift, Ctrl or Alt, as the PC keyboard interface defines it. Every
// keyboard backend names the key and the modifiers it was given and reads the key press here.
// Header only, so that the window module builds it from headers alone.
namespace whorls::pc_keys {

// The letters, the digit row, the function keys and the keypad's digits come in runs that a
// backend can count through, as its own key codes do (Windows' virtual keys have the same runs).
enum class Key : std::uint8_t {
  A,
  Z = A + 25,
  Digit0,
  Digit9 = Digit0 + 9,
  Backquote,
  Minus,
  Equal,
  BracketLeft,
  BracketRight,
  Backslash,
  Semicolon,
  Quote,
  Comma,
  Period,
  Slash,
  Space,
  Enter,
  Escape,
  Tab,
  Backspace,
  F1,
  F12 = F1 + 11,
  Home,
  Up,
  PageUp,
  Left,
  Right,
  End,
  Down,
  PageDown,
  Insert,
  Delete,
  Numpad0,
  Numpad9 = Numpad0 + 9,
  NumpadDecimal,
  NumpadEnter,
  NumpadDivide,
  NumpadMultiply,
  NumpadSubtract,
  NumpadAdd,
  PrintScreen,
  Pause,
  // A key that types a sign which no US key types unshifted; known only by what it types.
  OtherSign,
  // Shift, Ctrl, Alt, AltGr and the locks on their own: no key press at all.
  Modifier,
  // A key the PC keyboard lacks (the menu key, media keys): a key press without a key string.
  Unknown,
};
inline constexpr int kKeyCount = static_cast<int>(Key::Unknown) + 1;

constexpr Key letterKey(char lowerCase) {
  return static_cast<Key>(static_cast<int>(Key::A) + (lowerCase - 'a'));
}
constexpr Key digitKey(int digit) {
  return static_cast<Key>(static_cast<int>(Key::Digit0) + digit);
}
constexpr Key functionKey(int number) {
  return static_cast<Key>(static_cast<int>(Key::F1) + (number - 1));
}
constexpr Key numpadKey(int digit) {
  return static_cast<Key>(static_cast<int>(Key::Numpad0) + digit);
}

struct Modifiers {
  bool shift = false, ctrl = false, alt = false, capsLock = false, numLock = false;
};

// What one press gives: a key press for the queue (which may be Ctrl-Break, or one without a
// key string), or nothing at all.
using Outcome = std::optional<KeyPress>;

namespace detail {

// One key's outcome alone and with each modifier. When several are held only one counts, as in
// the PC keyboard's own translation: Alt before Ctrl before Shift.
struct Row {
  Key key;
  Outcome plain, shift, ctrl, alt;
};

constexpr Outcome c(int code) {
  return KeyPress::of(KeyString::character(static_cast<std::uint8_t>(code)));
}
constexpr Outcome x(int code) {
  return KeyPress::of(KeyString::extended(static_cast<std::uint8_t>(code)));
}
inline constexpr Outcome kNoString = KeyPress::unlisted();  // taken by a poll, reports nothing
inline constexpr Outcome kNothing = std::nullopt;           // never reaches the queue
inline constexpr Outcome kBreak = KeyPress::ctrlBreak();    // a poll skips it

// In the order of Key. The keypad's digit keys have their digit here; without Num Lock they are
// the cursor keys written beside them (kNumpadCursor).
inline constexpr Row kRows[kKeyCount] = {
    {Key::A, c('a'), c('A'), c(1), x(30)},
    {letterKey('b'), c('b'), c('B'), c(2), x(48)},
    {letterKey('c'), c('c'), c('C'), c(3), x(46)},
    {letterKey('d'), c('d'), c('D'), c(4), x(32)},
    {letterKey('e'), c('e'), c('E'), c(5), x(18)},
    {letterKey('f'), c('f'), c('F'), c(6), x(33)},
    {letterKey('g'), c('g'), c('G'), c(7), x(34)},
    {letterKey('h'), c('h'), c('H'), c(8), x(35)},
    {letterKey('i'), c('i'), c('I'), c(9), x(23)},
    {letterKey('j'), c('j'), c('J'), c(10), x(36)},
    {letterKey('k'), c('k'), c('K'), c(11), x(37)},
    {letterKey('l'), c('l'), c('L'), c(12), x(38)},
    {letterKey('m'), c('m'), c('M'), c(13), x(50)},
    {letterKey('n'), c('n'), c('N'), c(14), x(49)},
    {letterKey('o'), c('o'), c('O'), c(15), x(24)},
    {letterKey('p'), c('p'), c('P'), c(16), x(25)},
    {letterKey('q'), c('q'), c('Q'), c(17), x(16)},
    {letterKey('r'), c('r'), c('R'), c(18), x(19)},
    {letterKey('s'), c('s'), c('S'), c(19), x(31)},
    {letterKey('t'), c('t'), c('T'), c(20), x(20)},
    {letterKey('u'), c('u'), c('U'), c(21), x(22)},
    {letterKey('v'), c('v'), c('V'), c(22), x(47)},
    {letterKey('w'), c('w'), c('W'), c(23), x(17)},
    {letterKey('x'), c('x'), c('X'), c(24), x(45)},
    {letterKey('y'), c('y'), c('Y'), c(25), x(21)},
    {Key::Z, c('z'), c('Z'), c(26), x(44)},
    {Key::Digit0, c('0'), c(')'), kNoString, x(129)},
    {digitKey(1), c('1'), c('!'), kNoString, x(120)},
    {digitKey(2), c('2'), c('@'), x(3), x(121)},
    {digitKey(3), c('3'), c('#'), kNoString, x(122)},
    {digitKey(4), c('4'), c('$'), kNoString, x(123)},
    {digitKey(5), c('5'), c('%'), kNoString, x(124)},
    {digitKey(6), c('6'), c('^'), c(30), x(125)},
    {digitKey(7), c('7'), c('&'), kNoString, x(126)},
    {digitKey(8), c('8'), c('*'), kNoString, x(127)},
    {Key::Digit9, c('9'), c('('), kNoString, x(128)},
    {Key::Backquote, c('`'), c('~'), kNoString, kNoString},
    {Key::Minus, c('-'), c('_'), c(31), x(130)},
    {Key::Equal, c('='), c('+'), kNoString, x(131)},
    {Key::BracketLeft, c('['), c('{'), c(27), kNoString},
    {Key::BracketRight, c(']'), c('}'), c(29), kNoString},
    {Key::Backslash, c('\\'), c('|'), c(28), kNoString},
    {Key::Semicolon, c(';'), c(':'), kNoString, kNoString},
    {Key::Quote, c('\''), c('"'), kNoString, kNoString},
    {Key::Comma, c(','), c('<'), kNoString, kNoString},
    {Key::Period, c('.'), c('>'), kNoString, kNoString},
    {Key::Slash, c('/'), c('?'), kNoString, kNoString},
    {Key::Space, c(' '), c(' '), c(' '), c(' ')},
    {Key::Enter, c(13), c(13), c(10), kNoString},
    {Key::Escape, c(27), c(27), c(27), kNoString},
    {Key::Tab, c(9), x(15), kNoString, kNoString},
    {Key::Backspace, c(8), c(8), c(127), kNoString},
    // F1 to F10 have consecutive codes; F11 and F12 came later and have codes of their own.
    {Key::F1, x(59), x(84), x(94), x(104)},
    {functionKey(2), x(60), x(85), x(95), x(105)},
    {functionKey(3), x(61), x(86), x(96), x(106)},
    {functionKey(4), x(62), x(87), x(97), x(107)},
    {functionKey(5), x(63), x(88), x(98), x(108)},
    {functionKey(6), x(64), x(89), x(99), x(109)},
    {functionKey(7), x(65), x(90), x(100), x(110)},
    {functionKey(8), x(66), x(91), x(101), x(111)},
    {functionKey(9), x(67), x(92), x(102), x(112)},
    {functionKey(10), x(68), x(93), x(103), x(113)},
    {functionKey(11), x(133), x(135), x(137), x(139)},
    {Key::F12, x(134), x(136), x(138), x(140)},
    // Shift leaves the cursor and editing keys as they are.
    {Key::Home, x(71), x(71), x(119), kNoString},
    {Key::Up, x(72), x(72), kNoString, kNoString},
    {Key::PageUp, x(73), x(73), x(132), kNoString},
    {Key::Left, x(75), x(75), x(115), kNoString},
    {Key::Right, x(77), x(77), x(116), kNoString},
    {Key::End, x(79), x(79), x(117), kNoString},
    {Key::Down, x(80), x(80), kNoString, kNoString},
    {Key::PageDown, x(81), x(81), x(118), kNoString},
    {Key::Insert, x(82), x(82), kNoString, kNoString},
    {Key::Delete, x(83), x(83), kNoString, kNoString},
    {Key::Numpad0, c('0'), c('0'), kNoString, kNoString},
    {numpadKey(1), c('1'), c('1'), kNoString, kNoString},
    {numpadKey(2), c('2'), c('2'), kNoString, kNoString},
    {numpadKey(3), c('3'), c('3'), kNoString, kNoString},
    {numpadKey(4), c('4'), c('4'), kNoString, kNoString},
    {numpadKey(5), c('5'), c('5'), kNoString, kNoString},
    {numpadKey(6), c('6'), c('6'), kNoString, kNoString},
    {numpadKey(7), c('7'), c('7'), kNoString, kNoString},
    {numpadKey(8), c('8'), c('8'), kNoString, kNoString},
    {Key::Numpad9, c('9'), c('9'), kNoString, kNoString},
    {Key::NumpadDecimal, c('.'), c('.'), kNoString, kNoString},
    {Key::NumpadEnter, c(13), c(13), c(10), kNoString},
    {Key::NumpadDivide, c('/'), c('/'), kNoString, kNoString},
    {Key::NumpadMultiply, c('*'), c('*'), kNoString, kNoString},
    {Key::NumpadSubtract, c('-'), c('-'), kNoString, kNoString},
    {Key::NumpadAdd, c('+'), c('+'), kNoString, kNoString},
    // Alone, PrtSc and Pause leave no key; Ctrl-Break is queued so that a poll can skip it.
    {Key::PrintScreen, kNothing, kNothing, x(114), kNothing},
    {Key::Pause, kNothing, kNothing, kBreak, kNothing},
    {Key::OtherSign, kNoString, kNoString, kNoString, kNoString},
    {Key::Modifier, kNothing, kNothing, kNothing, kNothing},
    {Key::Unknown, kNoString, kNoString, kNoString, kNoString},
};

constexpr bool rowsInKeyOrder() {
  for (int i = 0; i < kKeyCount; ++i) {
    if (static_cast<int>(kRows[i].key) != i) return false;
  }
  return true;
}
static_assert(rowsInKeyOrder());

constexpr const Row& rowOf(Key key) {
  return kRows[static_cast<int>(key)];
}

// The cursor keys of the keypad's digit keys, 0 to 9 and the point; 5 has none.
inline constexpr std::optional<Key> kNumpadCursor[] = {
    Key::Insert, Key::End,  Key::Down, Key::PageDown, Key::Left,  std::nullopt,
    Key::Right,  Key::Home, Key::Up,   Key::PageUp,   Key::Delete};

constexpr bool inRun(Key key, Key first, Key last) {
  return static_cast<int>(key) >= static_cast<int>(first) &&
         static_cast<int>(key) <= static_cast<int>(last);
}

constexpr Outcome cell(Key key, const Modifiers& held) {
  const Row& row = rowOf(key);
  if (held.alt) return row.alt;
  if (held.ctrl) return row.ctrl;
  // Caps Lock turns the letters, and only them, the other way.
  const bool shifted = inRun(key, Key::A, Key::Z) ? held.shift != held.capsLock : held.shift;
  return shifted ? row.shift : row.plain;
}

}  // namespace detail

// The key a printable character other than the space is on, unshifted, on a US keyboard: the
// letters in lower case, the digits and the signs. None for anything else.
constexpr std::optional<Key> keyTyping(char character) {
  for (int i = static_cast<int>(Key::A); i <= static_cast<int>(Key::Slash); ++i) {
    if (detail::kRows[i].plain->key == KeyString::character(static_cast<std::uint8_t>(character)))
      return static_cast<Key>(i);
  }
  return std::nullopt;
}

// What `key` gives with the modifiers `held`. `types` is what the key types under the user's
// layout with those modifiers, where the backend knows it: a printable ASCII character, or 0 for
// nothing printable (a dead key, a character beyond ASCII). Then a letter, digit or sign key
// without Ctrl and Alt gives that character, and a keypad digit key is a digit when it types
// one; Ctrl and Alt still go by the key's place. Without it, the US keyboard's table says.
constexpr Outcome pressOf(Key key, const Modifiers& held, std::optional<char> types = {}) {
  using detail::inRun;
  if (key == Key::PrintScreen || key == Key::Pause) {
    // Ctrl-PrtSc and Ctrl-Break want Ctrl, whatever else is held.
    return held.ctrl ? detail::rowOf(key).ctrl : detail::kNothing;
  }
  if (key == Key::OtherSign) {
    const char sign = types.value_or(0);
    // With Ctrl or Alt it is the US key that has the same sign unshifted, if there is one.
    if (held.alt || held.ctrl) {
      const std::optional<Key> place = keyTyping(sign);
      return place ? detail::cell(*place, held) : detail::kNoString;
    }
    return sign ? detail::c(static_cast<unsigned char>(sign)) : detail::kNoString;
  }
  if (inRun(key, Key::Numpad0, Key::NumpadDecimal)) {
    // Shift turns the keypad the other way for as long as it is held, as on a PC.
    const bool digits = types ? *types != 0 : held.numLock != held.shift;
    if (digits && !held.ctrl && !held.alt) return detail::rowOf(key).plain;
    const auto cursor =
        detail::kNumpadCursor[static_cast<int>(key) - static_cast<int>(Key::Numpad0)];
    if (!cursor) return detail::kNoString;
    Modifiers unshifted = held;
    unshifted.shift = false;
    return detail::cell(*cursor, unshifted);
  }
  if (types && !held.ctrl && !held.alt && inRun(key, Key::A, Key::Slash)) {
    return *types ? detail::c(static_cast<unsigned char>(*types)) : detail::kNoString;
  }
  return detail::cell(key, held);
}

// What a key press does on a screen that can go full screen (the window, the page): Alt+Enter
// and F11 alone switch it, and never reach the program; held down, they switch once. Anything
// else goes to the queue as the table says, or nowhere.
struct ScreenKeyAction {
  enum class Kind : std::uint8_t { Nothing, Queue, ToggleFullScreen };
  Kind kind = Kind::Nothing;
  KeyPress press;

  friend constexpr bool operator==(const ScreenKeyAction& a, const ScreenKeyAction& b) {
    return a.kind == b.kind && a.press.kind == b.press.kind && a.press.key == b.press.key;
  }
};

constexpr ScreenKeyAction screenKeyAction(Key key, const Modifiers& held, bool repeat,
                                          std::optional<char> types = {}) {
  using Kind = ScreenKeyAction::Kind;
  const bool alone = !held.shift && !held.ctrl && !held.alt;
  if (((key == Key::Enter || key == Key::NumpadEnter) && held.alt) ||
      (key == functionKey(11) && alone)) {
    return {repeat ? Kind::Nothing : Kind::ToggleFullScreen, {}};
  }
  const Outcome press = pressOf(key, held, types);
  if (!press) return {};
  return {Kind::Queue, *press};
}

static_assert(pressOf(Key::Left, {})->key == keys::kLeft);
static_assert(pressOf(Key::Right, {})->key == keys::kRight);
static_assert(pressOf(Key::Up, {})->key == keys::kUp);
static_assert(pressOf(Key::Down, {})->key == keys::kDown);
static_assert(pressOf(Key::Enter, {})->key == keys::kEnter);
static_assert(pressOf(Key::Escape, {})->key == keys::kEsc);

}  // namespace whorls::pc_keys
