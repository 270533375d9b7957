/*
 * Carries the byte streams on POSIX descriptors: writes are repeated until the bytes are gone, and
 * a read's result becomes a ByteRead. provideMissingStandardStreams has to run before other code
 * opens descriptors, while waitForInput only waits and leaves the reading to readByte.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "system/Stream.h"

namespace whorls::sys {

Stream Stream::standardInput() {
  return Stream(STDIN_FILENO);
}

Stream Stream::standardOutput() {
  return Stream(STDOUT_FILENO);
}

Stream Stream::standardError() {
  return Stream(STDERR_FILENO);
}

Stream Stream::discard() {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd < 0 ? Stream() : Stream(fd);
}

bool Stream::isConsole() const {
  return valid() && ::isatty(static_cast<int>(native_)) == 1;
}

bool Stream::writeAll(std::string_view bytes) const {
  while (!bytes.empty()) {
    const ssize_t written = ::write(static_cast<int>(native_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

ByteRead Stream::readByte() const {
  unsigned char byte = 0;
  const ssize_t got = ::read(static_cast<int>(native_), &byte, 1);
  if (got == 1) return {ByteRead::Kind::Byte, byte, 0};
  if (got == 0) return {ByteRead::Kind::End, 0, 0};
  // Neither case is the end of input: the read was interrupted, or a non-blocking descriptor has
  // no data yet.
  if (errno == EINTR || errno == EAGAIN) return {ByteRead::Kind::Again, 0, 0};
  return {ByteRead::Kind::Failed, 0, errno};
}

bool provideMissingStandardStreams() {
  bool outputMissing = false;
  // open takes the lowest free descriptor, so going upwards fills the very slot found closed.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    ::open("/dev/null", O_RDWR);
    outputMissing = outputMissing || fd == STDOUT_FILENO;
  }
  return outputMissing;
}

void waitForInput(Stream input, std::chrono::steady_clock::time_point deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return;
  int timeout = -1;
  if (deadline != std::chrono::steady_clock::time_point::max()) {
    // Rounded up: 0.4 ms cut to 0 would make poll return before the deadline. The cap means a
    // return can also come early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    timeout = static_cast<int>(std::min<decltype(left)>(left, 60'000));
  }
  // poll ignores a negative descriptor, which leaves a plain timed sleep.
  pollfd watched{input.valid() ? static_cast<int>(input.native()) : -1, POLLIN, 0};
  ::poll(&watched, 1, timeout);
}

}  // namespace whorls::sys
