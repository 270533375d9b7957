#include "support/TestDisplay.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace whorls::testing {

namespace {
std::string contents(std::FILE* file) {
  std::fflush(file);
  const int fd = fileno(file);
  std::string text;
  char buffer[4096];
  ssize_t got;
  off_t offset = 0;
  while ((got = ::pread(fd, buffer, sizeof buffer, offset)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return text;
}
}  // namespace

long CallLog::count(Call::Kind kind) const {
  return std::count_if(calls.begin(), calls.end(),
                       [kind](const Call& call) { return call.kind == kind; });
}

TestDisplay::TestDisplay(TestDisplayOptions options) {
  output_ = std::tmpfile();
  error_ = std::tmpfile();
  ConsoleStreams streams;
  streams.output = fileno(output_);
  streams.error = fileno(error_);
  streams.outputIsConsole = options.outputIsConsole;
  if (options.redirectedInput) {
    input_ = std::tmpfile();
    std::fwrite(options.redirectedInput->data(), 1, options.redirectedInput->size(), input_);
    std::fflush(input_);
    std::rewind(input_);
    streams.input = fileno(input_);
    streams.inputIsConsole = false;
  } else {
    streams.input = -1;
    streams.inputIsConsole = true;
  }
  display_.emplace(platform_, keys_, streams);
  display_->setObserver(&log_);
}

TestDisplay::~TestDisplay() {
  display_.reset();
  for (std::FILE* file : {input_, output_, error_}) {
    if (file) std::fclose(file);
  }
}

std::string TestDisplay::output() const {
  return contents(output_);
}
std::string TestDisplay::errors() const {
  return contents(error_);
}

std::optional<int> TestDisplay::exitStatusOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.exitStatus;
  }
  return std::nullopt;
}

std::vector<std::string> programCommand(const std::string& program) {
  std::vector<std::string> command;
  // A cross build's programs run under the emulator (a command line of its own words).
#ifdef WHORLS_PROGRAM_PREFIX
  std::istringstream words(WHORLS_PROGRAM_PREFIX);
  for (std::string word; words >> word;)
    command.push_back(word);
#endif
  command.push_back(program);
  return command;
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& inputPath) {
  const std::string dir = makeTempDir();
  const std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, inputPath.empty() ? "/dev/null" : inputPath.c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<std::string> command = programCommand(program);
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : command)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  // No display: the program must do without one, as it would on a server.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  ProcessResult result;
  const int spawned =
      posix_spawnp(&pid, command.front().c_str(), &actions, nullptr, argv.data(), envp.data());
  if (spawned != 0) {
    posix_spawn_file_actions_destroy(&actions);
    throw std::runtime_error("cannot start " + program);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.output = readFile(outPath);
  result.errors = readFile(errPath);
  return result;
}

std::string makeTempDir() {
  char pattern[] = "/tmp/whorls-test-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (!dir) throw std::runtime_error("cannot make a temporary folder");
  return dir;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace whorls::testing
