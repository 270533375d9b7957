#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "display/DisplayObserver.h"
#include "display/PageMemory.h"
#include "display/Result.h"

namespace whorls::capture {

// Records page 0 as the screen shows it after every frame advance of the drawing, and turns
// the record into a GIF of the figure's growth. Every advance shows one of the pages, which
// between two of its showings has gained a batch or so: so each advance is kept as the pixels
// that changed since its page was last shown, a few hundred bytes instead of a whole page.
class GrowthRecorder final : public DisplayObserver {
 public:
  // The largest growth GIF that encodeUnderLimit() makes.
  static constexpr std::size_t kSizeLimit = 2'000'000;
  // Each frame's delay, and the last frame's, which holds the finished figure before the loop.
  static constexpr int kFrameDelay = 4;
  static constexpr int kLastFrameDelay = 300;

  explicit GrowthRecorder(const PageMemory& pages);

  long advances() const { return static_cast<long>(advances_.size()); }

  // A GIF of page 0 after every `every`-th advance, and after the last one; stops early (and
  // returns what it has, with `reached` the advances it got through) once the file reaches
  // `stopAt` bytes.
  Result<std::vector<std::uint8_t>> encode(long every, int scale, std::size_t stopAt = SIZE_MAX,
                                           long* reached = nullptr) const;

  // The GIF for a step `every` of the form 6m + 1, about the smallest whose file stays under
  // kSizeLimit (the first try is 1, every later one a guess from how far the last one got):
  // such a step shows the pages in playback order, one frame each, as the figure grows.
  Result<std::vector<std::uint8_t>> encodeUnderLimit(int scale, long& every) const;

  void onSelect(int drawPage, int shownPage) override;
  void onCopy(int source, int destination) override;
  void beforePoll(long pollNumber) override;

 private:
  struct Advance {
    int page;           // the page shown
    std::size_t first;  // its changes in changes_, up to the next advance's first
  };
  struct Change {
    std::uint16_t pixel;
    std::uint8_t colour;
  };

  void record(int page);

  const PageMemory& pages_;
  bool selected_ = false;
  int pendingPage_ = -1;
  std::unique_ptr<std::array<PageMemory::Page, PageMemory::kPageCount>> lastShown_;
  std::vector<Advance> advances_;
  std::vector<Change> changes_;
};

}  // namespace whorls::capture
