#pragma once
// Test support: starts a child program with posix_spawn, its standard descriptors, signals,
// session and environment set up by the spawn itself. Tests start their children this way, not
// by fork and exec: under qemu-user a forked test's child hangs before it reaches exec. Only what
// posix_spawn cannot do in the child (a system call filter, native runs only) still forks.
//
//   ProgramStart start;
//   start.open(0, "/dev/null", O_RDONLY);
//   start.defaultSignals({SIGPIPE});
//   const Result<pid_t> pid = start.start(programCommand(program));

#include <spawn.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "display/Result.h"

namespace whorls::testing {

class ProgramStart {
 public:
  ProgramStart();  // the test's own environment, descriptors and signal mask
  ~ProgramStart();
  ProgramStart(const ProgramStart&) = delete;
  ProgramStart& operator=(const ProgramStart&) = delete;

  // The descriptor actions, done in the child in the order given.
  void open(int fd, const std::string& path, int flags, mode_t mode = 0644);
  void duplicate(int from, int to);
  void close(int fd);

  // These signals start at their default action (an ignored one would stay ignored).
  void defaultSignals(std::initializer_list<int> signals);
  // No signal is blocked in the child, whatever the test blocks.
  void unblockAllSignals();
  // The child leads a new session. glibc makes it before the descriptor actions, so a terminal
  // opened by name there (without O_NOCTTY) becomes the child's controlling terminal.
  void newSession();
  // A new session, with the terminal `name` as its controlling terminal and standard
  // descriptors. The caller closes the test's own descriptors of the terminal in the child.
  void onTerminal(const std::string& name);

  void unsetEnvironment(const std::string& name);
  void setEnvironment(const std::string& name, const std::string& value);

  // Starts `command` (its first word looked up in PATH); the child's process id.
  Result<pid_t> start(const std::vector<std::string>& command);

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  short flags_ = 0;
  sigset_t defaults_;
  std::vector<std::string> environment_;
};

}  // namespace whorls::testing
