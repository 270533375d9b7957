#pragma once
#include <cstdint>
#include <string_view>

#include "display/KeyQueue.h"
#include "display/PcKeys.h"

namespace whorls {

// One keydown event of the page as the browser reports it: KeyboardEvent.code (the key's
// place on the keyboard), KeyboardEvent.key (what it types under the user's layout, or the
// key's name) and the modifier states.
struct WebKeyEvent {
  std::string_view code;
  std::string_view key;
  bool shift = false, ctrl = false, alt = false, capsLock = false, numLock = false;
  bool repeat = false;

  // The modifiers as bits, the way the page passes them.
  enum Bit : std::uint8_t {
    kShift = 1,
    kCtrl = 2,
    kAlt = 4,
    kCapsLock = 8,
    kNumLock = 16,
    kRepeat = 32
  };
  static WebKeyEvent of(std::string_view code, std::string_view key, unsigned bits);
};

// What one keydown does: nothing (a modifier on its own, a repeat of the full-screen toggle), a
// key press for the queue, or the full-screen toggle, which is the page's business and never
// reaches the program.
using WebKeyAction = pc_keys::ScreenKeyAction;

// The key string a PC keyboard would deliver for the event, by the same table as the window's
// keys (display/PcKeys.h). Printable keys follow what the browser says they type, so the
// layout and Shift are the browser's; Ctrl and Alt combinations go by the key's place. Pure.
WebKeyAction webKeyAction(const WebKeyEvent& event);

// A key press as one non-negative number and back, for the page's queue: the kind, the length
// of the key string and its two codes.
int encodeKeyPress(const KeyPress& press);
KeyPress decodeKeyPress(int code);

}  // namespace whorls
