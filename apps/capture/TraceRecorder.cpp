#include "capture/TraceRecorder.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>

namespace whorls::capture {

TraceRecorder::TraceRecorder(KeyQueue* keys, std::vector<ScriptedKey> timedKeys, long maxPolls)
    : keys_(keys), timedKeys_(std::move(timedKeys)), maxPolls_(maxPolls) {
  std::stable_sort(
      timedKeys_.begin(), timedKeys_.end(),
      [](const ScriptedKey& a, const ScriptedKey& b) { return a.beforePoll < b.beforePoll; });
  text_.reserve(2 << 20);  // the whole figure's trace fits without growing
}

void TraceRecorder::hex(long value) {
  char buffer[24];
  const int n = std::snprintf(buffer, sizeof buffer, "%lx", static_cast<unsigned long>(value));
  text_.append(buffer, static_cast<std::size_t>(n));
}

void TraceRecorder::floatBits(float value) {
  char buffer[12];
  const int n = std::snprintf(buffer, sizeof buffer, "%08x", std::bit_cast<std::uint32_t>(value));
  text_.append(buffer, static_cast<std::size_t>(n));
}

void TraceRecorder::onPrint(std::string_view text) {
  text_ += "print ";
  text_ += text;
  text_ += '\n';
}

void TraceRecorder::onClear() {
  text_ += "clear\n";
}

void TraceRecorder::onSelect(int drawPage, int shownPage) {
  text_ += "select ";
  hex(drawPage);
  text_ += ' ';
  hex(shownPage);
  text_ += '\n';
}

void TraceRecorder::onCopy(int source, int destination) {
  text_ += "copy ";
  hex(source);
  text_ += ' ';
  hex(destination);
  text_ += '\n';
}

void TraceRecorder::onForeground(int colour) {
  text_ += "foreground ";
  hex(colour);
  text_ += '\n';
}

void TraceRecorder::onWindow(float x1, float y1, float x2, float y2) {
  text_ += "window ";
  for (float value : {x1, y1, x2}) {
    floatBits(value);
    text_ += ' ';
  }
  floatBits(y2);
  text_ += '\n';
}

void TraceRecorder::onPlot(float x, float y, int colour) {
  text_ += "plot ";
  floatBits(x);
  text_ += ' ';
  floatBits(y);
  text_ += ' ';
  text_ += std::to_string(colour);
  text_ += '\n';
}

void TraceRecorder::beforePoll(long pollNumber) {
  if (pollNumber > maxPolls_) {
    text_ += "end\n";
    throw PollLimitReached{};
  }
  while (nextTimedKey_ < timedKeys_.size() && timedKeys_[nextTimedKey_].beforePoll <= pollNumber) {
    if (keys_) keys_->push(timedKeys_[nextTimedKey_].press);
    ++nextTimedKey_;
  }
}

void TraceRecorder::onPoll(const KeyString& key) {
  text_ += "poll ";
  if (key.empty()) {
    text_ += '-';
  } else {
    char buffer[4];
    for (int i = 0; i < key.size(); ++i) {
      std::snprintf(buffer, sizeof buffer, "%02x", key[i]);
      text_ += buffer;
    }
  }
  text_ += '\n';
}

void TraceRecorder::onInputEnd() {
  text_ += "poll eof\n";
}

void TraceRecorder::onHold(long steps) {
  text_ += "hold ";
  text_ += std::to_string(steps);
  text_ += '\n';
}

void TraceRecorder::onEnd() {
  text_ += "end\n";
}

}  // namespace whorls::capture
