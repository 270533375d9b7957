// The figure itself: the whorls and the ring pattern observed through the display calls they
// make, against the counts and values the figure is known to have.

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "animation/Animation.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

using testing::Call;
using testing::TestDisplay;
using testing::TestDisplayOptions;

// Comparing bit patterns is stricter than comparing floats: it tells 0 from -0, and a failure
// prints the exact stored value.
std::uint32_t bitsOf(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// A plotted point in world coordinates, before any mapping to pixels, so dots that miss the page
// are kept too.
struct Dot {
  float x, y;
  int colour;
};

// What one drawing routine did: its dots, grouped by the frame advance that ended each batch.
struct Drawing {
  // Batch i holds the dots plotted since the previous advance, so index 0 is position 1. Order
  // within a batch is plotting order, which the tests rely on to identify dots.
  std::vector<std::vector<Dot>> batches;
  long plots() const {
    long n = 0;
    for (const auto& batch : batches)
      n += static_cast<long>(batch.size());
    return n;
  }
};

class FigureTest : public ::testing::Test {
 protected:
  // Start-up runs before each test body, so the display log already holds its calls when the first
  // recording begins.
  FigureTest() : animation_(screen_.display()) { animation_.startUp(); }

  // Runs `routine` and splits its plots at the frame advances (each advance selects pages).
  template <class Routine>
  Drawing record(Routine routine) {
    // Remembering where the log stood leaves out start-up and earlier recordings, which lets one
    // test record several whorls in turn.
    const std::size_t from = screen_.log().calls.size();
    EXPECT_EQ(routine(), Flow::Continue);
    Drawing drawing;
    std::vector<Dot> batch;
    for (std::size_t i = from; i < screen_.log().calls.size(); ++i) {
      const Call& call = screen_.log().calls[i];
      if (call.kind == Call::Kind::Plot) batch.push_back({call.x, call.y, call.a});
      // A select closes the current batch, even an empty one. The calls plot, plot, select, plot,
      // select give batches of two dots and one dot.
      if (call.kind == Call::Kind::Select) {
        drawing.batches.push_back(batch);
        batch.clear();
      }
    }
    // Dots after the last select belong to no batch and would be missing from the counts, so they
    // are reported here.
    EXPECT_TRUE(batch.empty()) << "dots after the last frame advance";
    return drawing;
  }

  // Puts the segment's two ends straight into the scene state, where the drawing routine takes
  // them from, then records that routine alone.
  Drawing whorl(float startX, float startY, float endX, float endY) {
    SceneState& s = animation_.state();
    s.segmentStartX = Single(startX);
    s.segmentStartY = Single(startY);
    s.segmentEndX = Single(endX);
    s.segmentEndY = Single(endY);
    return record([&] { return animation_.drawSegmentWhorl(); });
  }

  std::optional<Pixel> pixelOf(const Dot& dot) {
    return screen_.display().window().toPixel(dot.x, dot.y);
  }

  // Must be declared before animation_, whose constructor takes this object's display; members are
  // built in declaration order and destroyed in reverse.
  TestDisplay screen_;
  Animation animation_;
};

// Values with no short exact decimal are compared by their bits, and whole numbers by value.
TEST_F(FigureTest, StartUpStoresExactParameters) {
  const SceneState& s = animation_.state();
  EXPECT_EQ(s.pi.bits(), 0x40490F4Fu);
  EXPECT_EQ(s.halfSize.value(), 200.0f);
  EXPECT_EQ(s.whorlAmplitude.value(), 200.0f);
  // This is 2·pi/40, about 0.15708, the same bits the ring pattern later stores as outerAngleStep.
  EXPECT_EQ(s.ringBaseAngle.bits(), 0x3E20D90Cu);
  EXPECT_EQ(s.holdCount.value(), 23.0f);
  EXPECT_EQ(s.frameSlot.value(), 0.0f);
}

// The expected outcome for one segment. Positions equal frame advances, and dotsOnPage counts dots
// rather than distinct pixels, so two dots on one pixel count twice.
struct WhorlCase {
  float startX, startY, endX, endY;
  long positions;
  long firstOnPage, lastOnPage;  // positions (from 1) whose dots reach the page
  long dotsOnPage;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const WhorlCase& c, std::ostream* os) {
  *os << "segment (" << c.startX << ", " << c.startY << ") to (" << c.endX << ", " << c.endY << ")";
}

class WhorlFigure : public FigureTest, public ::testing::WithParamInterface<WhorlCase> {};

// The first and last positions alone would not reveal gaps, but the dot total does: positions 285
// to 570 are 286 positions, and 286 · 8 = 2288 leaves no dot of that span off the page.
TEST_P(WhorlFigure, PositionsPlotsAndDotsOnThePage) {
  const WhorlCase& c = GetParam();
  const Drawing drawing = whorl(c.startX, c.startY, c.endX, c.endY);
  ASSERT_EQ(static_cast<long>(drawing.batches.size()), c.positions);
  EXPECT_EQ(drawing.plots(), 8 * c.positions);

  long dotsOnPage = 0, firstOnPage = 0, lastOnPage = 0;
  for (std::size_t i = 0; i < drawing.batches.size(); ++i) {
    ASSERT_EQ(drawing.batches[i].size(), 8u) << "position " << i + 1;
    long here = 0;
    for (const Dot& dot : drawing.batches[i]) {
      EXPECT_EQ(dot.colour, 9);
      if (pixelOf(dot)) ++here;
    }
    if (here > 0) {
      // Positions count from 1, so 0 can mean that none has reached the page yet.
      if (firstOnPage == 0) firstOnPage = static_cast<long>(i) + 1;
      lastOnPage = static_cast<long>(i) + 1;
    }
    dotsOnPage += here;
  }
  EXPECT_EQ(firstOnPage, c.firstOnPage);
  EXPECT_EQ(lastOnPage, c.lastOnPage);
  EXPECT_EQ(dotsOnPage, c.dotsOnPage);
}

// The index starts at 0, so the listed names run from Whorl1 to Whorl4.
INSTANTIATE_TEST_SUITE_P(TheFourWhorls, WhorlFigure,
                         ::testing::Values(WhorlCase{-300, 200, 300, 200, 570, 285, 570, 2288},
                                           WhorlCase{900, 200, 300, 200, 570, 285, 570, 2288},
                                           WhorlCase{300, 200, 300, 800, 570, 1, 237, 1896},
                                           WhorlCase{300, 200, 300, -600, 762, 1, 279, 2232}),
                         [](const auto& info) { return "Whorl" + std::to_string(info.index + 1); });

TEST_F(FigureTest, FirstWhorlStepsAndFirstPosition) {
  const Drawing drawing = whorl(-300, 200, 300, 200);
  // Arm 1 goes first and lies below the segment, on the right of the direction of travel.
  const auto& first = drawing.batches[0];
  // The offsets are a quarter, a half and three quarters of 200 · sin(pi/600), about 1.0472. The
  // first four dots go to one side of the segment and the last four to the other.
  const float expectedY[] = {200, 200 - 0.26180f, 200 - 0.52359f, 200 - 0.78539f,
                             200, 200 + 0.26180f, 200 + 0.52359f, 200 + 0.78539f};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(first[i].x, -299.0f);
    EXPECT_NEAR(first[i].y, expectedY[i], 2e-5) << "dot " << i;
  }
  EXPECT_EQ(first[0].y, 200.0f);
  EXPECT_EQ(first[4].y, 200.0f);
  // The segment point is the dot at distance 0: its x tells t.
  const double expectedT[] = {1, 1.21047, 1.42315, 1.63805, 1.85520};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(drawing.batches[i][0].x + 300.0, expectedT[i], 1e-4) << "position " << i + 1;
  }
  // One more step of at least 0.2 would pass the segment's length of 600, so this is the last
  // position.
  EXPECT_NEAR(drawing.batches.back()[0].x + 300.0, 599.876, 1e-3);
}

