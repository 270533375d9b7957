/*
 * Changes to the shown page are made under shownMutex_, so a snapshot never catches one half done;
 * hidden pages are written without it. The writers compare against shownPage_ before locking, so
 * they and setShownPage must all run on one thread.
 */
#include "display/PageMemory.h"

#include <algorithm>

namespace whorls {

void PageMemory::clearAll() {
  std::lock_guard lock(shownMutex_);
  for (Page& page : pages_)
    page.fill(0);
  touchShown();
}

void PageMemory::fill(int page, std::uint8_t colour) {
  if (page == shownPage_) {
    std::lock_guard lock(shownMutex_);
    pages_[page].fill(colour);
    touchShown();
  } else {
    pages_[page].fill(colour);
  }
}

void PageMemory::copy(int source, int destination) {
  if (source == destination) return;
  if (destination == shownPage_) {
    std::lock_guard lock(shownMutex_);
    pages_[destination] = pages_[source];
    touchShown();
  } else {
    pages_[destination] = pages_[source];
  }
}

void PageMemory::setPixel(int page, int column, int row, std::uint8_t colour) {
  std::uint8_t& pixel = pages_[page][row * kWidth + column];
  if (page == shownPage_) {
    std::lock_guard lock(shownMutex_);
    pixel = colour;
    touchShown();
  } else {
    pixel = colour;
  }
}

void PageMemory::setShownPage(int page) {
  if (page == shownPage_) return;
  // The lock also makes pixels written while this page was hidden visible to the next snapshot.
  std::lock_guard lock(shownMutex_);
  shownPage_ = page;
  touchShown();
}

std::uint64_t PageMemory::snapshotShownPage(Page& out) const {
  std::lock_guard lock(shownMutex_);
  out = pages_[shownPage_];
  // Read before the lock is released, so the number belongs to the pixels just copied.
  return shownVersion_.load(std::memory_order_relaxed);
}

}  // namespace whorls
