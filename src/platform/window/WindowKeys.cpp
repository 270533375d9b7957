/*
 * Maps a key-down event to an action by trying groups of keys in a fixed order: modifiers alone,
 * keys with rules of their own, F1 to F10, the keypad digits, the cursor block, and last the
 * letters and signs. Only that last group goes by the symbol of the user's layout; the others go
 * by scancode, the key's place. A press that no group or table has a string for is still queued,
 * as an unlisted key.
 */
#include "platform/window/WindowKeys.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "display/PcKeys.h"

namespace whorls {

namespace {

using Action = WindowKeyAction;

Action character(int code) {
  return Action::queue(KeyPress::of(KeyString::character(static_cast<std::uint8_t>(code))));
}
Action unlisted() {
  return Action::queue(KeyPress::unlisted());
}

struct Modifiers {
  bool shift, ctrl, alt, caps, num;

  // The tables take one modifier per key, so a combination is reduced to one here; the two locks
  // have no part in it.
  pc_keys::Modifier dominant() const { return pc_keys::modifierOf(shift, ctrl, alt); }
};

// An empty string is the tables' answer for a combination without a key string.
Action tableKey(KeyString key) {
  return Action::queue(key.empty() ? KeyPress::unlisted() : KeyPress::of(key));
}

// The cursor and editing keys, which the keypad also gives when it is not in digit mode.
using Nav = std::optional<pc_keys::CursorKey>;

Action navKey(Nav nav, const Modifiers& m) {
  return nav ? tableKey(pc_keys::cursorKey(*nav, m.dominant())) : unlisted();
}

Nav cursorBlockKey(SDL_Scancode scancode) {
  using pc_keys::CursorKey;
  switch (scancode) {
    case SDL_SCANCODE_HOME:
      return CursorKey::Home;
    case SDL_SCANCODE_UP:
      return CursorKey::Up;
    case SDL_SCANCODE_PAGEUP:
      return CursorKey::PageUp;
    case SDL_SCANCODE_LEFT:
      return CursorKey::Left;
    case SDL_SCANCODE_RIGHT:
      return CursorKey::Right;
    case SDL_SCANCODE_END:
      return CursorKey::End;
    case SDL_SCANCODE_DOWN:
      return CursorKey::Down;
    case SDL_SCANCODE_PAGEDOWN:
      return CursorKey::PageDown;
    case SDL_SCANCODE_INSERT:
      return CursorKey::Insert;
    case SDL_SCANCODE_DELETE:
      return CursorKey::Delete;
    default:
      return std::nullopt;
  }
}

// Keypad 1 to 9, 0 and the point: their digit, and the editing key they are without Num Lock.
bool keypadDigitKey(SDL_Scancode scancode, char& digit, Nav& nav) {
  using pc_keys::CursorKey;
  // Indexed in SDL's scancode order, 1 to 9 and then 0, which is why Insert comes last. Keypad 7
  // has index 6, so it gives '7' and Home; the 5 has no editing key and ends up unlisted outside
  // digit mode.
  constexpr Nav kNav[] = {CursorKey::End,    CursorKey::Down,  CursorKey::PageDown, CursorKey::Left,
                          std::nullopt,      CursorKey::Right, CursorKey::Home,     CursorKey::Up,
                          CursorKey::PageUp, CursorKey::Insert};
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_0) {
    const int index = scancode - SDL_SCANCODE_KP_1;
    digit = index == 9 ? '0' : static_cast<char>('1' + index);
    nav = kNav[index];
    return true;
  }
  if (scancode == SDL_SCANCODE_KP_PERIOD) {
    digit = '.';
    nav = pc_keys::CursorKey::Delete;
    return true;
  }
  return false;
}

// Alt wins over Ctrl and Ctrl over Shift. The two strings pair up by position, so they must keep
// the same length and order: '2' is at index 2, where the shifted string has '@'. A sign that is
// not in the first string, such as a '<' with a key of its own, stays as it is under Shift.
Action signKey(char sign, const Modifiers& m) {
  if (m.alt) return tableKey(pc_keys::altKey(sign));
  if (m.ctrl) return tableKey(pc_keys::ctrlSignKey(sign));
  if (m.shift) {
    constexpr const char* kPlain = "`1234567890-=[]\\;',./";
    constexpr const char* kShifted = "~!@#$%^&*()_+{}|:\"<>?";
    if (const char* at = std::strchr(kPlain, sign)) return character(kShifted[at - kPlain]);
  }
  return character(static_cast<unsigned char>(sign));
}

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
  if (isModifierOrLock(scancode)) return Action::nothing();

  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      // Held down, Alt+Enter would flicker between the modes; one toggle per press.
      if (m.alt) return repeat ? Action::nothing() : Action::toggleFullScreen();
      return character(m.ctrl ? 10 : 13);
    case SDL_SCANCODE_F11:
      // Only the bare key toggles; with a modifier F11 goes to the program like the other function
      // keys.
      if (!m.shift && !m.ctrl && !m.alt)
        return repeat ? Action::nothing() : Action::toggleFullScreen();
      return tableKey(pc_keys::functionKey(11, m.dominant()));
    case SDL_SCANCODE_F12:
      return tableKey(pc_keys::functionKey(12, m.dominant()));
    case SDL_SCANCODE_ESCAPE:
      return m.alt ? unlisted() : character(27);
    case SDL_SCANCODE_TAB:
      if (m.alt || m.ctrl) return unlisted();
      return m.shift ? tableKey(pc_keys::kShiftTab) : character(9);
    case SDL_SCANCODE_BACKSPACE:
      if (m.alt) return unlisted();
      return character(m.ctrl ? 127 : 8);
    case SDL_SCANCODE_SPACE:
      return character(32);
    // Ctrl-Break is queued so that a poll can skip it; Pause and PrtSc alone leave no key.
    case SDL_SCANCODE_PAUSE:
      return m.ctrl ? Action::queue(KeyPress::ctrlBreak()) : Action::nothing();
    case SDL_SCANCODE_PRINTSCREEN:
      return m.ctrl ? tableKey(pc_keys::kCtrlPrintScreen) : Action::nothing();
    // The keypad's signs are settled here and not in signKey(), where Shift would turn '/' into
    // '?' and '-' into '_'.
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
    return tableKey(pc_keys::functionKey(scancode - SDL_SCANCODE_F1 + 1, m.dominant()));

