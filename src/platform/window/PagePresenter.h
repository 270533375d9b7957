#pragma once
#include <algorithm>
#include <chrono>
#include <cstring>

#include "display/PageMemory.h"
#include "display/Platform.h"
#include "platform/window/WindowVideo.h"

namespace whorls {

// When a window shows the page again: only when the shown page differs from the one presented
// (or the picture was lost), at most once a refresh, and spaced so that presents take at most
// an eighth of the animation's thread. A renderer that draws on the CPU (a virtual X server, a
// desktop without a GPU driver) takes milliseconds a present, and the drawing would be slowed
// by its own picture.
class PagePresenter {
 public:
  // At each of the animation's calls: the page may have changed since the last look.
  void pageMayHaveChanged() { pageSeen_ = false; }
  // The picture must be drawn again though the page is the same (an exposure, a resize).
  void redraw() { redraw_ = true; }

  bool wanted(const PageMemory* pages) {
    if (!pages) return false;
    if (redraw_) return true;
    if (pageSeen_) return false;
    // Between two of the animation's calls the page cannot change, so once is enough.
    pageSeen_ = std::memcmp(pages->shown().data(), presented_.data(), presented_.size()) == 0;
    return !pageSeen_;
  }
  Clock::time_point nextPresent() const { return nextPresent_; }

  // Presents the shown page if a present is wanted and due.
  void presentIfDue(WindowVideo& video, const PageMemory* pages, Clock::time_point now) {
    if (now < nextPresent_ || !wanted(pages)) return;
    presented_ = pages->shown();
    video.present(presented_);
    redraw_ = false;
    pageSeen_ = true;
    const auto took = Clock::now() - now;
    nextPresent_ = now + std::max<Clock::duration>(
                             std::chrono::milliseconds(video.refreshPeriodMs()), kShare * took);
  }

 private:
  static constexpr int kShare = 8;

  PageMemory::Page presented_{};
  bool redraw_ = true;
  bool pageSeen_ = false;  // the shown page is known to be what was presented
  Clock::time_point nextPresent_{};
};

}  // namespace whorls
