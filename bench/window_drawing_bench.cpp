// The whole drawing with the window backend against the same drawing off-screen, side by side
// in one run. Run it with a display (a virtual one will do):
//   xvfb-run -s '-screen 0 1280x1024x24' build/bench/window_drawing_bench
// Each iteration times the drawing only, from the first frame advance to the playback's first
// poll; opening and closing the window are left out.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "animation/Animation.h"
#include "display/DisplayServices.h"
#include "display/KeySource.h"
#include "platform/offscreen/OffscreenPlatform.h"
#include "platform/window/WindowPlatform.h"

namespace {

using namespace whorls;

// Times the drawing: from the first poll (the first frame advance) to the playback's first.
class DrawingTimer final : public DisplayObserver {
 public:
  explicit DrawingTimer(const ScriptedKeys& keys) : keys_(keys) {}
  void beforePoll(long poll) override {
    const auto now = std::chrono::steady_clock::now();
    if (poll == 1) start_ = now;
    if (poll == keys_.playbackStart())
      seconds_ = std::chrono::duration<double>(now - start_).count();
  }
  double seconds() const { return seconds_; }

 private:
  const ScriptedKeys& keys_;
  std::chrono::steady_clock::time_point start_{};
  double seconds_ = 0;
};

double drawOnce(Platform& platform) {
  static const sys::Stream nowhere = sys::Stream::discard();
  ConsoleStreams streams;
  streams.output = nowhere;
  streams.error = nowhere;
  ScriptedKeys keys({{ScriptedKey::From::Playback, 0, KeyPress::of(keys::kEsc)}});
  DisplayServices display(platform, keys, streams);
  display.addObserver(&keys);
  DrawingTimer timer(keys);
  display.addObserver(&timer);
  Animation animation(display);
  try {
    animation.runScene();
  } catch (const ProgramEnd&) {
  }
  return timer.seconds();
}

void BM_DrawingOffscreen(benchmark::State& state) {
  for (auto _ : state) {
    OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
    state.SetIterationTime(drawOnce(platform));
  }
}
BENCHMARK(BM_DrawingOffscreen)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DrawingInWindow(benchmark::State& state) {
  for (auto _ : state) {
    KeyQueue queue;
    auto window = openWindowPlatform(queue, nullptr);
    if (!window || !*window) {
      state.SkipWithError("no window: run it with a display");
      return;
    }
    state.SetIterationTime(drawOnce(**window));
  }
}
BENCHMARK(BM_DrawingInWindow)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
