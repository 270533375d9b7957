#pragma once
#include <chrono>
#include <cstdint>
#include <functional>

#include "display/KeyQueue.h"

namespace whorls {

// Turns the bytes a terminal sends into key presses: plain characters, the escape sequences of
// the cursor, editing and function keys (CSI and SS3 forms, with modifiers), and Alt with a key
// as Esc followed by that key. A lone Esc is told from the start of a sequence by time: if
// nothing follows within kEscapeTimeout it is the Esc key. Unknown sequences are dropped whole.
// Pure: fed bytes and the time they arrived, it never reads a clock or a terminal itself.
class TerminalKeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(KeyPress)>;
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};

  explicit TerminalKeyDecoder(Sink sink) : sink_(std::move(sink)) {}

  void feed(std::uint8_t byte, Clock::time_point now);
  // Settles a pending Esc whose time is up; call when no byte came in for a while.
  void expire(Clock::time_point now);
  // Call after the last byte of what one read() delivered. An Esc that came right behind
  // another Esc and ends the delivery is the second of two presses, not the start of a
  // sequence (a terminal writes a sequence whole): it is settled at once, so that both Esc
  // presses reach the queue together.
  void endOfDelivery();
  // When expire() next has something to settle, or nothing if no sequence is pending.
  bool pending() const { return state_ != State::Ground; }
  Clock::time_point deadline() const { return escapeTime_ + kEscapeTimeout; }

 private:
  enum class State { Ground, Escape, Csi, Ss3, LinuxFunction, Utf8 };
  static constexpr int kMaxParameters = 4;

  bool collectParameter(std::uint8_t byte);
  void finishCsi(std::uint8_t final);
  void finishSs3(std::uint8_t final);
  void emitAlt(std::uint8_t byte);
  void emitCharacter(std::uint8_t byte);
  void emit(KeyPress press) { sink_(press); }
  void reset();

  Sink sink_;
  State state_ = State::Ground;
  Clock::time_point escapeTime_{};
  int parameters_[kMaxParameters] = {};
  int parameterCount_ = 0;
  bool privateMarker_ = false;
  bool overlong_ = false;
  int utf8Remaining_ = 0;
  bool escapeFollowsEscape_ = false;
};

}  // namespace whorls
