#include "display/Console.h"

#include <cerrno>

namespace whorls {

ConsoleStreams ConsoleStreams::detect() {
  ConsoleStreams streams;
  streams.inputIsConsole = streams.input.isConsole();
  streams.outputIsConsole = streams.output.isConsole();
  return streams;
}

Status Console::printLine(std::string_view text) {
  // The line break is CR LF on the terminal too: input may already be in raw mode, and then the
  // terminal no longer turns a lone LF into a new line.
  if (streams_.output.writeAll(text) && streams_.output.writeAll("\r\n")) return {};
  return Status::failure(std::string("standard output does not take the line (") +
                         sys::errorText(errno) + ")");
}

void Console::clearScreen() {
  if (streams_.outputIsConsole) streams_.output.writeAll("\x1b[0m\x1b[H\x1b[2J");
  // On the terminal, each clear wipes the notices out, the end's too, and the picture covers
  // them in between: they are said again after every clear, so that they can be read once the
  // program has ended. Standard error elsewhere gets them once.
  if (noticesWritten_ && !(streams_.outputIsConsole && streams_.error.isConsole())) return;
  noticesWritten_ = true;
  for (const std::string& notice : notices_)
    writeError(notice);
}

void Console::writeError(std::string_view message) {
  streams_.error.writeAll(message);
  streams_.error.writeAll("\n");
}

}  // namespace whorls
