// The whole figure, drawn in the build's extended type: the counts, the stored values and the
// pixels that depend on rounding with a 64-bit significand come out the same on every machine.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "animation/Animation.h"
#include "display/WorldWindow.h"
#include "support/TestDisplay.h"

namespace whorls::testing {
namespace {

constexpr int kWhorlAdvances = 570 + 570 + 570 + 762;
constexpr int kRingAdvances = 589;

// What the scene state holds at one frame advance.
struct Advance {
  float segmentEndX, segmentEndY;
  std::uint32_t ringRadius, ringDirection, outerDotCount;
};

// One position or ring: the dots plotted before its frame advance.
struct Batch {
  std::vector<Call> plots;
  Advance state;
};

class WholeFigure : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every drawing poll takes an 'x', and the end of input ends the playback.
    TestDisplayOptions options;
    options.keys = TestDisplayOptions::Keys::RedirectedInput;
    options.redirectedInput = std::string(kWhorlAdvances + kRingAdvances + 1, 'x');
    display_ = new TestDisplay(options);
    animation_ = new Animation(display_->display());
    const Animation& animation = *animation_;
    display_->log().onSelectHook = [&animation] {
      const SceneState& s = animation.state();
      advances_.push_back({s.segmentEndX.value(), s.segmentEndY.value(), s.ringRadius.bits(),
                           s.ringDirection.bits(), s.outerDotCount.bits()});
    };
    status_ = display_->exitStatusOf([] { animation_->runScene(); });

    // Batch n holds the plots after the start-up's selectPages(1, 0) and n frame advances.
    int selects = 0;
    for (const Call& call : display_->log().calls) {
      if (call.kind == Call::Kind::Select) {
        if (selects > 0) batches_.back().state = advances_[selects];
        ++selects;
        batches_.emplace_back();
      } else if (call.kind == Call::Kind::Plot && selects > 0) {
        batches_.back().plots.push_back(call);
      }
    }
    window_.set(0, 1, 600, 400);
  }
  static void TearDownTestSuite() {
    delete animation_;
    delete display_;
  }

  static Pixel pixelOf(const Call& plot) {
    const auto pixel = window_.toPixel(plot.x, plot.y);
    return pixel ? *pixel : Pixel{-1000, -1000};
  }

  static TestDisplay* display_;
  static Animation* animation_;
  static std::optional<int> status_;
  static std::vector<Advance> advances_;
  static std::vector<Batch> batches_;
  static WorldWindow window_;
};
TestDisplay* WholeFigure::display_ = nullptr;
Animation* WholeFigure::animation_ = nullptr;
std::optional<int> WholeFigure::status_;
std::vector<Advance> WholeFigure::advances_;
std::vector<Batch> WholeFigure::batches_;
WorldWindow WholeFigure::window_;

TEST_F(WholeFigure, HasTheBatchesAndDotsOfTheFigure) {
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(display_->log().count(Call::Kind::Plot), 19776 + 7264);
  ASSERT_GE(batches_.size(), std::size_t{kWhorlAdvances + kRingAdvances});
  // The whorls' positions: each segment's batches, told apart by the segment's end.
  const std::vector<std::pair<float, float>> ends = {
      {300, 200}, {300, 200}, {300, 800}, {300, -600}};
  const int first[] = {0, 570, 1140, 1710, kWhorlAdvances};
  for (int w = 0; w < 4; ++w) {
    for (int n = first[w]; n < first[w + 1]; ++n) {
      ASSERT_EQ(batches_[n].plots.size(), 8u) << "whorl " << w + 1 << " batch " << n;
      ASSERT_EQ(batches_[n].state.segmentEndY, ends[w].second) << n;
      ASSERT_EQ(batches_[n].state.outerDotCount, 0u) << n;
    }
  }
  int ringDots = 0;
  for (int n = kWhorlAdvances; n < kWhorlAdvances + kRingAdvances; ++n) {
    ringDots += static_cast<int>(batches_[n].plots.size());
    ASSERT_EQ(batches_[n].plots.size(), n < kWhorlAdvances + 7 ? 40u : 12u) << n;
  }
  EXPECT_EQ(ringDots, 7264);
}

