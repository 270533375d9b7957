/*
 * Lets several observers watch one display by keeping a list of them and repeating each hook in a
 * plain loop over it. An event has reached the whole list when the hook returns, and with an empty
 * list the hooks do nothing. A hook added to DisplayObserver needs an override here too, or it
 * does not reach the list.
 */
#pragma once
#include <vector>

#include "display/DisplayObserver.h"

namespace whorls::capture {

// The display takes one observer; this one hands every call on to several, in order.
class ObserverFanOut final : public DisplayObserver {
 public:
  // The pointer is borrowed: it must not be null and must outlive the calls. Add none from inside
  // a hook, since push_back() may move the list under the loop.
  void add(DisplayObserver* observer) { observers_.push_back(observer); }

  void onPrint(std::string_view text) override {
    for (auto* o : observers_)
      o->onPrint(text);
  }
  void onClear() override {
    for (auto* o : observers_)
      o->onClear();
  }
  void onSelect(int drawPage, int shownPage) override {
    for (auto* o : observers_)
      o->onSelect(drawPage, shownPage);
  }
  void onCopy(int source, int destination) override {
    for (auto* o : observers_)
      o->onCopy(source, destination);
  }
  void onForeground(int colour) override {
    for (auto* o : observers_)
      o->onForeground(colour);
  }
  void onWindow(float x1, float y1, float x2, float y2) override {
    for (auto* o : observers_)
      o->onWindow(x1, y1, x2, y2);
  }
  void onPlot(float x, float y, int colour) override {
    for (auto* o : observers_)
      o->onPlot(x, y, colour);
  }
  void beforePoll(long pollNumber) override {
    for (auto* o : observers_)
      o->beforePoll(pollNumber);
  }
  void onPoll(const KeyString& key) override {
    for (auto* o : observers_)
      o->onPoll(key);
  }
  void onInputEnd() override {
    for (auto* o : observers_)
      o->onInputEnd();
  }
  void onHold(long steps) override {
    for (auto* o : observers_)
      o->onHold(steps);
  }
  void onEnd() override {
    for (auto* o : observers_)
      o->onEnd();
  }

 private:
  std::vector<DisplayObserver*> observers_;
};

}  // namespace whorls::capture
