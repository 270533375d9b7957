/*
 * Runs the code under test in two ways: inside the test process on a TestDisplay, or as a child
 * program whose results come back in a ProcessResult. A TestDisplay puts temporary files behind
 * the display's streams, takes its keys from the source the options name, and reads the files back
 * when a test asks for the output. For a child, runProgramWith lists the redirections and the
 * environment in a ProgramStart, starts the command, waits for it and then collects what it wrote.
 * Folders made along the way are recorded and removed at the latest when the test program exits.
 */
#include "support/TestDisplay.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/ProgramStart.h"

namespace whorls::testing {

namespace {
// Reads by descriptor with an offset of its own. pread leaves the file position alone, so a test
// can look at the output midway and later writes still land at the end. A text of 5000 bytes comes
// in as 4096, then 904, and the next read returns 0 and ends the loop.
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

namespace {
std::FILE* inputOf(const TestDisplayOptions& options) {
  if (options.keys != TestDisplayOptions::Keys::RedirectedInput) return nullptr;
  std::FILE* input = std::tmpfile();
  std::fwrite(options.redirectedInput.data(), 1, options.redirectedInput.size(), input);
  std::fflush(input);
  // The descriptor shares this position. Left at the end of the text, the key source would meet
  // the end of input on its first read.
  std::rewind(input);
  return input;
}
}  // namespace

// The key source is picked while pollLimit_ is being initialized, and the choice uses input_ and
// redirectedKeys_. Members are initialized in the order of their declaration, so both must stay
// declared before pollLimit_.
TestDisplay::TestDisplay(TestDisplayOptions options)
    : input_(inputOf(options)),
      pollLimit_(
          [&]() -> KeySource& {
            switch (options.keys) {
              case TestDisplayOptions::Keys::Script:
                return script_;
              case TestDisplayOptions::Keys::RedirectedInput:
                return redirectedKeys_.emplace(sys::Stream(fileno(input_)), platform_);
              case TestDisplayOptions::Keys::Queue:
                break;
            }
            return queuedKeys_;
          }(),
          100000) {
  output_ = std::tmpfile();
  error_ = std::tmpfile();
  ConsoleStreams streams;
  streams.output = sys::Stream(fileno(output_));
  streams.error = sys::Stream(fileno(error_));
  streams.outputIsConsole = options.outputIsConsole;
  streams.input = input_ ? sys::Stream(fileno(input_)) : sys::Stream();
  // Without an input file the display is told that its input is a console, though the stream it
  // gets is a default one; keys then come from the script or the queue.
  streams.inputIsConsole = input_ == nullptr;
  display_.emplace(platform_, pollLimit_, streams);
  display_->addObserver(&log_);
  display_->addObserver(&script_);
}

TestDisplay::~TestDisplay() {
  // The display goes first, while the descriptors it was given are still open. input_ is null
  // unless input was redirected, hence the check in the loop.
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

// Gives the status carried by a ProgramEnd, or nothing if the body returns normally, so an exit
// with 0 differs from no exit. Other exceptions pass through to the test.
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
  // Split at white space, so no single word of the prefix can contain a blank.
  for (std::string word; words >> word;)
    command.push_back(word);
#endif
  command.push_back(program);
  return command;
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& inputPath) {
  ProgramStreams streams;
  if (!inputPath.empty()) streams.input = Redirection::file(inputPath);
  return runProgramWith(program, args, streams);
}

ProcessResult runProgramWith(const std::string& program, const std::vector<std::string>& args,
                             const ProgramStreams& streams) {
  const std::string dir = makeTempDir();
  const std::string outPath = dir + "/stdout", errPath = dir + "/stderr";
  ProgramStart start;
  int brokenPipe[2] = {-1, -1};
  // Adds the action for one descriptor of the child. The flags apply to a named file; a captured
  // stream is opened for writing whatever they say.
  const auto redirect = [&](int fd, const Redirection& to, int flags, const std::string& captured) {
    switch (to.kind) {
      case Redirection::Kind::File:
        start.open(fd, to.path, flags);
        break;
      case Redirection::Kind::Captured:
        start.open(fd, captured, O_WRONLY | O_CREAT | O_TRUNC);
        break;
      case Redirection::Kind::Closed:
        start.close(fd);
        break;
      case Redirection::Kind::BrokenPipe:
        if (::pipe(brokenPipe) != 0) throw std::runtime_error("no pipe");
        ::close(brokenPipe[0]);
        // With the read end closed before the start, nobody can read from this pipe, and the
        // child's first write to it fails with EPIPE or raises SIGPIPE. The child keeps just the
        // copy at fd.
        start.duplicate(brokenPipe[1], fd);
        start.close(brokenPipe[1]);
        break;
    }
  };
  redirect(0, streams.input, O_RDONLY, dir + "/stdin");
  redirect(1, streams.output, O_WRONLY | O_CREAT | O_TRUNC, outPath);
  redirect(2, Redirection::captured(), O_WRONLY, errPath);
  std::vector<std::string> command = programCommand(program);
  command.insert(command.end(), args.begin(), args.end());
  // No display: the program must do without one, as it would on a server.
  start.unsetEnvironment("DISPLAY");
  start.unsetEnvironment("WAYLAND_DISPLAY");
  // Set after the two removals, so a test can still give the child a display of its own.
  for (const auto& [name, value] : streams.environment)
    start.setEnvironment(name, value);

  // An ignored signal stays ignored across exec; the test's own disposition is put back.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // The disposition belongs to the whole test process, so it is changed just around the start and
  // restored before a failed start can throw.
  if (streams.ignoreSigpipe) sigaction(SIGPIPE, &ignore, &previous);
  const Result<pid_t> pid = start.start(command);
  if (streams.ignoreSigpipe) sigaction(SIGPIPE, &previous, nullptr);
  if (brokenPipe[1] >= 0) ::close(brokenPipe[1]);
  if (!pid) throw std::runtime_error(pid.message());
  ProcessResult result;
  int status = 0;
  // Waiting before reading cannot block on a full pipe, because captured output goes to files.
  waitpid(*pid, &status, 0);
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  // Stays empty if the output went elsewhere: the file was then never created, and readFile
  // returns an empty string for a file it cannot open.
  result.output = readFile(outPath);
  result.errors = readFile(errPath);
  std::filesystem::remove_all(dir);
  return result;
}

namespace {
// The folders made for the tests, removed when the test program ends.
class TempDirs {
 public:
  // The overload with an error code doesn't throw, which a destructor must not do. Folders that
  // runProgramWith has already removed are simply not found.
  ~TempDirs() {
    for (const std::string& dir : dirs_) {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  }
  void add(std::string dir) { dirs_.push_back(std::move(dir)); }

 private:
  std::vector<std::string> dirs_;
};
TempDirs tempDirs;
}  // namespace

std::string makeTempDir() {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/whorls-test-XXXXXX";
  const char* dir = ::mkdtemp(pattern);
  if (!dir) throw std::runtime_error("cannot make a temporary folder");
  tempDirs.add(dir);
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
