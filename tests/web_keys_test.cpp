/*
 * Checks the translation of browser key events into PC key strings, first against a table of
 * written-out results and then, where the window backend is built in, against that backend's own
 * translation. Both ways send an event through webKeyAction and flatten the action with describe,
 * so that a key string, a special key press and a full-screen toggle all compare as plain text.
 * One more test turns key presses into integers and back and looks for losses. The tests share
 * constant tables and no changing state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/web/WebKeys.h"
#ifdef WHORLS_HAVE_WINDOW
#include "platform/window/WindowKeys.h"
#endif

namespace whorls {
namespace {

// Short names for the modifier bits, to be ORed together in the tables. The comparison with the
// window runs through the values 0 to 63, so it reaches all combinations only while these six
// flags fill the low six bits; a flag of 64 or more would never be set there.
constexpr unsigned kShift = WebKeyEvent::kShift, kCtrl = WebKeyEvent::kCtrl,
                   kAlt = WebKeyEvent::kAlt, kCaps = WebKeyEvent::kCapsLock,
                   kNum = WebKeyEvent::kNumLock, kRepeat = WebKeyEvent::kRepeat;

// Writes the codes of a key string as decimal numbers with a blank between them, so Left reads "0
// 75" and the character K reads "75". The two kinds without a key string come back as words, which
// no list of numbers can be mistaken for.
std::string describe(const KeyPress& press) {
  switch (press.kind) {
    case KeyPress::Kind::CtrlBreak:
      return "ctrl-break";
    case KeyPress::Kind::Unlisted:
      return "unlisted";
    // Only this kind goes on to the key string; for the others the key field is not looked at.
    case KeyPress::Kind::Key:
      break;
  }
  std::string text;
  // The blank goes in front of each code but the first. A trailing one would make every comparison
  // with the tables fail.
  for (int i = 0; i < press.key.size(); ++i)
    text += (i ? " " : "") + std::to_string(press.key[i]);
  return text;
}

// Names what the page has to do. A press is described only when the action queues it, so whatever
// an action of another kind holds in its press field cannot make a test fail.
std::string describe(const WebKeyAction& action) {
  switch (action.kind) {
    case WebKeyAction::Kind::Nothing:
      return "nothing";
    case WebKeyAction::Kind::ToggleFullScreen:
      return "full screen";
    case WebKeyAction::Kind::Queue:
      break;
  }
  return describe(action.press);
}

// One row of the table: the three arguments of WebKeyEvent::of, in its order, and the text that
// describe must give for the resulting action.
struct KeyCase {
  const char* name;
  // Tells the key by its place on the keyboard, whatever the layout: the a of an AZERTY keyboard
  // comes with "KeyQ".
  const char* code;
  // UTF-8, so one letter beyond ASCII is several bytes here, as "\xD0\xB0" in the Cyrillic rows.
  const char* key;
  unsigned bits;
  const char* expected;  // the codes of the key string, or what else happens
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds nothing of its own; it only ties the test below to its parameter type.
class WebKeysTest : public ::testing::TestWithParam<KeyCase> {};

// Runs once for each row. For Ctrl-Left, "ArrowLeft" with kCtrl must become a queued press with
// the codes 0 and 115, which describe turns into the expected "0 115".
TEST_P(WebKeysTest, GivesThePcKeyString) {
  const KeyCase& c = GetParam();
  // The left side is a std::string, so the expected C string is compared by its characters and not
  // by its address.
  EXPECT_EQ(describe(webKeyAction(WebKeyEvent::of(c.code, c.key, c.bits))), c.expected);
}

// Events as browsers report them: `key` is what the key types under the layout, or its name.
const KeyCase kKeyCases[] = {
    {"Enter", "Enter", "Enter", 0, "13"},
    {"keypad Enter", "NumpadEnter", "Enter", kNum, "13"},
    {"Ctrl-Enter", "Enter", "Enter", kCtrl, "10"},
    {"Alt+Enter toggles full screen", "Enter", "Enter", kAlt, "full screen"},
    {"a held Alt+Enter toggles once", "Enter", "Enter", kAlt | kRepeat, "nothing"},
    {"F11 toggles full screen", "F11", "F11", 0, "full screen"},
    {"a held F11 toggles once", "F11", "F11", kRepeat, "nothing"},
    {"Shift-F11 is a key", "F11", "F11", kShift, "0 135"},
    {"Esc", "Escape", "Escape", 0, "27"},
    {"Alt-Esc", "Escape", "Escape", kAlt, "unlisted"},
    {"Left", "ArrowLeft", "ArrowLeft", 0, "0 75"},
    {"Right", "ArrowRight", "ArrowRight", 0, "0 77"},
    {"Up", "ArrowUp", "ArrowUp", 0, "0 72"},
    {"Down", "ArrowDown", "ArrowDown", 0, "0 80"},
    {"Shift-Left is still Left", "ArrowLeft", "ArrowLeft", kShift, "0 75"},
    {"Ctrl-Left", "ArrowLeft", "ArrowLeft", kCtrl, "0 115"},
    {"Ctrl-Up has no key string", "ArrowUp", "ArrowUp", kCtrl, "unlisted"},
    {"Alt-Right has no key string", "ArrowRight", "ArrowRight", kAlt, "unlisted"},
    {"keypad 4 without Num Lock", "Numpad4", "ArrowLeft", 0, "0 75"},
    {"keypad 4 with Num Lock", "Numpad4", "4", kNum, "52"},
    {"Shift turns keypad 4 back into Left", "Numpad4", "ArrowLeft", kNum | kShift, "0 75"},
    {"Ctrl with keypad 7 is Ctrl-Home", "Numpad7", "7", kNum | kCtrl, "0 119"},
    {"keypad 5 without Num Lock", "Numpad5", "Clear", 0, "unlisted"},
    {"keypad point with Num Lock", "NumpadDecimal", ".", kNum, "46"},
    {"keypad point of a decimal-comma layout", "NumpadDecimal", ",", kNum, "46"},
    {"keypad point without Num Lock", "NumpadDecimal", "Delete", 0, "0 83"},
    {"keypad plus", "NumpadAdd", "+", kNum, "43"},
    {"Ctrl with keypad plus", "NumpadAdd", "+", kCtrl, "unlisted"},
    {"Home", "Home", "Home", 0, "0 71"},
    {"Ctrl-End", "End", "End", kCtrl, "0 117"},
    {"Insert", "Insert", "Insert", 0, "0 82"},
    {"Delete", "Delete", "Delete", 0, "0 83"},
    {"Ctrl-C is a key", "KeyC", "c", kCtrl, "3"},
    {"Ctrl-Shift-Z", "KeyZ", "Z", kCtrl | kShift, "26"},
    {"a", "KeyA", "a", 0, "97"},
    {"Shift-A", "KeyA", "A", kShift, "65"},
    {"A with Caps Lock", "KeyA", "A", kCaps, "65"},
    {"the a of an AZERTY keyboard", "KeyQ", "a", 0, "97"},
    {"Alt-A", "KeyA", "a", kAlt, "0 30"},
    {"Alt-A on a Cyrillic layout goes by the key's place", "KeyF", "\xD0\xB0", kAlt, "0 33"},
    {"Ctrl-A on a Cyrillic layout", "KeyF", "\xD0\xB0", kCtrl, "6"},
    {"Alt-M", "KeyM", "m", kAlt, "0 50"},
    {"Shift-1 types !", "Digit1", "!", kShift, "33"},
    {"a shifted sign of another layout", "Digit7", "/", kShift, "47"},
    {"Alt-1", "Digit1", "1", kAlt, "0 120"},
    {"Alt-0", "Digit0", "0", kAlt, "0 129"},
    {"Alt-minus", "Minus", "-", kAlt, "0 130"},
    {"Alt-equals", "Equal", "=", kAlt, "0 131"},
    {"Alt-comma has no key string", "Comma", ",", kAlt, "unlisted"},
    {"Ctrl-2", "Digit2", "2", kCtrl, "0 3"},
    {"Ctrl-6", "Digit6", "6", kCtrl, "30"},
    {"Ctrl-minus", "Minus", "-", kCtrl, "31"},
    {"Ctrl-[", "BracketLeft", "[", kCtrl, "27"},
    {"Ctrl-backslash", "Backslash", "\\", kCtrl, "28"},
    {"Ctrl-]", "BracketRight", "]", kCtrl, "29"},
    {"Ctrl-comma has no key string", "Comma", ",", kCtrl, "unlisted"},
    {"F1", "F1", "F1", 0, "0 59"},
    {"Shift-F1", "F1", "F1", kShift, "0 84"},
    {"Ctrl-F10", "F10", "F10", kCtrl, "0 103"},
    {"Alt-F12", "F12", "F12", kAlt, "0 140"},
    {"Tab", "Tab", "Tab", 0, "9"},
    {"Shift-Tab", "Tab", "Tab", kShift, "0 15"},
    {"Ctrl-Tab", "Tab", "Tab", kCtrl, "unlisted"},
    {"Backspace", "Backspace", "Backspace", 0, "8"},
    {"Ctrl-Backspace", "Backspace", "Backspace", kCtrl, "127"},
    {"Space", "Space", " ", 0, "32"},
    {"Ctrl-Break", "Pause", "Cancel", kCtrl, "ctrl-break"},
    {"Pause alone", "Pause", "Pause", 0, "nothing"},
    {"Ctrl-PrtSc", "PrintScreen", "PrintScreen", kCtrl, "0 114"},
    {"PrtSc alone", "PrintScreen", "PrintScreen", 0, "nothing"},
    {"Shift alone", "ShiftLeft", "Shift", kShift, "nothing"},
    {"Caps Lock alone", "CapsLock", "CapsLock", kCaps, "nothing"},
    {"AltGr alone", "AltRight", "AltGraph", 0, "nothing"},
    {"a letter beyond ASCII", "Semicolon", "\xC3\xB6", 0, "unlisted"},
    {"a dead key", "BracketLeft", "Dead", 0, "unlisted"},
    {"the menu key", "ContextMenu", "ContextMenu", 0, "unlisted"},
    {"a key the browser cannot name", "", "Unidentified", 0, "unlisted"},
};

// Case names as test names: letters and digits kept, and the case's number for uniqueness.
INSTANTIATE_TEST_SUITE_P(Keys, WebKeysTest, ::testing::ValuesIn(kKeyCases), [](const auto& info) {
  // GoogleTest wants names of letters, digits and underscores, without duplicates. "Ctrl-[" and
  // "Ctrl-]" both turn into "Ctrl__" here, and only the number added at the end keeps them apart.
  std::string name;
  // isalnum is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast in the loop.
  for (const char* c = info.param.name; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  // The index counts from 0, so the first row becomes "Enter_0". A row put in the middle changes
  // the names of those after it.
  return name + "_" + std::to_string(info.index);
});

// A press that has been encoded and decoded must equal the one that went in, both in kind and in
// key string.
TEST(WebKeys, KeyPressesSurviveThePagesQueue) {
  // Plain characters, extended keys and both kinds without a key string are all here. 255 is the
  // largest code a single byte can hold, and 140 is the highest extended code in the table above,
  // that of Alt-F12.
  const KeyPress presses[] = {KeyPress::of(keys::kEnter),
                              KeyPress::of(keys::kLeft),
                              KeyPress::of(KeyString::character(255)),
                              KeyPress::of(KeyString::extended(140)),
                              KeyPress::ctrlBreak(),
                              KeyPress::unlisted()};
  for (const KeyPress& press : presses) {
    const int code = encodeKeyPress(press);
    // Holds for Ctrl-Break and unlisted keys too: they may not be encoded as negative numbers. A
    // failure does not end the loop, so the remaining presses are still tried.
    EXPECT_GE(code, 0) << describe(press);
    const KeyPress back = decodeKeyPress(code);
    EXPECT_EQ(back.kind, press.kind) << describe(press);
    // Compared for the presses without a key string as well, so decoding has to restore the key
    // field their factories leave, not just the kind.
    EXPECT_EQ(back.key, press.key) << describe(press);
  }
}

#ifdef WHORLS_HAVE_WINDOW
// On a US keyboard the page and the window must give every key the same key string: one table.
struct UsKey {
  // The page's name for the key; the scancode and symbol after it describe the same key to SDL.
  // The test also reads the prefixes "Key" and "Numpad" to learn which modifiers change what the
  // key types, so a new row must keep to the browser's spelling.
  const char* code;
  SDL_Scancode scancode;
  // The symbol without modifiers, as SDL reports it: SDLK_a stands for both a and A. The shifted
  // text below is therefore needed for the page's event alone.
  SDL_Keycode sym;
  const char* plain;    // what the key types, or its name
  const char* shifted;  // the same with Shift (or Num Lock off, on the keypad)
};

const UsKey kUsKeys[] = {
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, "Enter", "Enter"},
    {"NumpadEnter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, "Enter", "Enter"},
    {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, "Escape", "Escape"},
    {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, "Tab", "Tab"},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, "Backspace", "Backspace"},
    {"Space", SDL_SCANCODE_SPACE, SDLK_SPACE, " ", " "},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, "F1", "F1"},
    {"F7", SDL_SCANCODE_F7, SDLK_F7, "F7", "F7"},
    {"F10", SDL_SCANCODE_F10, SDLK_F10, "F10", "F10"},
    {"F11", SDL_SCANCODE_F11, SDLK_F11, "F11", "F11"},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, "F12", "F12"},
    {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, "Pause", "Pause"},
    {"PrintScreen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, "PrintScreen", "PrintScreen"},
    {"ArrowLeft", SDL_SCANCODE_LEFT, SDLK_LEFT, "ArrowLeft", "ArrowLeft"},
    {"ArrowRight", SDL_SCANCODE_RIGHT, SDLK_RIGHT, "ArrowRight", "ArrowRight"},
    {"ArrowUp", SDL_SCANCODE_UP, SDLK_UP, "ArrowUp", "ArrowUp"},
    {"ArrowDown", SDL_SCANCODE_DOWN, SDLK_DOWN, "ArrowDown", "ArrowDown"},
    {"Home", SDL_SCANCODE_HOME, SDLK_HOME, "Home", "Home"},
    {"End", SDL_SCANCODE_END, SDLK_END, "End", "End"},
    {"PageUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, "PageUp", "PageUp"},
    {"PageDown", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, "PageDown", "PageDown"},
    {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, "Insert", "Insert"},
    {"Delete", SDL_SCANCODE_DELETE, SDLK_DELETE, "Delete", "Delete"},
    {"KeyA", SDL_SCANCODE_A, SDLK_a, "a", "A"},
    {"KeyC", SDL_SCANCODE_C, SDLK_c, "c", "C"},
    {"KeyZ", SDL_SCANCODE_Z, SDLK_z, "z", "Z"},
    {"Digit1", SDL_SCANCODE_1, SDLK_1, "1", "!"},
    {"Digit2", SDL_SCANCODE_2, SDLK_2, "2", "@"},
    {"Digit6", SDL_SCANCODE_6, SDLK_6, "6", "^"},
    {"Digit0", SDL_SCANCODE_0, SDLK_0, "0", ")"},
    {"Minus", SDL_SCANCODE_MINUS, SDLK_MINUS, "-", "_"},
    {"Equal", SDL_SCANCODE_EQUALS, SDLK_EQUALS, "=", "+"},
    {"BracketLeft", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, "[", "{"},
    {"BracketRight", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, "]", "}"},
    {"Backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, "\\", "|"},
    {"Semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, ";", ":"},
    {"Quote", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, "'", "\""},
    {"Backquote", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, "`", "~"},
    {"Comma", SDL_SCANCODE_COMMA, SDLK_COMMA, ",", "<"},
    {"Period", SDL_SCANCODE_PERIOD, SDLK_PERIOD, ".", ">"},
    {"Slash", SDL_SCANCODE_SLASH, SDLK_SLASH, "/", "?"},
    {"NumpadDivide", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, "/", "/"},
    {"NumpadMultiply", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, "*", "*"},
    {"NumpadSubtract", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, "-", "-"},
    {"NumpadAdd", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, "+", "+"},
    {"Numpad1", SDL_SCANCODE_KP_1, SDLK_KP_1, "1", "End"},
    {"Numpad5", SDL_SCANCODE_KP_5, SDLK_KP_5, "5", "Clear"},
    {"Numpad8", SDL_SCANCODE_KP_8, SDLK_KP_8, "8", "ArrowUp"},
    {"Numpad0", SDL_SCANCODE_KP_0, SDLK_KP_0, "0", "Insert"},
    {"NumpadDecimal", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, ".", "Delete"},
    {"ShiftLeft", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, "Shift", "Shift"},
    {"ControlRight", SDL_SCANCODE_RCTRL, SDLK_RCTRL, "Control", "Control"},
    {"CapsLock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, "CapsLock", "CapsLock"},
};

// Carries the window's kind over to the page's enum, so that one describe serves both. The switch
// has no default, which lets a compiler warn when an enumerator is added; the last kind returns
// after it, so each path gives a value.
WebKeyAction::Kind kindOf(WindowKeyAction::Kind kind) {
  switch (kind) {
    case WindowKeyAction::Kind::Nothing:
      return WebKeyAction::Kind::Nothing;
    case WindowKeyAction::Kind::Queue:
      return WebKeyAction::Kind::Queue;
    case WindowKeyAction::Kind::ToggleFullScreen:
      break;
  }
  return WebKeyAction::Kind::ToggleFullScreen;
}

// Tries every row with all 64 combinations of modifier bits and takes the window's answer as the
// expected one. It proves agreement only; the values themselves are pinned by the tables of
// written-out results.
TEST(WebKeys, AUsKeyboardGivesWhatTheWindowGives) {
  int compared = 0;
  for (const UsKey& key : kUsKeys) {
    const std::string code = key.code;
    // "Numpad" has six letters, so a size of 7 means a single digit follows, as in "Numpad4".
    // "NumpadAdd" is longer and stays out, since Num Lock does not change it; the decimal point is
    // let in by name.
    const bool keypadDigit =
        code.rfind("Numpad", 0) == 0 && (code.size() == 7 || code == "NumpadDecimal");
    const bool letter = code.rfind("Key", 0) == 0;
    for (unsigned bits = 0; bits < 64; ++bits) {
      const bool shift = bits & kShift, caps = bits & kCaps, num = bits & kNum;
      // What a US layout types with these modifiers held.
      const bool other = keypadDigit ? !(num != shift) : letter ? shift != caps : shift;
      // Numpad1 sends "1" when just one of Num Lock and Shift is on, and "End" when both or
      // neither are. KeyA sends "A" when just one of Shift and Caps Lock is on; other keys look at
      // Shift alone. Ctrl and Alt leave the text as it is.
      const WebKeyEvent event = WebKeyEvent::of(key.code, other ? key.shifted : key.plain, bits);
      SDL_Keysym sym{};
      sym.scancode = key.scancode;
      sym.sym = key.sym;
      // The same modifiers in SDL's flags, with the left-hand key standing for each of Shift, Ctrl
      // and Alt. The repeat bit has no flag here and goes to windowKeyAction as an argument of its
      // own.
      sym.mod = static_cast<Uint16>((shift ? KMOD_LSHIFT : 0) | (bits & kCtrl ? KMOD_LCTRL : 0) |
                                    (bits & kAlt ? KMOD_LALT : 0) | (caps ? KMOD_CAPS : 0) |
                                    (num ? KMOD_NUM : 0));
      const WindowKeyAction window = windowKeyAction(sym, (bits & kRepeat) != 0);
      // Rebuilt as the page's action, so that both sides of the comparison go through the same
      // describe and cannot differ by wording.
      const WebKeyAction expected{kindOf(window.kind), window.press};
      EXPECT_EQ(describe(webKeyAction(event)), describe(expected))
          << key.code << " typing '" << event.key << "' with modifier bits " << bits;
      ++compared;
    }
  }
  // Makes sure that no key or combination was skipped, for a loop that compares nothing would pass
  // as well. The cast keeps the comparison between signed numbers.
  EXPECT_EQ(compared, 64 * static_cast<int>(std::size(kUsKeys)));
}
#endif

}  // namespace
}  // namespace whorls
