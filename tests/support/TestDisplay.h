#pragma once
// Test support: the real display services on a backend that never waits, with the console's
// streams in temporary files and every call logged.

#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "display/DisplayServices.h"
#include "display/KeySource.h"

namespace whorls::testing {

// One display call as a test sees it.
struct Call {
  enum class Kind {
    Print,
    Clear,
    Select,
    Copy,
    Foreground,
    Window,
    Plot,
    Poll,
    InputEnd,
    Hold,
    End
  };
  explicit Call(Kind kind, int a = 0, int b = 0) : kind(kind), a(a), b(b) {}
  Kind kind;
  int a, b;  // pages, colour
  float x = 0, y = 0;
  KeyString key;
  long steps = 0;
};

class CallLog final : public DisplayObserver {
 public:
  std::vector<Call> calls;
  std::function<void()> onSelectHook;  // e.g. to read the scene state at every advance

  void onPrint(std::string_view) override { add(Call(Call::Kind::Print)); }
  void onClear() override { add(Call(Call::Kind::Clear)); }
  void onSelect(int draw, int shown) override {
    add(Call(Call::Kind::Select, draw, shown));
    if (onSelectHook) onSelectHook();
  }
  void onCopy(int source, int destination) override {
    add(Call(Call::Kind::Copy, source, destination));
  }
  void onForeground(int colour) override { add(Call(Call::Kind::Foreground, colour)); }
  void onWindow(float, float, float, float) override { add(Call(Call::Kind::Window)); }
  void onPlot(float x, float y, int colour) override {
    Call call(Call::Kind::Plot, colour);
    call.x = x;
    call.y = y;
    add(call);
  }
  void onPoll(const KeyString& key) override {
    Call call(Call::Kind::Poll);
    call.key = key;
    add(call);
  }
  void onInputEnd() override { add(Call(Call::Kind::InputEnd)); }
  void onHold(long steps) override {
    Call call(Call::Kind::Hold);
    call.steps = steps;
    add(call);
  }
  void onEnd() override { add(Call(Call::Kind::End)); }

  long count(Call::Kind kind) const;

 private:
  void add(Call call) { calls.push_back(call); }
};

// A backend that presents nothing and never waits; the user's request for the end is the
// test's to make.
class TestPlatform final : public Platform {
 public:
  void requestEnd() { endRequested_ = true; }

  void enterPageMode(const PageMemory&) override {}
  void leavePageMode() override {}
  UserRequest poll() override { return request(); }
  UserRequest hold(Clock::time_point) override { return request(); }
  UserRequest awaitInput(sys::Stream) override { return request(); }

 private:
  UserRequest request() const { return endRequested_ ? UserRequest::End : UserRequest::None; }
  bool endRequested_ = false;
};

struct TestDisplayOptions {
  enum class Keys { Queue, Script, RedirectedInput };
  // Where the polls get their keys: the keyboard's queue (keys()), a script (script()), or
  // standard input redirected from `redirectedInput`.
  Keys keys = Keys::Queue;
  std::string redirectedInput;
  bool outputIsConsole = false;
};

class TestDisplay {
 public:
  explicit TestDisplay(TestDisplayOptions options = {});
  ~TestDisplay();

  DisplayServices& display() { return *display_; }
  TestPlatform& platform() { return platform_; }
  KeyQueue& keys() { return keys_; }
  ScriptedKeys& script() { return script_; }
  // A run that polls past this has lost its way, or is stopped on purpose there.
  void setPollLimit(long maxPolls) { pollLimit_.setMaxPolls(maxPolls); }
  bool reachedPollLimit() const { return pollLimit_.reached(); }
  CallLog& log() { return log_; }
  const CallLog& log() const { return log_; }

  std::string output() const;  // what went to standard output
  std::string errors() const;  // what went to standard error

  // Runs `body`; the exit status if it ended the program, nothing if it returned.
  std::optional<int> exitStatusOf(const std::function<void()>& body);

 private:
  TestPlatform platform_;
  std::FILE* input_ = nullptr;
  KeyQueue keys_;
  QueuedKeys queuedKeys_{keys_};
  ScriptedKeys script_{{}};
  std::optional<RedirectedInput> redirectedKeys_;
  PollLimit pollLimit_;
  std::FILE* output_ = nullptr;
  std::FILE* error_ = nullptr;
  CallLog log_;
  std::optional<DisplayServices> display_;
};

// A child process's end as a user would see it.
struct ProcessResult {
  int exitStatus = -1;  // -1 if it did not exit normally
  int signal = 0;
  std::string output;
  std::string errors;
};

// The command line that starts `program` on this machine (under the emulator in a cross build).
std::vector<std::string> programCommand(const std::string& program);

// Runs `program` with `args`, standard input from `input` (a file path, "" for /dev/null), and
// standard output and error captured; no terminal is involved.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& inputPath = "");

// Where a standard descriptor of a child leads: a file, what the test captures, nowhere at all
// (closed), or a pipe whose reading end is already closed.
struct Redirection {
  enum class Kind { File, Captured, Closed, BrokenPipe };
  Kind kind = Kind::Captured;
  std::string path;

  static Redirection file(std::string path) { return {Kind::File, std::move(path)}; }
  static Redirection captured() { return {Kind::Captured, {}}; }
  static Redirection closed() { return {Kind::Closed, {}}; }
  static Redirection brokenPipe() { return {Kind::BrokenPipe, {}}; }
};

struct ProgramStreams {
  Redirection input = Redirection::file("/dev/null");
  Redirection output = Redirection::captured();
  bool ignoreSigpipe = false;  // the child starts with SIGPIPE ignored, as under some shells
  std::vector<std::pair<std::string, std::string>> environment;  // set in the child
};

// runProgram with each standard descriptor as `streams` says.
ProcessResult runProgramWith(const std::string& program, const std::vector<std::string>& args,
                             const ProgramStreams& streams);

std::string makeTempDir();
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);

}  // namespace whorls::testing
