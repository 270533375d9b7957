/*
 * Sorts an SDL key press into a PC key and lets pc_keys::screenKeyAction decide what it does. The
 * scancode is tried first, for the keys known by their place; what placedKey leaves over is looked
 * up by the symbol the layout gives it, and a key without a usable symbol goes on as Key::Unknown.
 * No state is kept between calls.
 */
#include "platform/window/WindowKeys.h"

#include <optional>

namespace whorls {

namespace {

using pc_keys::Key;

// The keys SDL tells by their place: all but the letters and signs.
std::optional<Key> placedKey(SDL_Scancode scancode) {
  // The scancodes of F1 to F12 are consecutive, so the difference plus 1 is the key's number: F3
  // lies 2 after F1 and gives 3. F13 and above find no match here.
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return pc_keys::functionKey(scancode - SDL_SCANCODE_F1 + 1);
  // SDL counts the keypad's digits from 1 to 9, then 0.
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return pc_keys::numpadKey(scancode - SDL_SCANCODE_KP_1 + 1);
  // The range holds Ctrl, Shift, Alt and GUI of both sides, eight consecutive scancodes.
  if ((scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI)) return Key::Modifier;
  switch (scancode) {
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
    case SDL_SCANCODE_MODE:
      return Key::Modifier;
    case SDL_SCANCODE_RETURN:
      return Key::Enter;
    case SDL_SCANCODE_ESCAPE:
      return Key::Escape;
    case SDL_SCANCODE_TAB:
      return Key::Tab;
    case SDL_SCANCODE_BACKSPACE:
      return Key::Backspace;
    case SDL_SCANCODE_SPACE:
      return Key::Space;
    case SDL_SCANCODE_PAUSE:
      return Key::Pause;
    case SDL_SCANCODE_PRINTSCREEN:
      return Key::PrintScreen;
    case SDL_SCANCODE_HOME:
      return Key::Home;
    case SDL_SCANCODE_UP:
      return Key::Up;
    case SDL_SCANCODE_PAGEUP:
      return Key::PageUp;
    case SDL_SCANCODE_LEFT:
      return Key::Left;
    case SDL_SCANCODE_RIGHT:
      return Key::Right;
    case SDL_SCANCODE_END:
      return Key::End;
    case SDL_SCANCODE_DOWN:
      return Key::Down;
    case SDL_SCANCODE_PAGEDOWN:
      return Key::PageDown;
    case SDL_SCANCODE_INSERT:
      return Key::Insert;
    case SDL_SCANCODE_DELETE:
      return Key::Delete;
    case SDL_SCANCODE_KP_0:
      return Key::Numpad0;
    case SDL_SCANCODE_KP_PERIOD:
      return Key::NumpadDecimal;
    case SDL_SCANCODE_KP_ENTER:
      return Key::NumpadEnter;
    case SDL_SCANCODE_KP_DIVIDE:
      return Key::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY:
      return Key::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS:
      return Key::NumpadSubtract;
    case SDL_SCANCODE_KP_PLUS:
      return Key::NumpadAdd;
    default:
      return std::nullopt;
  }
}

}  // namespace

WindowKeyAction windowKeyAction(const SDL_Keysym& key, bool repeat) {
  const pc_keys::Modifiers held{(key.mod & KMOD_SHIFT) != 0, (key.mod & KMOD_CTRL) != 0,
                                (key.mod & KMOD_ALT) != 0, (key.mod & KMOD_CAPS) != 0,
                                (key.mod & KMOD_NUM) != 0};
  // Placed keys go first because the symbol test below would not catch them: Enter's symbol, for
  // instance, is 13 and would end as Key::Unknown.
  if (const std::optional<Key> placed = placedKey(key.scancode))
    return pc_keys::screenKeyAction(*placed, held, repeat);
  // The letters and signs by their unshifted symbol under the user's layout; one that no US key
  // has unshifted is a sign of its own.
  const SDL_Keycode sym = key.sym;
  // Printable ASCII without the space, which also keeps the cast to char lossless. A symbol such
  // as 233, an e with an acute accent, goes past this to Key::Unknown.
  if (sym > ' ' && sym < 127) {
    const char symbol = static_cast<char>(sym);
    if (const std::optional<Key> typing = pc_keys::keyTyping(symbol))
      return pc_keys::screenKeyAction(*typing, held, repeat);
    return pc_keys::screenKeyAction(Key::OtherSign, held, repeat, symbol);
  }
  return pc_keys::screenKeyAction(Key::Unknown, held, repeat);
}

}  // namespace whorls
