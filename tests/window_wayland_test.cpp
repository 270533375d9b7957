#include <fcntl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "support/ProgramStart.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

// A Wayland compositor named that is not there, and no X server: the program says so in one
// line of its own on standard error and runs without a window.
struct MissingCompositor {
  const char* name;
  const char* waylandDisplay;  // "@" stands for the test's empty folder
  bool runtimeDirSet;
};

class WaylandMissing : public ::testing::TestWithParam<MissingCompositor> {};

TEST_P(WaylandMissing, IsOneLineOfTheProgramsOwn) {
  const MissingCompositor& c = GetParam();
  const std::string dir = testing::makeTempDir();
  std::string display = c.waylandDisplay;
  if (display.front() == '@') display = dir + display.substr(1);
  testing::ProgramStart start;
  start.open(0, "/dev/null", O_RDONLY);
  start.open(1, dir + "/stdout", O_WRONLY | O_CREAT | O_TRUNC);
  start.open(2, dir + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
  start.unsetEnvironment("DISPLAY");
  start.unsetEnvironment("SDL_VIDEODRIVER");
  start.setEnvironment("WAYLAND_DISPLAY", display);
  if (c.runtimeDirSet) {
    start.setEnvironment("XDG_RUNTIME_DIR", dir);
  } else {
    start.unsetEnvironment("XDG_RUNTIME_DIR");
  }
  const Result<pid_t> pid = start.start(testing::programCommand(WHORLS_BINARY));
  ASSERT_TRUE(pid) << pid.message();
  int status = 0;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::readFile(dir + "/stdout"), "1\r\n");
  const std::string errors = testing::readFile(dir + "/stderr");
  EXPECT_EQ(errors.rfind("whorls: no window (", 0), 0u) << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Window, WaylandMissing,
    ::testing::Values(MissingCompositor{"NoRuntimeFolder", "wayland-0", false},
                      MissingCompositor{"NoSocketInTheRuntimeFolder", "wayland-0", true},
                      MissingCompositor{"NoSocketAtAFullPath", "@/wayland-9", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace whorls
