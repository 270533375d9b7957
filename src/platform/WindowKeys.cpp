/*
 * Turns one SDL key press into what the window should do: queue a key, toggle full screen, or
 * nothing. windowKeyAction() tries the groups in a fixed order: modifiers and locks, keys with
 * special rules, function keys, keypad, cursor block, and last letters and signs. All but that
 * last group go by scan code, the key's position; letters and signs go by key symbol, which
 * follows the keyboard layout. For function keys, letters and signs Alt outranks Ctrl, and Ctrl
 * outranks Shift. No state is kept between calls, so the result rests on the arguments alone.
 */
#include "platform/WindowKeys.h"

#include <cstdint>
#include <cstring>

namespace whorls {

namespace {

using Action = WindowKeyAction;

// The code is cut to eight bits, so callers must stay within 0 to 255.
Action character(int code) {
  return Action::queue(KeyPress::of(KeyString::character(static_cast<std::uint8_t>(code))));
}
Action extended(int code) {
  return Action::queue(KeyPress::of(KeyString::extended(static_cast<std::uint8_t>(code))));
}
// For combinations without a code of their own: a press is still queued, unlike with
// Action::nothing().
Action unlisted() {
  return Action::queue(KeyPress::unlisted());
}

// shift, ctrl and alt are keys held down; caps and num are the states of the locks.
struct Modifiers {
  bool shift, ctrl, alt, caps, num;
};

// The scan codes that Alt with a letter reports, a to z.
constexpr std::uint8_t kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The cursor and editing keys, which the keypad also gives when it is not in digit mode.
enum class Nav { Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete, None };

// Shift makes no difference here. Left gives 75 and Ctrl+Left 115; Ctrl+Up has 0 in the table and
// so is unlisted, as is any of these keys with Alt.
Action navKey(Nav nav, const Modifiers& m) {
  struct Codes {
    int plain, ctrl;  // 0: no key string of its own
  };
  // In the order of Nav, whose values index it. Nav::None has no row and must be turned away
  // before the lookup.
  constexpr Codes kCodes[] = {{71, 119}, {72, 0}, {73, 132}, {75, 115}, {77, 116},
                              {79, 117}, {80, 0}, {81, 118}, {82, 0},   {83, 0}};
  if (nav == Nav::None) return unlisted();
  const Codes codes = kCodes[static_cast<int>(nav)];
  if (m.alt) return unlisted();
  if (m.ctrl) return codes.ctrl ? extended(codes.ctrl) : unlisted();
  return extended(codes.plain);
}

Nav cursorBlockKey(SDL_Scancode scancode) {
  switch (scancode) {
    case SDL_SCANCODE_HOME:
      return Nav::Home;
    case SDL_SCANCODE_UP:
      return Nav::Up;
    case SDL_SCANCODE_PAGEUP:
      return Nav::PageUp;
    case SDL_SCANCODE_LEFT:
      return Nav::Left;
    case SDL_SCANCODE_RIGHT:
      return Nav::Right;
    case SDL_SCANCODE_END:
      return Nav::End;
    case SDL_SCANCODE_DOWN:
      return Nav::Down;
    case SDL_SCANCODE_PAGEDOWN:
      return Nav::PageDown;
    case SDL_SCANCODE_INSERT:
      return Nav::Insert;
    case SDL_SCANCODE_DELETE:
      return Nav::Delete;
    default:
      return Nav::None;
  }
}

// Keypad 1 to 9, 0 and the point: their digit, and the editing key they are without Num Lock.
bool keypadDigitKey(SDL_Scancode scancode, char& digit, Nav& nav) {
  // Keypad 5 has no editing key, so outside digit mode it ends up as an unlisted press.
  constexpr Nav kNav[] = {Nav::End,   Nav::Down, Nav::PageDown, Nav::Left,   Nav::None,
                          Nav::Right, Nav::Home, Nav::Up,       Nav::PageUp, Nav::Insert};
  // SDL numbers keypad 1 to 9 first and 0 after them, so index 9 is the 0 key. Keypad 7 has index
  // 6, which gives the digit 7 and Nav::Home.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
    const int index = scancode - SDL_SCANCODE_KP_1;
    digit = index == 9 ? '0' : static_cast<char>('1' + index);
    nav = kNav[index];
    return true;
  }
  if (scancode == SDL_SCANCODE_KP_PERIOD) {
    digit = '.';
    nav = Nav::Delete;
    return true;
  }
  return false;
}

// Codes for F1 to F10 run on without a gap within each modifier: Shift+F3 is 84 + 2 = 86. F11 and
// F12 have their own pairs, so Alt+F12 is 139 + 1 = 140.
Action functionKey(int index, const Modifiers& m) {  // index 0 is F1
  if (index < 10) {
    if (m.alt) return extended(104 + index);
    if (m.ctrl) return extended(94 + index);
    if (m.shift) return extended(84 + index);
    return extended(59 + index);
  }
  const int twelve = index - 10;  // F11 and F12
  if (m.alt) return extended(139 + twelve);
  if (m.ctrl) return extended(137 + twelve);
  if (m.shift) return extended(135 + twelve);
  return extended(133 + twelve);
}

// `sign` is the key's unshifted symbol, from 33 to 126. It must not be 0, as strchr() below would
// then match the end of the string.
Action signKey(char sign, const Modifiers& m) {
  if (m.alt) {
    // Alt+1 to Alt+9 give 120 to 128, and 0 follows the 9 as on the key row, with 129.
    if (sign >= '1' && sign <= '9') return extended(120 + (sign - '1'));
    if (sign == '0') return extended(129);
    if (sign == '-') return extended(130);
    if (sign == '=') return extended(131);
    return unlisted();
  }
  if (m.ctrl) {
    switch (sign) {
      case '2':
        return extended(3);
      case '6':
        return character(30);
      case '-':
        return character(31);
      case '[':
        return character(27);
      case '\\':
        return character(28);
      case ']':
        return character(29);
      default:
        return unlisted();
    }
  }
  if (m.shift) {
    // The two strings pair up by position and must stay equally long: 2 stands at index 2, where
    // the other has @. A sign not in the first string is passed on unshifted.
    constexpr const char* kPlain = "`1234567890-=[]\\;',./";
    constexpr const char* kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    if (const char* at = std::strchr(kPlain, sign)) return character(kShifted[at - kPlain]);
  }
  return character(static_cast<unsigned char>(sign));
}

// The scan codes from left Ctrl to right GUI are contiguous and take in both Shift and both Alt
// keys.
bool isModifierOrLock(SDL_Scancode scancode) {
  return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
         scancode == SDL_SCANCODE_CAPSLOCK || scancode == SDL_SCANCODE_NUMLOCKCLEAR ||
         scancode == SDL_SCANCODE_SCROLLLOCK || scancode == SDL_SCANCODE_MODE;
}

}  // namespace