// The same stepping over a length of 800: sin(pi/800) is about 0.00393, so t goes from 1 to
// 1.20785. The segment runs downwards, so t is 200 - y.
TEST_F(FigureTest, LongWhorlSteps) {
  const Drawing drawing = whorl(300, 200, 300, -600);
  const double expectedT[] = {1, 1.20785, 1.41734, 1.62847, 1.84126};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(200.0 - drawing.batches[i][0].y, expectedT[i], 1e-4) << "position " << i + 1;
  }
  EXPECT_NEAR(200.0 - drawing.batches.back()[0].y, 799.98, 1e-2);
}

TEST_F(FigureTest, WhorlsEnterThePageWhereExpected) {
  const Drawing left = whorl(-300, 200, 300, 200);
  // Position 284 still misses the page; 285 lights column 1 at seven rows.
  for (const Dot& dot : left.batches[283])
    EXPECT_FALSE(pixelOf(dot));
  // A set merges equal pixels: dots 0 and 4 both sit on the segment, so eight dots light seven
  // pixels.
  std::set<std::pair<int, int>> lit;
  for (const Dot& dot : left.batches[284]) {
    const auto pixel = pixelOf(dot);
    ASSERT_TRUE(pixel);
    lit.insert({pixel->column, pixel->row});
  }
  const std::set<std::pair<int, int>> expected = {{1, 25},  {1, 50},  {1, 75}, {1, 100},
                                                  {1, 125}, {1, 150}, {1, 175}};
  EXPECT_EQ(lit, expected);
  // The last x is about 299.876, which scales to 159.43. The whorl from the right stops just
  // beyond 300 instead and lands in column 160.
  EXPECT_EQ(pixelOf(left.batches.back()[0]), (Pixel{159, 100}));

  const Drawing right = whorl(900, 200, 300, 200);
  std::set<int> columns;
  for (const Dot& dot : right.batches[284])
    columns.insert(pixelOf(dot)->column);
  // The eight dots of this position straddle a column boundary, unlike those of the whorl from the
  // left.
  EXPECT_EQ(columns, (std::set<int>{318, 319}));
  EXPECT_EQ(pixelOf(right.batches.back()[0]), (Pixel{160, 100}));
}