  char digit = 0;
  Nav nav;
  if (keypadDigitKey(scancode, digit, nav)) {
    // Shift turns the keypad the other way for as long as it is held, as on a PC.
    const bool digits = m.num != m.shift;
    if (digits && !m.ctrl && !m.alt) return character(digit);
    // Shift has already been spent on choosing between digits and editing keys, so it must not
    // count again as their modifier: with Num Lock on, Shift and keypad 7 give plain Home. Ctrl or
    // Alt leads here even in digit mode, so Ctrl and keypad 7 are looked up as Home with Ctrl.
    Modifiers navModifiers = m;
    navModifiers.shift = false;
    return navKey(nav, navModifiers);
  }
  if (const Nav block = cursorBlockKey(scancode)) return navKey(block, m);

  const SDL_Keycode sym = key.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    // Ctrl gives the control codes 1 to 26, so Ctrl+C is 2 + 1 = 3. Shift and Caps Lock cancel
    // each other: either one alone gives 'C', both together 'c'.
    const int letter = sym - SDLK_a;
    if (m.alt) return tableKey(pc_keys::altKey(static_cast<char>('a' + letter)));
    if (m.ctrl) return character(letter + 1);
    return character((m.shift != m.caps ? 'A' : 'a') + letter);
  }
  // Takes the printable ASCII symbols 33 to 126 that are left after the letters. A layout's key
  // beyond ASCII, such as é with symbol 233, is queued as unlisted.
  if (sym > ' ' && sym < 127) return signKey(static_cast<char>(sym), m);
  return unlisted();
}

}  // namespace whorls
