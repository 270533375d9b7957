#include "display/TerminalKeyDecoder.h"

#include <optional>

namespace whorls {

namespace {

// Extended codes of the PC keyboard interface.
constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79,
                       kDown = 80, kPgDn = 81, kIns = 82, kDel = 83;
constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlPgDn = 118,
                       kCtrlHome = 119, kCtrlPgUp = 132;
constexpr std::uint8_t kShiftTab = 15;

enum Modifier { kPlain, kShift, kAlt, kCtrl, kOther };

// xterm encodes modifiers as 1 + (shift | alt << 1 | ctrl << 2).
Modifier modifierOf(int parameter) {
  switch (parameter) {
    case 0:
    case 1:
      return kPlain;
    case 2:
      return kShift;
    case 3:
      return kAlt;
    case 5:
      return kCtrl;
    default:
      return kOther;
  }
}

KeyPress cursorKey(std::uint8_t code, Modifier modifier) {
  if (modifier == kPlain || modifier == kShift) return KeyPress::of(KeyString::extended(code));
  if (modifier == kCtrl) {
    switch (code) {
      case kLeft:
        return KeyPress::of(KeyString::extended(kCtrlLeft));
      case kRight:
        return KeyPress::of(KeyString::extended(kCtrlRight));
      case kHome:
        return KeyPress::of(KeyString::extended(kCtrlHome));
      case kEnd:
        return KeyPress::of(KeyString::extended(kCtrlEnd));
      case kPgUp:
        return KeyPress::of(KeyString::extended(kCtrlPgUp));
      case kPgDn:
        return KeyPress::of(KeyString::extended(kCtrlPgDn));
      default:
        break;
    }
  }
  return KeyPress::unlisted();  // Ctrl or Alt with an up or down arrow, and the like
}

// Function key n (1 to 12) with a modifier.
KeyPress functionKey(int n, Modifier modifier) {
  static constexpr std::uint8_t kBase[] = {59, 84, 104, 94};     // plain, shift, alt, ctrl: F1..F10
  static constexpr std::uint8_t kHigh[] = {133, 135, 139, 137};  // the same for F11
  if (modifier == kOther) return KeyPress::unlisted();
  const int index = modifier == kPlain ? 0 : modifier == kShift ? 1 : modifier == kAlt ? 2 : 3;
  const int code = n <= 10 ? kBase[index] + (n - 1) : kHigh[index] + (n - 11);
  return KeyPress::of(KeyString::extended(static_cast<std::uint8_t>(code)));
}

// The keys that CSI and SS3 sequences both name by their final letter.
std::optional<KeyPress> finalLetterKey(std::uint8_t final, Modifier modifier) {
  switch (final) {
    case 'A':
      return cursorKey(kUp, modifier);
    case 'B':
      return cursorKey(kDown, modifier);
    case 'C':
      return cursorKey(kRight, modifier);
    case 'D':
      return cursorKey(kLeft, modifier);
    case 'H':
      return cursorKey(kHome, modifier);
    case 'F':
      return cursorKey(kEnd, modifier);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return functionKey(final - 'P' + 1, modifier);
    default:
      return std::nullopt;
  }
}

// Scan codes of the letters, for Alt with a letter.
constexpr std::uint8_t kLetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                               49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace

void TerminalKeyDecoder::reset() {
  state_ = State::Ground;
  escapeFollowsEscape_ = false;
  parameterCount_ = 0;
  privateMarker_ = false;
  overlong_ = false;
  for (int& p : parameters_)
    p = 0;
}

void TerminalKeyDecoder::emitCharacter(std::uint8_t byte) {
  // Most terminals send DEL for the Backspace key; the PC keyboard gives 8.
  if (byte == 127) byte = 8;
  emit(KeyPress::of(KeyString::character(byte)));
}

void TerminalKeyDecoder::emitAlt(std::uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') byte = static_cast<std::uint8_t>(byte - 'a' + 'A');
  if (byte >= 'A' && byte <= 'Z') {
    emit(KeyPress::of(KeyString::extended(kLetterScanCodes[byte - 'A'])));
  } else if (byte >= '1' && byte <= '9') {
    emit(KeyPress::of(KeyString::extended(static_cast<std::uint8_t>(120 + byte - '1'))));
  } else if (byte == '0') {
    emit(KeyPress::of(KeyString::extended(129)));
  } else if (byte == '-') {
    emit(KeyPress::of(KeyString::extended(130)));
  } else if (byte == '=') {
    emit(KeyPress::of(KeyString::extended(131)));
  } else {
    emit(KeyPress::unlisted());
  }
}

void TerminalKeyDecoder::feed(std::uint8_t byte, Clock::time_point now) {
  escapeFollowsEscape_ = false;
  switch (state_) {
    case State::Ground:
      if (byte == 27) {
        state_ = State::Escape;
        escapeTime_ = now;
      } else if (byte >= 0xC0 && byte < 0xF8) {
        // A character beyond ASCII has no code of its own here; it is taken as one key press.
        state_ = State::Utf8;
        escapeTime_ = now;  // its rest is waited for no longer than a sequence's
        utf8Remaining_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      } else if (byte >= 0x80) {
        emit(KeyPress::unlisted());
      } else if (byte == 0) {
        emit(KeyPress::of(KeyString::extended(3)));  // Ctrl-2 (or Ctrl-Space) sends NUL
      } else {
        emitCharacter(byte);
      }
      return;

    case State::Utf8:
      if ((byte & 0xC0) == 0x80 && --utf8Remaining_ > 0) return;
      reset();
      emit(KeyPress::unlisted());
      if ((byte & 0xC0) != 0x80) feed(byte, now);
      return;

    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else if (byte == 27) {
        // Two Esc presses in quick succession, not Alt with Esc.
        emit(KeyPress::of(keys::kEsc));
        escapeTime_ = now;
        escapeFollowsEscape_ = true;
      } else {
        reset();
        emitAlt(byte);
      }
      return;

    case State::Ss3:
      // Old xterms put a modifier between "ESC O" and the key: ESC O 5 D.
      if (collectParameter(byte)) return;
      if (byte >= 0x40 && byte <= 0x7E) {
        finishSs3(byte);
        reset();
      } else if (parameterCount_ == 0) {
        // Not a sequence after all: Alt with "O", then the byte afresh.
        reset();
        emitAlt('O');
        feed(byte, now);
      } else {
        reset();
        feed(byte, now);
      }
      return;

    case State::LinuxFunction:
      // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
      reset();
      if (byte >= 'A' && byte <= 'E') {
        emit(functionKey(byte - 'A' + 1, kPlain));
      } else {
        emit(KeyPress::unlisted());
      }
      return;

    case State::Csi:
      if (collectParameter(byte)) return;
      if (byte == '[' && parameterCount_ == 0 && !privateMarker_) {
        state_ = State::LinuxFunction;
      } else if (byte >= 0x3C && byte <= 0x3F) {
        privateMarker_ = true;  // "<", "=", ">", "?": mouse and report sequences
      } else if (byte == ':') {
        overlong_ = true;  // sub-parameters (key release reports and the like): no key here
      } else if (byte >= 0x40 && byte <= 0x7E) {
        finishCsi(byte);
        reset();
      } else if (byte < 0x20 || byte == 0x7F) {
        // Not part of any sequence: drop what came so far and take the byte afresh.
        reset();
        feed(byte, now);
      }
      // Intermediate bytes (0x20 to 0x2F) are taken as part of the sequence.
      return;
  }
}

bool TerminalKeyDecoder::collectParameter(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    int& p = parameters_[parameterCount_ - 1];
    if (p < 10000) p = p * 10 + (byte - '0');
    return true;
  }
  if (byte == ';') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    if (parameterCount_ < kMaxParameters) {
      ++parameterCount_;
    } else {
      overlong_ = true;
    }
    return true;
  }
  return false;
}