TEST_F(FigureTest, VerticalWhorlsKeepTheirColumns) {
  const Drawing up = whorl(300, 200, 300, 800);
  const Drawing down = whorl(300, 200, 300, -600);
  // This is the next float above 300. That small excess decides the column: 300 itself maps to
  // 159, while this x scales to just over 159.5 and maps to 160.
  EXPECT_EQ(up.batches[0][0].x, 300.00003f);
  EXPECT_EQ(pixelOf(up.batches[0][0])->row, 99);
  EXPECT_EQ(pixelOf(down.batches[0][0])->row, 100);
  for (int i = 0; i < 237; ++i)
    EXPECT_EQ(pixelOf(up.batches[i][0])->column, 160);
  for (int i = 0; i < 279; ++i)
    EXPECT_EQ(pixelOf(down.batches[i][0])->column, 159);
  // Position 279 lies below the window's lower edge and still lands on the last row.
  EXPECT_NEAR(down.batches[278][0].y, 0.568, 1e-3);
  EXPECT_EQ(pixelOf(down.batches[278][0])->row, 199);
  EXPECT_FALSE(pixelOf(down.batches[279][0]));
  EXPECT_EQ(pixelOf(up.batches[236][0])->row, 0);
  EXPECT_FALSE(pixelOf(up.batches[237][0]));

  // Both start at the opposite edge, so the first dot on the page replaces them.
  int minColumn = 319, maxColumn = 0;
  for (const auto& batch : up.batches) {
    for (const Dot& dot : batch) {
      if (const auto pixel = pixelOf(dot)) {
        minColumn = std::min(minColumn, pixel->column);
        maxColumn = std::max(maxColumn, pixel->column);
      }
    }
  }
  // The outermost dots lie 150 · sin(pi · t/600) from the segment, about 130 where the whorl
  // leaves the page near t = 200. So x runs from about 170 to 430, which is columns 90 to 229.
  EXPECT_EQ(minColumn, 90);
  EXPECT_EQ(maxColumn, 229);
}

// Draws the complete ring pattern in the constructor, so each test only inspects the recorded dots
// and radii.
class RingFigure : public FigureTest {
 protected:
  RingFigure() {
    SceneState& s = animation_.state();
    s.ringCenterX = Single(300.0f);
    s.ringCenterY = Single(200.0f);
    // The radius a ring was drawn at is still in ringRadius when its frame advance comes.
    screen_.log().onSelectHook = [this] { radii_.push_back(animation_.state().ringRadius.bits()); };
    drawing_ = record([&] { return animation_.drawRingPattern(); });
  }
  std::vector<std::uint32_t> radii_;
  Drawing drawing_;
};

