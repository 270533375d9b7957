// Bytes a terminal receives per playback frame of the real figure, for the frame encoder and
// for a naive encoder (a cursor move and both 24-bit colours for every changed cell) measured
// in the same run, and the time it takes to turn a page into bytes.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

#include "display/AnimationDisplay.h"
#include "display/Palette.h"
#include "platform/terminal/pictures/BrailleFrameEncoder.h"
#include "platform/terminal/pictures/BraillePicture.h"
#include "platform/terminal/pictures/TerminalFrameEncoder.h"
#include "platform/terminal/pictures/TerminalPicture.h"
#include "playback_pages.h"

namespace {

using namespace whorls;

using bench::kCyclePages;
using bench::kDefaultHoldCount;
using bench::playbackPages;
// One playback frame at the starting hold; the page copy adds next to nothing.
constexpr double kFrameSeconds = kDefaultHoldCount * kHoldStep.count() / 1000.0;

struct Cycle {
  std::array<CellGrid, kCyclePages> grids;
};

const Cycle& cycleAt(TerminalSize size) {
  static Cycle cycle;
  TerminalPicture picture;
  picture.resize(size);
  for (int i = 0; i < kCyclePages; ++i)
    picture.render(playbackPages()[i], cycle.grids[i]);
  return cycle;
}

// The baseline: every changed cell gets its own cursor move and both of its colours.
void encodeNaive(const CellGrid& before, const CellGrid& after, ByteSink& sink) {
  const PictureLayout& layout = after.layout();
  char text[96];
  sink.put("\x1b[?2026h");
  for (int row = 0; row < layout.cellRows(); ++row) {
    for (int column = 0; column < layout.width; ++column) {
      const Cell cell = after.at(column, row);
      if (cell == before.at(column, row)) continue;
      const Rgb up = kPalette[cell.upper], low = kPalette[cell.lower];
      const int length = std::snprintf(
          text, sizeof text, "\x1b[%d;%dH\x1b[38;2;%d;%d;%dm\x1b[48;2;%d;%d;%dm\xe2\x96\x80",
          layout.top + row + 1, layout.left + column + 1, up.r, up.g, up.b, low.r, low.g, low.b);
      sink.put(std::string_view(text, static_cast<std::size_t>(length)));
    }
  }
  sink.put("\x1b[?2026l");
  sink.flush();
}

double naiveBytesPerFrame(const Cycle& cycle) {
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  for (int i = 0; i < kCyclePages; ++i)
    encodeNaive(cycle.grids[i], cycle.grids[(i + 1) % kCyclePages], sink);
  return static_cast<double>(bytes) / kCyclePages;
}

void reportBytes(benchmark::State& state, double bytesPerFrame, double naivePerFrame) {
  state.counters["bytes_per_frame"] = bytesPerFrame;
  state.counters["bytes_per_s_at_default_hold"] = bytesPerFrame / kFrameSeconds;
  state.counters["naive_bytes_per_frame"] = naivePerFrame;
  state.counters["ratio_to_naive"] = bytesPerFrame / naivePerFrame;
}

// The frame encoder over the playback cycle, one frame per iteration.
void BM_FrameEncoder(benchmark::State& state) {
  const TerminalSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const ColourMode mode = state.range(2) ? ColourMode::TrueColour : ColourMode::Standard16;
  const Cycle& cycle = cycleAt(size);
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  TerminalFrameEncoder encoder(mode, sink);
  encoder.drawWhole(cycle.grids[kCyclePages - 1]);
  bytes = 0;
  long frames = 0;
  for (auto _ : state) {
    encoder.drawChanges(cycle.grids[frames % kCyclePages]);
    ++frames;
  }
  reportBytes(state, static_cast<double>(bytes) / static_cast<double>(frames),
              naiveBytesPerFrame(cycle));
}
BENCHMARK(BM_FrameEncoder)
    ->ArgNames({"columns", "rows", "truecolour"})
    ->Args({320, 100, 1})
    ->Args({320, 100, 0})
    ->Args({330, 120, 1})
    ->Args({80, 24, 1})
    ->Args({80, 24, 0});

// Half blocks and braille at the same size over the same cycle, one frame per iteration; the
// braille run reports its bytes against the half blocks'.
double halfBlockBytesPerFrame(TerminalSize size, ColourMode mode) {
  const Cycle& cycle = cycleAt(size);
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  TerminalFrameEncoder encoder(mode, sink);
  encoder.drawWhole(cycle.grids[kCyclePages - 1]);
  bytes = 0;
  for (int i = 0; i < kCyclePages; ++i)
    encoder.drawChanges(cycle.grids[i]);
  return static_cast<double>(bytes) / kCyclePages;
}

void BM_BrailleEncoder(benchmark::State& state) {
  const TerminalSize size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  const ColourMode mode = state.range(2) ? ColourMode::TrueColour : ColourMode::Standard16;
  static std::array<BrailleGrid, kCyclePages> grids;
  BraillePicture picture;
  picture.resize(size);
  for (int i = 0; i < kCyclePages; ++i)
    picture.render(playbackPages()[i], grids[i]);
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  BrailleFrameEncoder encoder(mode, sink);
  encoder.drawWhole(grids[kCyclePages - 1]);
  bytes = 0;
  long frames = 0;
  for (auto _ : state) {
    encoder.drawChanges(grids[frames % kCyclePages]);
    ++frames;
  }
  const double perFrame = static_cast<double>(bytes) / static_cast<double>(frames);
  const double halfBlocks = halfBlockBytesPerFrame(size, mode);
  state.counters["bytes_per_frame"] = perFrame;
  state.counters["bytes_per_s_at_default_hold"] = perFrame / kFrameSeconds;
  state.counters["half_block_bytes_per_frame"] = halfBlocks;
  state.counters["ratio_to_half_blocks"] = perFrame / halfBlocks;
}
BENCHMARK(BM_BrailleEncoder)
    ->ArgNames({"columns", "rows", "truecolour"})
    ->Args({80, 24, 1})
    ->Args({80, 24, 0})
    ->Args({200, 60, 1});

// The naive encoder over the same cycle, for its time per frame.
void BM_NaiveEncoder(benchmark::State& state) {
  const Cycle& cycle = cycleAt({320, 100});
  std::size_t bytes = 0;
  ByteSink sink([&bytes](std::string_view chunk) { bytes += chunk.size(); });
  long frames = 0;
  for (auto _ : state) {
    encodeNaive(cycle.grids[frames % kCyclePages], cycle.grids[(frames + 1) % kCyclePages], sink);
    ++frames;
  }
  const double perFrame = static_cast<double>(bytes) / static_cast<double>(frames);
  reportBytes(state, perFrame, perFrame);
}
BENCHMARK(BM_NaiveEncoder);

// A page to cells at the exact size and at a small one, as the terminal backend does per frame.
void BM_RenderPage(benchmark::State& state) {
  TerminalPicture picture;
  picture.resize({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  static CellGrid grid;
  int i = 0;
  for (auto _ : state) {
    picture.render(playbackPages()[i++ % kCyclePages], grid);
    benchmark::DoNotOptimize(grid);
  }
}
BENCHMARK(BM_RenderPage)->ArgNames({"columns", "rows"})->Args({320, 100})->Args({80, 24});

// A page to braille cells, at a small size and at the exact one.
void BM_RenderBraille(benchmark::State& state) {
  BraillePicture picture;
  picture.resize({static_cast<int>(state.range(0)), static_cast<int>(state.range(1))});
  static BrailleGrid grid;
  int i = 0;
  for (auto _ : state) {
    picture.render(playbackPages()[i++ % kCyclePages], grid);
    benchmark::DoNotOptimize(grid);
  }
}
BENCHMARK(BM_RenderBraille)->ArgNames({"columns", "rows"})->Args({80, 24})->Args({160, 50});

}  // namespace

BENCHMARK_MAIN();
