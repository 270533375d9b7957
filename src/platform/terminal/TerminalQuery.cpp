/*
 * Gathers a terminal's replies into one set of abilities, from asked() until the primary
 * attributes arrive and close the round.
 */
#include "platform/terminal/TerminalQuery.h"

namespace whorls {

void TerminalQuery::asked(Clock::time_point now) {
  state_ = State::Asked;
  askedAt_ = now;
  abilities_ = {};
}

bool TerminalQuery::take(const TerminalReply& reply) {
  // Time is not checked here: a reply after kReplyWindow would still count.
  if (state_ != State::Asked) return false;
  switch (reply.kind) {
    case TerminalReply::Kind::KittyGraphics:
      abilities_.kitty = reply.ok;
      break;
    case TerminalReply::Kind::SixelGeometry:
      if (reply.ok) {
        abilities_.sixelMaxWidth = reply.width;
        abilities_.sixelMaxHeight = reply.height;
      }
      break;
    case TerminalReply::Kind::CellSize:
      // An answer of 0 x 16, say, leaves the cell at 0, meaning unknown.
      if (reply.width > 0 && reply.height > 0) abilities_.cell = {reply.width, reply.height};
      break;
    case TerminalReply::Kind::PrimaryAttributes:
      abilities_.sixel = reply.sixel;
      state_ = State::Answered;
      return true;
  }
  return false;
}

}  // namespace whorls
