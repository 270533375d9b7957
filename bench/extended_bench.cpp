// The portable extended type against the native one: the whole drawing, each animation core
// compiled against one of them, and the arithmetic that the drawing is made of.

#include <benchmark/benchmark.h>

#include <cmath>

#include "numeric/SoftExtended.h"

namespace whorls::bench {
unsigned long drawWholeFigure();  // against the build's native extended type
}
namespace whorls_soft::bench {
unsigned long drawWholeFigure();  // the same sources against SoftExtended
}

namespace {

void BM_WholeDrawing_Native(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(whorls::bench::drawWholeFigure());
}
BENCHMARK(BM_WholeDrawing_Native)->Unit(benchmark::kMillisecond);

void BM_WholeDrawing_Soft(benchmark::State& state) {
  // Both cores must have drawn the same pages, or the comparison means nothing.
  if (whorls_soft::bench::drawWholeFigure() != whorls::bench::drawWholeFigure()) {
    state.SkipWithError("the two extended types drew different pages");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(whorls_soft::bench::drawWholeFigure());
}
BENCHMARK(BM_WholeDrawing_Soft)->Unit(benchmark::kMillisecond);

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
