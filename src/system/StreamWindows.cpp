#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "system/Stream.h"
#include "system/WindowsError.h"
#include "system/WindowsWait.h"

namespace whorls::sys {

namespace {

HANDLE handleOf(Stream stream) {
  return reinterpret_cast<HANDLE>(stream.native());
}

Stream standardStream(DWORD which, FILE* file) {
  // The C library's own text mode would turn LF into CR LF and stop input at Ctrl-Z for anyone
  // reading through it; the bytes go through untouched, as on POSIX.
  _setmode(_fileno(file), _O_BINARY);
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Stream();
  return Stream(reinterpret_cast<Stream::Native>(handle));
}

}  // namespace

Stream Stream::standardInput() {
  return standardStream(STD_INPUT_HANDLE, stdin);
}

Stream Stream::standardOutput() {
  return standardStream(STD_OUTPUT_HANDLE, stdout);
}

Stream Stream::standardError() {
  return standardStream(STD_ERROR_HANDLE, stderr);
}

Stream Stream::discard() {
  const HANDLE handle = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Stream();
  return Stream(reinterpret_cast<Native>(handle));
}

bool Stream::isConsole() const {
  // Not isatty: the C library calls every character device a terminal, NUL included.
  DWORD mode = 0;
  return valid() && ::GetConsoleMode(handleOf(*this), &mode) != 0;
}

bool Stream::writeAll(std::string_view bytes) const {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(handleOf(*this), bytes.data(), chunk, &written, nullptr)) {
      lastErrno();
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

ByteRead Stream::readByte() const {
  unsigned char byte = 0;
  DWORD got = 0;
  if (::ReadFile(handleOf(*this), &byte, 1, &got, nullptr)) {
    if (got == 1) return {ByteRead::Kind::Byte, byte, 0};
    return {ByteRead::Kind::End, 0, 0};
  }
  // The writer of a pipe is gone: that is its end.
  const DWORD error = ::GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {ByteRead::Kind::End, 0, 0};
  return {ByteRead::Kind::Failed, 0, errnoOf(error)};
}

bool provideMissingStandardStreams() {
  // Started without a console (from Explorer) a program has no standard handles at all, and
  // handles are never reused as descriptors are: nothing can take their place.
  const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  return output == nullptr || output == INVALID_HANDLE_VALUE;
}

void waitForInput(Stream input, std::chrono::steady_clock::time_point deadline) {
  HANDLE handles[1];
  DWORD count = 0;
  // Only a console's input can be waited on; a pipe or a file is read, and waits, in the read.
  if (input.isConsole()) {
    handles[count++] = reinterpret_cast<HANDLE>(input.native());
  } else if (input.valid()) {
    return;
  }
  waitForHandles(handles, count, deadline);
}

}  // namespace whorls::sys
