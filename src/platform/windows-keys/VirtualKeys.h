#pragma once
#include <windows.h>

#include <optional>

#include "display/PcKeys.h"

// Windows' virtual keys as the PC keys they are, for the console and the window backends alike;
// what each gives is the one table's (display/PcKeys.h).
namespace whorls::windows_keys {

// `extended` is the flag Windows sets for the keys outside the original keyboard's block: the
// cursor and editing keys beside the keypad, and the keypad's Enter and divide.
inline pc_keys::Key keyOf(WORD virtualKey, bool extended) {
  using pc_keys::Key;
  if (virtualKey >= 'A' && virtualKey <= 'Z')
    return pc_keys::letterKey(static_cast<char>(virtualKey - 'A' + 'a'));
  if (virtualKey >= '0' && virtualKey <= '9') return pc_keys::digitKey(virtualKey - '0');
  if (virtualKey >= VK_F1 && virtualKey <= VK_F12)
    return pc_keys::functionKey(virtualKey - VK_F1 + 1);
  if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9)
    return pc_keys::numpadKey(virtualKey - VK_NUMPAD0);
  // Without Num Lock the keypad's digit keys come as the cursor keys, told apart from those
  // beside the keypad by the extended flag.
  if (!extended) {
    switch (virtualKey) {
      case VK_INSERT:
        return pc_keys::numpadKey(0);
      case VK_END:
        return pc_keys::numpadKey(1);
      case VK_DOWN:
        return pc_keys::numpadKey(2);
      case VK_NEXT:
        return pc_keys::numpadKey(3);
      case VK_LEFT:
        return pc_keys::numpadKey(4);
      case VK_CLEAR:
        return pc_keys::numpadKey(5);
      case VK_RIGHT:
        return pc_keys::numpadKey(6);
      case VK_HOME:
        return pc_keys::numpadKey(7);
      case VK_UP:
        return pc_keys::numpadKey(8);
      case VK_PRIOR:
        return pc_keys::numpadKey(9);
      case VK_DELETE:
        return Key::NumpadDecimal;
      default:
        break;
    }
  }
  switch (virtualKey) {
    case VK_OEM_3:
      return Key::Backquote;
    case VK_OEM_MINUS:
      return Key::Minus;
    case VK_OEM_PLUS:
      return Key::Equal;
    case VK_OEM_4:
      return Key::BracketLeft;
    case VK_OEM_6:
      return Key::BracketRight;
    case VK_OEM_5:
      return Key::Backslash;
    case VK_OEM_1:
      return Key::Semicolon;
    case VK_OEM_7:
      return Key::Quote;
    case VK_OEM_COMMA:
      return Key::Comma;
    case VK_OEM_PERIOD:
      return Key::Period;
    case VK_OEM_2:
      return Key::Slash;
    case VK_OEM_102:
      return Key::OtherSign;
    case VK_SPACE:
      return Key::Space;
    case VK_RETURN:
      return extended ? Key::NumpadEnter : Key::Enter;
    case VK_ESCAPE:
      return Key::Escape;
    case VK_TAB:
      return Key::Tab;
    case VK_BACK:
      return Key::Backspace;
    case VK_HOME:
      return Key::Home;
    case VK_UP:
      return Key::Up;
    case VK_PRIOR:
      return Key::PageUp;
    case VK_LEFT:
      return Key::Left;
    case VK_RIGHT:
      return Key::Right;
    case VK_END:
      return Key::End;
    case VK_DOWN:
      return Key::Down;
    case VK_NEXT:
      return Key::PageDown;
    case VK_INSERT:
      return Key::Insert;
    case VK_DELETE:
      return Key::Delete;
    case VK_DECIMAL:
      return Key::NumpadDecimal;
    case VK_DIVIDE:
      return Key::NumpadDivide;
    case VK_MULTIPLY:
      return Key::NumpadMultiply;
    case VK_SUBTRACT:
      return Key::NumpadSubtract;
    case VK_ADD:
      return Key::NumpadAdd;
    case VK_SNAPSHOT:
      return Key::PrintScreen;
    case VK_PAUSE:
    case VK_CANCEL:  // what Ctrl turns Pause into
      return Key::Pause;
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return Key::Modifier;
    default:
      return Key::Unknown;
  }
}

// What a key types, for pc_keys::pressOf: a printable ASCII character, 0 for a character beyond
// ASCII, and nothing known when Windows gave none (the US keyboard's table then).
inline std::optional<char> typedCharacter(wchar_t typed) {
  if (typed == 0) return std::nullopt;
  return typed > 0x20 && typed < 0x7f ? static_cast<char>(typed) : '\0';
}

}  // namespace whorls::windows_keys
