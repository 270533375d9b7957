#pragma once
#include <string>
#include <vector>

#include "capture/KeyScript.h"
#include "display/DisplayObserver.h"
#include "display/KeyQueue.h"

namespace whorls::capture {

// Thrown when the run reaches its poll limit: the capture ends there as if the program had.
struct PollLimitReached {};

// Records every display call as one trace line, feeds the scripted keys in at their polls and
// stops the run at its poll limit.
class TraceRecorder final : public DisplayObserver {
 public:
  TraceRecorder(KeyQueue* keys, std::vector<ScriptedKey> timedKeys, long maxPolls);

  const std::string& text() const { return text_; }

  void onPrint(std::string_view text) override;
  void onClear() override;
  void onSelect(int drawPage, int shownPage) override;
  void onCopy(int source, int destination) override;
  void onForeground(int colour) override;
  void onWindow(float x1, float y1, float x2, float y2) override;
  void onPlot(float x, float y, int colour) override;
  void beforePoll(long pollNumber) override;
  void onPoll(const KeyString& key) override;
  void onInputEnd() override;
  void onHold(long steps) override;
  void onEnd() override;

 private:
  void hex(long value);
  void floatBits(float value);

  KeyQueue* keys_;
  std::vector<ScriptedKey> timedKeys_;  // sorted by poll, script order kept within a poll
  std::size_t nextTimedKey_ = 0;
  long maxPolls_;
  std::string text_;
};

}  // namespace whorls::capture
