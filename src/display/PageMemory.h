#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace whorls {

// Eight pages of 320 x 200 colour indices. The animation writes them on its own thread; a
// presenter on another thread reads the shown page through snapshotShownPage(), so every write
// to the shown page is made under one lock and a presenter never sees half of a copy.
class PageMemory {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeight = 200;
  static constexpr int kPageCount = 8;
  static constexpr int kPixels = kWidth * kHeight;
  using Page = std::array<std::uint8_t, kPixels>;

  void clearAll();
  void fill(int page, std::uint8_t colour);
  void copy(int source, int destination);
  void setPixel(int page, int column, int row, std::uint8_t colour);
  void setShownPage(int page);

  std::uint8_t pixel(int page, int column, int row) const {
    return pages_[page][row * kWidth + column];
  }
  const Page& page(int page) const { return pages_[page]; }
  int shownPage() const { return shownPage_; }

  // Changes whenever the shown page changes, so a presenter can skip unchanged frames.
  std::uint64_t shownVersion() const { return shownVersion_.load(std::memory_order_acquire); }
  // A consistent copy of the shown page; returns the version it belongs to.
  std::uint64_t snapshotShownPage(Page& out) const;

 private:
  void touchShown() { shownVersion_.fetch_add(1, std::memory_order_release); }

  std::array<Page, kPageCount> pages_{};
  int shownPage_ = 0;
  mutable std::mutex shownMutex_;
  std::atomic<std::uint64_t> shownVersion_{1};
};

}  // namespace whorls
