// Bytes a terminal receives per playback frame of the real figure as an image (kitty graphics
// and sixel, at scales 1 and 2) and in braille at 80 x 24, and the time it takes to make them,
// against the half-block frames of the same pages measured in the same run: the whole picture
// anew and only its changes, at 80 x 24 and at 320 x 100 cells.

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "platform/terminal/pictures/BrailleFrameEncoder.h"
#include "platform/terminal/pictures/BraillePicture.h"
#include "platform/terminal/pictures/KittyEncoder.h"
#include "platform/terminal/pictures/SixelEncoder.h"
#include "platform/terminal/pictures/TerminalFrameEncoder.h"
#include "platform/terminal/pictures/TerminalPicture.h"
#include "playback_pages.h"

namespace {

using namespace whorls;
using bench::kCyclePages;
using bench::playbackPages;

// Slot i holds the cells of playbackPages()[i], which is page i + 1.
struct Grids {
  std::array<CellGrid, kCyclePages> grids;
};

// The cycle as cells, one set per terminal size, made once.
const Grids& gridsAt(TerminalSize size) {
  // Both sizes are rendered together on the first call, whichever is asked for; the returned
  // references stay valid because the sets are static.
  static Grids small, exact;
  static bool made = false;
  if (!made) {
    for (auto [grids, cells] :
         {std::pair{&small, TerminalSize{80, 24}}, std::pair{&exact, TerminalSize{320, 100}}}) {
      TerminalPicture picture;
      picture.resize(cells);
      for (int i = 0; i < kCyclePages; ++i)
        picture.render(playbackPages()[i], grids->grids[i]);
    }
    made = true;
  }
  // Only 80 x 24 is told apart: any other size gets the 320 x 100 set, so a new size needs a set
  // of its own here.
  return size == TerminalSize{80, 24} ? small : exact;
}

// Whole sends a frame's full picture; Changes sends what differs from the frame the encoder drew
// before it.
enum class HalfBlocks { Whole, Changes };

// Bytes per frame of half-block frames over the cycle: the baselines.
double halfBlockBytesPerFrame(TerminalSize size, HalfBlocks kind) {
  const Grids& cycle = gridsAt(size);
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  TerminalFrameEncoder encoder(ColourMode::TrueColour, sink);
  // The cycle's last page goes first, so that the change to slot 0 is measured from slot 5, as
  // when the playback wraps round. Setting bytes to 0 then drops this opening picture from the
  // count.
  encoder.drawWhole(cycle.grids[kCyclePages - 1]);
  bytes = 0;
  for (int i = 0; i < kCyclePages; ++i) {
    if (kind == HalfBlocks::Whole) {
      encoder.drawWhole(cycle.grids[i]);
    } else {
      encoder.drawChanges(cycle.grids[i]);
    }
  }
  return static_cast<double>(bytes) / kCyclePages;
}

// Call this after the timed loop and with frames above zero: it divides by frames, and each ratio
// encodes a whole half-block cycle again. For example, 12,000 bytes over 6 frames give 2,000 per
// frame, and a ratio of 0.5 means half the baseline's bytes.
void reportBytes(benchmark::State& state, std::size_t bytes, long frames) {
  const double perFrame = static_cast<double>(bytes) / static_cast<double>(frames);
  state.counters["bytes_per_frame"] = perFrame;
  state.counters["ratio_to_changes_80x24"] =
      perFrame / halfBlockBytesPerFrame({80, 24}, HalfBlocks::Changes);
  state.counters["ratio_to_changes_320x100"] =
      perFrame / halfBlockBytesPerFrame({320, 100}, HalfBlocks::Changes);
  state.counters["ratio_to_whole_320x100"] =
      perFrame / halfBlockBytesPerFrame({320, 100}, HalfBlocks::Whole);
}

void BM_HalfBlockFrame(benchmark::State& state) {
  const TerminalSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const HalfBlocks kind = state.range(2) ? HalfBlocks::Whole : HalfBlocks::Changes;
  const Grids& cycle = gridsAt(size);
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  TerminalFrameEncoder encoder(ColourMode::TrueColour, sink);
  encoder.drawWhole(cycle.grids[kCyclePages - 1]);
  bytes = 0;
  long frames = 0;
  for (auto _ : state) {
    // Iterations 0 and 6 both draw slot 0. After 8 iterations slots 0 and 1 have counted twice, so
    // the average can differ a little from that of a whole cycle.
    const CellGrid& grid = cycle.grids[frames % kCyclePages];
    if (kind == HalfBlocks::Whole) {
      encoder.drawWhole(grid);
    } else {
      encoder.drawChanges(grid);
    }
    ++frames;
  }
  reportBytes(state, bytes, frames);
}
BENCHMARK(BM_HalfBlockFrame)
    ->ArgNames({"columns", "rows", "whole"})
    ->Args({80, 24, 0})
    ->Args({80, 24, 1})
    ->Args({320, 100, 0})
    ->Args({320, 100, 1});

void BM_SixelFrame(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  SixelEncoder encoder(sink);
  long frames = 0;
  for (auto _ : state) {
    encoder.encode(playbackPages()[frames % kCyclePages], scale);
    // Pushes out what the sink still holds, so that each frame's bytes reach the counter within
    // its own iteration.
    sink.flush();
    ++frames;
  }
  reportBytes(state, bytes, frames);
}
BENCHMARK(BM_SixelFrame)->ArgName("scale")->Arg(1)->Arg(2);

void BM_KittyFrame(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  KittyEncoder encoder(sink);
  long frames = 0;
  for (auto _ : state) {
    if (!encoder.encode(playbackPages()[frames % kCyclePages], scale).ok()) {
      state.SkipWithError("the kitty encoder failed");
      break;
    }
    sink.flush();
    ++frames;
  }
  // A failed encode leaves the loop before its frame is counted; if it was the first, frames is 0
  // and reportBytes would divide by it.
  if (frames > 0) reportBytes(state, bytes, frames);
}
BENCHMARK(BM_KittyFrame)->ArgName("scale")->Arg(1)->Arg(2);

void BM_BrailleFrame(benchmark::State& state) {
  static std::array<BrailleGrid, kCyclePages> grids;
  BraillePicture picture;
  picture.resize({80, 24});
  for (int i = 0; i < kCyclePages; ++i)
    picture.render(playbackPages()[i], grids[i]);
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  BrailleFrameEncoder encoder(ColourMode::TrueColour, sink);
  encoder.drawWhole(grids[kCyclePages - 1]);
  // Flushed before the reset: bytes of the opening picture still held in the sink would otherwise
  // count towards the first change.
  sink.flush();
  bytes = 0;
  long frames = 0;
  for (auto _ : state) {
    encoder.drawChanges(grids[frames % kCyclePages]);
    sink.flush();
    ++frames;
  }
  // These frames are for 80 x 24, so only the first of the three ratios compares equal terminal
  // sizes.
  reportBytes(state, bytes, frames);
}
BENCHMARK(BM_BrailleFrame);

}  // namespace

BENCHMARK_MAIN();
