#include "platform/web/WebKeys.h"

#include <optional>

#include "display/PcKeys.h"

namespace whorls {

namespace {

using pc_keys::Key;

// The one printable ASCII character a key types, or 0 for a named key ("Enter", "Dead") and
// for anything beyond ASCII.
char typed(std::string_view key) {
  return key.size() == 1 && key[0] > ' ' && key[0] < 127 ? key[0] : 0;
}

bool isModifierOrLock(std::string_view code, std::string_view key) {
  constexpr std::string_view kCodes[] = {
      "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",  "MetaLeft",
      "MetaRight", "OSLeft",     "OSRight",     "CapsLock",     "NumLock", "ScrollLock"};
  for (std::string_view listed : kCodes) {
    if (code == listed) return true;
  }
  return key == "AltGraph";
}

// The keys the page tells by their place alone: all but the letters, signs and keypad digits.
std::optional<Key> namedKey(std::string_view code) {
  struct Named {
    std::string_view code;
    Key key;
  };
  constexpr Named kKeys[] = {
      {"Enter", Key::Enter},
      {"NumpadEnter", Key::NumpadEnter},
      {"Escape", Key::Escape},
      {"Tab", Key::Tab},
      {"Backspace", Key::Backspace},
      {"Space", Key::Space},
      {"Pause", Key::Pause},
      {"PrintScreen", Key::PrintScreen},
      {"NumpadDivide", Key::NumpadDivide},
      {"NumpadMultiply", Key::NumpadMultiply},
      {"NumpadSubtract", Key::NumpadSubtract},
      {"NumpadAdd", Key::NumpadAdd},
      {"Home", Key::Home},
      {"ArrowUp", Key::Up},
      {"PageUp", Key::PageUp},
      {"ArrowLeft", Key::Left},
      {"ArrowRight", Key::Right},
      {"End", Key::End},
      {"ArrowDown", Key::Down},
      {"PageDown", Key::PageDown},
      {"Insert", Key::Insert},
      {"Delete", Key::Delete},
  };
  for (const Named& named : kKeys) {
    if (code == named.code) return named.key;
  }
  return std::nullopt;
}

// Keypad 0 to 9 and the point.
std::optional<Key> keypadDigitKey(std::string_view code) {
  constexpr std::string_view kPrefix = "Numpad";
  if (code.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  const std::string_view rest = code.substr(kPrefix.size());
  if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9')
    return pc_keys::numpadKey(rest[0] - '0');
  if (rest == "Decimal") return Key::NumpadDecimal;
  return std::nullopt;
}

// The sign a key has unshifted on a US keyboard, by its place: what Ctrl and Alt go by.
char placeSign(std::string_view code) {
  constexpr std::string_view kDigit = "Digit";
  if (code.size() == kDigit.size() + 1 && code.substr(0, kDigit.size()) == kDigit &&
      code.back() >= '0' && code.back() <= '9') {
    return code.back();
  }
  struct Place {
    std::string_view code;
    char sign;
  };
  constexpr Place kPlaces[] = {{"Backquote", '`'},   {"Minus", '-'},        {"Equal", '='},
                               {"BracketLeft", '['}, {"BracketRight", ']'}, {"Backslash", '\\'},
                               {"Semicolon", ';'},   {"Quote", '\''},       {"Comma", ','},
                               {"Period", '.'},      {"Slash", '/'}};
  for (const Place& place : kPlaces) {
    if (code == place.code) return place.sign;
  }
  return 0;
}

// The letter of a letter key, lower case: what it types where that is a Latin letter, else its
// place ("KeyA"), as on a layout of another script.
char letterOf(std::string_view code, std::string_view key) {
  const char c = typed(key);
  if (c >= 'a' && c <= 'z') return c;
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (c == 0 && code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<char>(code[3] - 'A' + 'a');
  return 0;
}

// F1 to F12 from "F1" ... "F12"; 0 for any other code.
int functionNumber(std::string_view code) {
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return 0;
  int number = 0;
  for (char c : code.substr(1)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 12 ? number : 0;
}

}  // namespace

WebKeyEvent WebKeyEvent::of(std::string_view code, std::string_view key, unsigned bits) {
  WebKeyEvent event;
  event.code = code;
  event.key = key;
  event.shift = (bits & kShift) != 0;
  event.ctrl = (bits & kCtrl) != 0;
  event.alt = (bits & kAlt) != 0;
  event.capsLock = (bits & kCapsLock) != 0;
  event.numLock = (bits & kNumLock) != 0;
  event.repeat = (bits & kRepeat) != 0;
  return event;
}

WebKeyAction webKeyAction(const WebKeyEvent& event) {
  const pc_keys::Modifiers held{event.shift, event.ctrl, event.alt, event.capsLock, event.numLock};
  const auto action = [&](Key key, std::optional<char> types = {}) {
    return pc_keys::screenKeyAction(key, held, event.repeat, types);
  };
  const std::string_view code = event.code;
  if (isModifierOrLock(code, event.key)) return action(Key::Modifier);
  if (const int number = functionNumber(code)) return action(pc_keys::functionKey(number));
  if (const std::optional<Key> named = namedKey(code)) return action(*named);
  if (const std::optional<Key> keypad = keypadDigitKey(code)) {
    // What the key types says whether the keypad gives digits (Num Lock, and Shift turning it
    // the other way); only an event that names nothing falls back to the lock's state.
    if (event.key.empty()) return action(*keypad);
    return action(*keypad, typed(event.key));
  }
  const char sign = typed(event.key);
  if (const char letter = letterOf(code, event.key)) {
    return sign ? action(pc_keys::letterKey(letter), sign) : action(pc_keys::letterKey(letter));
  }
  if (const char place = placeSign(code)) return action(*pc_keys::keyTyping(place), sign);
  return action(Key::OtherSign, sign);
}

int encodeKeyPress(const KeyPress& press) {
  const KeyString& key = press.key;
  return static_cast<int>(press.kind) << 24 | key.size() << 16 |
         (key.size() > 0 ? key[0] : 0) << 8 | (key.size() > 1 ? key[1] : 0);
}

KeyPress decodeKeyPress(int code) {
  switch (static_cast<KeyPress::Kind>(code >> 24)) {
    case KeyPress::Kind::CtrlBreak:
      return KeyPress::ctrlBreak();
    case KeyPress::Kind::Unlisted:
      return KeyPress::unlisted();
    case KeyPress::Kind::Key:
      break;
  }
  const int length = (code >> 16) & 0xFF;
  if (length == 2) return KeyPress::of(KeyString::extended(static_cast<std::uint8_t>(code)));
  if (length == 1) return KeyPress::of(KeyString::character(static_cast<std::uint8_t>(code >> 8)));
  return KeyPress::unlisted();
}

}  // namespace whorls