// Seven passes of 40 dots and 582 rings of 12 dots make 589 batches and 280 + 6984 = 7264 dots.
TEST_F(RingFigure, OuterCircleThenClosingAndOpeningRings) {
  ASSERT_EQ(drawing_.batches.size(), 589u);
  EXPECT_EQ(drawing_.plots(), 7264);
  for (int pass = 0; pass < 7; ++pass) {
    ASSERT_EQ(drawing_.batches[pass].size(), 40u);
    for (int k = 0; k < 40; ++k) {
      EXPECT_EQ(bitsOf(drawing_.batches[pass][k].x), bitsOf(drawing_.batches[0][k].x));
      EXPECT_EQ(bitsOf(drawing_.batches[pass][k].y), bitsOf(drawing_.batches[0][k].y));
    }
  }
  // The first seven entries belong to the passes of the outer circle, not to rings.
  const std::vector<std::uint32_t> rings(radii_.begin() + 7, radii_.end());
  ASSERT_EQ(rings.size(), 582u);
  EXPECT_EQ(rings[0], 0x4347E666u);
  EXPECT_EQ(rings[1], 0x4347DBC0u);
  EXPECT_EQ(rings[2], 0x4347D0EFu);
  EXPECT_EQ(rings[3], 0x4347C5F2u);
  // Counts the leading run of shrinking radii. It starts at 1 because the first ring has no
  // predecessor to compare with.
  std::size_t closing = 1;
  while (closing < rings.size() &&
         std::bit_cast<float>(rings[closing]) < std::bit_cast<float>(rings[closing - 1])) {
    ++closing;
  }
  EXPECT_EQ(closing, 292u);
  // The radius turns here: about 3.4090 for the smallest ring, then 3.4096 for the first one that
  // grows.
  EXPECT_EQ(rings[291], 0x405A2CCAu);
  EXPECT_EQ(rings[292], 0x405A36A3u);
  EXPECT_EQ(rings.back(), 0x4347FA6Bu);
  for (std::size_t i = 293; i < rings.size(); ++i) {
    EXPECT_GT(std::bit_cast<float>(rings[i]), std::bit_cast<float>(rings[i - 1]));
  }

  const SceneState& s = animation_.state();
  // The state ends one step past the last ring drawn: about 200.019 after 199.978, beyond the half
  // size of 200.
  EXPECT_EQ(s.ringRadius.bits(), 0x434804C1u);
  // About 0.5498, which is the start-up angle of 0.15708 plus half the arc step of 0.7854.
  EXPECT_EQ(s.ringBaseAngle.bits(), 0x3F0CBDEAu);
  EXPECT_EQ(s.outerAngleStep.bits(), 0x3E20D90Cu);
  EXPECT_EQ(s.arcStep.bits(), 0x3F490F4Fu);
  EXPECT_EQ(s.sectorSpan.bits(), 0x40490F4Fu);
  for (const auto& batch : drawing_.batches) {
    for (const Dot& dot : batch)
      EXPECT_EQ(dot.colour, 12);
  }
}

// A ring has two sectors of six dots, pi apart, each at offsets 0, pi/4 and pi/2 to both sides.
// Twelve dots thus cover only eight directions, and this checks how closely the doubled ones meet.
TEST_F(RingFigure, DotsOfOneRing) {
  int firstPairIdentical = 0;
  double secondPairMax = 0;
  float lowest = 1000, highest = -1000;
  for (std::size_t ring = 7; ring < drawing_.batches.size(); ++ring) {
    const auto& dots = drawing_.batches[ring];
    ASSERT_EQ(dots.size(), 12u);
    // Per sector: j = 0 (+, -), j = 1 (+, -), j = 2 (+, -).
    for (int sector : {0, 6}) {
      EXPECT_EQ(bitsOf(dots[sector].x), bitsOf(dots[sector + 1].x));
      EXPECT_EQ(bitsOf(dots[sector].y), bitsOf(dots[sector + 1].y));
    }
    // Base + pi/2 and (base + pi) - pi/2 are the same direction whatever value pi has, so only
    // rounding can separate these two dots.
    const Dot& firstPlus = dots[4];
    const Dot& secondMinus = dots[11];
    if (bitsOf(firstPlus.x) == bitsOf(secondMinus.x) &&
        bitsOf(firstPlus.y) == bitsOf(secondMinus.y)) {
      ++firstPairIdentical;
    } else {
      EXPECT_LT(std::hypot(firstPlus.x - secondMinus.x, firstPlus.y - secondMinus.y), 5e-5);
    }
    // These two angles differ by twice the stored pi, which falls short of a true full turn by
    // about 6.7e-5. At radius 200 that is a gap of about 0.0134, so the dots never coincide.
    const Dot& firstMinus = dots[5];
    const Dot& secondPlus = dots[10];
    EXPECT_FALSE(bitsOf(firstMinus.x) == bitsOf(secondPlus.x) &&
                 bitsOf(firstMinus.y) == bitsOf(secondPlus.y));
    secondPairMax = std::max(secondPairMax, std::hypot(double(firstMinus.x) - secondPlus.x,
                                                       double(firstMinus.y) - secondPlus.y));
    for (const Dot& dot : dots) {
      lowest = std::min(lowest, dot.y);
      highest = std::max(highest, dot.y);
    }
  }
  EXPECT_EQ(firstPairIdentical, 248);
  EXPECT_LT(secondPairMax, 0.0134);
  EXPECT_GT(secondPairMax, 0.013);
  // Both extremes come from the first ring: 199.9 · cos(0.15708) is about 197.44, taken below and
  // above the centre at 200.
  EXPECT_NEAR(lowest, 2.5595, 1e-3);
  EXPECT_NEAR(highest, 397.44, 1e-2);
}

