// Bytes a terminal receives per playback frame of the real figure, for the frame encoder and
// for a naive encoder (a cursor move and both 24-bit colours for every changed cell) measured
// in the same run, and the time it takes to turn a page into bytes.

#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <array>
#include <cstdio>
#include <string>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/Palette.h"
#include "display/TerminalFrameEncoder.h"
#include "display/TerminalPicture.h"
#include "platform/OffscreenPlatform.h"

namespace {

using namespace whorls;

constexpr int kCyclePages = 6;
constexpr int kDefaultHoldCount = 23;
// One playback frame at the starting hold; the page copy adds next to nothing.
constexpr double kFrameSeconds = kDefaultHoldCount * kHoldStep.count() / 1000.0;

struct FigureComplete {};

class StopAtPlayback final : public DisplayObserver {
 public:
  void onHold(long) override { throw FigureComplete{}; }
};

// Pages 1 to 6 as the playback shows them, from the animation itself.
const std::array<PageMemory::Page, kCyclePages>& playbackPages() {
  static const auto pages = [] {
    KeyQueue keys;
    OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
    ConsoleStreams streams;
    streams.output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    streams.inputIsConsole = true;
    DisplayServices display(platform, keys, streams);
    StopAtPlayback stop;
    display.setObserver(&stop);
    Animation animation(display);
    try {
      animation.runScene();
    } catch (const FigureComplete&) {
    } catch (const ProgramEnd&) {
    }
    std::array<PageMemory::Page, kCyclePages> result;
    for (int i = 0; i < kCyclePages; ++i)
      result[i] = display.pages().page(i + 1);
    return result;
  }();
  return pages;
}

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
    ->Args({80, 24, 1});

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

// A page to cells at the exact size and at a small one, as the render thread does per frame.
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

}  // namespace

BENCHMARK_MAIN();