TEST_F(WholeFigure, DrawsTheWhorlsOnTheirPixels) {
  // Whorl 1's first position: the segment point (-299, 200) twice, then the arms' dots.
  const Batch& firstPosition = batches_[0];
  EXPECT_EQ(firstPosition.plots[0].x, -299.0f);
  EXPECT_EQ(firstPosition.plots[0].y, 200.0f);
  EXPECT_EQ(firstPosition.plots[4].y, 200.0f);
  EXPECT_NEAR(firstPosition.plots[1].y, 200 - 0.26180, 1e-4);
  EXPECT_NEAR(firstPosition.plots[7].y, 200 + 0.78539, 1e-4);
  // Whorl 1 lights nothing before its position 285, which lights column 1 in seven rows.
  for (int n = 0; n < 284; ++n) {
    for (const Call& plot : batches_[n].plots)
      ASSERT_LT(pixelOf(plot).column, 0) << n;
  }
  std::vector<int> rows;
  for (const Call& plot : batches_[284].plots) {
    EXPECT_EQ(pixelOf(plot).column, 1);
    rows.push_back(pixelOf(plot).row);
  }
  EXPECT_EQ(rows, (std::vector<int>{100, 125, 150, 175, 100, 75, 50, 25}));
  // The last positions of whorls 1 and 2 land either side of x = 300: columns 159 and 160.
  EXPECT_EQ(pixelOf(batches_[569].plots[0]), (Pixel{159, 100}));
  EXPECT_EQ(pixelOf(batches_[1139].plots[0]), (Pixel{160, 100}));
  // Whorls 3 and 4 run along x = 300, but their segment points stay in columns 160 and 159.
  for (int position = 0; position < 237; ++position) {
    ASSERT_EQ(pixelOf(batches_[1140 + position].plots[0]).column, 160) << position;
  }
  EXPECT_EQ(pixelOf(batches_[1140 + 236].plots[0]).row, 0);
  const Call& offTheTop = batches_[1140 + 237].plots[0];
  EXPECT_FALSE(window_.toPixel(offTheTop.x, offTheTop.y).has_value());
  EXPECT_EQ(pixelOf(batches_[1140].plots[0]).row, 99);
  for (int position = 0; position < 279; ++position) {
    ASSERT_EQ(pixelOf(batches_[1710 + position].plots[0]).column, 159) << position;
  }
  EXPECT_EQ(pixelOf(batches_[1710].plots[0]).row, 100);
  EXPECT_EQ(pixelOf(batches_[1710 + 278].plots[0]).row, 199);
  const Call& belowTheBottom = batches_[1710 + 279].plots[0];
  EXPECT_FALSE(window_.toPixel(belowTheBottom.x, belowTheBottom.y).has_value());
}

TEST_F(WholeFigure, StoresTheRingRadiiBitForBit) {
  std::vector<std::uint32_t> radii;
  int closing = 0;
  for (int n = kWhorlAdvances + 7; n < kWhorlAdvances + kRingAdvances; ++n) {
    radii.push_back(batches_[n].state.ringRadius);
    if (batches_[n].state.ringDirection == std::bit_cast<std::uint32_t>(1.0f)) ++closing;
  }
  ASSERT_EQ(radii.size(), 582u);
  EXPECT_EQ(closing, 292);
  const std::vector<std::uint32_t> firstFour(radii.begin(), radii.begin() + 4);
  EXPECT_EQ(firstFour,
            (std::vector<std::uint32_t>{0x4347E666, 0x4347DBC0, 0x4347D0EF, 0x4347C5F2}));
  EXPECT_EQ(radii[291], 0x405A2CCAu);  // the last closing ring
  EXPECT_EQ(radii[292], 0x405A36A3u);  // the first opening ring
  EXPECT_EQ(radii.back(), 0x4347FA6Bu);
  EXPECT_EQ(animation_->state().ringRadius.bits(), 0x434804C1u);
  EXPECT_EQ(animation_->state().ringBaseAngle.bits(), 0x3F0CBDEAu);
  // The outer circle's dots 31 and 11: just below the window and on its upper edge.
  const Batch& outer = batches_[kWhorlAdvances];
  EXPECT_NEAR(outer.plots[30].x, 299.99008, 1e-4);
  EXPECT_NEAR(outer.plots[30].y, 0.00000025, 1e-6);
  EXPECT_NEAR(outer.plots[10].x, 300.0033, 1e-4);
  EXPECT_EQ(outer.plots[10].y, 400.0f);
}

// The program itself, as built for this configuration (under the emulator in a cross build).
TEST(WholeFigureProgram, DrawsTheFigureAndEndsWhenItsInputDoes) {
  const std::string dir = makeTempDir();
  writeFile(dir + "/keys", std::string(kWhorlAdvances + kRingAdvances + 1, 'x'));
  const ProcessResult result = runProgram(WHORLS_BINARY, {}, dir + "/keys");
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_EQ(result.output, "1\r\n");
}

}  // namespace
}  // namespace whorls::testing
