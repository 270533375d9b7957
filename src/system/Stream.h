#pragma once
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace whorls::sys {

// What one read of a single byte gave.
struct ByteRead {
  enum class Kind : std::uint8_t { Byte, End, Again, Failed };
  Kind kind = Kind::End;
  std::uint8_t byte = 0;
  int error = 0;  // an errno value, for Failed
};

// One of the program's byte streams (standard input, output or error, or the place output is
// thrown away), as the operating system names it: a descriptor on POSIX, a handle on Windows.
// Only the system layer and the backends look at that name; everything else passes the stream on.
class Stream {
 public:
  using Native = std::intptr_t;
  static constexpr Native kNone = -1;

  constexpr Stream() = default;
  constexpr explicit Stream(Native native) : native_(native) {}

  // In binary mode where the C library has another (Windows' text mode).
  static Stream standardInput();
  static Stream standardOutput();
  static Stream standardError();
  // A stream that takes everything and keeps nothing; invalid if it cannot be had.
  static Stream discard();

  Native native() const { return native_; }
  bool valid() const { return native_ != kNone; }
  // Whether a person is at the other end: a terminal or a console, not a file, pipe or device.
  bool isConsole() const;
  // Writes all of `bytes`, retrying on interruption; false (errno set) if the stream refuses.
  bool writeAll(std::string_view bytes) const;
  // Reads exactly one byte, waiting for it if need be.
  ByteRead readByte() const;

  bool operator==(const Stream&) const = default;

 private:
  Native native_ = kNone;
};

// A standard stream that the program was started without gets one that discards, so that
// nothing opened later (the display's connection, a pipe) can take its place and have the line
// "1" written into it, or keys read from it; a missing standard input is then an empty
// redirected one. Returns whether standard output was missing. Called first thing.
bool provideMissingStandardStreams();

// Waits until `input` has something to read (or its end) or until `deadline`, whichever is
// first; without a valid input, just until the deadline. Returns at once when the deadline has
// passed. A stream that cannot be waited on (a pipe on Windows) counts as readable.
void waitForInput(Stream input, std::chrono::steady_clock::time_point deadline);

// The text of an errno value, as strerror gives it.
inline const char* errorText(int error) {
  return std::strerror(error);
}

}  // namespace whorls::sys
