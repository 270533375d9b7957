#pragma once
#include <string_view>

namespace whorls {

// Standard input, output and error as the program found them. Whether input and output are the
// console (a terminal) is settled once, here, at start.
struct ConsoleStreams {
  int input = 0;
  int output = 1;
  int error = 2;
  bool inputIsConsole = false;
  bool outputIsConsole = false;

  static ConsoleStreams detect();
};

// The text screen the program starts on: its one line and its clears.
class Console {
 public:
  explicit Console(const ConsoleStreams& streams) : streams_(streams) {}

  // The text, then a line break. Redirected output gets exactly the text and CR LF.
  void printLine(std::string_view text);
  // Blanks the whole screen and homes the cursor; nothing goes to redirected output.
  void clearScreen();
  void writeError(std::string_view message);

 private:
  ConsoleStreams streams_;
};

// Writes all of `bytes`, retrying on interruption; false if the descriptor refuses them.
bool writeAll(int fd, std::string_view bytes);

}  // namespace whorls