WindowKeyAction windowKeyAction(const SDL_Keysym& key, bool repeat) {
  const Modifiers m{(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_CTRL) != 0,
                    (key.mod & KMOD_ALT) != 0, (key.mod & KMOD_CAPS) != 0,
                    (key.mod & KMOD_NUM) != 0};
  const SDL_Scancode scancode = key.scancode;
  // Without this, pressing Shift on the way to a capital letter would itself be queued as an
  // unlisted press.
  if (isModifierOrLock(scancode)) return Action::nothing();

  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      // Held down, Alt+Enter would flicker between the modes; one toggle per press.
      if (m.alt) return repeat ? Action::nothing() : Action::toggleFullScreen();
      return character(m.ctrl ? 10 : 13);
    case SDL_SCANCODE_F11:
      // Only a bare F11 toggles; with Shift, Ctrl or Alt it is an ordinary function key.
      if (!m.shift && !m.ctrl && !m.alt)
        return repeat ? Action::nothing() : Action::toggleFullScreen();
      return functionKey(10, m);
    case SDL_SCANCODE_F12:
      return functionKey(11, m);
    case SDL_SCANCODE_ESCAPE:
      return m.alt ? unlisted() : character(27);
    case SDL_SCANCODE_TAB:
      if (m.alt || m.ctrl) return unlisted();
      return m.shift ? extended(15) : character(9);
    case SDL_SCANCODE_BACKSPACE:
      if (m.alt) return unlisted();
      return character(m.ctrl ? 127 : 8);
    case SDL_SCANCODE_SPACE:
      return character(32);
    // Ctrl-Break is queued so that a poll can skip it; Pause and PrtSc alone leave no key.
    case SDL_SCANCODE_PAUSE:
      return m.ctrl ? Action::queue(KeyPress::ctrlBreak()) : Action::nothing();
    case SDL_SCANCODE_PRINTSCREEN:
      return m.ctrl ? extended(114) : Action::nothing();
    // The keypad signs are settled here and not in signKey(), so Shift leaves them as they are.
    case SDL_SCANCODE_KP_DIVIDE:
      return m.ctrl || m.alt ? unlisted() : character('/');
    case SDL_SCANCODE_KP_MULTIPLY:
      return m.ctrl || m.alt ? unlisted() : character('*');
    case SDL_SCANCODE_KP_MINUS:
      return m.ctrl || m.alt ? unlisted() : character('-');
    case SDL_SCANCODE_KP_PLUS:
      return m.ctrl || m.alt ? unlisted() : character('+');
    default:
      break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
    return functionKey(scancode - SDL_SCANCODE_F1, m);

  char digit = 0;
  Nav nav = Nav::None;
  if (keypadDigitKey(scancode, digit, nav)) {
    // Shift turns the keypad the other way for as long as it is held, as on a PC.
    const bool digits = m.num != m.shift;
    // Ctrl or Alt selects the editing key even in digit mode: Ctrl with keypad 7 gives 119, the
    // code of Ctrl+Home.
    if (digits && !m.ctrl && !m.alt) return character(digit);
    Modifiers navModifiers = m;
    navModifiers.shift = false;
    return navKey(nav, navModifiers);
  }
  if (const Nav block = cursorBlockKey(scancode); block != Nav::None) return navKey(block, m);

  const SDL_Keycode sym = key.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    const int letter = sym - SDLK_a;
    // Alt reports the letter's scan code and Ctrl its place in the alphabet: Alt+C gives 46,
    // Ctrl+C gives 3.
    if (m.alt) return extended(kAltLetter[letter]);
    if (m.ctrl) return character(letter + 1);
    // Shift and Caps Lock cancel each other, so both together give a small letter.
    return character((m.shift != m.caps ? 'A' : 'a') + letter);
  }
  // Symbols outside printable ASCII, such as accented letters on other layouts, end as unlisted
  // presses.
  if (sym > ' ' && sym < 127) return signKey(static_cast<char>(sym), m);
  return unlisted();
}

}  // namespace whorls
