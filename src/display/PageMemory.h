#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace whorls {

// Eight pages of 320 x 200 colour indices, written by the display services and read by a
// backend when it presents the shown page, both on the animation's thread.
//
// A page copy costs nothing until its destination is read: every frame advance copies a page
// onto the shown one, thousands of times in a run, while the screen looks at most once per
// refresh. So the latest copy is only noted ("the destination is the source as it was"), and
// while it stands, a pixel written on the source first has its old colour saved. Reading the
// destination, or writing it, makes the copy for real and undoes the saved pixels on it; a
// copy onto it before that drops the note and the saved pixels, which nobody will ever see.
class PageMemory {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;
  static constexpr int kPageCount = 8;
  static constexpr int kPixels = kWidth * kHeight;
  using Page = std::array<std::uint8_t, kPixels>;

  void clearAll() {
    deferred_.reset();
    for (Page& page : pages_)
      page.fill(0);
  }
  void fill(int page, std::uint8_t colour) {
    if (page == deferred_.source) makeDeferredCopy();
    if (page == deferred_.destination) deferred_.reset();
    pages_[page].fill(colour);
  }
  void copy(int source, int destination);
  void setPixel(int page, int column, int row, std::uint8_t colour) {
    const int index = row * kWidth + column;
    if (page == deferred_.source) {
      if (!deferred_.save(index, pages_[page][index])) makeDeferredCopy();
    } else if (page == deferred_.destination) {
      makeDeferredCopy();
    }
    pages_[page][index] = colour;
  }
  void setShownPage(int page) { shownPage_ = page; }

  std::uint8_t pixel(int page, int column, int row) const {
    return this->page(page)[row * kWidth + column];
  }
  // Valid until the next change of the pages: read it again after one.
  const Page& page(int page) const {
    if (page == deferred_.destination) makeDeferredCopy();
    return pages_[page];
  }
  int shownPage() const { return shownPage_; }
  const Page& shown() const { return page(shownPage_); }

 private:
  // The latest copy, not made yet, and the pixels of its source written since, with the colours
  // they had: enough for a batch of dots many times over. More than that, and the copy is made.
  struct DeferredCopy {
    static constexpr std::size_t kSavedPixels = 4096;
    int source = -1;
    int destination = -1;
    std::size_t savedCount = 0;
    std::array<std::uint16_t, kSavedPixels> savedIndex{};
    std::array<std::uint8_t, kSavedPixels> savedColour{};

    void reset() {
      source = destination = -1;
      savedCount = 0;
    }
    bool save(int index, std::uint8_t colour) {
      if (savedCount == kSavedPixels) return false;
      savedIndex[savedCount] = static_cast<std::uint16_t>(index);
      savedColour[savedCount] = colour;
      ++savedCount;
      return true;
    }
  };

  void makeDeferredCopy() const;

  mutable std::array<Page, kPageCount> pages_{};
  mutable DeferredCopy deferred_;
  int shownPage_ = 0;
};

// Inline, like the rest: the window module presents pages without linking the program's code.
inline void PageMemory::copy(int source, int destination) {
  if (source == destination) return;
  // The pending copy must be made first if this one reads its destination or overwrites its
  // source; a copy onto its destination simply takes its place.
  if (source == deferred_.destination || destination == deferred_.source) makeDeferredCopy();
  if (destination != deferred_.destination) makeDeferredCopy();
  deferred_.reset();
  deferred_.source = source;
  deferred_.destination = destination;
}

inline void PageMemory::makeDeferredCopy() const {
  if (deferred_.destination < 0) return;
  Page& destination = pages_[deferred_.destination];
  destination = pages_[deferred_.source];
  // Latest first, so that a pixel written twice ends with the colour it had before both.
  for (std::size_t i = deferred_.savedCount; i-- > 0;)
    destination[deferred_.savedIndex[i]] = deferred_.savedColour[i];
  deferred_.reset();
}

}  // namespace whorls
