/*
 * Gathers everything a child should start with and hands it to a single posix_spawnp call. The
 * constructor copies the test's environment; the other setters queue descriptor actions, set spawn
 * attributes or edit that copy, so the test process itself stays as it was. Nothing is launched
 * until start() passes on the collected state.
 */
#include "support/ProgramStart.h"

#include <fcntl.h>
#include <signal.h>

#include <cstring>

extern char** environ;

namespace whorls::testing {

ProgramStart::ProgramStart() {
  posix_spawn_file_actions_init(&actions_);
  posix_spawnattr_init(&attributes_);
  sigemptyset(&defaults_);
  for (char** entry = environ; *entry; ++entry)
    environment_.emplace_back(*entry);
}

ProgramStart::~ProgramStart() {
  posix_spawnattr_destroy(&attributes_);
  posix_spawn_file_actions_destroy(&actions_);
}

void ProgramStart::open(int fd, const std::string& path, int flags, mode_t mode) {
  posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, mode);
}

void ProgramStart::duplicate(int from, int to) {
  posix_spawn_file_actions_adddup2(&actions_, from, to);
}

void ProgramStart::close(int fd) {
  posix_spawn_file_actions_addclose(&actions_, fd);
}

// The set accumulates over calls: after {SIGPIPE} and then {SIGINT}, both are reset in the child.
void ProgramStart::defaultSignals(std::initializer_list<int> signals) {
  for (int signal : signals)
    sigaddset(&defaults_, signal);
  posix_spawnattr_setsigdefault(&attributes_, &defaults_);
  // posix_spawn ignores the signal set unless this flag is given; start() passes on all the flags
  // gathered so far.
  flags_ |= POSIX_SPAWN_SETSIGDEF;
}

void ProgramStart::unblockAllSignals() {
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes_, &none);
  flags_ |= POSIX_SPAWN_SETSIGMASK;
}

void ProgramStart::newSession() {
  flags_ |= POSIX_SPAWN_SETSID;
}

void ProgramStart::onTerminal(const std::string& name) {
  newSession();
  // Descriptor 0 must be open before 1 and 2 are duplicated from it, as the child runs the actions
  // in this order.
  open(0, name, O_RDWR);
  duplicate(0, 1);
  duplicate(0, 2);
}

void ProgramStart::unsetEnvironment(const std::string& name) {
  // The "=" keeps longer names apart: unsetting DISPLAY removes "DISPLAY=:0" but leaves
  // "DISPLAY_NAME=x".
  const std::string prefix = name + "=";
  std::erase_if(environment_,
                [&](const std::string& entry) { return entry.rfind(prefix, 0) == 0; });
}

void ProgramStart::setEnvironment(const std::string& name, const std::string& value) {
  // Dropping the old entry first keeps the name from appearing twice in the child's environment.
  unsetEnvironment(name);
  environment_.push_back(name + "=" + value);
}

Result<pid_t> ProgramStart::start(const std::vector<std::string>& command) {
  // The pointer array needs writable, null-terminated words, so it points into this copy, which
  // must not change afterwards. `command` needs at least one word.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment_)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  posix_spawnattr_setflags(&attributes_, flags_);
  pid_t pid = -1;
  // The error number is the return value; errno is not consulted.
  const int error =
      posix_spawnp(&pid, argv.front(), &actions_, &attributes_, argv.data(), envp.data());
  if (error != 0)
    return Result<pid_t>::failure("cannot start " + command.front() + ": " + std::strerror(error));
  return pid;
}

}  // namespace whorls::testing
