#pragma once
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/terminal/keys/TerminalReply.h"
#include "platform/terminal/pictures/ImageLayout.h"
#include "platform/terminal/pictures/TerminalPicture.h"

namespace whorls {

// What a terminal has said it can show beyond text.
struct TerminalAbilities {
  bool kitty = false;  // the kitty graphics protocol, with PNG images
  bool sixel = false;
  CellPixels cell;        // from the cell-size answer; 0 when it gave none
  int sixelMaxWidth = 0;  // the largest sixel image; 0 when not said
  int sixelMaxHeight = 0;
};

// The one query the terminal backend writes when the picture starts, and what it learns from the
// answers. Primary Device Attributes are asked last because every terminal answers them, and in
// order: their answer says that whatever else was going to come has come. The picture is text
// until then. A terminal answers within kAnswerTimeout unless it is busy (kitty starting on a
// loaded machine takes longer), so answers still switch the picture until kReplyWindow; after
// that, for good, its keys are only keys. The end waits for answers only within kAnswerTimeout:
// a terminal that has said nothing by then is taken to answer nothing, and not waited for.
class TerminalQuery {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::string_view kQuestions =
      "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"  // kitty graphics: a 1 x 1 image, not kept
      "\x1b[?2;4;0S"                                // the largest sixel image
      "\x1b[16t"                                    // the cell size in pixels
      "\x1b[c";                                     // Primary Device Attributes
  static constexpr std::chrono::milliseconds kAnswerTimeout{250};
  static constexpr std::chrono::seconds kReplyWindow{2};
  // How long the end waits for answers still outstanding, so that they never land at the
  // shell's prompt.
  static constexpr std::chrono::milliseconds kLastAnswerWait{200};

  void asked(Clock::time_point now);
  // Takes one reply; whether it was the last answer.
  bool take(const TerminalReply& reply);
  // Whether the replies are still to be told from keys at `now`.
  bool listening(Clock::time_point now) const {
    return state_ == State::Asked && now < askedAt_ + kReplyWindow;
  }
  Clock::time_point windowEnd() const { return askedAt_ + kReplyWindow; }
  // Whether answers are still due at `now`: an end then waits for them.
  bool due(Clock::time_point now) const {
    return state_ == State::Asked && now < askedAt_ + kAnswerTimeout;
  }
  bool outstanding() const { return state_ == State::Asked; }
  const TerminalAbilities& abilities() const { return abilities_; }

 private:
  enum class State { NotAsked, Asked, Answered };
  State state_ = State::NotAsked;
  Clock::time_point askedAt_{};
  TerminalAbilities abilities_;
};

}  // namespace whorls
