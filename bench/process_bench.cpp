// whorls as a user runs it, as whole processes, against baselines measured in the same run:
// start to exit with empty input against a C++ program that writes one line, and the whole
// headless drawing against the page traffic it cannot avoid (one 64,000-byte copy per frame
// advance). Peak memory of the runs is reported as a counter.
//
//   build/bench/process_bench  (from the build folder's parent or anywhere)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The largest resident size of the runs of the current benchmark, in kilobytes.
long peakKilobytes = 0;

// Runs `program` with standard input from `input` and output to /dev/null; its exit status.
int run(const std::string& program, const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    // No display: the headless path, as on a server.
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
      env.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The keys of the whole drawing: one byte for each of its frame advances, counted in a capture
// of the figure, so that the end of the input ends the program at the playback's first poll.
const std::string& drawingInput() {
  static const std::string path = [] {
    const std::string folder = "/tmp/whorls-process-bench";
    std::system(("rm -rf " + folder + " && mkdir -p " + folder + " && " + WHORLS_CAPTURE_BINARY +
                 " --keys @playback:esc " + folder + "/capture")
                    .c_str());
    std::ifstream trace(folder + "/capture/trace.txt");
    long advances = 0;
    for (std::string line; std::getline(trace, line);)
      advances += line.rfind("select ", 0) == 0;
    const std::string keys = folder + "/drawing-keys";
    // The first selection enters the page mode; every one after it is a frame advance.
    std::ofstream(keys) << std::string(static_cast<std::size_t>(std::max(0L, advances - 1)), 'x');
    return keys;
  }();
  return path;
}

void BM_OneLineProgram(benchmark::State& state) {
  for (auto _ : state) {
    if (run(WHORLS_ONE_LINE_BINARY, "/dev/null") != 0) state.SkipWithError("it failed");
  }
}
BENCHMARK(BM_OneLineProgram)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WhorlsEmptyInput(benchmark::State& state) {
  peakKilobytes = 0;
  for (auto _ : state) {
    if (run(WHORLS_BINARY, "/dev/null") != 0) state.SkipWithError("whorls failed");
  }
  state.counters["peak_kB"] = static_cast<double>(peakKilobytes);
}
BENCHMARK(BM_WhorlsEmptyInput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WhorlsWholeDrawing(benchmark::State& state) {
  const std::string& input = drawingInput();
  peakKilobytes = 0;
  for (auto _ : state) {
    if (run(WHORLS_BINARY, input) != 0) state.SkipWithError("whorls failed");
  }
  state.counters["peak_kB"] = static_cast<double>(peakKilobytes);
}
BENCHMARK(BM_WhorlsWholeDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: 3,061 page copies of 64,000 bytes, in this process.
void BM_PageFloor(benchmark::State& state) {
  static std::array<std::array<unsigned char, 64000>, 8> pages{};
  for (auto _ : state) {
    for (int n = 0; n < 3061; ++n) {
      std::memcpy(pages[0].data(), pages[n % 6 + 1].data(), pages[0].size());
      benchmark::ClobberMemory();
    }
  }
}
BENCHMARK(BM_PageFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
