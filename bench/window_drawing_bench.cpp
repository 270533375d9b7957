// The whole drawing with the window backend against the same drawing off-screen, side by side
// in one run; the figure is the counter window_per_offscreen. Run it with a display (a virtual
// one will do):
//   xvfb-run -a -s '-screen 0 1280x1024x24' build/bench/window_drawing_bench
// Each drawing is timed from the first frame advance to the playback's first poll; opening and
// closing the window are left out.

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

// The two draw by turns, one drawing each, in alternating order, so that a load that comes and
// goes on the machine falls on both alike and the ratio holds. A window per drawing, as the
// program makes one: SDL is started and ended with each.
void BM_Drawing_WindowAgainstOffscreen(benchmark::State& state) {
  double offscreen = 0, inWindow = 0;
  bool windowFirst = false;
  for (auto _ : state) {
    KeyQueue queue;
    auto window = openWindowPlatform(queue, nullptr);
    // A virtual X server now and then turns away a connection made just after the last
    // window's was closed; the next attempt is let in.
    for (int attempt = 1; attempt < 5 && !window; ++attempt)
      window = openWindowPlatform(queue, nullptr);
    if (!window || !*window) {
      state.SkipWithError(window ? "no window: run it with a display" : window.message().c_str());
      return;
    }
    OffscreenPlatform platform(OffscreenPlatform::Pace::Immediate);
    if (windowFirst) inWindow += drawOnce(**window);
    offscreen += drawOnce(platform);
    if (!windowFirst) inWindow += drawOnce(**window);
    windowFirst = !windowFirst;
  }
  const auto drawings = static_cast<double>(state.iterations());
  state.counters["offscreen_ms"] = offscreen * 1e3 / drawings;
  state.counters["window_ms"] = inWindow * 1e3 / drawings;
  state.counters["window_per_offscreen"] = inWindow / offscreen;
}
BENCHMARK(BM_Drawing_WindowAgainstOffscreen)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
