/*
 * Checks the translation of SDL key symbols into PC key strings, one table row at a time: keysym
 * packs the row's values into SDL's struct, windowKeyAction translates it, and describe turns the
 * action into text to compare with the row. The table is run as first presses, with the repeat
 * argument false. Two tests of their own pass true instead, to see that a held full-screen key
 * does nothing more while a held cursor key goes on giving its codes. No case depends on an
 * earlier one.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "platform/window/WindowKeys.h"

namespace whorls {
namespace {

// Starts from a zeroed struct, so the field not set here has a fixed value and the outcome depends
// on the three arguments alone.
SDL_Keysym keysym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod) {
  SDL_Keysym key{};
  key.scancode = scancode;
  key.sym = sym;
  key.mod = mod;
  return key;
}

// Flattens an action in two steps: first what the window has to do, then, only for a queued press,
// which press it is. An action that queues nothing is named without a look at its press.
std::string describe(const WindowKeyAction& action) {
  switch (action.kind) {
    case WindowKeyAction::Kind::Nothing:
      return "nothing";
    case WindowKeyAction::Kind::ToggleFullScreen:
      return "full screen";
    case WindowKeyAction::Kind::Queue:
      break;
  }
  // Reached by queued presses only. Ctrl-Break and unlisted keys end here as words, and just a
  // real key string goes on to be written as numbers.
  switch (action.press.kind) {
    case KeyPress::Kind::CtrlBreak:
      return "ctrl-break";
    case KeyPress::Kind::Unlisted:
      return "unlisted";
    case KeyPress::Kind::Key:
      break;
  }
  std::string text;
  // Codes are parted by a blank, with none at either end: F1 reads "0 59", while the digit 7 reads
  // "55".
  for (int i = 0; i < action.press.key.size(); ++i)
    text += (i ? " " : "") + std::to_string(action.press.key[i]);
  return text;
}

// One row: the key's position, its symbol, the modifiers held, and the text describe must give.
struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  // May disagree with the scancode, and for letters the symbol decides: the AZERTY row pairs
  // SDL_SCANCODE_Q with SDLK_a and expects 97, an a.
  SDL_Keycode sym;
  // SDL has separate flags for left and right, and the rows use both, so that Ctrl-M with
  // KMOD_RCTRL must work just as Ctrl-C does with KMOD_LCTRL. Several flags ORed together make an
  // int, which the table's braces accept because it is a constant that fits.
  Uint16 mod;
  const char* expected;  // the codes of the key string, or what else happens
};

// Found by GoogleTest through the namespace of KeyCase. It matters more here than a label would,
// since the tests themselves are only numbered.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

// Has no members or set-up; each row reaches the test through GetParam.
class WindowKeysTest : public ::testing::TestWithParam<KeyCase> {};

// Shift-A with Caps Lock shows the path: the symbol is SDLK_a, the two modifiers cancel each
// other, a press with the single code 97 is queued, and describe gives "97".
TEST_P(WindowKeysTest, GivesThePcKeyString) {
  const KeyCase& c = GetParam();
  // False says that the key has just gone down. With true, the full-screen rows would have to
  // expect "nothing" instead.
  EXPECT_EQ(describe(windowKeyAction(keysym(c.scancode, c.sym, c.mod), false)), c.expected)
      << c.name;
}

// Key symbols as SDL reports them: letters follow the layout (the A of an AZERTY keyboard sits
// where a US keyboard has Q), everything else is told by its position.
const KeyCase kKeyCases[] = {
    {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, "13"},
    {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NUM, "13"},
    {"Ctrl-Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LCTRL, "10"},
    {"Esc", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, "27"},
    {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, "0 75"},
    {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, "0 77"},
    {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, "0 72"},
    {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, "0 80"},
    {"Shift-Left is still Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT, "0 75"},
    {"keypad 4 without Num Lock", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NONE, "0 75"},
    {"keypad 6 without Num Lock", SDL_SCANCODE_KP_6, SDLK_KP_6, KMOD_NONE, "0 77"},
    {"keypad 8 without Num Lock", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, "0 72"},
    {"keypad 2 without Num Lock", SDL_SCANCODE_KP_2, SDLK_KP_2, KMOD_NONE, "0 80"},
    {"keypad 4 with Num Lock", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM, "52"},
    {"Shift turns keypad 4 back into Left", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM | KMOD_LSHIFT,
     "0 75"},
    {"keypad point without Num Lock is Del", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, KMOD_NONE,
     "0 83"},
    {"keypad 0 with Num Lock", SDL_SCANCODE_KP_0, SDLK_KP_0, KMOD_NUM, "48"},
    {"keypad 5 without Num Lock", SDL_SCANCODE_KP_5, SDLK_KP_5, KMOD_NONE, "unlisted"},
    {"Ctrl with keypad 4 is Ctrl-Left", SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM | KMOD_LCTRL,
     "0 115"},
    {"keypad minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_NONE, "45"},
    {"Ctrl-C", SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL, "3"},
    {"Ctrl-M is Enter's 13", SDL_SCANCODE_M, SDLK_m, KMOD_RCTRL, "13"},
    {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, "97"},
    {"Shift-A", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, "65"},
    {"A with Caps Lock", SDL_SCANCODE_A, SDLK_a, KMOD_CAPS, "65"},
    {"Shift-A with Caps Lock", SDL_SCANCODE_A, SDLK_a, KMOD_CAPS | KMOD_RSHIFT, "97"},
    {"upper-case K is a character, not Left", SDL_SCANCODE_K, SDLK_k, KMOD_LSHIFT, "75"},
    {"AZERTY A, where US has Q", SDL_SCANCODE_Q, SDLK_a, KMOD_NONE, "97"},
    {"Alt-A", SDL_SCANCODE_A, SDLK_a, KMOD_LALT, "0 30"},
    {"Alt-Q", SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, "0 16"},
    {"Alt-M", SDL_SCANCODE_M, SDLK_m, KMOD_RALT, "0 50"},
    {"Alt-Z, Caps Lock does not matter", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT | KMOD_CAPS, "0 44"},
    {"Alt-1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, "0 120"},
    {"Alt-0", SDL_SCANCODE_0, SDLK_0, KMOD_LALT, "0 129"},
    {"Alt-=", SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LALT, "0 131"},
    {"digit 7", SDL_SCANCODE_7, SDLK_7, KMOD_NONE, "55"},
    {"Shift-1", SDL_SCANCODE_1, SDLK_1, KMOD_LSHIFT, "33"},
    {"Shift-/ with Caps Lock", SDL_SCANCODE_SLASH, SDLK_SLASH, KMOD_LSHIFT | KMOD_CAPS, "63"},
    {"Ctrl-2", SDL_SCANCODE_2, SDLK_2, KMOD_LCTRL, "0 3"},
    {"Ctrl-[", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL, "27"},
    {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, KMOD_NONE, "32"},
    {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, "8"},
    {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, "9"},
    {"Shift-Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, "0 15"},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, "0 59"},
    {"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, "0 68"},
    {"Shift-F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT, "0 84"},
    {"Ctrl-F5", SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL, "0 98"},
    {"Alt-F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_LALT, "0 113"},
    {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, "0 134"},
    {"Shift-F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_LSHIFT, "0 135"},
    {"Alt-F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_LALT, "0 140"},
    {"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, "0 71"},
    {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, "0 73"},
    {"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, "0 79"},
    {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, "0 81"},
    {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, "0 82"},
    {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, "0 83"},
    {"Ctrl-Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL, "0 115"},
    {"Ctrl-Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_LCTRL, "0 116"},
    {"Ctrl-End", SDL_SCANCODE_END, SDLK_END, KMOD_LCTRL, "0 117"},
    {"Ctrl-PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL, "0 118"},
    {"Ctrl-Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_LCTRL, "0 119"},
    {"Ctrl-PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL, "0 132"},
    {"Ctrl-Up has no key string", SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL, "unlisted"},
    {"Alt-Down has no key string", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_LALT, "unlisted"},
    {"Ctrl-PrtSc", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, KMOD_LCTRL, "0 114"},
    {"Ctrl-Break", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, "ctrl-break"},
    {"a key with no character", SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, KMOD_NONE, "unlisted"},
    {"a letter of another alphabet", SDL_SCANCODE_SEMICOLON, 0xF6, KMOD_NONE, "unlisted"},
    {"Shift alone", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT, "nothing"},
    {"Caps Lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, KMOD_CAPS, "nothing"},
    {"Alt alone", SDL_SCANCODE_RALT, SDLK_RALT, KMOD_RALT, "nothing"},
    {"Pause alone", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, "nothing"},
    {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, "full screen"},
    {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT, "full screen"},
    {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, "full screen"},
    {"F11 with Num Lock", SDL_SCANCODE_F11, SDLK_F11, KMOD_NUM, "full screen"},
};

// Without a name generator the cases are called by their index from 0, so a row put in the middle
// renumbers those after it. The row's own name shows up in the parameter printout and in the
// failure message.
INSTANTIATE_TEST_SUITE_P(Keys, WindowKeysTest, ::testing::ValuesIn(kKeyCases));

// Both toggles give "full screen" in the table on a first press; the same symbols marked as
// repeats must give "nothing". Otherwise holding the key down would switch the window back and
// forth with every repeat.
TEST(WindowKeys, AHeldDownToggleDoesNotToggleAgain) {
  const auto altEnter = keysym(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
  EXPECT_EQ(describe(windowKeyAction(altEnter, true)), "nothing");
  const auto f11 = keysym(SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE);
  EXPECT_EQ(describe(windowKeyAction(f11, true)), "nothing");
}

// The counterpart of the test above: the repeat argument may silence the toggles but not ordinary
// keys. A held Right gives 0 77 again, the same codes as its first press.
TEST(WindowKeys, AHeldDownKeyRepeatsLikeATypematicKeyboard) {
  const auto right = keysym(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE);
  EXPECT_EQ(describe(windowKeyAction(right, true)), "0 77");
}

}  // namespace
}  // namespace whorls
