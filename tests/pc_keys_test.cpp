/*
 * Feeds the same keys to the terminal, page and window translators and compares what comes out as
 * text. A table row carries a key in up to three forms; terminalKeys, webKey and windowKey run the
 * real translators on them, and the two describe overloads turn the results into short strings
 * that are checked against the row's expected text. Separate tests cover auto-repeat and compare
 * page and window directly over combinations of modifiers. The window half is compiled only with
 * WHORLS_HAVE_WINDOW, but the table is shared: in other builds its window cells shrink to blank
 * entries that the loop skips. Nothing is kept between calls, so rows can be added or reordered
 * freely.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/keys/TerminalKeyDecoder.h"
#include "platform/web/WebKeys.h"
#ifdef WHORLS_HAVE_WINDOW
#include "platform/window/WindowKeys.h"
#endif

// Every keyboard backend against the one table of PC keys: the window (SDL's key events), the
// page (the browser's keydown events) and the terminal (the bytes xterm sends).
namespace whorls {
namespace {

using namespace std::string_view_literals;

// Short names for the page's modifier flags, which rows combine with |. The last test counts a
// plain number from 0 to 63 and reads it through these names, so it reaches every combination only
// as long as the six flags are the six lowest bits.
constexpr unsigned kShift = WebKeyEvent::kShift, kCtrl = WebKeyEvent::kCtrl,
                   kAlt = WebKeyEvent::kAlt, kCaps = WebKeyEvent::kCapsLock,
                   kNum = WebKeyEvent::kNumLock, kRepeat = WebKeyEvent::kRepeat;

// A key as the window reports it; a build without the window leaves these rows' window side out.
struct WindowKey {
  // Stays false in a default WindowKey, and that is how the table test knows to leave the window
  // out for a row. The WINDOW_ macros set it to true when the window is built.
  bool given = false;
  // Held as int, like the two fields below, so that the struct needs no SDL header and still
  // compiles in a build without the window; windowKey casts back to SDL's types.
  int scancode = 0;
  // The symbol the layout gives the key without modifiers: Shift-A has the symbol of a, and the
  // Shift shows only in mod.
  int sym = 0;
  // A combination of SDL's KMOD_ flags, which include the locks, so Num Lock and Caps Lock travel
  // here too.
  int mod = 0;
};

#ifdef WHORLS_HAVE_WINDOW
// Pastes the scan code's name together but takes the symbol as a plain number, which lets a row
// give a character that has no SDLK_ name, such as 0xF6 in the row for a letter beyond ASCII.
#define WINDOW_SYM(scancode, sym, mod)      \
  WindowKey {                               \
    true, SDL_SCANCODE_##scancode, sym, mod \
  }
// Pastes both names, and the two may differ: WINDOW_KEY(Q, a, KMOD_NONE) becomes SDL_SCANCODE_Q
// with SDLK_a, the AZERTY case. SDL names letter symbols in lower case and letter scan codes in
// upper case, so letter rows need both spellings.
#define WINDOW_KEY(scancode, sym, mod) WINDOW_SYM(scancode, SDLK_##sym, mod)
#else
// Drops its arguments, so the SDL and KMOD_ names written in the table are gone before the
// compiler would look them up. The blank WindowKey that is left has given false.
#define WINDOW_SYM(scancode, sym, mod) \
  WindowKey {}
// Must take the same three arguments as the version above, because the rows are written once for
// both kinds of build.
#define WINDOW_KEY(scancode, sym, mod) \
  WindowKey {}
#endif
// For rows that have no window form even when the window is built, such as the byte sequences that
// only a terminal sends.
#define NO_WINDOW_KEY \
  WindowKey {}

// A keydown event as the page reports it: its code (the key's place), its key (what it types
// under the layout, or the key's name) and the modifier bits.
struct WebKey {
  // Tells a row without a page form from one with it; webKey does not look at it, so callers have
  // to check it first.
  bool given = false;
  // The place of the key, independent of the layout: the AZERTY row pairs "KeyQ" with the typed
  // "a".
  const char* code = "";
  // UTF-8 text, so one character may take several bytes: the Cyrillic letter in the Alt-A row is
  // the two bytes D0 B0.
  const char* key = "";
  // The k flags from above, including the repeat flag, which the page carries among its modifiers
  // while the window passes it separately.
  unsigned bits = 0;
};
// The expansion has commas inside braces only, which do not shield them from the preprocessor.
// Within EXPECT_EQ it therefore has to stay inside the parentheses of a call, as in
// webKey(WEB_KEY(...)), or the commas would split the macro's arguments.
#define WEB_KEY(code, key, bits) \
  WebKey {                       \
    true, code, key, bits        \
  }
// For rows that only a terminal can produce, such as the application mode of the cursor keys.
#define NO_WEB_KEY \
  WebKey {}

// Gives each kind of press its own text, so that presses can be compared as strings and a failed
// test prints something readable. The words returned here are the ones the table's expected column
// uses; changing one means changing the rows as well.
std::string describe(const KeyPress& press) {
  // There is no default, so a compiler that checks switches over enums can point here when a new
  // kind is added.
  switch (press.kind) {
    case KeyPress::Kind::CtrlBreak:
      return "ctrl-break";
    case KeyPress::Kind::Unlisted:
      return "unlisted";
    // Only this kind carries codes worth printing; the others have returned by now.
    case KeyPress::Kind::Key:
      break;
  }
  // Collects the codes in decimal with one space between them: the codes 0 and 59 become "0 59",
  // and the single code 65 becomes "65". A key with no codes would give an empty text.
  std::string text;
  // The separator goes in front of each code but the first, so there is no trailing space that
  // would make the comparison with the table fail.
  for (int i = 0; i < press.key.size(); ++i)
    text.append(i ? " " : "").append(std::to_string(press.key[i]));
  return text;
}

// Takes what webKey and windowKey return. These two can also answer that the screen handles the
// key itself or that nothing happens, results that a KeyPress from the terminal decoder has no
// kind for.
std::string describe(const pc_keys::ScreenKeyAction& action) {
  switch (action.kind) {
    // Not the same as "unlisted": here no press is queued at all, as for Shift alone, while
    // "unlisted" is a press that is queued but has no key string, as for the menu key.
    case pc_keys::ScreenKeyAction::Kind::Nothing:
      return "nothing";
    case pc_keys::ScreenKeyAction::Kind::ToggleFullScreen:
      return "full screen";
    // Leaves the switch for the other overload, so a queued press reads exactly like one from the
    // terminal and one expected text can serve all three backends.
    case pc_keys::ScreenKeyAction::Kind::Queue:
      break;
  }
  return describe(action.press);
}

// What the terminal's decoder makes of the bytes of one read.
std::vector<std::string> terminalKeys(std::string_view bytes) {
  // Declared before the decoder, whose callback holds a reference to it, so it outlives the
  // decoder.
  std::vector<std::string> keys;
  // A new decoder for each call, so an unfinished sequence from one row cannot leak into the next.
  // The callback writes presses down in the order they come.
  TerminalKeyDecoder decoder([&keys](KeyPress press) { keys.push_back(describe(press)); });
  // Time is handed to the decoder instead of being read from a clock, so the test neither sleeps
  // nor depends on the speed of the machine.
  const TerminalKeyDecoder::Clock::time_point start{};
  // All bytes arrive at the same instant, so no time passes within an escape sequence. The cast to
  // uint8_t keeps each byte in 0 to 255 whether or not char is signed.
  for (char byte : bytes)
    decoder.feed(static_cast<std::uint8_t>(byte), start);
  // Comes after the last byte and before time moves on, in the order of a real read: the bytes,
  // the end of the delivery, then silence.
  decoder.endOfDelivery();
  // An ESC byte can be the Esc key or the start of a longer sequence, and only waiting settles it.
  // Moving the time on by exactly the timeout lets the row that sends a lone ESC expect its 27
  // here.
  decoder.expire(start + TerminalKeyDecoder::kEscapeTimeout);
  return keys;
}

// Builds the event from the three raw strings and flags, then runs the page's translation on it.
// The result has not been described yet, so callers wrap it in describe.
WebKeyAction webKey(const WebKey& key) {
  return webKeyAction(WebKeyEvent::of(key.code, key.key, key.bits));
}

#ifdef WHORLS_HAVE_WINDOW
// Builds the key structure that SDL would deliver. Repeat is a parameter of its own because SDL
// reports it beside the key structure, not among the modifier flags.
WindowKeyAction windowKey(const WindowKey& key, bool repeat = false) {
  // Zeroed first, so the member that is not set below has a fixed value.
  SDL_Keysym keysym{};
  // C++ does not turn an int into an enum by itself, hence the cast.
  keysym.scancode = static_cast<SDL_Scancode>(key.scancode);
  keysym.sym = key.sym;
  // SDL stores the modifiers in 16 bits, and the KMOD_ flags fit in them.
  keysym.mod = static_cast<Uint16>(key.mod);
  return windowKeyAction(keysym, repeat);
}
#endif

// One key and the single answer that every backend given in the row must produce. Some rows fix
// what wins when modifiers meet: on function keys Alt beats Ctrl and Ctrl beats Shift, so
// Ctrl-Alt-F2 expects the 0 105 of Alt-F2, and Ctrl-Shift-F1 the 0 94 of Ctrl-F1. In the xterm
// bytes such combinations are sums, 1 plus 1 for Shift, 2 for Alt and 4 for Ctrl: Ctrl-Shift is 6
// and Ctrl-Alt is 7.
struct Row {
  // Used only in failure messages, where it is what leads back to the row.
  const char* name;
  WindowKey window;
  WebKey web;
  // Two spellings in the rows matter. A hex escape swallows every hex digit that follows, so Alt-A
  // is written "\033a", since "\x1ba" would be read as one oversized escape; an octal escape stops
  // after three digits, which also makes "\0331" an ESC and a 1. A plain literal is measured up to
  // its first NUL, so Ctrl-2 is written "\0"sv to keep its one byte.
  std::optional<std::string_view> terminal;  // xterm's bytes; none where a terminal cannot send it
  // Compared as text, so it must match describe to the letter, with single spaces. The leading 0
  // carries meaning: "0 75" is Left, while "75" is the character K.
  const char* expected;                      // the codes of the key string, or what else happens
};

// Window keys by SDL's scan code and key symbol: letters follow the layout (the A of an AZERTY
// keyboard sits where a US keyboard has Q), everything else is told by its place. Terminal
// modifiers as xterm writes them: 2 Shift, 3 Alt, 5 Ctrl. Alt+Enter and F11 alone are the
// screen's full-screen switch in the window and the page, so they reach the program from the
// terminal only.
const Row kRows[] = {
    {"F1", WINDOW_KEY(F1, F1, KMOD_NONE), WEB_KEY("F1", "F1", 0), "\x1bOP", "0 59"},
    {"F2", WINDOW_KEY(F2, F2, KMOD_NONE), WEB_KEY("F2", "F2", 0), "\x1bOQ", "0 60"},
    {"F3", WINDOW_KEY(F3, F3, KMOD_NONE), WEB_KEY("F3", "F3", 0), "\x1bOR", "0 61"},
    {"F4", WINDOW_KEY(F4, F4, KMOD_NONE), WEB_KEY("F4", "F4", 0), "\x1bOS", "0 62"},
    {"F5", WINDOW_KEY(F5, F5, KMOD_NONE), WEB_KEY("F5", "F5", 0), "\x1b[15~", "0 63"},
    {"F6", WINDOW_KEY(F6, F6, KMOD_NONE), WEB_KEY("F6", "F6", 0), "\x1b[17~", "0 64"},
    {"F7", WINDOW_KEY(F7, F7, KMOD_NONE), WEB_KEY("F7", "F7", 0), "\x1b[18~", "0 65"},
    {"F8", WINDOW_KEY(F8, F8, KMOD_NONE), WEB_KEY("F8", "F8", 0), "\x1b[19~", "0 66"},
    {"F9", WINDOW_KEY(F9, F9, KMOD_NONE), WEB_KEY("F9", "F9", 0), "\x1b[20~", "0 67"},
    {"F10", WINDOW_KEY(F10, F10, KMOD_NONE), WEB_KEY("F10", "F10", 0), "\x1b[21~", "0 68"},
    {"F11 alone is the screen's full-screen switch", WINDOW_KEY(F11, F11, KMOD_NONE),
     WEB_KEY("F11", "F11", 0), std::nullopt, "full screen"},
    {"F11 from a terminal", NO_WINDOW_KEY, NO_WEB_KEY, "\x1b[23~", "0 133"},
    {"F12", WINDOW_KEY(F12, F12, KMOD_NONE), WEB_KEY("F12", "F12", 0), "\x1b[24~", "0 134"},
    {"Shift-F1", WINDOW_KEY(F1, F1, KMOD_LSHIFT), WEB_KEY("F1", "F1", kShift), "\x1b[1;2P", "0 84"},
    {"Shift-F2", WINDOW_KEY(F2, F2, KMOD_LSHIFT), WEB_KEY("F2", "F2", kShift), "\x1b[1;2Q", "0 85"},
    {"Shift-F3", WINDOW_KEY(F3, F3, KMOD_RSHIFT), WEB_KEY("F3", "F3", kShift), "\x1b[1;2R", "0 86"},
    {"Shift-F4", WINDOW_KEY(F4, F4, KMOD_LSHIFT), WEB_KEY("F4", "F4", kShift), "\x1b[1;2S", "0 87"},
    {"Shift-F5", WINDOW_KEY(F5, F5, KMOD_LSHIFT), WEB_KEY("F5", "F5", kShift), "\x1b[15;2~",
     "0 88"},
    {"Shift-F6", WINDOW_KEY(F6, F6, KMOD_LSHIFT), WEB_KEY("F6", "F6", kShift), "\x1b[17;2~",
     "0 89"},
    {"Shift-F7", WINDOW_KEY(F7, F7, KMOD_LSHIFT), WEB_KEY("F7", "F7", kShift), "\x1b[18;2~",
     "0 90"},
    {"Shift-F8", WINDOW_KEY(F8, F8, KMOD_LSHIFT), WEB_KEY("F8", "F8", kShift), "\x1b[19;2~",
     "0 91"},
    {"Shift-F9", WINDOW_KEY(F9, F9, KMOD_LSHIFT), WEB_KEY("F9", "F9", kShift), "\x1b[20;2~",
     "0 92"},
    {"Shift-F10", WINDOW_KEY(F10, F10, KMOD_LSHIFT), WEB_KEY("F10", "F10", kShift), "\x1b[21;2~",
     "0 93"},
    {"Shift-F11", WINDOW_KEY(F11, F11, KMOD_LSHIFT), WEB_KEY("F11", "F11", kShift), "\x1b[23;2~",
     "0 135"},
    {"Shift-F12", WINDOW_KEY(F12, F12, KMOD_LSHIFT), WEB_KEY("F12", "F12", kShift), "\x1b[24;2~",
     "0 136"},
    {"Ctrl-F1", WINDOW_KEY(F1, F1, KMOD_LCTRL), WEB_KEY("F1", "F1", kCtrl), "\x1b[1;5P", "0 94"},
    {"Ctrl-F2", WINDOW_KEY(F2, F2, KMOD_LCTRL), WEB_KEY("F2", "F2", kCtrl), "\x1b[1;5Q", "0 95"},
    {"Ctrl-F3", WINDOW_KEY(F3, F3, KMOD_RCTRL), WEB_KEY("F3", "F3", kCtrl), "\x1b[1;5R", "0 96"},
    {"Ctrl-F4", WINDOW_KEY(F4, F4, KMOD_LCTRL), WEB_KEY("F4", "F4", kCtrl), "\x1b[1;5S", "0 97"},
    {"Ctrl-F5", WINDOW_KEY(F5, F5, KMOD_LCTRL), WEB_KEY("F5", "F5", kCtrl), "\x1b[15;5~", "0 98"},
    {"Ctrl-F6", WINDOW_KEY(F6, F6, KMOD_LCTRL), WEB_KEY("F6", "F6", kCtrl), "\x1b[17;5~", "0 99"},
    {"Ctrl-F7", WINDOW_KEY(F7, F7, KMOD_LCTRL), WEB_KEY("F7", "F7", kCtrl), "\x1b[18;5~", "0 100"},
    {"Ctrl-F8", WINDOW_KEY(F8, F8, KMOD_LCTRL), WEB_KEY("F8", "F8", kCtrl), "\x1b[19;5~", "0 101"},
    {"Ctrl-F9", WINDOW_KEY(F9, F9, KMOD_LCTRL), WEB_KEY("F9", "F9", kCtrl), "\x1b[20;5~", "0 102"},
    {"Ctrl-F10", WINDOW_KEY(F10, F10, KMOD_LCTRL), WEB_KEY("F10", "F10", kCtrl), "\x1b[21;5~",
     "0 103"},
    {"Ctrl-F11", WINDOW_KEY(F11, F11, KMOD_LCTRL), WEB_KEY("F11", "F11", kCtrl), "\x1b[23;5~",
     "0 137"},
    {"Ctrl-F12", WINDOW_KEY(F12, F12, KMOD_LCTRL), WEB_KEY("F12", "F12", kCtrl), "\x1b[24;5~",
     "0 138"},
    {"Alt-F1", WINDOW_KEY(F1, F1, KMOD_LALT), WEB_KEY("F1", "F1", kAlt), "\x1b[1;3P", "0 104"},
    {"Alt-F2", WINDOW_KEY(F2, F2, KMOD_LALT), WEB_KEY("F2", "F2", kAlt), "\x1b[1;3Q", "0 105"},
    {"Alt-F3", WINDOW_KEY(F3, F3, KMOD_RALT), WEB_KEY("F3", "F3", kAlt), "\x1b[1;3R", "0 106"},
    {"Alt-F4", WINDOW_KEY(F4, F4, KMOD_LALT), WEB_KEY("F4", "F4", kAlt), "\x1b[1;3S", "0 107"},
    {"Alt-F5", WINDOW_KEY(F5, F5, KMOD_LALT), WEB_KEY("F5", "F5", kAlt), "\x1b[15;3~", "0 108"},
    {"Alt-F6", WINDOW_KEY(F6, F6, KMOD_LALT), WEB_KEY("F6", "F6", kAlt), "\x1b[17;3~", "0 109"},
    {"Alt-F7", WINDOW_KEY(F7, F7, KMOD_LALT), WEB_KEY("F7", "F7", kAlt), "\x1b[18;3~", "0 110"},
    {"Alt-F8", WINDOW_KEY(F8, F8, KMOD_LALT), WEB_KEY("F8", "F8", kAlt), "\x1b[19;3~", "0 111"},
    {"Alt-F9", WINDOW_KEY(F9, F9, KMOD_LALT), WEB_KEY("F9", "F9", kAlt), "\x1b[20;3~", "0 112"},
    {"Alt-F10", WINDOW_KEY(F10, F10, KMOD_LALT), WEB_KEY("F10", "F10", kAlt), "\x1b[21;3~",
     "0 113"},
    {"Alt-F11", WINDOW_KEY(F11, F11, KMOD_LALT), WEB_KEY("F11", "F11", kAlt), "\x1b[23;3~",
     "0 139"},
    {"Alt-F12", WINDOW_KEY(F12, F12, KMOD_LALT), WEB_KEY("F12", "F12", kAlt), "\x1b[24;3~",
     "0 140"},
    {"Ctrl-Shift-F1 is Ctrl-F1", WINDOW_KEY(F1, F1, KMOD_LCTRL | KMOD_LSHIFT),
     WEB_KEY("F1", "F1", kCtrl | kShift), "\x1b[1;6P", "0 94"},
    {"Ctrl-Alt-F2 is Alt-F2", WINDOW_KEY(F2, F2, KMOD_LCTRL | KMOD_LALT),
     WEB_KEY("F2", "F2", kCtrl | kAlt), "\x1b[1;7Q", "0 105"},
    {"F11 with Num Lock is still the switch", WINDOW_KEY(F11, F11, KMOD_NUM),
     WEB_KEY("F11", "F11", kNum), std::nullopt, "full screen"},
    {"Alt-A", WINDOW_KEY(A, a, KMOD_LALT), WEB_KEY("KeyA", "a", kAlt), "\033a", "0 30"},
    {"Alt-B", WINDOW_KEY(B, b, KMOD_LALT), WEB_KEY("KeyB", "b", kAlt), "\033b", "0 48"},
    {"Alt-C", WINDOW_KEY(C, c, KMOD_LALT), WEB_KEY("KeyC", "c", kAlt), "\033c", "0 46"},
    {"Alt-D", WINDOW_KEY(D, d, KMOD_LALT), WEB_KEY("KeyD", "d", kAlt), "\033d", "0 32"},
    {"Alt-E", WINDOW_KEY(E, e, KMOD_LALT), WEB_KEY("KeyE", "e", kAlt), "\033e", "0 18"},
    {"Alt-F", WINDOW_KEY(F, f, KMOD_LALT), WEB_KEY("KeyF", "f", kAlt), "\033f", "0 33"},
    {"Alt-G", WINDOW_KEY(G, g, KMOD_LALT), WEB_KEY("KeyG", "g", kAlt), "\033g", "0 34"},
    {"Alt-H", WINDOW_KEY(H, h, KMOD_LALT), WEB_KEY("KeyH", "h", kAlt), "\033h", "0 35"},
    {"Alt-I", WINDOW_KEY(I, i, KMOD_LALT), WEB_KEY("KeyI", "i", kAlt), "\033i", "0 23"},
    {"Alt-J", WINDOW_KEY(J, j, KMOD_LALT), WEB_KEY("KeyJ", "j", kAlt), "\033j", "0 36"},
    {"Alt-K", WINDOW_KEY(K, k, KMOD_LALT), WEB_KEY("KeyK", "k", kAlt), "\033k", "0 37"},
    {"Alt-L", WINDOW_KEY(L, l, KMOD_LALT), WEB_KEY("KeyL", "l", kAlt), "\033l", "0 38"},
    {"Alt-M", WINDOW_KEY(M, m, KMOD_RALT), WEB_KEY("KeyM", "m", kAlt), "\033m", "0 50"},
    {"Alt-M, left Alt", WINDOW_KEY(M, m, KMOD_LALT), WEB_KEY("KeyM", "m", kAlt), "\033m", "0 50"},
    {"Alt-N", WINDOW_KEY(N, n, KMOD_LALT), WEB_KEY("KeyN", "n", kAlt), "\033n", "0 49"},
    {"Alt-O", WINDOW_KEY(O, o, KMOD_LALT), WEB_KEY("KeyO", "o", kAlt), "\033o", "0 24"},
    {"Alt-P", WINDOW_KEY(P, p, KMOD_LALT), WEB_KEY("KeyP", "p", kAlt), "\033p", "0 25"},
    {"Alt-Q", WINDOW_KEY(Q, q, KMOD_LALT), WEB_KEY("KeyQ", "q", kAlt), "\033q", "0 16"},
    {"Alt-R", WINDOW_KEY(R, r, KMOD_LALT), WEB_KEY("KeyR", "r", kAlt), "\033r", "0 19"},
    {"Alt-S", WINDOW_KEY(S, s, KMOD_LALT), WEB_KEY("KeyS", "s", kAlt), "\033s", "0 31"},
    {"Alt-T", WINDOW_KEY(T, t, KMOD_LALT), WEB_KEY("KeyT", "t", kAlt), "\033t", "0 20"},
    {"Alt-U", WINDOW_KEY(U, u, KMOD_LALT), WEB_KEY("KeyU", "u", kAlt), "\033u", "0 22"},
    {"Alt-V", WINDOW_KEY(V, v, KMOD_LALT), WEB_KEY("KeyV", "v", kAlt), "\033v", "0 47"},
    {"Alt-W", WINDOW_KEY(W, w, KMOD_LALT), WEB_KEY("KeyW", "w", kAlt), "\033w", "0 17"},
    {"Alt-X", WINDOW_KEY(X, x, KMOD_LALT), WEB_KEY("KeyX", "x", kAlt), "\033x", "0 45"},
    {"Alt-Y", WINDOW_KEY(Y, y, KMOD_LALT), WEB_KEY("KeyY", "y", kAlt), "\033y", "0 21"},
    {"Alt-Z", WINDOW_KEY(Z, z, KMOD_LALT), WEB_KEY("KeyZ", "z", kAlt), "\033z", "0 44"},
    {"Alt-Shift-A", WINDOW_KEY(A, a, KMOD_LALT | KMOD_LSHIFT), WEB_KEY("KeyA", "A", kAlt | kShift),
     "\033A", "0 30"},
    {"Alt-Shift-P", WINDOW_KEY(P, p, KMOD_LALT | KMOD_LSHIFT), WEB_KEY("KeyP", "P", kAlt | kShift),
     "\033P", "0 25"},
    {"Alt-Shift-X", WINDOW_KEY(X, x, KMOD_LALT | KMOD_LSHIFT), WEB_KEY("KeyX", "X", kAlt | kShift),
     "\033X", "0 45"},
    {"Alt-Z, Caps Lock does not matter", WINDOW_KEY(Z, z, KMOD_LALT | KMOD_CAPS),
     WEB_KEY("KeyZ", "Z", kAlt | kCaps), std::nullopt, "0 44"},
    {"Alt-1", WINDOW_KEY(1, 1, KMOD_LALT), WEB_KEY("Digit1", "1", kAlt), "\0331", "0 120"},
    {"Alt-2", WINDOW_KEY(2, 2, KMOD_LALT), WEB_KEY("Digit2", "2", kAlt), "\0332", "0 121"},
    {"Alt-3", WINDOW_KEY(3, 3, KMOD_LALT), WEB_KEY("Digit3", "3", kAlt), "\0333", "0 122"},
    {"Alt-4", WINDOW_KEY(4, 4, KMOD_LALT), WEB_KEY("Digit4", "4", kAlt), "\0334", "0 123"},
    {"Alt-5", WINDOW_KEY(5, 5, KMOD_LALT), WEB_KEY("Digit5", "5", kAlt), "\0335", "0 124"},
    {"Alt-6", WINDOW_KEY(6, 6, KMOD_LALT), WEB_KEY("Digit6", "6", kAlt), "\0336", "0 125"},
    {"Alt-7", WINDOW_KEY(7, 7, KMOD_LALT), WEB_KEY("Digit7", "7", kAlt), "\0337", "0 126"},
    {"Alt-8", WINDOW_KEY(8, 8, KMOD_LALT), WEB_KEY("Digit8", "8", kAlt), "\0338", "0 127"},
    {"Alt-9", WINDOW_KEY(9, 9, KMOD_LALT), WEB_KEY("Digit9", "9", kAlt), "\0339", "0 128"},
    {"Alt-0", WINDOW_KEY(0, 0, KMOD_LALT), WEB_KEY("Digit0", "0", kAlt), "\0330", "0 129"},
    {"Alt-minus", WINDOW_KEY(MINUS, MINUS, KMOD_LALT), WEB_KEY("Minus", "-", kAlt), "\033-",
     "0 130"},
    {"Alt-equals", WINDOW_KEY(EQUALS, EQUALS, KMOD_LALT), WEB_KEY("Equal", "=", kAlt),
     "\033=", "0 131"},
    {"Alt-; has no key string", WINDOW_KEY(SEMICOLON, SEMICOLON, KMOD_LALT),
     WEB_KEY("Semicolon", ";", kAlt), "\033;", "unlisted"},
    {"Alt-comma has no key string", WINDOW_KEY(COMMA, COMMA, KMOD_LALT),
     WEB_KEY("Comma", ",", kAlt), "\033,", "unlisted"},
    {"Alt-Esc has no key string", WINDOW_KEY(ESCAPE, ESCAPE, KMOD_LALT),
     WEB_KEY("Escape", "Escape", kAlt), std::nullopt, "unlisted"},
    {"Alt-A on a Cyrillic layout goes by the key's place", NO_WINDOW_KEY,
     WEB_KEY("KeyF", "\xD0\xB0", kAlt), std::nullopt, "0 33"},
    {"Home", WINDOW_KEY(HOME, HOME, KMOD_NONE), WEB_KEY("Home", "Home", 0), "\x1b[H", "0 71"},
    {"Up", WINDOW_KEY(UP, UP, KMOD_NONE), WEB_KEY("ArrowUp", "ArrowUp", 0), "\x1b[A", "0 72"},
    {"PgUp", WINDOW_KEY(PAGEUP, PAGEUP, KMOD_NONE), WEB_KEY("PageUp", "PageUp", 0), "\x1b[5~",
     "0 73"},
    {"Left", WINDOW_KEY(LEFT, LEFT, KMOD_NONE), WEB_KEY("ArrowLeft", "ArrowLeft", 0), "\x1b[D",
     "0 75"},
    {"Right", WINDOW_KEY(RIGHT, RIGHT, KMOD_NONE), WEB_KEY("ArrowRight", "ArrowRight", 0), "\x1b[C",
     "0 77"},
    {"End", WINDOW_KEY(END, END, KMOD_NONE), WEB_KEY("End", "End", 0), "\x1b[F", "0 79"},
    {"Down", WINDOW_KEY(DOWN, DOWN, KMOD_NONE), WEB_KEY("ArrowDown", "ArrowDown", 0), "\x1b[B",
     "0 80"},
    {"PgDn", WINDOW_KEY(PAGEDOWN, PAGEDOWN, KMOD_NONE), WEB_KEY("PageDown", "PageDown", 0),
     "\x1b[6~", "0 81"},
    {"Ins", WINDOW_KEY(INSERT, INSERT, KMOD_NONE), WEB_KEY("Insert", "Insert", 0), "\x1b[2~",
     "0 82"},
    {"Del", WINDOW_KEY(DELETE, DELETE, KMOD_NONE), WEB_KEY("Delete", "Delete", 0), "\x1b[3~",
     "0 83"},
    {"Ctrl-Home", WINDOW_KEY(HOME, HOME, KMOD_LCTRL), WEB_KEY("Home", "Home", kCtrl), "\x1b[1;5H",
     "0 119"},
    {"Ctrl-Up has no key string", WINDOW_KEY(UP, UP, KMOD_LCTRL),
     WEB_KEY("ArrowUp", "ArrowUp", kCtrl), "\x1b[1;5A", "unlisted"},
    {"Ctrl-PgUp", WINDOW_KEY(PAGEUP, PAGEUP, KMOD_LCTRL), WEB_KEY("PageUp", "PageUp", kCtrl),
     "\x1b[5;5~", "0 132"},
    {"Ctrl-Left", WINDOW_KEY(LEFT, LEFT, KMOD_LCTRL), WEB_KEY("ArrowLeft", "ArrowLeft", kCtrl),
     "\x1b[1;5D", "0 115"},
    {"Ctrl-Right", WINDOW_KEY(RIGHT, RIGHT, KMOD_RCTRL), WEB_KEY("ArrowRight", "ArrowRight", kCtrl),
     "\x1b[1;5C", "0 116"},
    {"Ctrl-Right, left Ctrl", WINDOW_KEY(RIGHT, RIGHT, KMOD_LCTRL),
     WEB_KEY("ArrowRight", "ArrowRight", kCtrl), "\x1b[1;5C", "0 116"},
    {"Ctrl-End", WINDOW_KEY(END, END, KMOD_LCTRL), WEB_KEY("End", "End", kCtrl), "\x1b[1;5F",
     "0 117"},
    {"Ctrl-Down has no key string", WINDOW_KEY(DOWN, DOWN, KMOD_LCTRL),
     WEB_KEY("ArrowDown", "ArrowDown", kCtrl), "\x1b[1;5B", "unlisted"},
    {"Ctrl-PgDn", WINDOW_KEY(PAGEDOWN, PAGEDOWN, KMOD_LCTRL),
     WEB_KEY("PageDown", "PageDown", kCtrl), "\x1b[6;5~", "0 118"},
    {"Ctrl-Ins has no key string", WINDOW_KEY(INSERT, INSERT, KMOD_LCTRL),
     WEB_KEY("Insert", "Insert", kCtrl), "\x1b[2;5~", "unlisted"},
    {"Ctrl-Del has no key string", WINDOW_KEY(DELETE, DELETE, KMOD_LCTRL),
     WEB_KEY("Delete", "Delete", kCtrl), "\x1b[3;5~", "unlisted"},
    {"Shift-Home is Home", WINDOW_KEY(HOME, HOME, KMOD_LSHIFT), WEB_KEY("Home", "Home", kShift),
     "\x1b[1;2H", "0 71"},
    {"Shift-Ins is Ins", WINDOW_KEY(INSERT, INSERT, KMOD_LSHIFT),
     WEB_KEY("Insert", "Insert", kShift), "\x1b[2;2~", "0 82"},
    {"Shift-PgDn is PgDn", WINDOW_KEY(PAGEDOWN, PAGEDOWN, KMOD_LSHIFT),
     WEB_KEY("PageDown", "PageDown", kShift), "\x1b[6;2~", "0 81"},
    {"Shift-Left is Left", WINDOW_KEY(LEFT, LEFT, KMOD_LSHIFT),
     WEB_KEY("ArrowLeft", "ArrowLeft", kShift), "\x1b[1;2D", "0 75"},
    {"Alt-Left has no key string", WINDOW_KEY(LEFT, LEFT, KMOD_LALT),
     WEB_KEY("ArrowLeft", "ArrowLeft", kAlt), "\x1b[1;3D", "unlisted"},
    {"Alt-Right has no key string", WINDOW_KEY(RIGHT, RIGHT, KMOD_LALT),
     WEB_KEY("ArrowRight", "ArrowRight", kAlt), "\x1b[1;3C", "unlisted"},
    {"Alt-Down has no key string", WINDOW_KEY(DOWN, DOWN, KMOD_LALT),
     WEB_KEY("ArrowDown", "ArrowDown", kAlt), "\x1b[1;3B", "unlisted"},
    {"Alt-PgUp has no key string", WINDOW_KEY(PAGEUP, PAGEUP, KMOD_LALT),
     WEB_KEY("PageUp", "PageUp", kAlt), "\x1b[5;3~", "unlisted"},
    {"Ctrl-Shift-Left is Ctrl-Left", WINDOW_KEY(LEFT, LEFT, KMOD_LCTRL | KMOD_RSHIFT),
     WEB_KEY("ArrowLeft", "ArrowLeft", kCtrl | kShift), "\x1b[1;6D", "0 115"},
    {"Up, application mode", NO_WINDOW_KEY, NO_WEB_KEY, "\x1bOA", "0 72"},
    {"Ctrl-Left, old xterm", NO_WINDOW_KEY, NO_WEB_KEY, "\x1bO5D", "0 115"},
    {"keypad 4 without Num Lock", WINDOW_KEY(KP_4, KP_4, KMOD_NONE),
     WEB_KEY("Numpad4", "ArrowLeft", 0), std::nullopt, "0 75"},
    {"keypad 6 without Num Lock", WINDOW_KEY(KP_6, KP_6, KMOD_NONE),
     WEB_KEY("Numpad6", "ArrowRight", 0), std::nullopt, "0 77"},
    {"keypad 8 without Num Lock", WINDOW_KEY(KP_8, KP_8, KMOD_NONE),
     WEB_KEY("Numpad8", "ArrowUp", 0), std::nullopt, "0 72"},
    {"keypad 2 without Num Lock", WINDOW_KEY(KP_2, KP_2, KMOD_NONE),
     WEB_KEY("Numpad2", "ArrowDown", 0), std::nullopt, "0 80"},
    {"keypad 4 with Num Lock", WINDOW_KEY(KP_4, KP_4, KMOD_NUM), WEB_KEY("Numpad4", "4", kNum),
     std::nullopt, "52"},
    {"keypad 0 with Num Lock", WINDOW_KEY(KP_0, KP_0, KMOD_NUM), WEB_KEY("Numpad0", "0", kNum),
     std::nullopt, "48"},
    {"Shift turns keypad 4 back into Left", WINDOW_KEY(KP_4, KP_4, KMOD_NUM | KMOD_LSHIFT),
     WEB_KEY("Numpad4", "ArrowLeft", kNum | kShift), std::nullopt, "0 75"},
    {"keypad 5 without Num Lock", WINDOW_KEY(KP_5, KP_5, KMOD_NONE), WEB_KEY("Numpad5", "Clear", 0),
     std::nullopt, "unlisted"},
    {"Ctrl with keypad 4 is Ctrl-Left", WINDOW_KEY(KP_4, KP_4, KMOD_NUM | KMOD_LCTRL),
     WEB_KEY("Numpad4", "4", kNum | kCtrl), std::nullopt, "0 115"},
    {"Ctrl with keypad 7 is Ctrl-Home", WINDOW_KEY(KP_7, KP_7, KMOD_NUM | KMOD_LCTRL),
     WEB_KEY("Numpad7", "7", kNum | kCtrl), std::nullopt, "0 119"},
    {"keypad point with Num Lock", WINDOW_KEY(KP_PERIOD, KP_PERIOD, KMOD_NUM),
     WEB_KEY("NumpadDecimal", ".", kNum), std::nullopt, "46"},
    {"keypad point of a decimal-comma layout", NO_WINDOW_KEY, WEB_KEY("NumpadDecimal", ",", kNum),
     std::nullopt, "46"},
    {"keypad point without Num Lock is Del", WINDOW_KEY(KP_PERIOD, KP_PERIOD, KMOD_NONE),
     WEB_KEY("NumpadDecimal", "Delete", 0), std::nullopt, "0 83"},
    {"keypad minus", WINDOW_KEY(KP_MINUS, KP_MINUS, KMOD_NONE),
     WEB_KEY("NumpadSubtract", "-", kNum), std::nullopt, "45"},
    {"keypad plus", WINDOW_KEY(KP_PLUS, KP_PLUS, KMOD_NUM), WEB_KEY("NumpadAdd", "+", kNum),
     std::nullopt, "43"},
    {"Ctrl with keypad plus has no key string", WINDOW_KEY(KP_PLUS, KP_PLUS, KMOD_LCTRL),
     WEB_KEY("NumpadAdd", "+", kCtrl), std::nullopt, "unlisted"},
    {"keypad Enter", WINDOW_KEY(KP_ENTER, KP_ENTER, KMOD_NUM),
     WEB_KEY("NumpadEnter", "Enter", kNum), "\x1bOM", "13"},
    {"Enter", WINDOW_KEY(RETURN, RETURN, KMOD_NONE), WEB_KEY("Enter", "Enter", 0), "\r", "13"},
    {"Ctrl-Enter", WINDOW_KEY(RETURN, RETURN, KMOD_LCTRL), WEB_KEY("Enter", "Enter", kCtrl),
     std::nullopt, "10"},
    {"Alt+Enter is the screen's full-screen switch", WINDOW_KEY(RETURN, RETURN, KMOD_LALT),
     WEB_KEY("Enter", "Enter", kAlt), std::nullopt, "full screen"},
    {"Alt+keypad Enter too", WINDOW_KEY(KP_ENTER, KP_ENTER, KMOD_RALT),
     WEB_KEY("NumpadEnter", "Enter", kAlt), std::nullopt, "full screen"},
    {"Alt+Enter from a terminal has no key string", NO_WINDOW_KEY, NO_WEB_KEY, "\033\r",
     "unlisted"},
    {"Esc", WINDOW_KEY(ESCAPE, ESCAPE, KMOD_NONE), WEB_KEY("Escape", "Escape", 0), "\x1b", "27"},
    {"Backspace", WINDOW_KEY(BACKSPACE, BACKSPACE, KMOD_NONE), WEB_KEY("Backspace", "Backspace", 0),
     "\x7f", "8"},
    {"Ctrl-Backspace", WINDOW_KEY(BACKSPACE, BACKSPACE, KMOD_LCTRL),
     WEB_KEY("Backspace", "Backspace", kCtrl), std::nullopt, "127"},
    {"Tab", WINDOW_KEY(TAB, TAB, KMOD_NONE), WEB_KEY("Tab", "Tab", 0), "\t", "9"},
    {"Shift-Tab", WINDOW_KEY(TAB, TAB, KMOD_LSHIFT), WEB_KEY("Tab", "Tab", kShift), "\x1b[Z",
     "0 15"},
    {"Ctrl-Tab has no key string", WINDOW_KEY(TAB, TAB, KMOD_LCTRL), WEB_KEY("Tab", "Tab", kCtrl),
     std::nullopt, "unlisted"},
    {"space", WINDOW_KEY(SPACE, SPACE, KMOD_NONE), WEB_KEY("Space", " ", 0), " ", "32"},
    {"a", WINDOW_KEY(A, a, KMOD_NONE), WEB_KEY("KeyA", "a", 0), "a", "97"},
    {"Shift-A", WINDOW_KEY(A, a, KMOD_LSHIFT), WEB_KEY("KeyA", "A", kShift), "A", "65"},
    {"A with Caps Lock", WINDOW_KEY(A, a, KMOD_CAPS), WEB_KEY("KeyA", "A", kCaps), std::nullopt,
     "65"},
    {"Shift-A with Caps Lock", WINDOW_KEY(A, a, KMOD_CAPS | KMOD_RSHIFT),
     WEB_KEY("KeyA", "a", kCaps | kShift), std::nullopt, "97"},
    {"upper-case K is a character, not Left", WINDOW_KEY(K, k, KMOD_LSHIFT),
     WEB_KEY("KeyK", "K", kShift), "K", "75"},
    {"the A of an AZERTY keyboard, where US has Q", WINDOW_KEY(Q, a, KMOD_NONE),
     WEB_KEY("KeyQ", "a", 0), std::nullopt, "97"},
    {"digit 7", WINDOW_KEY(7, 7, KMOD_NONE), WEB_KEY("Digit7", "7", 0), "7", "55"},
    {"Shift-1", WINDOW_KEY(1, 1, KMOD_LSHIFT), WEB_KEY("Digit1", "!", kShift), "!", "33"},
    {"Shift-/ with Caps Lock", WINDOW_KEY(SLASH, SLASH, KMOD_LSHIFT | KMOD_CAPS),
     WEB_KEY("Slash", "?", kShift | kCaps), "?", "63"},
    {"a shifted sign of another layout", NO_WINDOW_KEY, WEB_KEY("Digit7", "/", kShift),
     std::nullopt, "47"},
    {"Ctrl-A", WINDOW_KEY(A, a, KMOD_LCTRL), WEB_KEY("KeyA", "a", kCtrl), "\x01", "1"},
    {"Ctrl-C", WINDOW_KEY(C, c, KMOD_LCTRL), WEB_KEY("KeyC", "c", kCtrl), "\x03", "3"},
    {"Ctrl-M is Enter's 13", WINDOW_KEY(M, m, KMOD_RCTRL), WEB_KEY("KeyM", "m", kCtrl),
     std::nullopt, "13"},
    {"Ctrl-Z", WINDOW_KEY(Z, z, KMOD_RCTRL), WEB_KEY("KeyZ", "z", kCtrl), "\x1a", "26"},
    {"Ctrl-Shift-Z", WINDOW_KEY(Z, z, KMOD_LCTRL | KMOD_LSHIFT),
     WEB_KEY("KeyZ", "Z", kCtrl | kShift), std::nullopt, "26"},
    {"Ctrl-A on a Cyrillic layout", NO_WINDOW_KEY, WEB_KEY("KeyF", "\xD0\xB0", kCtrl), std::nullopt,
     "6"},
    {"Ctrl-2", WINDOW_KEY(2, 2, KMOD_LCTRL), WEB_KEY("Digit2", "2", kCtrl), "\0"sv, "0 3"},
    {"Ctrl-6", WINDOW_KEY(6, 6, KMOD_LCTRL), WEB_KEY("Digit6", "6", kCtrl), "\x1e", "30"},
    {"Ctrl-minus", WINDOW_KEY(MINUS, MINUS, KMOD_LCTRL), WEB_KEY("Minus", "-", kCtrl), "\x1f",
     "31"},
    {"Ctrl-[", WINDOW_KEY(LEFTBRACKET, LEFTBRACKET, KMOD_LCTRL), WEB_KEY("BracketLeft", "[", kCtrl),
     std::nullopt, "27"},
    {"Ctrl-backslash", WINDOW_KEY(BACKSLASH, BACKSLASH, KMOD_LCTRL),
     WEB_KEY("Backslash", "\\", kCtrl), "\x1c", "28"},
    {"Ctrl-]", WINDOW_KEY(RIGHTBRACKET, RIGHTBRACKET, KMOD_LCTRL),
     WEB_KEY("BracketRight", "]", kCtrl), "\x1d", "29"},
    {"Ctrl-comma has no key string", WINDOW_KEY(COMMA, COMMA, KMOD_LCTRL),
     WEB_KEY("Comma", ",", kCtrl), std::nullopt, "unlisted"},
    {"Ctrl-PrtSc", WINDOW_KEY(PRINTSCREEN, PRINTSCREEN, KMOD_LCTRL),
     WEB_KEY("PrintScreen", "PrintScreen", kCtrl), std::nullopt, "0 114"},
    {"Ctrl-Break", WINDOW_KEY(PAUSE, PAUSE, KMOD_LCTRL), WEB_KEY("Pause", "Cancel", kCtrl),
     std::nullopt, "ctrl-break"},
    {"PrtSc alone", WINDOW_KEY(PRINTSCREEN, PRINTSCREEN, KMOD_NONE),
     WEB_KEY("PrintScreen", "PrintScreen", 0), std::nullopt, "nothing"},
    {"Pause alone", WINDOW_KEY(PAUSE, PAUSE, KMOD_NONE), WEB_KEY("Pause", "Pause", 0), std::nullopt,
     "nothing"},
    {"Shift alone", WINDOW_KEY(LSHIFT, LSHIFT, KMOD_LSHIFT), WEB_KEY("ShiftLeft", "Shift", kShift),
     std::nullopt, "nothing"},
    {"Caps Lock alone", WINDOW_KEY(CAPSLOCK, CAPSLOCK, KMOD_CAPS),
     WEB_KEY("CapsLock", "CapsLock", kCaps), std::nullopt, "nothing"},
    {"right Alt (AltGr) alone", WINDOW_KEY(RALT, RALT, KMOD_RALT),
     WEB_KEY("AltRight", "AltGraph", 0), std::nullopt, "nothing"},
    {"the menu key", WINDOW_KEY(APPLICATION, APPLICATION, KMOD_NONE),
     WEB_KEY("ContextMenu", "ContextMenu", 0), std::nullopt, "unlisted"},
    {"a letter beyond ASCII", WINDOW_SYM(SEMICOLON, 0xF6, KMOD_NONE),
     WEB_KEY("Semicolon", "\xC3\xB6", 0), std::nullopt, "unlisted"},
    {"a dead key", NO_WINDOW_KEY, WEB_KEY("BracketLeft", "Dead", 0), std::nullopt, "unlisted"},
    {"a key the browser cannot name", NO_WINDOW_KEY, WEB_KEY("", "Unidentified", 0), std::nullopt,
     "unlisted"},

};

// Runs each row through the backends it has a form for. The checks are EXPECT, not ASSERT, so one
// wrong key does not hide the rows after it, and each message names the row and the backend.
TEST(PcKeys, EveryKeyboardGivesTheKeyStringOfTheTable) {
  for (const Row& row : kRows) {
    // Asks whether the row has bytes, not what they are.
    if (row.terminal) {
      // Compares the whole list against a list of one, so a sequence that falls apart fails even
      // if its parts are valid keys: "\x1b[15~" has to give the single "0 63", not an Esc followed
      // by four characters.
      EXPECT_EQ(terminalKeys(*row.terminal), std::vector<std::string>{row.expected})
          << row.name << ", from the terminal";
    }
    // Has to be checked here, because webKey would translate a blank entry like any other.
    if (row.web.given) {
      EXPECT_EQ(describe(webKey(row.web)), row.expected) << row.name << ", in the page";
    }
#ifdef WHORLS_HAVE_WINDOW
    // Compiled only with the window, since windowKey does not exist otherwise. The flag is still
    // needed, as some rows have no window form in any build.
    if (row.window.given) {
      EXPECT_EQ(describe(windowKey(row.window)), row.expected) << row.name << ", in the window";
    }
#endif
  }
}

// While a key is held down, the keyboard keeps sending it. If the repeats counted, a held
// Alt+Enter or F11 would flip the screen back and forth.
TEST(PcKeys, AHeldDownSwitchSwitchesOnceAndAHeldDownKeyRepeats) {
  // The table has the same event without the repeat flag giving "full screen", so the flag alone
  // makes the difference.
  EXPECT_EQ(describe(webKey(WEB_KEY("Enter", "Enter", kAlt | kRepeat))), "nothing");
  EXPECT_EQ(describe(webKey(WEB_KEY("F11", "F11", kRepeat))), "nothing");
  // Guards the other side of the rule: dropping all repeats would satisfy the two checks above but
  // stop a held cursor key from moving on.
  EXPECT_EQ(describe(webKey(WEB_KEY("ArrowRight", "ArrowRight", kRepeat))), "0 77");
#ifdef WHORLS_HAVE_WINDOW
  // The same three cases for the window, with repeat passed as the second argument instead of a
  // flag.
  EXPECT_EQ(describe(windowKey(WINDOW_KEY(RETURN, RETURN, KMOD_LALT), true)), "nothing");
  EXPECT_EQ(describe(windowKey(WINDOW_KEY(F11, F11, KMOD_NONE), true)), "nothing");
  // An ordinary key must give its usual codes on a repeat here too.
  EXPECT_EQ(describe(windowKey(WINDOW_KEY(RIGHT, RIGHT, KMOD_NONE), true)), "0 77");
#endif
}

#ifdef WHORLS_HAVE_WINDOW
// On a US keyboard the page and the window give every key with every modifier the same key
// press.
struct UsKey {
  // Besides naming the key for the page, its spelling decides how the test below treats the key:
  // the prefixes "Key" and "Numpad" select the rules for letters and keypad digits.
  const char* code;
  // SDL's own types can be used here, unlike in WindowKey, because this struct is compiled only
  // with the window.
  SDL_Scancode scancode;
  // The symbol without modifiers; it stays the same for all combinations, and the test changes
  // only the modifier flags.
  SDL_Keycode sym;
  const char* plain;    // what the key types, or its name
  // Keys that type the same either way, such as Enter or the keypad's plus, repeat the plain text
  // here, so the choice between the two makes no difference for them.
  const char* shifted;  // the same with Shift (or Num Lock off, on the keypad)
};

// Holds no expected results, because the test only compares the two backends with each other. A
// new letter or keypad digit needs nothing more than its entry, provided its code follows the
// browser's naming.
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

// Shows that the two backends agree, not that they are right: a mistake made by both would pass
// here, and it is the table above that pins the actual codes.
TEST(PcKeys, TheWindowAndThePageAgreeOnEveryUsKeyWithEveryModifier) {
  for (const UsKey& key : kUsKeys) {
    // A std::string, so that the comparison below looks at the characters and not at pointers.
    const std::string code = key.code;
    // Calling rfind with position 0 looks only at the start of the text, which makes it a prefix
    // test. "Numpad" has six letters, so a length of 7 means one digit follows, as in "Numpad8";
    // "NumpadAdd" and "NumpadEnter" are longer and are not affected by Num Lock.
    const bool keypadDigit =
        code.rfind("Numpad", 0) == 0 && (code.size() == 7 || code == "NumpadDecimal");
    // Letters are set apart because Caps Lock acts on them and not on digits or signs.
    const bool letter = code.rfind("Key", 0) == 0;
    // Each value is one set of held modifiers, from none to all six flags, repeat included.
    for (unsigned bits = 0; bits < 64; ++bits) {
      // Three rules follow for picking the shifted text. Keypad digits use it when Num Lock and
      // Shift are both on or both off: Numpad1 gives "End" with neither, "1" with either one and
      // "End" again with both. Letters use it when just one of Shift and Caps Lock is on, so both
      // together give "a". The rest follow Shift alone, so Digit1 with Caps Lock stays "1".
      const bool shift = bits & kShift, caps = bits & kCaps, num = bits & kNum;
      // What a US layout types with these modifiers held.
      const bool other = keypadDigit ? !(num != shift) : letter ? shift != caps : shift;
      // The browser puts the effect of Shift and the locks into the key text already, so the test
      // has to work that text out. The window gets the bare symbol and flags, and its translation
      // must reach the same result by itself.
      const WebKeyEvent event = WebKeyEvent::of(key.code, other ? key.shifted : key.plain, bits);
      // Rewrites the page's flags as SDL's, using the left-hand Shift, Ctrl and Alt. Repeat has no
      // KMOD_ flag and is passed on separately below.
      const WindowKey window{true, key.scancode, key.sym,
                             (shift ? KMOD_LSHIFT : 0) | (bits & kCtrl ? KMOD_LCTRL : 0) |
                                 (bits & kAlt ? KMOD_LALT : 0) | (caps ? KMOD_CAPS : 0) |
                                 (num ? KMOD_NUM : 0)};
      // Comparing descriptions covers the screen's own keys too: for F11 both sides should say
      // "full screen" with no flags and "nothing" with only the repeat flag. The message prints
      // the typed text and the number of the combination, enough to repeat a single failing case.
      EXPECT_EQ(describe(webKeyAction(event)), describe(windowKey(window, (bits & kRepeat) != 0)))
          << key.code << " typing '" << event.key << "' with modifier bits " << bits;
    }
  }
}
#endif

}  // namespace
}  // namespace whorls
