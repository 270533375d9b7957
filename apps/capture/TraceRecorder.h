#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "display/DisplayObserver.h"
#include "display/Result.h"
#include "system/Files.h"

namespace whorls::capture {

// Records every display call as one trace line, written to a file as the run goes through
// a buffer of fixed size, so that a run of any length takes no more memory than a short one.
class TraceRecorder final : public DisplayObserver {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // `file` stays the caller's; `shownAs` names the file in messages.
  TraceRecorder(sys::NewFile& file, std::string shownAs);

  // Writes what is left in the buffer. Fails, with a message, if any write failed (a full disk,
  // say); what came after the failure was dropped.
  Status finish();

  void onPrint(std::string_view text) override;
  void onClear() override;
  void onSelect(int drawPage, int shownPage) override;
  void onCopy(int source, int destination) override;
  void onForeground(int colour) override;
  void onWindow(float x1, float y1, float x2, float y2) override;
  void onPlot(float x, float y, int colour) override;
  void onPoll(const KeyString& key) override;
  void onInputEnd() override;
  void onHold(long steps) override;
  void onEnd() override;

 private:
  void put(std::string_view text);
  void put(char c);
  void hex(long value);
  void decimal(long value);
  void floatBits(float value);
  void flush();

  sys::NewFile& file_;
  std::string shownAs_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;  // the errno value of the first failed write
};

}  // namespace whorls::capture
