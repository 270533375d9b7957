#pragma once
#include <string>

#include "display/Result.h"
#include "system/Stream.h"

namespace whorls {

// What went wrong first while a terminal showed the picture (a frame it stopped taking, its
// modes it would not take back). Said on standard error once the terminal is itself again:
// on the picture's screen it would be overwritten, or lost with the alternate screen.
class FirstFailure {
 public:
  void remember(const Status& status) {
    if (!status && message_.empty()) message_ = status.message();
  }
  // One line, "whorls: …", if anything went wrong.
  void say() const {
    if (!message_.empty())
      (void)sys::Stream::standardError().writeAll("whorls: " + message_ + "\n");
  }

 private:
  std::string message_;  // empty while nothing has gone wrong
};

}  // namespace whorls
