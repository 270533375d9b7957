// The portable extended type against the native one: the whole drawing, each animation core
// compiled against one of them, and the arithmetic that the drawing is made of. The whole
// drawing's figure is the counter soft_per_native (an iteration's time is of both drawings).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "numeric/SoftExtended.h"

// Each draws the whole figure once and gives the time of the drawing alone (without the
// set-up and the checksum, which cost both types alike) and a checksum of the pages.
namespace whorls::bench {
struct Drawing {
  std::uint64_t checksum;
  double seconds;
};
Drawing drawWholeFigure();  // against the build's native extended type
}  // namespace whorls::bench
namespace whorls_soft::bench {
struct Drawing {
  std::uint64_t checksum;
  double seconds;
};
Drawing drawWholeFigure();  // the same sources against SoftExtended
}  // namespace whorls_soft::bench

namespace {

// The two types draw by turns, one drawing each, in alternating order, so that a load that
// comes and goes on the machine falls on both alike and the ratio holds.
void BM_WholeDrawing_Interleaved(benchmark::State& state) {
  // Both cores must have drawn the same pages, or the comparison means nothing.
  if (whorls_soft::bench::drawWholeFigure().checksum != whorls::bench::drawWholeFigure().checksum) {
    state.SkipWithError("the two extended types drew different pages");
    return;
  }
  auto timed = [](auto draw) { return draw().seconds; };
  double native = 0, soft = 0;
  bool nativeFirst = true;
  for (auto _ : state) {
    if (nativeFirst) native += timed(whorls::bench::drawWholeFigure);
    soft += timed(whorls_soft::bench::drawWholeFigure);
    if (!nativeFirst) native += timed(whorls::bench::drawWholeFigure);
    nativeFirst = !nativeFirst;
  }
  const auto drawings = static_cast<double>(state.iterations());
  state.counters["native_ms"] = native * 1e3 / drawings;
  state.counters["soft_ms"] = soft * 1e3 / drawings;
  state.counters["soft_per_native"] = soft / native;
}
BENCHMARK(BM_WholeDrawing_Interleaved)->Unit(benchmark::kMillisecond);

// The kernels, on angles and values like the drawing's.
template <class T>
T angleOf(int i) {
  return T(0.15707797f) * T(i % 40) + T(0.001);
}

template <class T, class Function>
void runUnary(benchmark::State& state, Function function) {
  T inputs[64];
  for (int i = 0; i < 64; ++i)
    inputs[i] = angleOf<T>(i);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(function(inputs[i]));
    i = (i + 1) & 63;
  }
}

void BM_Sine_Native(benchmark::State& state) {
  runUnary<long double>(state, [](long double x) { return std::sin(x); });
}
void BM_Sine_Soft(benchmark::State& state) {
  runUnary<whorls::SoftExtended>(state, [](whorls::SoftExtended x) { return sin(x); });
}
void BM_MultiplyAdd_Native(benchmark::State& state) {
  runUnary<long double>(state, [](long double x) { return x * 0.53166666666666662L + x; });
}
void BM_MultiplyAdd_Soft(benchmark::State& state) {
  const whorls::SoftExtended scale(0.53166666666666662);
  runUnary<whorls::SoftExtended>(state, [&](whorls::SoftExtended x) { return x * scale + x; });
}
BENCHMARK(BM_Sine_Native);
BENCHMARK(BM_Sine_Soft);
BENCHMARK(BM_MultiplyAdd_Native);
BENCHMARK(BM_MultiplyAdd_Soft);

}  // namespace

BENCHMARK_MAIN();
