#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/keys/TerminalKeyDecoder.h"
#ifdef WHORLS_HAVE_WINDOW
#include "platform/window/WindowKeys.h"
#endif

namespace whorls {
namespace {

using namespace std::string_view_literals;

// A key as the window reports it; a build without the window leaves these rows' window side out.
struct WindowKey {
  bool given = false;
  int scancode = 0;
  int sym = 0;
  int mod = 0;
};

#ifdef WHORLS_HAVE_WINDOW
#define WINDOW_KEY(scancode, sym, mod)             \
  WindowKey {                                      \
    true, SDL_SCANCODE_##scancode, SDLK_##sym, mod \
  }
#else
#define WINDOW_KEY(scancode, sym, mod) \
  WindowKey {}
#endif
#define NO_WINDOW_KEY \
  WindowKey {}

constexpr KeyPress ext(int code) {
  return KeyPress::of(KeyString::extended(static_cast<std::uint8_t>(code)));
}
constexpr KeyPress chr(int code) {
  return KeyPress::of(KeyString::character(static_cast<std::uint8_t>(code)));
}
constexpr KeyPress kUnlisted = KeyPress::unlisted();

std::string describe(const KeyPress& press) {
  switch (press.kind) {
    case KeyPress::Kind::CtrlBreak:
      return "ctrl-break";
    case KeyPress::Kind::Unlisted:
      return "unlisted";
    case KeyPress::Kind::Key:
      break;
  }
  std::string text;
  for (int i = 0; i < press.key.size(); ++i)
    text.append(i ? " " : "").append(std::to_string(press.key[i]));
  return text;
}

// What the terminal's decoder makes of the bytes of one read.
std::vector<std::string> terminalKeys(std::string_view bytes) {
  std::vector<std::string> keys;
  TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
  const TerminalKeyDecoder::Clock::time_point start{};
  for (char byte : bytes)
    decoder.feed(static_cast<std::uint8_t>(byte), start);
  decoder.endOfDelivery();
  decoder.expire(start + TerminalKeyDecoder::kEscapeTimeout);
  return keys;
}

#ifdef WHORLS_HAVE_WINDOW
std::string windowKey(const WindowKey& key) {
  SDL_Keysym keysym{};
  keysym.scancode = static_cast<SDL_Scancode>(key.scancode);
  keysym.sym = key.sym;
  keysym.mod = static_cast<Uint16>(key.mod);
  const WindowKeyAction action = windowKeyAction(keysym, false);
  switch (action.kind) {
    case WindowKeyAction::Kind::Nothing:
      return "nothing";
    case WindowKeyAction::Kind::ToggleFullScreen:
      return "full screen";
    case WindowKeyAction::Kind::Queue:
      break;
  }
  return describe(action.press);
}
#endif

struct Row {
  const char* name;
  WindowKey window;
  std::optional<std::string_view> terminal;  // xterm's bytes; none where a terminal cannot send it
  KeyPress expected;
};

// Terminal modifiers as xterm writes them: 2 Shift, 3 Alt, 5 Ctrl. F11 alone is the window's
// full-screen toggle, so it reaches the program from the terminal only.
const Row kRows[] = {
    {"F1", WINDOW_KEY(F1, F1, KMOD_NONE), "\x1bOP", ext(59)},
    {"F2", WINDOW_KEY(F2, F2, KMOD_NONE), "\x1bOQ", ext(60)},
    {"F3", WINDOW_KEY(F3, F3, KMOD_NONE), "\x1bOR", ext(61)},
    {"F4", WINDOW_KEY(F4, F4, KMOD_NONE), "\x1bOS", ext(62)},
    {"F5", WINDOW_KEY(F5, F5, KMOD_NONE), "\x1b[15~", ext(63)},
    {"F6", WINDOW_KEY(F6, F6, KMOD_NONE), "\x1b[17~", ext(64)},
    {"F7", WINDOW_KEY(F7, F7, KMOD_NONE), "\x1b[18~", ext(65)},
    {"F8", WINDOW_KEY(F8, F8, KMOD_NONE), "\x1b[19~", ext(66)},
    {"F9", WINDOW_KEY(F9, F9, KMOD_NONE), "\x1b[20~", ext(67)},
    {"F10", WINDOW_KEY(F10, F10, KMOD_NONE), "\x1b[21~", ext(68)},
    {"F11", NO_WINDOW_KEY, "\x1b[23~", ext(133)},
    {"F12", WINDOW_KEY(F12, F12, KMOD_NONE), "\x1b[24~", ext(134)},
    {"Shift-F1", WINDOW_KEY(F1, F1, KMOD_LSHIFT), "\x1b[1;2P", ext(84)},
    {"Shift-F2", WINDOW_KEY(F2, F2, KMOD_LSHIFT), "\x1b[1;2Q", ext(85)},
    {"Shift-F3", WINDOW_KEY(F3, F3, KMOD_RSHIFT), "\x1b[1;2R", ext(86)},
    {"Shift-F4", WINDOW_KEY(F4, F4, KMOD_LSHIFT), "\x1b[1;2S", ext(87)},
    {"Shift-F5", WINDOW_KEY(F5, F5, KMOD_LSHIFT), "\x1b[15;2~", ext(88)},
    {"Shift-F6", WINDOW_KEY(F6, F6, KMOD_LSHIFT), "\x1b[17;2~", ext(89)},
    {"Shift-F7", WINDOW_KEY(F7, F7, KMOD_LSHIFT), "\x1b[18;2~", ext(90)},
    {"Shift-F8", WINDOW_KEY(F8, F8, KMOD_LSHIFT), "\x1b[19;2~", ext(91)},
    {"Shift-F9", WINDOW_KEY(F9, F9, KMOD_LSHIFT), "\x1b[20;2~", ext(92)},
    {"Shift-F10", WINDOW_KEY(F10, F10, KMOD_LSHIFT), "\x1b[21;2~", ext(93)},
    {"Shift-F11", WINDOW_KEY(F11, F11, KMOD_LSHIFT), "\x1b[23;2~", ext(135)},
    {"Shift-F12", WINDOW_KEY(F12, F12, KMOD_LSHIFT), "\x1b[24;2~", ext(136)},
    {"Ctrl-F1", WINDOW_KEY(F1, F1, KMOD_LCTRL), "\x1b[1;5P", ext(94)},
    {"Ctrl-F2", WINDOW_KEY(F2, F2, KMOD_LCTRL), "\x1b[1;5Q", ext(95)},
    {"Ctrl-F3", WINDOW_KEY(F3, F3, KMOD_RCTRL), "\x1b[1;5R", ext(96)},
    {"Ctrl-F4", WINDOW_KEY(F4, F4, KMOD_LCTRL), "\x1b[1;5S", ext(97)},
    {"Ctrl-F5", WINDOW_KEY(F5, F5, KMOD_LCTRL), "\x1b[15;5~", ext(98)},
    {"Ctrl-F6", WINDOW_KEY(F6, F6, KMOD_LCTRL), "\x1b[17;5~", ext(99)},
    {"Ctrl-F7", WINDOW_KEY(F7, F7, KMOD_LCTRL), "\x1b[18;5~", ext(100)},
    {"Ctrl-F8", WINDOW_KEY(F8, F8, KMOD_LCTRL), "\x1b[19;5~", ext(101)},
    {"Ctrl-F9", WINDOW_KEY(F9, F9, KMOD_LCTRL), "\x1b[20;5~", ext(102)},
    {"Ctrl-F10", WINDOW_KEY(F10, F10, KMOD_LCTRL), "\x1b[21;5~", ext(103)},
    {"Ctrl-F11", WINDOW_KEY(F11, F11, KMOD_LCTRL), "\x1b[23;5~", ext(137)},
    {"Ctrl-F12", WINDOW_KEY(F12, F12, KMOD_LCTRL), "\x1b[24;5~", ext(138)},
    {"Alt-F1", WINDOW_KEY(F1, F1, KMOD_LALT), "\x1b[1;3P", ext(104)},
    {"Alt-F2", WINDOW_KEY(F2, F2, KMOD_LALT), "\x1b[1;3Q", ext(105)},
    {"Alt-F3", WINDOW_KEY(F3, F3, KMOD_RALT), "\x1b[1;3R", ext(106)},
    {"Alt-F4", WINDOW_KEY(F4, F4, KMOD_LALT), "\x1b[1;3S", ext(107)},
    {"Alt-F5", WINDOW_KEY(F5, F5, KMOD_LALT), "\x1b[15;3~", ext(108)},
    {"Alt-F6", WINDOW_KEY(F6, F6, KMOD_LALT), "\x1b[17;3~", ext(109)},
    {"Alt-F7", WINDOW_KEY(F7, F7, KMOD_LALT), "\x1b[18;3~", ext(110)},
    {"Alt-F8", WINDOW_KEY(F8, F8, KMOD_LALT), "\x1b[19;3~", ext(111)},
    {"Alt-F9", WINDOW_KEY(F9, F9, KMOD_LALT), "\x1b[20;3~", ext(112)},
    {"Alt-F10", WINDOW_KEY(F10, F10, KMOD_LALT), "\x1b[21;3~", ext(113)},
    {"Alt-F11", WINDOW_KEY(F11, F11, KMOD_LALT), "\x1b[23;3~", ext(139)},
    {"Alt-F12", WINDOW_KEY(F12, F12, KMOD_LALT), "\x1b[24;3~", ext(140)},
    {"Ctrl-Shift-F1 is Ctrl-F1", WINDOW_KEY(F1, F1, KMOD_LCTRL | KMOD_LSHIFT), "\x1b[1;6P",
     ext(94)},
    {"Ctrl-Alt-F2 is Alt-F2", WINDOW_KEY(F2, F2, KMOD_LCTRL | KMOD_LALT), "\x1b[1;7Q", ext(105)},
    {"Ctrl-Shift-Left is Ctrl-Left", WINDOW_KEY(LEFT, LEFT, KMOD_LCTRL | KMOD_RSHIFT), "\x1b[1;6D",
     ext(115)},

    {"Alt-A", WINDOW_KEY(A, a, KMOD_LALT),
     "\x1b"
     "a",
     ext(30)},
    {"Alt-B", WINDOW_KEY(B, b, KMOD_LALT),
     "\x1b"
     "b",
     ext(48)},
    {"Alt-C", WINDOW_KEY(C, c, KMOD_LALT),
     "\x1b"
     "c",
     ext(46)},
    {"Alt-D", WINDOW_KEY(D, d, KMOD_LALT),
     "\x1b"
     "d",
     ext(32)},
    {"Alt-E", WINDOW_KEY(E, e, KMOD_LALT),
     "\x1b"
     "e",
     ext(18)},
    {"Alt-F", WINDOW_KEY(F, f, KMOD_LALT),
     "\x1b"
     "f",
     ext(33)},
    {"Alt-G", WINDOW_KEY(G, g, KMOD_LALT),
     "\x1b"
     "g",
     ext(34)},
    {"Alt-H", WINDOW_KEY(H, h, KMOD_LALT),
     "\x1b"
     "h",
     ext(35)},
    {"Alt-I", WINDOW_KEY(I, i, KMOD_LALT),
     "\x1b"
     "i",
     ext(23)},
    {"Alt-J", WINDOW_KEY(J, j, KMOD_LALT),
     "\x1b"
     "j",
     ext(36)},
    {"Alt-K", WINDOW_KEY(K, k, KMOD_LALT),
     "\x1b"
     "k",
     ext(37)},
    {"Alt-L", WINDOW_KEY(L, l, KMOD_LALT),
     "\x1b"
     "l",
     ext(38)},
    {"Alt-M", WINDOW_KEY(M, m, KMOD_LALT),
     "\x1b"
     "m",
     ext(50)},
    {"Alt-N", WINDOW_KEY(N, n, KMOD_LALT),
     "\x1b"
     "n",
     ext(49)},
    {"Alt-O", WINDOW_KEY(O, o, KMOD_LALT),
     "\x1b"
     "o",
     ext(24)},
    {"Alt-P", WINDOW_KEY(P, p, KMOD_LALT),
     "\x1b"
     "p",
     ext(25)},
    {"Alt-Q", WINDOW_KEY(Q, q, KMOD_LALT),
     "\x1b"
     "q",
     ext(16)},
    {"Alt-R", WINDOW_KEY(R, r, KMOD_LALT),
     "\x1b"
     "r",
     ext(19)},
    {"Alt-S", WINDOW_KEY(S, s, KMOD_LALT),
     "\x1b"
     "s",
     ext(31)},
    {"Alt-T", WINDOW_KEY(T, t, KMOD_LALT),
     "\x1b"
     "t",
     ext(20)},
    {"Alt-U", WINDOW_KEY(U, u, KMOD_LALT),
     "\x1b"
     "u",
     ext(22)},
    {"Alt-V", WINDOW_KEY(V, v, KMOD_LALT),
     "\x1b"
     "v",
     ext(47)},
    {"Alt-W", WINDOW_KEY(W, w, KMOD_LALT),
     "\x1b"
     "w",
     ext(17)},
    {"Alt-X", WINDOW_KEY(X, x, KMOD_LALT),
     "\x1b"
     "x",
     ext(45)},
    {"Alt-Y", WINDOW_KEY(Y, y, KMOD_LALT),
     "\x1b"
     "y",
     ext(21)},
    {"Alt-Z", WINDOW_KEY(Z, z, KMOD_LALT),
     "\x1b"
     "z",
     ext(44)},
    {"Alt-Shift-A", WINDOW_KEY(A, a, KMOD_LALT | KMOD_LSHIFT),
     "\x1b"
     "A",
     ext(30)},
    {"Alt-Shift-P", WINDOW_KEY(P, p, KMOD_LALT | KMOD_LSHIFT),
     "\x1b"
     "P",
     ext(25)},
    {"Alt-Shift-X", WINDOW_KEY(X, x, KMOD_LALT | KMOD_LSHIFT),
     "\x1b"
     "X",
     ext(45)},
    {"Alt-1", WINDOW_KEY(1, 1, KMOD_LALT),
     "\x1b"
     "1",
     ext(120)},
    {"Alt-2", WINDOW_KEY(2, 2, KMOD_LALT),
     "\x1b"
     "2",
     ext(121)},
    {"Alt-3", WINDOW_KEY(3, 3, KMOD_LALT),
     "\x1b"
     "3",
     ext(122)},
    {"Alt-4", WINDOW_KEY(4, 4, KMOD_LALT),
     "\x1b"
     "4",
     ext(123)},
    {"Alt-5", WINDOW_KEY(5, 5, KMOD_LALT),
     "\x1b"
     "5",
     ext(124)},
    {"Alt-6", WINDOW_KEY(6, 6, KMOD_LALT),
     "\x1b"
     "6",
     ext(125)},
    {"Alt-7", WINDOW_KEY(7, 7, KMOD_LALT),
     "\x1b"
     "7",
     ext(126)},
    {"Alt-8", WINDOW_KEY(8, 8, KMOD_LALT),
     "\x1b"
     "8",
     ext(127)},
    {"Alt-9", WINDOW_KEY(9, 9, KMOD_LALT),
     "\x1b"
     "9",
     ext(128)},
    {"Alt-0", WINDOW_KEY(0, 0, KMOD_LALT),
     "\x1b"
     "0",
     ext(129)},
    {"Alt--", WINDOW_KEY(MINUS, MINUS, KMOD_LALT), "\x1b-", ext(130)},
    {"Alt-=", WINDOW_KEY(EQUALS, EQUALS, KMOD_LALT), "\x1b=", ext(131)},
    {"Alt-; has no key string", WINDOW_KEY(SEMICOLON, SEMICOLON, KMOD_LALT), "\x1b;", kUnlisted},

    {"Home", WINDOW_KEY(HOME, HOME, KMOD_NONE), "\x1b[H", ext(71)},
    {"Up", WINDOW_KEY(UP, UP, KMOD_NONE), "\x1b[A", ext(72)},
    {"PgUp", WINDOW_KEY(PAGEUP, PAGEUP, KMOD_NONE), "\x1b[5~", ext(73)},
    {"Left", WINDOW_KEY(LEFT, LEFT, KMOD_NONE), "\x1b[D", ext(75)},
    {"Right", WINDOW_KEY(RIGHT, RIGHT, KMOD_NONE), "\x1b[C", ext(77)},
    {"End", WINDOW_KEY(END, END, KMOD_NONE), "\x1b[F", ext(79)},
    {"Down", WINDOW_KEY(DOWN, DOWN, KMOD_NONE), "\x1b[B", ext(80)},
    {"PgDn", WINDOW_KEY(PAGEDOWN, PAGEDOWN, KMOD_NONE), "\x1b[6~", ext(81)},
    {"Ins", WINDOW_KEY(INSERT, INSERT, KMOD_NONE), "\x1b[2~", ext(82)},
    {"Del", WINDOW_KEY(DELETE, DELETE, KMOD_NONE), "\x1b[3~", ext(83)},
    {"Ctrl-Home", WINDOW_KEY(HOME, HOME, KMOD_LCTRL), "\x1b[1;5H", ext(119)},
    {"Ctrl-Up", WINDOW_KEY(UP, UP, KMOD_LCTRL), "\x1b[1;5A", kUnlisted},
    {"Ctrl-PgUp", WINDOW_KEY(PAGEUP, PAGEUP, KMOD_LCTRL), "\x1b[5;5~", ext(132)},
    {"Ctrl-Left", WINDOW_KEY(LEFT, LEFT, KMOD_LCTRL), "\x1b[1;5D", ext(115)},
    {"Ctrl-Right", WINDOW_KEY(RIGHT, RIGHT, KMOD_RCTRL), "\x1b[1;5C", ext(116)},
    {"Ctrl-End", WINDOW_KEY(END, END, KMOD_LCTRL), "\x1b[1;5F", ext(117)},
    {"Ctrl-Down", WINDOW_KEY(DOWN, DOWN, KMOD_LCTRL), "\x1b[1;5B", kUnlisted},
    {"Ctrl-PgDn", WINDOW_KEY(PAGEDOWN, PAGEDOWN, KMOD_LCTRL), "\x1b[6;5~", ext(118)},
    {"Ctrl-Ins", WINDOW_KEY(INSERT, INSERT, KMOD_LCTRL), "\x1b[2;5~", kUnlisted},
    {"Ctrl-Del", WINDOW_KEY(DELETE, DELETE, KMOD_LCTRL), "\x1b[3;5~", kUnlisted},
    {"Shift-Home is Home", WINDOW_KEY(HOME, HOME, KMOD_LSHIFT), "\x1b[1;2H", ext(71)},
    {"Shift-Ins is Ins", WINDOW_KEY(INSERT, INSERT, KMOD_LSHIFT), "\x1b[2;2~", ext(82)},
    {"Shift-PgDn is PgDn", WINDOW_KEY(PAGEDOWN, PAGEDOWN, KMOD_LSHIFT), "\x1b[6;2~", ext(81)},
    {"Alt-Left", WINDOW_KEY(LEFT, LEFT, KMOD_LALT), "\x1b[1;3D", kUnlisted},
    {"Alt-PgUp", WINDOW_KEY(PAGEUP, PAGEUP, KMOD_LALT), "\x1b[5;3~", kUnlisted},
    {"Up, application mode", WINDOW_KEY(UP, UP, KMOD_NONE), "\x1bOA", ext(72)},
    {"Ctrl-Left, old xterm", WINDOW_KEY(LEFT, LEFT, KMOD_LCTRL), "\x1bO5D", ext(115)},

    {"Enter", WINDOW_KEY(RETURN, RETURN, KMOD_NONE), "\r", chr(13)},
    {"keypad Enter", WINDOW_KEY(KP_ENTER, KP_ENTER, KMOD_NUM), "\x1bOM", chr(13)},
    {"Esc", WINDOW_KEY(ESCAPE, ESCAPE, KMOD_NONE), "\x1b", chr(27)},
    {"Backspace", WINDOW_KEY(BACKSPACE, BACKSPACE, KMOD_NONE), "\x7f", chr(8)},
    {"Tab", WINDOW_KEY(TAB, TAB, KMOD_NONE), "\t", chr(9)},
    {"Shift-Tab", WINDOW_KEY(TAB, TAB, KMOD_LSHIFT), "\x1b[Z", ext(15)},
    {"Ctrl-A", WINDOW_KEY(A, a, KMOD_LCTRL), "\x01", chr(1)},
    {"Ctrl-C", WINDOW_KEY(C, c, KMOD_LCTRL), "\x03", chr(3)},
    {"Ctrl-Z", WINDOW_KEY(Z, z, KMOD_RCTRL), "\x1a", chr(26)},
    {"Ctrl-2", WINDOW_KEY(2, 2, KMOD_LCTRL), "\0"sv, ext(3)},
    {"Ctrl-PrtSc", WINDOW_KEY(PRINTSCREEN, PRINTSCREEN, KMOD_LCTRL), std::nullopt, ext(114)},
    {"Ctrl-Break", WINDOW_KEY(PAUSE, PAUSE, KMOD_LCTRL), std::nullopt, KeyPress::ctrlBreak()},
};

// Both keyboards give the PC key string of a key, from the one table of them.
TEST(PcKeys, TheTerminalAndTheWindowGiveTheSameKeyString) {
  for (const Row& row : kRows) {
    if (row.terminal) {
      EXPECT_EQ(terminalKeys(*row.terminal), std::vector<std::string>{describe(row.expected)})
          << row.name << ", from the terminal";
    }
#ifdef WHORLS_HAVE_WINDOW
    if (row.window.given) {
      EXPECT_EQ(windowKey(row.window), describe(row.expected)) << row.name << ", in the window";
    }
#endif
  }
}

}  // namespace
}  // namespace whorls
