#include "platform/web/WebKeys.h"

#include <optional>

#include "display/PcKeys.h"

namespace whorls {

namespace {

using Action = WebKeyAction;
using Nav = std::optional<pc_keys::CursorKey>;

struct Modifiers {
  bool shift, ctrl, alt;

  pc_keys::Modifier dominant() const { return pc_keys::modifierOf(shift, ctrl, alt); }
};

Action queue(KeyPress press) {
  return {Action::Kind::Queue, press};
}
Action character(int code) {
  return queue(KeyPress::of(KeyString::character(static_cast<std::uint8_t>(code))));
}
Action unlisted() {
  return queue(KeyPress::unlisted());
}
Action tableKey(KeyString key) {
  return queue(key.empty() ? KeyPress::unlisted() : KeyPress::of(key));
}
Action toggleOnce(bool repeat) {
  // Held down, the toggle would flicker between the modes; one toggle per press.
  return repeat ? Action{} : Action{Action::Kind::ToggleFullScreen, {}};
}

Action navKey(Nav nav, const Modifiers& m) {
  return nav ? tableKey(pc_keys::cursorKey(*nav, m.dominant())) : unlisted();
}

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

Nav cursorBlockKey(std::string_view code) {
  using pc_keys::CursorKey;
  struct Named {
    std::string_view code;
    CursorKey key;
  };
  constexpr Named kKeys[] = {{"Home", CursorKey::Home},        {"ArrowUp", CursorKey::Up},
                             {"PageUp", CursorKey::PageUp},    {"ArrowLeft", CursorKey::Left},
                             {"ArrowRight", CursorKey::Right}, {"End", CursorKey::End},
                             {"ArrowDown", CursorKey::Down},   {"PageDown", CursorKey::PageDown},
                             {"Insert", CursorKey::Insert},    {"Delete", CursorKey::Delete}};
  for (const Named& named : kKeys) {
    if (code == named.code) return named.key;
  }
  return std::nullopt;
}

// Keypad 1 to 9, 0 and the point: their digit, and the editing key they are without Num Lock.
bool keypadDigitKey(std::string_view code, char& digit, Nav& nav) {
  using pc_keys::CursorKey;
  constexpr Nav kNav[] = {
      CursorKey::Insert, CursorKey::End,   CursorKey::Down, CursorKey::PageDown, CursorKey::Left,
      std::nullopt,      CursorKey::Right, CursorKey::Home, CursorKey::Up,       CursorKey::PageUp};
  constexpr std::string_view kPrefix = "Numpad";
  if (code.substr(0, kPrefix.size()) != kPrefix) return false;
  const std::string_view rest = code.substr(kPrefix.size());
  if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
    digit = rest[0];
    nav = kNav[rest[0] - '0'];
    return true;
  }
  if (rest == "Decimal") {
    digit = '.';
    nav = CursorKey::Delete;
    return true;
  }
  return false;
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
  const Modifiers m{event.shift, event.ctrl, event.alt};
  const std::string_view code = event.code;
  if (isModifierOrLock(code, event.key)) return {};

  if (code == "Enter" || code == "NumpadEnter") {
    if (m.alt) return toggleOnce(event.repeat);
    return character(m.ctrl ? 10 : 13);
  }
  if (code == "F11" && !m.shift && !m.ctrl && !m.alt) return toggleOnce(event.repeat);
  if (const int number = functionNumber(code))
    return tableKey(pc_keys::functionKey(number, m.dominant()));
  if (code == "Escape") return m.alt ? unlisted() : character(27);
  if (code == "Tab") {
    if (m.alt || m.ctrl) return unlisted();
    return m.shift ? tableKey(pc_keys::kShiftTab) : character(9);
  }
  if (code == "Backspace") return m.alt ? unlisted() : character(m.ctrl ? 127 : 8);
  if (code == "Space") return character(32);
  // Ctrl-Break is queued so that a poll can skip it; Pause and PrtSc alone leave no key.
  if (code == "Pause") return m.ctrl ? queue(KeyPress::ctrlBreak()) : Action{};
  if (code == "PrintScreen") return m.ctrl ? tableKey(pc_keys::kCtrlPrintScreen) : Action{};
  constexpr struct {
    std::string_view code;
    char sign;
  } kKeypadSigns[] = {
      {"NumpadDivide", '/'}, {"NumpadMultiply", '*'}, {"NumpadSubtract", '-'}, {"NumpadAdd", '+'}};
  for (const auto& sign : kKeypadSigns) {
    if (code == sign.code) return m.ctrl || m.alt ? unlisted() : character(sign.sign);
  }

  char digit = 0;
  Nav nav;
  if (keypadDigitKey(code, digit, nav)) {
    // What the key types says whether the keypad gives digits (Num Lock, and Shift turning it
    // the other way); only an event that names nothing falls back to the lock's state.
    const bool digits = !event.key.empty() ? typed(event.key) != 0 : event.numLock != event.shift;
    if (digits && !m.ctrl && !m.alt) return character(digit);
    Modifiers navModifiers = m;
    navModifiers.shift = false;
    return navKey(nav, navModifiers);
  }
  if (const Nav block = cursorBlockKey(code)) return navKey(block, m);

  if (const char letter = letterOf(code, event.key)) {
    if (m.alt) return tableKey(pc_keys::altKey(letter));
    if (m.ctrl) return character(letter - 'a' + 1);
    if (const char c = typed(event.key)) return character(c);
    return character((m.shift != event.capsLock ? 'A' : 'a') + (letter - 'a'));
  }
  const char sign = typed(event.key);
  const char place = placeSign(code);
  if (m.alt) return tableKey(pc_keys::altKey(place ? place : sign));
  if (m.ctrl) return tableKey(pc_keys::ctrlSignKey(place ? place : sign));
  if (sign) return character(static_cast<unsigned char>(sign));
  return unlisted();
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
