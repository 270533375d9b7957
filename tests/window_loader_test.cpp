#include <fcntl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ProgramStart.h"
#include "support/TestDisplay.h"

namespace whorls {
namespace {

// A window module beside the program that does not give its entry, in the way where dlerror
// has no message for it: the program says so in one line and runs without a window.
TEST(WindowLoader, AModuleWithoutItsEntryIsOneLine) {
  const std::string dir = testing::makeTempDir();
  std::filesystem::copy_file(WHORLS_BINARY, dir + "/whorls");
  std::filesystem::copy_file(WHORLS_MODULE_WITHOUT_ENTRY, dir + "/whorls-window.so");
  testing::ProgramStart start;
  start.open(0, "/dev/null", O_RDONLY);
  start.open(1, dir + "/stdout", O_WRONLY | O_CREAT | O_TRUNC);
  start.open(2, dir + "/stderr", O_WRONLY | O_CREAT | O_TRUNC);
  start.setEnvironment("DISPLAY", ":999");  // only named: the module fails before any display
  const Result<pid_t> pid = start.start(testing::programCommand(dir + "/whorls"));
  ASSERT_TRUE(pid) << pid.message();
  int status = 0;
  ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::readFile(dir + "/stdout"), "1\r\n");
  const std::string errors = testing::readFile(dir + "/stderr");
  EXPECT_EQ(errors, "whorls: no window (the window module has no entry whorls_open_window)\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace whorls
