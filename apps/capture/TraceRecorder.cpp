/*
 * Turns display calls into lines of text, collected in a fixed buffer and written to the file a
 * block at a time. Each handler puts a keyword, its fields and a newline through the same few
 * helpers. The first write error is remembered and later output is discarded, so the handlers
 * never report a failure themselves. The owner has to call finish() at the end, since destruction
 * does not flush the buffer.
 */
#include "capture/TraceRecorder.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "numeric/BitCast.h"
#include "system/Stream.h"

namespace whorls::capture {

TraceRecorder::TraceRecorder(sys::NewFile& file, std::string shownAs)
    : file_(file), shownAs_(std::move(shownAs)), buffer_(std::make_unique<char[]>(kBufferSize)) {}

// The buffer is emptied even after an error, so put() has room again and its loop cannot stall.
// EIO stands in when errno is 0, because error_ must be nonzero to mark the failure.
void TraceRecorder::flush() {
  if (used_ > 0 && error_ == 0 && !file_.write(std::string_view(buffer_.get(), used_)))
    error_ = errno != 0 ? errno : EIO;
  used_ = 0;
}

Status TraceRecorder::finish() {
  flush();
  if (error_ != 0)
    return Status::failure("cannot write '" + shownAs_ + "': " + sys::errorText(error_));
  return {};
}

// Text that does not fit is split: with 65530 bytes used, a 10-byte text puts 6 in, flushes, then
// puts in the other 4.
void TraceRecorder::put(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) flush();
    const std::size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void TraceRecorder::put(char c) {
  if (used_ == kBufferSize) flush();
  buffer_[used_++] = c;
}

// The cast makes a negative value print as its two's complement, without a minus sign: -1 is all f
// digits, as many as a long holds.
void TraceRecorder::hex(long value) {
  char digits[24];
  const auto end =
      std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long>(value), 16).ptr;
  put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void TraceRecorder::decimal(long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// Writes the exact bits, highest digit first and with leading zeros, so no rounding hides a
// difference: 1.0 is 3f800000, and -0.0 differs from 0.0.
void TraceRecorder::floatBits(float value) {
  constexpr char kDigits[] = "0123456789abcdef";
  const std::uint32_t bits = bitCast<std::uint32_t>(value);
  for (int shift = 28; shift >= 0; shift -= 4)
    put(kDigits[(bits >> shift) & 0xf]);
}

void TraceRecorder::onPrint(std::string_view text) {
  put("print ");
  put(text);
  put('\n');
}

void TraceRecorder::onClear() {
  put("clear\n");
}

void TraceRecorder::onSelect(int drawPage, int shownPage) {
  put("select ");
  hex(drawPage);
  put(' ');
  hex(shownPage);
  put('\n');
}

void TraceRecorder::onCopy(int source, int destination) {
  put("copy ");
  hex(source);
  put(' ');
  hex(destination);
  put('\n');
}

void TraceRecorder::onForeground(int colour) {
  put("foreground ");
  hex(colour);
  put('\n');
}

void TraceRecorder::onWindow(float x1, float y1, float x2, float y2) {
  put("window ");
  // The last value stays out of the loop so that the line ends without a space.
  for (float value : {x1, y1, x2}) {
    floatBits(value);
    put(' ');
  }
  floatBits(y2);
  put('\n');
}

void TraceRecorder::onPlot(float x, float y, int colour) {
  put("plot ");
  floatBits(x);
  put(' ');
  floatBits(y);
  put(' ');
  decimal(colour);
  put('\n');
}

// An empty key is written as a dash, so the field is never blank. Otherwise each element gives two
// hex digits, which keeps control characters from breaking the line.
void TraceRecorder::onPoll(const KeyString& key) {
  constexpr char kDigits[] = "0123456789abcdef";
  put("poll ");
  if (key.empty()) {
    put('-');
  } else {
    for (int i = 0; i < key.size(); ++i) {
      put(kDigits[(key[i] >> 4) & 0xf]);
      put(kDigits[key[i] & 0xf]);
    }
  }
  put('\n');
}

void TraceRecorder::onInputEnd() {
  put("poll eof\n");
}

void TraceRecorder::onHold(long steps) {
  put("hold ");
  decimal(steps);
  put('\n');
}

void TraceRecorder::onEnd() {
  put("end\n");
}

}  // namespace whorls::capture
