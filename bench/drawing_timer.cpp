// The whole drawing with the portable extended type, timed drawing by drawing, for the
// comparison of the browser's build (run under Node) with the native one:
//   whorls_drawing_timer [DRAWINGS]     (default 20)
// prints one line per drawing, "drawing N: MS ms CHECKSUM". The first drawing of a process is
// the cold one: under Node its code starts in the baseline compiler. scripts/bench-web.sh runs
// both builds and reports the ratios.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Natively the portable core is the second copy, compiled into its own namespace (see
// bench/CMakeLists.txt); in the WebAssembly build it is the only one.
#ifndef WHORLS_TIMED_CORE
#define WHORLS_TIMED_CORE whorls
#endif

namespace WHORLS_TIMED_CORE::bench {
struct Drawing {
  std::uint64_t checksum;
  double seconds;
};
Drawing drawWholeFigure();
}  // namespace WHORLS_TIMED_CORE::bench

int main(int argc, char** argv) {
  const int drawings = argc > 1 ? std::atoi(argv[1]) : 20;
  for (int i = 1; i <= drawings; ++i) {
    const auto drawing = WHORLS_TIMED_CORE::bench::drawWholeFigure();
    std::printf("drawing %d: %.3f ms %" PRIu64 "\n", i, drawing.seconds * 1e3, drawing.checksum);
    std::fflush(stdout);
  }
  return 0;
}
