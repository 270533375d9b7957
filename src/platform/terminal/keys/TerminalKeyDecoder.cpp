#include "platform/terminal/keys/TerminalKeyDecoder.h"

#include <string_view>

#include "display/PcKeys.h"

namespace whorls {

namespace {

using pc_keys::Key;
using pc_keys::Modifiers;

constexpr std::uint8_t kEscByte = 27;

// The table's key press for a key that the terminal names; never nothing, as modifiers alone,
// PrtSc and Pause never reach a program in a terminal.
KeyPress tablePress(Key key, Modifiers held = {}) {
  return pc_keys::pressOf(key, held).value_or(KeyPress::unlisted());
}

// xterm encodes modifiers as 1 + (shift | alt << 1 | ctrl << 2), and an Esc in front adds
// Alt; the others (Meta and the like) have no key string.
std::optional<Modifiers> modifiersOf(int parameter, bool alt) {
  const int bits = (parameter > 1 ? parameter - 1 : 0) | (alt ? 2 : 0);
  if (bits > 7) return std::nullopt;
  Modifiers held;
  held.shift = (bits & 1) != 0;
  held.alt = (bits & 2) != 0;
  held.ctrl = (bits & 4) != 0;
  return held;
}

KeyPress modifiedPress(Key key, std::optional<Modifiers> held) {
  return held ? tablePress(key, *held) : KeyPress::unlisted();
}

// The keys that CSI and SS3 sequences both name by their final letter.
std::optional<KeyPress> finalLetterKey(std::uint8_t final, std::optional<Modifiers> held) {
  switch (final) {
    case 'A':
      return modifiedPress(Key::Up, held);
    case 'B':
      return modifiedPress(Key::Down, held);
    case 'C':
      return modifiedPress(Key::Right, held);
    case 'D':
      return modifiedPress(Key::Left, held);
    case 'H':
      return modifiedPress(Key::Home, held);
    case 'F':
      return modifiedPress(Key::End, held);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return modifiedPress(pc_keys::functionKey(final - 'P' + 1), held);
    default:
      return std::nullopt;
  }
}

bool isStringIntroducer(std::uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

bool isControl(std::uint8_t byte) {
  return byte < 0x20 || byte == 0x7F;
}

// The strings a reply comes in: APC for kitty graphics, DCS for the terminal's own answers.
bool isReplyIntroducer(std::uint8_t byte) {
  return byte == '_' || byte == 'P';
}

bool isKittyQueryId(std::string_view key) {
  if (key.size() < 3 || key.substr(0, 2) != "i=") return false;
  int id = 0;
  for (char digit : key.substr(2)) {
    if (digit < '0' || digit > '9' || id > TerminalReply::kKittyQueryId) return false;
    id = id * 10 + (digit - '0');
  }
  return id == TerminalReply::kKittyQueryId;
}

}  // namespace

void TerminalKeyDecoder::reset() {
  state_ = State::Ground;
  escapeFollowsEscape_ = false;
  escapeDeliveryEnded_ = false;
  parameterCount_ = 0;
  parameter_ = 0;
  overlong_ = false;
  attributeFour_ = false;
  marker_ = 0;
  irregular_ = false;
  altPrefix_ = false;
  for (int& p : parameters_)
    p = 0;
}

void TerminalKeyDecoder::startEscape(Clock::time_point now) {
  reset();
  state_ = State::Escape;
  since_ = now;
}

void TerminalKeyDecoder::emitCharacter(std::uint8_t byte) {
  // Most terminals send DEL for the Backspace key.
  if (byte == 127) return emit(tablePress(Key::Backspace));
  emit(KeyPress::of(KeyString::character(byte)));
}

void TerminalKeyDecoder::emitControl(std::uint8_t byte) {
  if (byte == 0) {
    Modifiers ctrl;
    ctrl.ctrl = true;
    return emit(tablePress(pc_keys::digitKey(2), ctrl));  // Ctrl-2 (or Ctrl-Space) sends NUL
  }
  emitCharacter(byte);
}

// Alt with the key that types `byte`: a letter of either case, a digit or an unshifted sign.
void TerminalKeyDecoder::emitAlt(std::uint8_t byte) {
  Modifiers held;
  held.alt = true;
  held.shift = byte >= 'A' && byte <= 'Z';
  const char typed = static_cast<char>(held.shift ? byte - 'A' + 'a' : byte);
  const std::optional<Key> key = pc_keys::keyTyping(typed);
  emit(key ? tablePress(*key, held) : KeyPress::unlisted());
}

// A finished sequence is its key; one that is no key leaves the Esc in front of it, if any, as
// the Esc key. The sinks are called last, once the decoder is ready for the next byte.
void TerminalKeyDecoder::finishSequence(std::optional<KeyPress> key,
                                        std::optional<TerminalReply> reply) {
  const bool escInFront = altPrefix_;
  reset();
  if (key) {
    emit(*key);
  } else if (escInFront) {
    emit(KeyPress::of(keys::kEsc));
  }
  if (reply && replySink_) replySink_(*reply);
}

void TerminalKeyDecoder::feed(std::uint8_t byte, Clock::time_point now) {
  escapeFollowsEscape_ = false;
  switch (state_) {
    case State::Ground:
      if (byte == kEscByte) {
        startEscape(now);
      } else if (byte >= 0xC0 && byte < 0xF8) {
        // A character beyond ASCII has no code of its own here; it is taken as one key press.
        state_ = State::Utf8;
        since_ = now;  // its rest is waited for no longer than a sequence's
        remaining_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      } else if (byte >= 0x80) {
        emit(KeyPress::unlisted());
      } else if (isControl(byte)) {
        emitControl(byte);
      } else {
        emitCharacter(byte);
      }
      return;

    case State::Utf8:
      if ((byte & 0xC0) == 0x80 && --remaining_ > 0) return;
      reset();
      emit(KeyPress::unlisted());
      if ((byte & 0xC0) != 0x80) feed(byte, now);
      return;

    case State::Escape:
      if (byte == '[') {
        state_ = State::Csi;
      } else if (byte == 'O') {
        state_ = State::Ss3;
      } else if (byte == kEscByte) {
        if (escapeDeliveryEnded_ || now != since_) {
          // From a later read: two Esc presses in quick succession, not Alt with Esc.
          emit(KeyPress::of(keys::kEsc));
          startEscape(now);
          escapeFollowsEscape_ = true;
        } else {
          state_ = State::EscapeEscape;
        }
      } else if (isStringIntroducer(byte)) {
        state_ = State::StringStart;
        introducer_ = byte;
        stringLength_ = 0;
        stringOverflow_ = false;
      } else {
        reset();
        emitAlt(byte);
      }
      return;

    case State::EscapeEscape:
      if (byte == '[' || byte == 'O') {
        altPrefix_ = true;
        state_ = byte == '[' ? State::Csi : State::Ss3;
      } else {
        // No key sequence behind the two: the first Esc was a key of its own.
        emit(KeyPress::of(keys::kEsc));
        state_ = State::Escape;
        feed(byte, now);
      }
      return;

    case State::StringStart:
    case State::String:
    case State::StringEscape:
      return feedString(byte, now);

    case State::Ss3:
      // Old xterms put a modifier between "ESC O" and the key: ESC O 5 D.
      if (collectParameter(byte)) return;
      if (byte >= 0x40 && byte <= 0x7E) {
        finishParameter();
        finishSequence(ss3Key(byte));
      } else if (parameterCount_ == 0) {
        // Not a sequence after all: Alt with "O", then the byte afresh.
        const bool escInFront = altPrefix_;
        reset();
        if (escInFront) emit(KeyPress::of(keys::kEsc));
        emitAlt('O');
        feed(byte, now);
      } else {
        finishSequence(std::nullopt);
        feed(byte, now);
      }
      return;

    case State::LinuxFunction:
      // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
      if (byte >= 'A' && byte <= 'E') {
        finishSequence(
            modifiedPress(pc_keys::functionKey(byte - 'A' + 1), modifiersOf(0, altPrefix_)));
      } else {
        finishSequence(KeyPress::unlisted());
      }
      return;

    case State::OldMouse:
      if (--remaining_ == 0) reset();
      return;

    case State::Csi:
      return feedCsi(byte, now);
  }
}

void TerminalKeyDecoder::feedCsi(std::uint8_t byte, Clock::time_point now) {
  if (collectParameter(byte)) return;
  if (byte == '[' && parameterCount_ == 0 && marker_ == 0) {
    state_ = State::LinuxFunction;
  } else if (byte >= 0x3C && byte <= 0x3F) {
    // "<", "=", ">", "?": mouse and report sequences; only a leading one names the report.
    if (marker_ == 0) marker_ = parameterCount_ == 0 ? byte : '!';
  } else if (byte == ':') {
    overlong_ = true;  // sub-parameters (key release reports and the like): no key here
    irregular_ = true;
  } else if (byte == 'M' && parameterCount_ == 0 && marker_ == 0 && !overlong_) {
    // The old mouse report: its three bytes are coordinates and buttons, whatever they look like.
    finishSequence(std::nullopt);
    state_ = State::OldMouse;
    remaining_ = 3;
  } else if (byte >= 0x40 && byte <= 0x7E) {
    finishParameter();
    if (const auto key = csiKey(byte)) return finishSequence(key);
    finishSequence(std::nullopt, expectingReplies_ ? csiReply(byte) : std::nullopt);
  } else if (byte == kEscByte) {
    finishSequence(std::nullopt);
    startEscape(now);
  } else if (isControl(byte)) {
    emitControl(byte);
  } else {
    irregular_ = true;  // intermediate bytes (0x20 to 0x2F) are taken as part of the sequence
  }
}

void TerminalKeyDecoder::feedString(std::uint8_t byte, Clock::time_point now) {
  if (state_ == State::StringEscape) {
    if (byte == '\\') return finishString();
    // Not the string's end: the string ends anyway, and its Esc starts a sequence.
    state_ = State::Escape;
    return feed(byte, now);
  }
  state_ = State::String;
  since_ = now;
  if (byte == kEscByte) {
    state_ = State::StringEscape;
    escapeDeliveryEnded_ = false;
  } else if (byte == 7 && introducer_ == ']') {
    finishString();
  } else if (stringLength_ < kStringCapacity) {
    string_[stringLength_++] = static_cast<char>(byte);
  } else {
    stringOverflow_ = true;
  }
}

void TerminalKeyDecoder::finishString() {
  const auto reply = expectingReplies_ ? stringReply() : std::nullopt;
  reset();
  if (reply && replySink_) replySink_(*reply);
}

// The kitty graphics reply: "G", the control data (the query's "i=" among its keys), ";", the
// message. An error message may be longer than what is kept, but never "OK".
std::optional<TerminalReply> TerminalKeyDecoder::stringReply() const {
  const std::string_view text(string_, static_cast<std::size_t>(stringLength_));
  if (introducer_ != '_' || text.empty() || text[0] != 'G') return std::nullopt;
  const std::size_t end = text.find(';');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view control = text.substr(1, end - 1);
  bool ours = false;
  while (!control.empty()) {
    const std::size_t comma = control.find(',');
    ours = ours || isKittyQueryId(control.substr(0, comma));
    control = comma == std::string_view::npos ? std::string_view() : control.substr(comma + 1);
  }
  if (!ours) return std::nullopt;
  TerminalReply reply;
  reply.kind = TerminalReply::Kind::KittyGraphics;
  reply.ok = !stringOverflow_ && text.substr(end + 1) == "OK";
  return reply;
}

bool TerminalKeyDecoder::collectParameter(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    if (parameter_ < 10000) parameter_ = parameter_ * 10 + (byte - '0');
    return true;
  }
  if (byte == ';') {
    if (parameterCount_ == 0) parameterCount_ = 1;
    finishParameter();
    // Past the kept ones only the count's excess matters; it must not overflow.
    if (parameterCount_ <= kMaxParameters) ++parameterCount_;
    return true;
  }
  return false;
}

// Keeps the parameter just read; past kMaxParameters the sequence is no key, and only the
// device attributes still look at its value.
void TerminalKeyDecoder::finishParameter() {
  if (parameterCount_ == 0) return;
  if (parameterCount_ <= kMaxParameters) {
    parameters_[parameterCount_ - 1] = parameter_;
  } else {
    overlong_ = true;
  }
  if (parameterCount_ > 1 && parameter_ == 4) attributeFour_ = true;
  parameter_ = 0;
}

std::optional<TerminalReply> TerminalKeyDecoder::csiReply(std::uint8_t final) const {
  if (irregular_) return std::nullopt;
  TerminalReply reply;
  if (marker_ == '?' && final == 'c') {
    reply.kind = TerminalReply::Kind::PrimaryAttributes;
    reply.ok = true;
    reply.sixel = attributeFour_;
    return reply;
  }
  if (overlong_) return std::nullopt;
  if (marker_ == '?' && final == 'S' && parameterCount_ >= 2 && parameters_[0] == 2) {
    reply.kind = TerminalReply::Kind::SixelGeometry;
    reply.ok = parameters_[1] == 0 && parameterCount_ == 4;
    if (reply.ok) {
      reply.width = parameters_[2];
      reply.height = parameters_[3];
    }
    return reply;
  }
  if (marker_ == 0 && final == 't' && parameterCount_ == 3 && parameters_[0] == 6) {
    reply.kind = TerminalReply::Kind::CellSize;
    reply.height = parameters_[1];
    reply.width = parameters_[2];
    return reply;
  }
  return std::nullopt;
}

void TerminalKeyDecoder::expire(Clock::time_point now) {
  if (state_ == State::Ground || now < deadline()) return;
  // A bare Esc becomes the Esc key, a bare ESC O or string introducer is Alt with its letter;
  // a sequence or string cut off half-way is dropped whole.
  const State cutOff = state_;
  const bool bareSs3 = cutOff == State::Ss3 && parameterCount_ == 0;
  const bool escInFront = altPrefix_;
  reset();
  switch (cutOff) {
    case State::Escape:
      return emit(KeyPress::of(keys::kEsc));
    case State::EscapeEscape:
      emit(KeyPress::of(keys::kEsc));
      return emit(KeyPress::of(keys::kEsc));
    case State::StringStart:
      return emitAlt(introducer_);
    case State::String:
    case State::StringEscape:
    case State::Utf8:
      return;
    default:
      if (escInFront) emit(KeyPress::of(keys::kEsc));
      if (bareSs3) emitAlt('O');
      return;
  }
}

void TerminalKeyDecoder::endOfDelivery() {
  switch (state_) {
    case State::Escape:
      if (escapeFollowsEscape_) {
        reset();
        emit(KeyPress::of(keys::kEsc));
      } else {
        escapeDeliveryEnded_ = true;
      }
      return;
    case State::EscapeEscape:
      reset();
      emit(KeyPress::of(keys::kEsc));
      return emit(KeyPress::of(keys::kEsc));
    case State::StringStart:
      if (expectingReplies_ && isReplyIntroducer(introducer_)) return;
      reset();
      return emitAlt(introducer_);
    case State::StringEscape:
      escapeDeliveryEnded_ = true;
      return;
    default:
      return;
  }
}

KeyPress TerminalKeyDecoder::ss3Key(std::uint8_t final) const {
  if (overlong_) return KeyPress::unlisted();
  const auto held =
      modifiersOf(parameterCount_ > 0 ? parameters_[parameterCount_ - 1] : 0, altPrefix_);
  if (const auto press = finalLetterKey(final, held)) return *press;
  // Keypad Enter in application mode; of its modifiers only the Esc in front counts.
  if (final == 'M') return tablePress(Key::NumpadEnter, *modifiersOf(0, altPrefix_));
  return KeyPress::unlisted();
}

std::optional<KeyPress> TerminalKeyDecoder::csiKey(std::uint8_t final) const {
  if (marker_ != 0 || overlong_) return std::nullopt;  // not a key: dropped whole
  const int first = parameterCount_ > 0 ? parameters_[0] : 0;
  const auto held = modifiersOf(parameterCount_ > 1 ? parameters_[1] : 0, altPrefix_);
  if (const auto press = finalLetterKey(final, held)) return press;
  switch (final) {
    case 'Z': {
      // Shift-Tab; of its modifiers only the Esc in front counts.
      Modifiers shift = *modifiersOf(0, altPrefix_);
      shift.shift = true;
      return tablePress(Key::Tab, shift);
    }
    case '~':
      break;
    default:
      return std::nullopt;  // focus reports, cursor reports and the like are no keys
  }
  switch (first) {
    case 1:
    case 7:
      return modifiedPress(Key::Home, held);
    case 2:
      return modifiedPress(Key::Insert, held);
    case 3:
      return modifiedPress(Key::Delete, held);
    case 4:
    case 8:
      return modifiedPress(Key::End, held);
    case 5:
      return modifiedPress(Key::PageUp, held);
    case 6:
      return modifiedPress(Key::PageDown, held);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return modifiedPress(pc_keys::functionKey(first - 10), held);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return modifiedPress(pc_keys::functionKey(first - 11), held);
    case 23:
    case 24:
      return modifiedPress(pc_keys::functionKey(first - 12), held);
    default:
      return std::nullopt;  // an unknown sequence is dropped whole
  }
}

}  // namespace whorls
