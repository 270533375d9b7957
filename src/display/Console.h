#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "display/Result.h"
#include "system/Stream.h"

namespace whorls {

// Standard input, output and error as the program found them. Whether input and output are the
// console (a terminal) is settled once, here, at start.
struct ConsoleStreams {
  sys::Stream input = sys::Stream::standardInput();
  sys::Stream output = sys::Stream::standardOutput();
  sys::Stream error = sys::Stream::standardError();
  bool inputIsConsole = false;
  bool outputIsConsole = false;

  static ConsoleStreams detect();
};

// The text screen the program starts on: its one line and its clears.
class Console {
 public:
  explicit Console(const ConsoleStreams& streams) : streams_(streams) {}

  // The text, then a line break. Redirected output gets exactly the text and CR LF. Fails with
  // a message when standard output does not take it.
  Status printLine(std::string_view text);
  // Blanks the whole screen and homes the cursor; nothing goes to redirected output. The
  // notices come after the clear, so that it cannot wipe them out.
  void clearScreen();
  void writeError(std::string_view message);
  // A line for standard error that the user must get to see: written after the clears.
  void addNotice(std::string line) { notices_.push_back(std::move(line)); }

 private:
  ConsoleStreams streams_;
  std::vector<std::string> notices_;
  bool noticesWritten_ = false;
};

}  // namespace whorls
