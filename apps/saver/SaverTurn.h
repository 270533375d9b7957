#pragma once
#include <chrono>

#include "display/Console.h"
#include "display/KeyQueue.h"
#include "display/Platform.h"
#include "saver/SaverOptions.h"

namespace whorls::saver {

// One turn of the screensaver on a screen: the animation from the start until the turn's time
// is up, when the screen's waits and polls ask for the end as a user would, so that the
// animation leaves as it always does. A frame length, when given, replaces the playback's own
// (the keys that would change it belong to the screensaver). The drawing's pacing wraps this.
class SaverTurn final : public Platform {
 public:
  // `frame`: 0 for the program's own frame length.
  SaverTurn(Platform& screen, std::chrono::milliseconds frame, Clock::time_point end)
      : screen_(screen), frame_(frame), end_(end) {}

  // Whether the turn ended because its time was up, not because the screen asked for the end.
  bool timeUp() const { return timeUp_; }

  void enterPageMode(const PageMemory& pages) override { screen_.enterPageMode(pages); }
  void leavePageMode() override { screen_.leavePageMode(); }
  UserRequest poll() override;
  UserRequest hold(Clock::time_point deadline) override;
  UserRequest awaitInput(sys::Stream input) override { return screen_.awaitInput(input); }
  UserRequest pause(Clock::time_point until) override;
  void showStatus(const ScreenStatus& status) override { screen_.showStatus(status); }

 private:
  UserRequest waitOn(Clock::time_point until, bool holding);

  Platform& screen_;
  std::chrono::milliseconds frame_;
  Clock::time_point end_;
  bool timeUp_ = false;
};

// The screensaver on `screen` for ever: turn after turn, each from a black page, until the screen
// asks for the end. No key is read (`noKeys` stays empty); the program's status at the end.
int runTurns(Platform& screen, const SaverOptions& options, const ConsoleStreams& streams,
             KeyQueue& noKeys);

}  // namespace whorls::saver
