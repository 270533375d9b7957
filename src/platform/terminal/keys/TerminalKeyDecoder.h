#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "display/KeyQueue.h"
#include "platform/terminal/keys/TerminalReply.h"

namespace whorls {

// Turns the bytes a terminal sends into key presses: plain characters, the escape sequences of
// the cursor, editing and function keys (CSI and SS3 forms, with modifiers), and Alt with a key
// as Esc followed by that key. A lone Esc is told from the start of a sequence by time: if
// nothing follows within the timeout it is the Esc key. Pure: fed bytes and the time they
// arrived, it never reads a clock or a terminal itself. The bytes of one read() share its time.
//
// What is not a key is dropped whole, never split into keys:
// - unknown sequences, reports (focus, cursor, device), mouse reports in the SGR form and in the
//   old form (ESC [ M and exactly three bytes);
// - the strings OSC (ESC ]), DCS (ESC P), APC (ESC _), PM (ESC ^) and SOS (ESC X), up to their
//   end: ESC \, or BEL for an OSC. An Esc inside a string ends it and starts a sequence of its
//   own, as in a terminal. Only a string's first kStringCapacity bytes are kept, so a string of
//   any length is dropped whole; one whose bytes stop coming for the timeout is given up, and
//   what comes after the pause is read as keys again.
// Those introducers are also Alt with "P", "_", "]", "^" and "X". A terminal writes a string
// whole, so the introducer begins one only when a byte follows it in the same read(), or
// within the timeout when the caller does not mark the ends of reads; at the end of a read,
// or with nothing after it in time, it is that Alt key.
//
// Replies: while expectReplies(true) is in force, the answers to the backend's queries go to
// the reply sink, whole, instead of being dropped:
// - Primary Device Attributes, CSI ? Pp ; Ps ; ... c, any number of attributes;
// - the kitty graphics reply to the query with id 31, APC G i=31 ; OK (or an error) ST;
// - the sixel geometry, CSI ? 2 ; Ps ; Pw ; Ph S;
// - the cell size and the text area in pixels, CSI 6 ; h ; w t and CSI 4 ; h ; w t.
// Replies may be split over reads, so in that window the timeout is kReplyTimeout instead of
// kEscapeTimeout, and an ESC P or ESC _ that ends a read waits for the rest of its string before
// it is Alt with its letter. Other reports and strings are dropped as always; outside the
// window replies are dropped too, and the keys are read exactly as without it.
//
// A control byte (C0 or DEL) inside a CSI sequence is the key it is on its own, and the
// sequence goes on, as a terminal executes a control byte met within a sequence; an Esc there
// abandons the sequence and starts a new one. An Esc right in front of a key sequence in the
// same read (ESC ESC [ D) adds Alt to that key, as some terminals send Alt with those keys;
// in front of anything that is not a key it is the Esc key.
class TerminalKeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  using Sink = std::function<void(KeyPress)>;
  using ReplySink = std::function<void(const TerminalReply&)>;
  static constexpr std::chrono::milliseconds kEscapeTimeout{50};
  // Longer than a key's: a terminal's reply split by the transport may come in two pieces.
  static constexpr std::chrono::milliseconds kReplyTimeout{200};
  static constexpr int kStringCapacity = 64;

  explicit TerminalKeyDecoder(Sink sink, ReplySink replySink = {})
      : sink_(std::move(sink)), replySink_(std::move(replySink)) {}

  // Not to be called from within the reply sink.
  void setReplySink(ReplySink replySink) { replySink_ = std::move(replySink); }
  // From the moment the queries are written until their last reply came (or is given up).
  void expectReplies(bool expected) { expectingReplies_ = expected; }
  bool expectingReplies() const { return expectingReplies_; }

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
  Clock::time_point deadline() const {
    return since_ + (expectingReplies_ ? kReplyTimeout : kEscapeTimeout);
  }

 private:
  enum class State {
    Ground,
    Escape,
    EscapeEscape,  // an Esc right behind another in the same read: maybe Alt with a sequence
    StringStart,   // ESC P and the like, not yet known to be a string
    String,
    StringEscape,
    Csi,
    Ss3,
    LinuxFunction,
    OldMouse,
    Utf8
  };
  static constexpr int kMaxParameters = 4;

  void startEscape(Clock::time_point now);
  bool collectParameter(std::uint8_t byte);
  void finishParameter();
  std::optional<TerminalReply> csiReply(std::uint8_t final) const;
  std::optional<TerminalReply> stringReply() const;
  void finishString();
  void feedCsi(std::uint8_t byte, Clock::time_point now);
  void feedString(std::uint8_t byte, Clock::time_point now);
  std::optional<KeyPress> csiKey(std::uint8_t final) const;
  KeyPress ss3Key(std::uint8_t final) const;
  void finishSequence(std::optional<KeyPress> key, std::optional<TerminalReply> reply = {});
  void emitAlt(std::uint8_t byte);
  void emitCharacter(std::uint8_t byte);
  void emitControl(std::uint8_t byte);
  void emit(KeyPress press) { sink_(press); }
  void reset();

  Sink sink_;
  ReplySink replySink_;
  bool expectingReplies_ = false;
  State state_ = State::Ground;
  // When the pending sequence began; for a string, when its last byte came.
  Clock::time_point since_{};
  int parameters_[kMaxParameters] = {};
  int parameterCount_ = 0;
  int parameter_ = 0;  // the one being read, which may be past the last kept
  bool overlong_ = false;
  // Device attributes come in any number, so the one that matters is noted as they go by.
  bool attributeFour_ = false;
  std::uint8_t marker_ = 0;  // the first of "<=>?", which tells reports apart
  bool irregular_ = false;   // sub-parameters or intermediate bytes: no reply of ours
  bool altPrefix_ = false;   // the sequence came right behind an Esc of the same read
  std::uint8_t introducer_ = 0;
  char string_[kStringCapacity] = {};
  int stringLength_ = 0;
  bool stringOverflow_ = false;
  int remaining_ = 0;  // bytes still to come of a character or of an old mouse report
  bool escapeFollowsEscape_ = false;
  bool escapeDeliveryEnded_ = false;
};

}  // namespace whorls
