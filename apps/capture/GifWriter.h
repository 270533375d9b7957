#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "display/PageMemory.h"
#include "display/Result.h"

struct GifFileType;

namespace whorls::capture {

// An animated, endlessly looping GIF of pages as the screen shows them: the 16 palette
// colours, and each page pixel 6/5 as tall as wide, so 320 x 200 pixels fill a 4:3 picture of
// 320 x 240 (or a whole multiple). Rows are repeated nearest-neighbour: output row r of the
// 240-row picture shows page row floor(r * 200 / 240).
class GifWriter {
 public:
  explicit GifWriter(int scale);
  ~GifWriter();
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  int width() const { return PageMemory::kWidth * scale_; }
  int height() const { return 240 * scale_; }
  // The page row that output row `row` shows.
  int pageRowOf(int row) const { return row * PageMemory::kHeight / height(); }

  // Appends a frame shown for `centiseconds`. Only the rectangle that differs from the previous
  // frame is stored; the rest of the picture stays as it was.
  bool addFrame(const PageMemory::Page& page, int centiseconds);
  std::size_t bytesSoFar() const { return bytes_.size(); }
  // The whole file, or what giflib failed at.
  Result<std::vector<std::uint8_t>> finish();

 private:
  static int append(GifFileType* gif, const std::uint8_t* data, int length);
  bool fail(const char* what, int code);

  int scale_;
  GifFileType* gif_ = nullptr;
  std::vector<std::uint8_t> bytes_;
  std::string error_;
  bool started_ = false;
  PageMemory::Page previous_{};
  std::vector<std::uint8_t> line_;
};

// The centisecond delays of the six playback frames when every hold lasts `holdSteps`
// count-down steps of `stepMilliseconds`. GIF delays are whole centiseconds, so each frame's
// delay is rounded on the running total and the six together last exactly as long as the
// cycle does. Viewers show delays under 2 cs as about 10 cs; so a cycle that fast gets 2 cs
// per frame instead, and `slowed` says so.
struct PlaybackDelays {
  std::array<int, 6> centiseconds{};
  bool slowed = false;
};
PlaybackDelays playbackDelays(long holdSteps, long stepMilliseconds);

// The shortest delay that GIF viewers honour.
inline constexpr int kMinGifDelay = 2;
// GIF delays are 16-bit.
inline constexpr int kMaxGifDelay = 65535;

}  // namespace whorls::capture