// Dot k lies at k/40 of a turn, so dot 30 is the bottom and dot 10 the top. The stored pi is
// slightly small, which shifts their x a little off 300.
TEST_F(RingFigure, OuterCircleTouchesTheWindowEdges) {
  const auto& circle = drawing_.batches[0];
  const Dot& bottom = circle[30];  // after 30 additions of the angle step
  EXPECT_NEAR(bottom.x, 299.99008, 1e-4);
  EXPECT_NEAR(bottom.y, 0.00000025, 1e-7);
  // Although y is below the window's lower edge of 1, 400 · 199/399 is 199.4987 and still rounds
  // to the last row.
  EXPECT_EQ(pixelOf(bottom), (Pixel{159, 199}));
  const Dot& top = circle[10];
  EXPECT_NEAR(top.x, 300.0033, 1e-4);
  EXPECT_EQ(top.y, 400.0f);
  EXPECT_EQ(pixelOf(top), (Pixel{160, 0}));
}

// The whole script with no key pressed, until the playback's first hold takes an Esc.
TEST(WholeScript, DrawsEveryBatchThenPlaysBack) {
  TestDisplayOptions options;
  options.keys = TestDisplayOptions::Keys::Script;
  TestDisplay screen(options);
  Animation animation(screen.display());
  // Aimed at the playback, so the drawing runs to its end without a key.
  screen.script().add(ScriptedKey{ScriptedKey::From::Playback, 0, KeyPress::of(keys::kEsc)});
  EXPECT_EQ(screen.exitStatusOf([&] { animation.runScene(); }), 0);

  const auto& calls = screen.log().calls;
  // One select from start-up, then one per advance: 570 + 570 + 570 + 762 for the whorls and 589
  // for the rings.
  EXPECT_EQ(screen.log().count(Call::Kind::Select), 1 + 3061);
  EXPECT_EQ(screen.log().count(Call::Kind::Plot), 27040);
  long onPage = 0;
  for (const Call& call : calls) {
    if (call.kind == Call::Kind::Plot && screen.display().window().toPixel(call.x, call.y)) {
      ++onPage;
    }
  }
  // The whorls' share is 2288 + 2288 + 1896 + 2232 = 8704.
  EXPECT_EQ(onPage, 8704 + 7264);  // every ring dot lies on the page
  // The last batch lands on page 5, the last advance shows page 6, the playback starts with 1.
  const auto lastSelect = std::find_if(calls.rbegin(), calls.rend(), [](const Call& call) {
    return call.kind == Call::Kind::Select;
  });
  EXPECT_EQ(lastSelect->a, 6);
  // Guards the indexing from the end: the last three calls must be the copy of page 1, the Esc and
  // the end.
  ASSERT_GE(calls.size(), 4u);
  const Call& playbackCopy = calls[calls.size() - 3];
  EXPECT_EQ(playbackCopy.kind, Call::Kind::Copy);
  EXPECT_EQ(playbackCopy.a, 1);
  EXPECT_EQ(calls[calls.size() - 2].key, keys::kEsc);
  EXPECT_EQ(calls.back().kind, Call::Kind::End);
}

}  // namespace
}  // namespace whorls
