#include "capture/GrowthRecorder.h"

#include <algorithm>
#include <memory>

#include "capture/GifWriter.h"

namespace whorls::capture {

GrowthRecorder::GrowthRecorder(const PageMemory& pages)
    : pages_(pages),
      lastShown_(std::make_unique<std::array<PageMemory::Page, PageMemory::kPageCount>>()) {
  advances_.reserve(4096);    // the whole figure takes 3,061 advances
  changes_.reserve(1 << 16);  // and 27,040 dots, each at most one change
}

// A frame advance is a selectPages followed by a copy onto page 0; the playback copies without
// selecting. The copy is made after this hook, so the page is read at the advance's poll.
void GrowthRecorder::onSelect(int, int) {
  selected_ = true;
}

void GrowthRecorder::onCopy(int source, int destination) {
  if (selected_ && destination == 0) pendingPage_ = source;
  selected_ = false;
}

void GrowthRecorder::beforePoll(long) {
  selected_ = false;
  if (pendingPage_ < 0) return;
  record(pendingPage_);
  pendingPage_ = -1;
}

void GrowthRecorder::record(int page) {
  const PageMemory::Page& shown = pages_.page(0);
  PageMemory::Page& last = (*lastShown_)[static_cast<std::size_t>(page)];
  advances_.push_back({page, changes_.size()});
  for (int i = 0; i < PageMemory::kPixels; ++i) {
    if (shown[i] == last[i]) continue;
    changes_.push_back({static_cast<std::uint16_t>(i), shown[i]});
    last[i] = shown[i];
  }
}

Result<std::vector<std::uint8_t>> GrowthRecorder::encode(long every, int scale, std::size_t stopAt,
                                                         long* reached) const {
  GifWriter gif(scale);
  auto pages = std::make_unique<std::array<PageMemory::Page, PageMemory::kPageCount>>();
  std::array<long, PageMemory::kPageCount> lit{};
  const std::size_t count = advances_.size();
  if (reached) *reached = static_cast<long>(count);
  // The GIF starts at the first advance that shows a dot: the screen is black for the first
  // few hundred (whorl 1 starts off the page), and a loop would open with seconds of nothing.
  std::size_t first = count;
  for (std::size_t n = 0; n < count; ++n) {
    const Advance& advance = advances_[n];
    PageMemory::Page& page = (*pages)[static_cast<std::size_t>(advance.page)];
    long& litOnPage = lit[static_cast<std::size_t>(advance.page)];
    const std::size_t end = n + 1 < count ? advances_[n + 1].first : changes_.size();
    for (std::size_t c = advance.first; c < end; ++c) {
      std::uint8_t& pixel = page[changes_[c].pixel];
      litOnPage += (changes_[c].colour != 0) - (pixel != 0);
      pixel = changes_[c].colour;
    }
    if (first == count && litOnPage > 0) first = n;
    const bool last = n + 1 == count;
    if (!last && (n < first || (n - first) % static_cast<std::size_t>(every) != 0)) continue;
    if (!gif.addFrame(page, last ? kLastFrameDelay : kFrameDelay)) break;
    if (gif.bytesSoFar() >= stopAt) {
      if (reached) *reached = static_cast<long>(n + 1);
      break;
    }
  }
  if (count == 0) gif.addFrame(pages_.page(0), kLastFrameDelay);
  return gif.finish();
}

Result<std::vector<std::uint8_t>> GrowthRecorder::encodeUnderLimit(int scale, long& every) const {
  const long count = advances();
  every = 1;
  for (;;) {
    long reached = 0;
    auto bytes = encode(every, scale, kSizeLimit, &reached);
    if (!bytes || bytes->size() < kSizeLimit) return bytes;
    if (every >= count) {
      return Result<std::vector<std::uint8_t>>::failure(
          "the growth GIF does not fit in " + std::to_string(kSizeLimit) +
          " bytes even with one frame; try a smaller --gif-scale");
    }
    // It stopped at the limit after `reached` of the advances: the file grows about in step
    // with its number of frames, so a step that much longer, with a tenth to spare, should fit.
    const long guess = every * count / std::max(1L, reached) * 11 / 10;
    const long next = std::max(every + 6, guess);
    every = (next - 1 + 5) / 6 * 6 + 1;
  }
}

}  // namespace whorls::capture
