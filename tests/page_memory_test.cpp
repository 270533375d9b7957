// Page memory makes its copies only when they are looked at: whatever the order of writes,
// copies and reads, every read must see what copying at once would have given.

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "display/PageMemory.h"

namespace whorls {
namespace {

// Copies at once: what PageMemory must look like from outside.
struct EagerPages {
  std::array<PageMemory::Page, PageMemory::kPageCount> pages{};
};

void expectSame(const PageMemory& lazy, const EagerPages& eager, int page, long step) {
  ASSERT_TRUE(lazy.page(page) == eager.pages[page]) << "page " << page << " after step " << step;
}

TEST(PageMemory, EveryReadSeesTheCopiesAsIfTheyWereMadeAtOnce) {
  std::mt19937 random(20261224);
  // Few pages and few pixels, so that writes, copies and reads keep meeting one another.
  std::uniform_int_distribution<int> pageOf(0, 3), pixelOf(0, 7), colourOf(0, 15), what(0, 99);
  PageMemory lazy;
  EagerPages eager;
  for (long step = 0; step < 200000; ++step) {
    const int page = pageOf(random), other = pageOf(random);
    const int action = what(random);
    if (action < 55) {
      const int column = pixelOf(random), colour = colourOf(random);
      lazy.setPixel(page, column, 0, static_cast<std::uint8_t>(colour));
      eager.pages[page][column] = static_cast<std::uint8_t>(colour);
    } else if (action < 80) {
      lazy.copy(page, other);
      if (page != other) eager.pages[other] = eager.pages[page];
    } else if (action < 83) {
      const auto colour = static_cast<std::uint8_t>(colourOf(random));
      lazy.fill(page, colour);
      eager.pages[page].fill(colour);
    } else if (action < 84) {
      lazy.clearAll();
      for (auto& p : eager.pages)
        p.fill(0);
    } else {
      expectSame(lazy, eager, page, step);
    }
  }
  for (int page = 0; page < PageMemory::kPageCount; ++page)
    expectSame(lazy, eager, page, -1);
}

TEST(PageMemory, ABatchAfterTheCopyStaysOffTheCopiedPage) {
  PageMemory pages;
  pages.setPixel(1, 10, 10, 9);
  pages.copy(1, 0);
  pages.setPixel(1, 10, 10, 12);  // the same pixel, twice
  pages.setPixel(1, 10, 10, 9);
  pages.setPixel(1, 11, 10, 12);
  EXPECT_EQ(pages.pixel(0, 10, 10), 9);
  EXPECT_EQ(pages.pixel(0, 11, 10), 0);
  EXPECT_EQ(pages.pixel(1, 11, 10), 12);
}

TEST(PageMemory, MoreSavedPixelsThanRoomForMakesTheCopyAndLosesNothing) {
  PageMemory pages;
  pages.copy(2, 0);
  for (int row = 0; row < PageMemory::kHeight; ++row) {
    for (int column = 0; column < PageMemory::kWidth; ++column)
      pages.setPixel(2, column, row, 7);
  }
  for (int row = 0; row < PageMemory::kHeight; row += 37)
    EXPECT_EQ(pages.pixel(0, 5, row), 0);
  EXPECT_EQ(pages.pixel(2, 5, 5), 7);
}

}  // namespace
}  // namespace whorls