void TerminalKeyDecoder::expire(Clock::time_point now) {
  if (state_ == State::Ground || now < deadline()) return;
  // A bare Esc becomes the Esc key, and a bare ESC O is Alt with "O"; a sequence cut off
  // half-way is dropped whole.
  const State cutOff = state_;
  const bool bareSs3 = cutOff == State::Ss3 && parameterCount_ == 0;
  reset();
  if (cutOff == State::Escape) emit(KeyPress::of(keys::kEsc));
  if (bareSs3) emitAlt('O');
}

void TerminalKeyDecoder::endOfDelivery() {
  if (state_ != State::Escape || !escapeFollowsEscape_) return;
  reset();
  emit(KeyPress::of(keys::kEsc));
}

void TerminalKeyDecoder::finishSs3(std::uint8_t final) {
  if (overlong_) return emit(KeyPress::unlisted());
  const Modifier modifier = modifierOf(parameterCount_ > 0 ? parameters_[parameterCount_ - 1] : 0);
  if (const auto press = finalLetterKey(final, modifier)) return emit(*press);
  if (final == 'M') return emit(KeyPress::of(keys::kEnter));  // keypad Enter, application mode
  emit(KeyPress::unlisted());
}

void TerminalKeyDecoder::finishCsi(std::uint8_t final) {
  if (privateMarker_ || overlong_) return;  // not a key: dropped whole
  const int first = parameterCount_ > 0 ? parameters_[0] : 0;
  const Modifier modifier = modifierOf(parameterCount_ > 1 ? parameters_[1] : 0);
  if (const auto press = finalLetterKey(final, modifier)) return emit(*press);
  switch (final) {
    case 'Z':
      return emit(KeyPress::of(KeyString::extended(kShiftTab)));
    case '~':
      break;
    default:
      return;  // focus reports, cursor reports and the like are no keys
  }
  switch (first) {
    case 1:
    case 7:
      return emit(cursorKey(kHome, modifier));
    case 2:
      return emit(modifier == kPlain ? KeyPress::of(KeyString::extended(kIns))
                                     : KeyPress::unlisted());
    case 3:
      return emit(modifier == kPlain ? KeyPress::of(KeyString::extended(kDel))
                                     : KeyPress::unlisted());
    case 4:
    case 8:
      return emit(cursorKey(kEnd, modifier));
    case 5:
      return emit(cursorKey(kPgUp, modifier));
    case 6:
      return emit(cursorKey(kPgDn, modifier));
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return emit(functionKey(first - 10, modifier));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return emit(functionKey(first - 11, modifier));
    case 23:
    case 24:
      return emit(functionKey(first - 12, modifier));
    default:
      return;  // an unknown sequence is dropped whole
  }
}

}  // namespace whorls
