#pragma once
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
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

namespace query_text {

constexpr std::string_view kKittyHead = "\x1b_Gi=";
// A 1 x 1 image, not kept.
constexpr std::string_view kKittyTail = ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
constexpr std::size_t digitCount(int n) {
  return n < 10 ? 1 : 1 + digitCount(n / 10);
}
using KittyQuestion =
    std::array<char,
               kKittyHead.size() + digitCount(TerminalReply::kKittyQueryId) + kKittyTail.size()>;

// The kitty graphics question, carrying the id its answer is told by.
constexpr KittyQuestion kittyQuestion() {
  KittyQuestion bytes{};
  auto out = std::copy(kKittyHead.begin(), kKittyHead.end(), bytes.begin());
  constexpr int id = TerminalReply::kKittyQueryId;
  int place = 1;
  for (std::size_t i = 1; i < digitCount(id); ++i)
    place *= 10;
  for (; place > 0; place /= 10)
    *out++ = static_cast<char>('0' + id / place % 10);
  std::copy(kKittyTail.begin(), kKittyTail.end(), out);
  return bytes;
}
inline constexpr KittyQuestion kKittyQuestionBytes = kittyQuestion();

}  // namespace query_text

// The one query the terminal backend writes when the picture starts (kKittyQuestion where it is
// of use, then kQuestions), and what it learns from the answers. Primary Device Attributes are
// asked last because every terminal answers them, and in order: their answer says that whatever
// else was going to come has come. The picture is text until then. A terminal answers within
// kAnswerTimeout unless it is busy (kitty starting on a loaded machine takes longer), so answers
// still switch the picture until kReplyWindow; after that, for good, its keys are only keys. The
// end waits for answers only within kAnswerTimeout: a terminal that has said nothing by then is
// taken to answer nothing, and not waited for.
class TerminalQuery {
 public:
  using Clock = std::chrono::steady_clock;
  // Whether the terminal shows kitty graphics. tmux and screen pass no images on, and take the
  // question (an APC string) as the title of the window.
  static constexpr std::string_view kKittyQuestion{query_text::kKittyQuestionBytes.data(),
                                                   query_text::kKittyQuestionBytes.size()};
  static constexpr std::string_view kQuestions =
      "\x1b[?2;4;0S"  // the largest sixel image
      "\x1b[16t"      // the cell size in pixels
      "\x1b[c";       // Primary Device Attributes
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
