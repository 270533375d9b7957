// The whole drawing on the off-screen display, and one page copy, each against plain memcpy of
// the same bytes measured in the same run.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "platform/offscreen/OffscreenPlatform.h"

namespace {

using namespace whorls;

constexpr long kAdvances = 3061;

// Ends the run with Esc at the playback's first hold, right after the last advance.
const std::vector<ScriptedKey> kEscAfterDrawing = {
    {ScriptedKey::From::Playback, 0, KeyPress::of(keys::kEsc)}};

ConsoleStreams silentStreams() {
  ConsoleStreams streams;
  streams.output = sys::Stream::discard();
  streams.inputIsConsole = true;
  return streams;
}

void BM_WholeDrawing(benchmark::State& state) {
  const ConsoleStreams streams = silentStreams();
  for (auto _ : state) {
    ScriptedKeys keys(kEscAfterDrawing);
    OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
    auto display = std::make_unique<DisplayServices>(platform, keys, streams);
    display->addObserver(&keys);
    Animation animation(*display);
    try {
      animation.runScene();
    } catch (const ProgramEnd&) {
    }
    benchmark::DoNotOptimize(display->pages().page(1).data());
  }
  ::close(static_cast<int>(streams.output.native()));
}
BENCHMARK(BM_WholeDrawing)->Unit(benchmark::kMillisecond);

// The dots' arithmetic alone: the same animation on a display that does nothing at all.
class NullDisplay final : public AnimationDisplay {
 public:
  void printLine(std::string_view) override {}
  void clearDrawPage() override {}
  void selectPages(int, int) override {}
  void copyPage(int, int) override {}
  void setForeground(int) override {}
  void setWorldWindow(float, float, float, float) override {}
  void plotPoint(float x, float y, int) override { benchmark::DoNotOptimize(x + y); }
  KeyString pollKey() override { return ++polls_ > kAdvances ? keys::kEsc : KeyString(); }
  void holdSteps(long) override {}
  [[noreturn]] void endProgram() override { throw ProgramEnd{0}; }

 private:
  long polls_ = 0;
};

void BM_DotArithmeticOnly(benchmark::State& state) {
  for (auto _ : state) {
    NullDisplay display;
    Animation animation(display);
    try {
      animation.runScene();
    } catch (const ProgramEnd&) {
    }
  }
}
BENCHMARK(BM_DotArithmeticOnly)->Unit(benchmark::kMillisecond);

// The baseline of the drawing: the page copies of its frame advances, done with plain memcpy.
void BM_MemcpyOfEveryAdvance(benchmark::State& state) {
  static std::array<std::array<std::uint8_t, PageMemory::kPixels>, 7> pages{};
  for (auto _ : state) {
    for (long i = 0; i < kAdvances; ++i) {
      std::memcpy(pages[0].data(), pages[1 + i % 6].data(), PageMemory::kPixels);
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_MemcpyOfEveryAdvance)->Unit(benchmark::kMillisecond);

void BM_CopyPageToScreen(benchmark::State& state) {
  const ConsoleStreams streams = silentStreams();
  KeyQueue queue;
  QueuedKeys keys(queue);
  OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
  auto display = std::make_unique<DisplayServices>(platform, keys, streams);
  display->selectPages(1, 0);
  int source = 1;
  for (auto _ : state) {
    display->copyPage(source, 0);
    source = source % 6 + 1;
    benchmark::ClobberMemory();
  }
  ::close(static_cast<int>(streams.output.native()));
}
BENCHMARK(BM_CopyPageToScreen);

void BM_MemcpyPage(benchmark::State& state) {
  static std::array<std::array<std::uint8_t, PageMemory::kPixels>, 7> pages{};
  int source = 1;
  for (auto _ : state) {
    std::memcpy(pages[0].data(), pages[source].data(), PageMemory::kPixels);
    source = source % 6 + 1;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_MemcpyPage);

}  // namespace
