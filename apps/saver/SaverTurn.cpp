/*
 * Runs the animation turn after turn, building a new platform wrapper, pacing, display and
 * animation for each. The wrapper checks the turn's end in poll, hold and pause and answers End
 * once it is reached. The loop then catches ProgramEnd and asks timeUp() whether to start over or
 * return.
 */
#include "saver/SaverTurn.h"

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "display/PacedDrawing.h"

namespace whorls::saver {

int runTurns(Platform& screen, const SaverOptions& options, const ConsoleStreams& streams,
             KeyQueue& noKeys) {
  QueuedKeys keys(noKeys);
  for (;;) {
    SaverTurn turn(screen, options.frame, Clock::now() + options.cycle);
    PacedDrawing paced(turn, options.drawing, Animation::kDrawingBatches);
    DisplayServices display(paced, keys, streams);
    Animation animation(display);
    try {
      animation.runScene();
    } catch (const ProgramEnd& end) {
      // A nonzero status leaves the loop even when the turn's time was up.
      if (end.exitStatus != 0 || !turn.timeUp()) return end.exitStatus;
    }
  }
}

UserRequest SaverTurn::poll() {
  if (Clock::now() >= end_) {
    timeUp_ = true;
    return UserRequest::End;
  }
  return screen_.poll();
}

UserRequest SaverTurn::hold(Clock::time_point deadline) {
  return waitOn(frame_.count() > 0 ? Clock::now() + frame_ : deadline, true);
}

UserRequest SaverTurn::pause(Clock::time_point until) {
  return waitOn(until, false);
}

UserRequest SaverTurn::waitOn(Clock::time_point until, bool holding) {
  // A wait past the turn's end is cut short there, and then the turn is over.
  const bool last = until >= end_;
  const Clock::time_point stop = last ? end_ : until;
  const UserRequest request = holding ? screen_.hold(stop) : screen_.pause(stop);
  // An End from the screen itself leaves timeUp_ false, so runTurns returns instead of starting
  // over.
  if (request == UserRequest::End || !last) return request;
  timeUp_ = true;
  return UserRequest::End;
}

}  // namespace whorls::saver
