#include "display/Console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace whorls {

ConsoleStreams ConsoleStreams::detect() {
  ConsoleStreams streams;
  streams.inputIsConsole = isatty(streams.input) == 1;
  streams.outputIsConsole = isatty(streams.output) == 1;
  return streams;
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

Status Console::printLine(std::string_view text) {
  // The line break is CR LF on the terminal too: input may already be in raw mode, and then the
  // terminal no longer turns a lone LF into a new line.
  if (writeAll(streams_.output, text) && writeAll(streams_.output, "\r\n")) return {};
  return Status::failure(std::string("standard output does not take the line (") +
                         std::strerror(errno) + ")");
}

void Console::clearScreen() {
  if (streams_.outputIsConsole) writeAll(streams_.output, "\x1b[0m\x1b[H\x1b[2J");
  if (noticesWritten_) return;
  noticesWritten_ = true;
  for (const std::string& notice : notices_)
    writeError(notice);
}

void Console::writeError(std::string_view message) {
  writeAll(streams_.error, message);
  writeAll(streams_.error, "\n");
}

}  // namespace whorls
