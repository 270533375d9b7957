#pragma once
#include <string_view>

#include "display/KeyString.h"

namespace whorls {

// Sees every display call in the order it is made; the capture tool records them as a trace.
// An observer only watches: it changes nothing and never ends the run. Every hook does nothing
// unless overridden.
class DisplayObserver {
 public:
  virtual ~DisplayObserver() = default;
  virtual void onPrint(std::string_view /*text*/) {}
  virtual void onClear() {}
  virtual void onSelect(int /*drawPage*/, int /*shownPage*/) {}
  virtual void onCopy(int /*source*/, int /*destination*/) {}
  virtual void onForeground(int /*colour*/) {}
  virtual void onWindow(float /*x1*/, float /*y1*/, float /*x2*/, float /*y2*/) {}
  virtual void onPlot(float /*x*/, float /*y*/, int /*colour*/) {}
  // Poll number `pollNumber` (counted from 1) starts: the screen is as the poll finds it.
  virtual void beforePoll(long /*pollNumber*/) {}
  virtual void onPoll(const KeyString& /*key*/) {}
  virtual void onInputEnd() {}
  virtual void onHold(long /*steps*/) {}
  virtual void onEnd() {}
};

}  // namespace whorls
